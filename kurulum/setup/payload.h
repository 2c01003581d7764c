// The two builds of Zenvar PDF that the setup carries, as gzip streams
// (defined by the file that cmake generates from the win32 and win64 builds).
#pragma once

#include "../win/files.h"

namespace kurulum {

Payload payload32();
Payload payload64();

}  // namespace kurulum
