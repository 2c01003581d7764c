/*
 * Resolves the data and documents folders and the PDF named on the command line, trying
 * environment variables before system fallbacks. An unset variable and an empty one count alike,
 * so lookups fall through on an empty string. The folder functions only build path text and create
 * nothing. isPrivateData compares against app.appData, which must be filled in first, since an
 * empty root matches no path.
 */
#include "app.h"

#include <fstream>

#include "files.h"
#include "names.h"
#include "paths.h"

#ifdef _WIN32
#include <windows.h>

#include "wide.h"
#else
#include <pwd.h>
#include <unistd.h>
#endif

App app;

std::string envVar(const char* name) {
#ifdef _WIN32
  const wchar_t* v = _wgetenv(wide(name).c_str());
  return v ? narrow(v) : std::string();
#else
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
#endif
}

namespace {

std::string homeDir() {
#ifdef _WIN32
  std::string home = envVar("USERPROFILE");
  if (home.empty()) home = envVar("HOMEDRIVE") + envVar("HOMEPATH");
  return home;
#else
  std::string home = envVar("HOME");
  if (home.empty())
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
  return home;
#endif
}

#ifndef _WIN32
// XDG_DOCUMENTS_DIR from the environment or from user-dirs.dirs, where it
// reads like XDG_DOCUMENTS_DIR="$HOME/Belgeler".
std::string xdgDocuments(const std::string& home) {
  std::string v = envVar("XDG_DOCUMENTS_DIR");
  if (!v.empty()) return v;
  std::string config = envVar("XDG_CONFIG_HOME");
  if (config.empty()) config = joinPath(home, ".config");
  std::ifstream in(joinPath(config, "user-dirs.dirs"));
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // With home /home/a, "$HOME/Belgeler" becomes /home/a/Belgeler; other variables stay
    // unexpanded.
    if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
    // A relative value or the home folder itself is passed over, and a later line can still supply
    // the folder.
    if (!value.empty() && value[0] == '/' && value != home && value != home + "/") return value;
  }
  return {};
}
#endif

}  // namespace

std::string appDataDir() {
  std::string base = envVar("APPDATA");
#ifdef _WIN32
  if (base.empty()) base = homeDir();
#else
  if (base.empty()) {
    base = envVar("XDG_DATA_HOME");
    if (base.empty()) base = joinPath(joinPath(homeDir(), ".local"), "share");
  }
#endif
  return joinPath(base, "Zenvar PDF");
}

std::string documentsDir() {
  std::string profile = envVar("USERPROFILE");
#ifdef _WIN32
  if (profile.empty()) profile = homeDir();
#else
  if (profile.empty()) {
    std::string home = homeDir();
    std::string xdg = xdgDocuments(home);
    // The XDG folder is already complete; only a profile or home folder gets "Documents" appended.
    if (!xdg.empty()) return xdg;
    profile = home;
  }
#endif
  return joinPath(profile, "Documents");
}

bool isPrivateData(const std::string& path) {
  const std::string& root = app.appData;
  if (root.empty() || path.compare(0, root.size(), root) != 0) return false;
  // The match must end at a folder boundary: with root /d/app, /d/app/x is inside but /d/app2 is
  // not.
  return path.size() == root.size() || path[root.size()] == kSep;
}

std::string launchArgument(const std::vector<std::string>& args) {
  if (args.empty()) return {};
  auto path = absolutePath(args.back());
  return path ? *path : std::string();
}

std::string launchFile(const std::vector<std::string>& args) {
  std::string path = launchArgument(args);
  if (path.empty() || !isPDF(path)) return {};
  auto e = examine(path);
  // A missing file or a folder gives an empty result; launchArgument still returns the path that
  // was asked for.
  if (!e || e->folder) return {};
  return path;
}
