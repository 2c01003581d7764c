// Notes that follow a PDF to a new path. A PDF's notes id hashes its path,
// so a file moved to another folder (or seen through another mount point)
// would open without its ink. Each notes file records the fingerprint of
// its PDF; a PDF whose id has no notes yet takes over the notes of the same
// file from where it was before.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "fingerprint.h"
#include "reply.h"

// What a notes file says before its items: the PDF's path and fingerprint,
// each when it is there and well-formed. Reading stops at the page map
// "ann" (the page writes both before it), so a notes file of many
// megabytes costs only its first few hundred bytes.
struct NotesHead {
  std::optional<std::string> path;
  std::optional<Fingerprint> fp;
};
NotesHead readNotesHead(const std::string& file);

// The notes file in `folder` to take over for a PDF with fingerprint `fp`:
// among the notes files of that fingerprint (not those of the ids in
// `skip`, nor those taken over before), the most recently written one
// whose PDF has left its path (the path is gone, or holds another file
// now). Notes whose PDF is still at its path are never taken: this PDF is
// a copy of it then, and starts clean.
struct NotesSource {
  std::string file;  // the notes file
  std::string path;  // the path of the PDF it was written for
};
std::optional<NotesSource> findNotesOf(const std::string& folder, const Fingerprint& fp,
                                       const std::vector<std::string>& skip);

// The endpoint `moved?path=<PDF>&id=<its notes id>&old=<its older id>`:
// answers the PDF's fingerprint, {"fp":{..}} or {"fp":null} when the file
// cannot be read; where neither id has a notes file and another notes file
// holds the ink of this PDF before it was moved, that file is first copied
// to the new id and marked as taken, and the answer names the PDF's
// earlier path, "from".
void movedNotes(Reply& r, Request& req);
