// The Host API: every endpoint under /api/.
#pragma once

#include <string>

#include "reply.h"

void api(Reply& r, Request& req);

// The exported-paths set: paths written by `export` in this run.
void rememberExport(const std::string& path);
bool wasExported(const std::string& path);
