// The Windows calls of the setup program (u16, shortcut, setKey, delTree)
// against the real registry and shell object, run under Wine by
// run-kurulum. Prints each failed check and exits 1 if there was one.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "win/files.h"
#include "win/registry.h"
#include "win/shortcut.h"
#include "win/text.h"

using namespace kurulum;

static int failures = 0;
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      std::fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      failures++;                                                              \
    }                                                                          \
  } while (0)

static const char kTestKey[] = "Software\\ZenvarKurulumTest";

static std::string fileText(const std::string& path) {
  std::ifstream in(std::filesystem::path(*u16(path)), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

static bool contains(const std::string& bytes, const wchar_t* text) {
  std::string needle(reinterpret_cast<const char*>(text), wcslen(text) * sizeof(wchar_t));
  return bytes.find(needle) != std::string::npos;
}

// Type and size of a value below HKEY_CURRENT_USER; type 0 when missing.
static std::pair<DWORD, DWORD> valueInfo(const wchar_t* key, const wchar_t* name) {
  DWORD type = 0, size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size) != ERROR_SUCCESS)
    return {0, 0};
  return {type, size};
}

static void textConversion() {
  CHECK(!u16(std::string("a\0b", 3)));
  CHECK(u16("Kald\xC4\xB1r.exe") == std::wstring(L"Kald\u0131r.exe"));
  CHECK(u16("") == std::wstring());
  CHECK(utf8(L"\u00e7izimli") == "\xC3\xA7izimli");
}

static void shortcuts(const std::string& dir) {
  std::string lnk = dir + "\\Zenvar PDF.lnk";
  // COM already initialised on the thread: the shortcut is still made, and
  // its own S_FALSE initialisation is balanced by exactly one uninitialise.
  CHECK(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) == S_OK);
  CHECK(!shortcut(lnk, "C:\\windows\\notepad.exe", "C:\\windows"));
  CHECK(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) == S_FALSE);
  CoUninitialize();
  CoUninitialize();
  CHECK(contains(fileText(lnk), L"C:\\windows"));

  // Made again at the same path with another target: the file is replaced.
  CHECK(!shortcut(lnk, "C:\\windows\\regedit.exe", "C:\\users"));
  std::string bytes = fileText(lnk);
  CHECK(bytes.find("regedit.exe") != std::string::npos);
  CHECK(bytes.find("notepad.exe") == std::string::npos);
  CHECK(contains(bytes, L"C:\\users"));
  CHECK(contains(bytes, L"PDF \u00fczerine yaz, \u00e7iz"));

  Failure missing = shortcut(dir + "\\yok\\Zenvar PDF.lnk", "C:\\windows\\notepad.exe", "C:\\windows");
  CHECK(missing && !missing->empty());
  CHECK(shortcut(std::string("a\0b", 3), "x", "y") == Failure(std::string(kBadText)));
}

static void registryValues() {
  delTree(kTestKey);
  std::string deep = std::string(kTestKey) + "\\a\\b\\c";
  // Missing parents are made; each kind of value gets its type.
  CHECK(!setKey(deep, {{"", std::string("varsay\xC4\xB1lan")},
                       {"n", uint32_t{0x01020304}},
                       {"none", std::vector<uint8_t>{}},
                       {"bytes", std::vector<uint8_t>{1, 2, 3}}}));
  const wchar_t* key = L"Software\\ZenvarKurulumTest\\a\\b\\c";
  CHECK(valueInfo(key, nullptr) == std::make_pair(DWORD{REG_SZ}, DWORD{11 * 2}));
  CHECK(valueInfo(key, L"none") == std::make_pair(DWORD{REG_BINARY}, DWORD{0}));
  CHECK(valueInfo(key, L"bytes") == std::make_pair(DWORD{REG_BINARY}, DWORD{3}));
  DWORD n = 0, size = sizeof n;
  CHECK(RegGetValueW(HKEY_CURRENT_USER, key, L"n", RRF_RT_REG_DWORD, nullptr, &n, &size) == ERROR_SUCCESS);
  CHECK(n == 0x01020304);

  // A failing write stops the key: the values before it stay, none after.
  std::string mid = std::string(kTestKey) + "\\mid";
  CHECK(setKey(mid, {{"first", std::string("1")}, {std::string("x\0y", 3), std::string("2")}, {"last", std::string("3")}}));
  CHECK(valueInfo(L"Software\\ZenvarKurulumTest\\mid", L"first").first == REG_SZ);
  CHECK(valueInfo(L"Software\\ZenvarKurulumTest\\mid", L"last").first == 0);

  // delTree takes the nested keys with it; a missing key is no error.
  CHECK(!setKey(std::string(kTestKey) + "\\a\\d", {}));
  delTree(kTestKey);
  HKEY k;
  CHECK(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\ZenvarKurulumTest", 0, KEY_READ, &k) == ERROR_FILE_NOT_FOUND);
  delTree(kTestKey);
  delTree("");
  CHECK(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &k) == ERROR_SUCCESS);
  RegCloseKey(k);
}

static void folders(const std::string& dir) {
  std::string deep = dir + "\\yeni\\i\xC3\xA7\\i\xC3\xA7" "e";
  CHECK(!makeFolders(deep));
  CHECK(isFolder(deep));
  CHECK(!makeFolders(deep));  // already there
  CHECK(!copyFile(dir + "\\Zenvar PDF.lnk", dir + "\\dosya"));
  Failure underFile = makeFolders(dir + "\\dosya\\alt");
  CHECK(underFile && !underFile->empty());
  CHECK(makeFolders(dir + "\\dosya"));  // a file, not a folder
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kurulum-integration-tests <empty scratch folder>\n");
    return 2;
  }
  textConversion();
  shortcuts(utf8(argv[1]));
  registryValues();
  folders(utf8(argv[1]));
  std::printf(failures ? "%d checks failed\n" : "all checks passed\n", failures);
  return failures ? 1 : 0;
}
