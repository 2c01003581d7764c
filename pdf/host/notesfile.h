// What the host knows of the page's notes files ("notlar/<id>.json"): the
// names of the members it reads and how deep the page reads one. The page
// owns the file's format (core/notesfile.js); a member the host comes to
// read is named here, once.
#pragma once

#include <cstddef>
#include <string_view>

// The PDF's absolute path (null for a board).
inline constexpr std::string_view kNotesPath = "path";
// The PDF's fingerprint, an object (fingerprint.h); before the items.
inline constexpr std::string_view kNotesFingerprint = "fp";
// The page map, which holds the items and comes after every member the
// host reads.
inline constexpr std::string_view kNotesPages = "ann";

// Deeper than this, a notes file is not read whole: the page drops what
// lies deeper (core/depth.js, the same limit), so such a file counts as
// damaged too.
inline constexpr size_t kNotesDepth = 64;
