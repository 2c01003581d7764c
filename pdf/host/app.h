// Process-wide values fixed by start-up before the server starts and only
// read afterwards, plus the folder rules they come from.
#pragma once

#include <string>
#include <vector>

struct App {
  std::string appData;  // app data folder
  std::string launch;   // absolute path of the launch PDF, or empty
  std::string asked;    // the last argument made absolute, even when it names no launch PDF
  std::string token;    // session token
  std::string address;  // listener address, "127.0.0.1:<port>"
};

extern App app;

// Environment variable as UTF-8; empty when unset.
std::string envVar(const char* name);

std::string appDataDir();
std::string documentsDir();

// Whether `path` is the app data folder or lies in it: notes, settings and
// kept pictures are the user's alone, so what is made there is private
// (files 0600, folders 0700 on Linux); copies and their folder are not.
bool isPrivateData(const std::string& path);

// The last argument only, made absolute; empty without one or when it cannot
// be made absolute. `args` excludes the program name.
std::string launchArgument(const std::vector<std::string>& args);

// The launch file rule: the launch argument when it is a .pdf name of an
// existing entry that is not a folder.
std::string launchFile(const std::vector<std::string>& args);
