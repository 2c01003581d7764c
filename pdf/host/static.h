// The page tree, served from memory.
#pragma once

#include <string_view>

#include "reply.h"

// Content type by file name extension.
std::string_view contentTypeFor(std::string_view name);

void serveStatic(Reply& r, const Request& req);
