// Notes files that the page could not read are kept aside before the first
// write over them, so that a damaged file (a cut-off copy, a hand edit)
// loses nothing: whatever its ink was can still be taken from it.
#pragma once

#include <optional>
#include <string>

#include "files.h"

// Before a write of the notes file of `id` at `target`: when the file there
// cannot be read as notes, copies its bytes to "<id>.bozuk-<time>.json"
// beside it and returns that name ("notlar/<name>", with the system's
// separator); nothing when there was
// nothing to keep. Each id is looked at once a run, at its first write:
// later writes replace what the page wrote itself. A failure to keep the
// bytes is returned, and the write must not go ahead.
struct Kept {
  std::optional<std::string> name;
  Failure failure;
};
Kept keepDamagedNotes(const std::string& id, const std::string& target);
