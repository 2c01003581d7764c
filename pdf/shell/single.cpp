// What every window layer's hand-off shares: the name part of the running
// program and the script that opens a handed-over file in its page.
#include <cstdio>

#include "app.h"
#include "files.h"
#include "json.h"
#include "single.h"

std::string instanceKey(const std::string& appData) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : appData) h = (h ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

std::string handOffScript(const std::string& launch) {
  if (launch.empty()) return {};
  // A file that does not open is handed over too: the page's open of it
  // tells the teacher why, as at a first start.
  std::string file = launchFile({launch});
  // JSON text is a JavaScript literal: the path cannot break out of it.
  return "window.zvOpen && window.zvOpen(" + jsonText(file.empty() ? namedFile(launch) : fileInfo(file)) + ")";
}
