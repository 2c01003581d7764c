// The atomic write: a body streamed to a temporary file beside the target,
// flushed, then renamed over it, so that the target is always either the
// old file or the whole new one. Readers of such files go through
// readStored/whileStored.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "files.h"

// A request body as it arrives: fills up to `cap` bytes, returns how many
// (0 at the end) or why it stopped (a cut connection, a source that could
// not be read). The write then fails with that text, of no kind the user
// could act on.
struct Chunk {
  size_t n = 0;
  std::optional<std::string> failure;
};
using BodySource = std::function<Chunk(char* buf, size_t cap)>;

// Whether writeAtomic makes the target's folder (with its parents) first.
enum class Folder { create, mustExist };
Failure writeAtomic(const std::string& target, const BodySource& body, Folder folder = Folder::create);
// writeAtomic that replaces the target only while `current()` answers true,
// asked under the write's lock once the whole body is in: no other write of
// the target can come between that answer and the replace. When it answers
// false nothing is replaced, `refused` is set and nothing is returned.
Failure writeAtomicIf(const std::string& target, const BodySource& body, const std::function<bool()>& current,
                      bool& refused);
// Reads a file that writeAtomic writes, never while a write of it is under
// way: on Windows an open reader would make the replacing rename fail.
std::optional<std::string> readStored(const std::string& path);
// Runs `read`, which reads the stored file at `path` in its own way, under
// the same rule as readStored.
void whileStored(const std::string& path, const std::function<void()>& read);

// Imports are written under this prefix in their folder, then renamed.
inline constexpr std::string_view kStagedPrefix = ".gelen-";
// Removes what cut-off writes left in `folder` (writeAtomic's temporary
// files and staged imports) once nothing has changed them for ten minutes.
void removeLeftovers(const std::string& folder);
// Removes what cut-off writes of copies left in `folder`, a folder the
// program writes copies into (beside a source PDF, the documents folder):
// only temporary files of .pdf and .png targets ("Ders - çizimli.pdf.<12
// hex digits>.tmp"), under the same ten-minute rule; nothing else there is
// touched.
void removeCopyLeftovers(const std::string& folder);
