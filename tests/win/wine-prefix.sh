# Sourced by the Wine runners: makes a fresh Wine prefix in a temporary
# folder (removed on exit, with its wineserver), with a home folder of its
# own so that Wine links no folder of the real home (Desktop, Documents)
# into the prefix, and builds the test launcher zvenv.exe there.
#   $work    the temporary folder
#   $here    this folder
if ! command -v wine >/dev/null 2>&1; then
  echo "SKIP: wine is not installed (scripts/bootstrap installs it); Windows suite not run"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/zv-wine-XXXXXX")
mkdir -p "$work/home"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d HOME="$work/home"
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# Wine sets APPDATA and USERPROFILE itself; this launcher puts the suite's
# values back (see zvenv.c).
x86_64-w64-mingw32-gcc -municode -static -O2 -o "$work/zvenv.exe" "$here/zvenv.c"

echo "wine: preparing a fresh prefix"
timeout 300 wineboot -i >/dev/null 2>&1
wineserver -w
