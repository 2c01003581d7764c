// Where the WebView2 runtime is: the one rule that the Windows program and
// the setup share. Pure: the registry and the environment are read by the
// caller (webview_find_win.cpp) and handed in, so the rule is tested on
// every system. Texts are UTF-8.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webview2 {

// The runtime's release channels, in the order an installed runtime is
// looked for: stable, beta, dev, canary.
inline constexpr std::array<std::string_view, 4> kChannels = {
    "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
    "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
    "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
    "{65C35B14-6C1D-4122-AC46-7148CC9D6497}",
};

// The key of one channel below HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, in
// the registry's 32-bit view; its text value `kFolderValue` names the
// versioned folder of the runtime, for example
// "C:\Program Files (x86)\Microsoft\EdgeWebView\Application\120.0.2210.91".
std::string channelKey(std::string_view channel);
inline constexpr std::string_view kFolderValue = "EBWebView";

// The entry point's second argument: how the runtime was found.
enum class RuntimeKind { installed = 0, fixedVersion = 1 };

enum class Hive { machine, user };

struct Runtime {
  std::string dll;      // ...\EBWebView\<arch>\EmbeddedBrowserWebView.dll
  std::string version;  // the folder's name, empty for a fixed-version folder
  RuntimeKind kind = RuntimeKind::installed;
};

struct RuntimeQuery {
  std::string arch;  // "x64", "x86" or "arm64": the program that will load it
  // WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: a fixed-version runtime, used alone;
  // a relative one lies in `programFolder`, the folder of the program's
  // file (where a program ships its fixed-version runtime).
  std::string fixedFolder;
  std::string programFolder;
  // WEBVIEW2_RELEASE_CHANNEL_PREFERENCE: "1" looks from canary to stable.
  std::string channelPreference;
  // The `kFolderValue` text of a channel key; nothing when the key, the
  // value or a text of that type is missing.
  std::function<std::optional<std::string>(Hive, const std::string& key)> folderOf;
};

// The runtimes to try, best first: the fixed-version folder when one is
// named; otherwise the installed ones, channel by channel, and within a
// channel the newer of the machine's and the user's. Versions below the
// oldest this program speaks to are left out.
std::vector<Runtime> findRuntimes(const RuntimeQuery& query);

// The four numbers of a version text "a.b.c.d"; nothing when it is not one.
std::optional<std::array<unsigned, 4>> parseVersion(std::string_view text);

}  // namespace webview2
