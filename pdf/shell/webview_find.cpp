#include "webview_find.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace webview2 {

namespace {

// The third number of a runtime's version is the build of its programming
// interface. Runtimes older than build 1150 (early 2022, long replaced by
// every evergreen update) are not tried.
constexpr unsigned kMinimumBuild = 1150;

// Trailing separators go first, so "C:\App\120.0.2210.91\" still gives "120.0.2210.91" and not an
// empty text.
std::string lastElement(const std::string& path) {
  std::string_view p = path;
  while (!p.empty() && (p.back() == '\\' || p.back() == '/')) p.remove_suffix(1);
  size_t cut = p.find_last_of("\\/");
  return std::string(cut == std::string_view::npos ? p : p.substr(cut + 1));
}

std::string dllIn(std::string folder, const std::string& arch) {
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder + "EBWebView\\" + arch + "\\EmbeddedBrowserWebView.dll";
}

// The installed runtime one hive names for `channel`, if it is one to try.
std::optional<Runtime> installedAt(const RuntimeQuery& q, Hive hive, std::string_view channel) {
  if (!q.folderOf) return std::nullopt;
  auto folder = q.folderOf(hive, channelKey(channel));
  if (!folder || folder->empty()) return std::nullopt;
  std::string version = lastElement(*folder);
  auto v = parseVersion(version);
  if (!v || (*v)[2] < kMinimumBuild) return std::nullopt;
  return Runtime{dllIn(*folder, q.arch), version, RuntimeKind::installed};
}

// A drive path ("C:\\..."), a UNC path or one from the root of the
// current drive: nothing to join to the program's folder.
bool isRooted(const std::string& path) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (!path.empty() && separator(path[0])) return true;
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         separator(path[2]);
}

std::string fixedFolderOf(const RuntimeQuery& q) {
  if (isRooted(q.fixedFolder) || q.programFolder.empty()) return q.fixedFolder;
  std::string folder = q.programFolder;
  if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
  std::string_view rest = q.fixedFolder;
  while (rest.size() >= 2 && rest[0] == '.' && (rest[1] == '\\' || rest[1] == '/')) rest.remove_prefix(2);
  return folder + std::string(rest);
}

bool newer(const Runtime& a, const Runtime& b) { return *parseVersion(a.version) > *parseVersion(b.version); }

}  // namespace

std::string channelKey(std::string_view channel) {
  return "SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\" + std::string(channel);
}

std::optional<std::array<unsigned, 4>> parseVersion(std::string_view text) {
  std::array<unsigned, 4> v{};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (size_t i = 0; i < v.size(); i++) {
    if (i > 0) {
      if (p == end || *p != '.') return std::nullopt;
      p++;
    }
    auto [next, ec] = std::from_chars(p, end, v[i]);
    // An empty part, a sign, a space or a number too large for unsigned is refused here.
    if (ec != std::errc() || next == p) return std::nullopt;
    p = next;
  }
  if (p != end) return std::nullopt;
  return v;
}

std::vector<Runtime> findRuntimes(const RuntimeQuery& q) {
  if (!q.fixedFolder.empty()) return {Runtime{dllIn(fixedFolderOf(q), q.arch), "", RuntimeKind::fixedVersion}};
  std::vector<std::string_view> channels(kChannels.begin(), kChannels.end());
  if (q.channelPreference == "1") std::reverse(channels.begin(), channels.end());
  std::vector<Runtime> out;
  for (auto channel : channels) {
    std::vector<Runtime> here;
    for (Hive hive : {Hive::machine, Hive::user}) {
      if (auto r = installedAt(q, hive, channel)) here.push_back(std::move(*r));
    }
    std::stable_sort(here.begin(), here.end(), newer);
    for (auto& r : here) out.push_back(std::move(r));
  }
  return out;
}

}  // namespace webview2
