#include "moved.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <mutex>

#include "app.h"
#include "atomic.h"
#include "failreply.h"
#include "files.h"
#include "names.h"
#include "notesfile.h"
#include "paths.h"
#include "revision.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Past this, a notes file is no longer looked at: the fields read here come
// before the page map, and what the page writes before it (page order,
// blank pages) is far smaller.
constexpr uint64_t kHeadCap = 1 << 20;
constexpr size_t kReadChunk = 16 * 1024;

// One takeover at a time: two views opening the same moved file must not
// both copy, the later one over what the first has written since.
std::mutex takeoverLock;

// The notes id pattern ^[a-zA-Z0-9_-]{1,80}$ of the notes endpoint.
bool notesId(std::string_view id) {
  if (id.empty() || id.size() > 80) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// A file's bytes from its start, read in chunks, for the JSON reader.
class FileBytes {
 public:
  explicit FileBytes(InFile& f) : f_(f) {}
  // The current byte, or -1 at the end (of the file, the cap, or a failed read).
  int peek() {
    if (at_ == buf_.size() && !fill()) return -1;
    return static_cast<unsigned char>(buf_[at_]);
  }
  void advance() {
    if (peek() >= 0) at_++;
  }

 private:
  bool fill() {
    if (offset_ >= kHeadCap) return false;
    buf_.resize(kReadChunk);
    auto n = f_.readAt(offset_, buf_.data(), buf_.size());
    if (!n || *n == 0) return false;
    buf_.resize(*n);
    offset_ += *n;
    at_ = 0;
    return true;
  }
  InFile& f_;
  std::string buf_;
  size_t at_ = 0;
  uint64_t offset_ = 0;
};

// An input iterator over FileBytes; the default one is the end.
struct ByteIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  FileBytes* bytes = nullptr;
  char operator*() const { return char(bytes->peek()); }
  ByteIterator& operator++() {
    bytes->advance();
    return *this;
  }
  ByteIterator operator++(int) {
    ByteIterator was = *this;
    ++*this;
    return was;
  }
  bool atEnd() const { return !bytes || bytes->peek() < 0; }
  bool operator==(const ByteIterator& o) const { return atEnd() == o.atEnd(); }
};

// Collects the top-level "path" and the scalars of the top-level object
// "fp", and stops the reader once both are read or the page map begins.
class HeadReader {
 public:
  std::optional<std::string> path;
  json fp;  // null until the object "fp" is met

  bool null() { return more(); }
  bool boolean(bool v) { return scalar(v); }
  bool number_integer(json::number_integer_t v) { return scalar(v); }
  bool number_unsigned(json::number_unsigned_t v) { return scalar(v); }
  bool number_float(json::number_float_t v, const json::string_t&) { return scalar(v); }
  bool string(json::string_t& v) {
    if (depth_ == 1 && key_ == kNotesPath) {
      path = v;
      pathRead_ = true;
    }
    return scalar(v);
  }
  bool binary(json::binary_t&) { return more(); }
  bool start_object(std::size_t) {
    depth_++;
    if (depth_ == 2 && key_ == kNotesFingerprint && !fpRead_) {
      inFp_ = true;
      fp = json::object();
    }
    return true;
  }
  bool end_object() {
    if (depth_ == 2 && inFp_) {
      inFp_ = false;
      fpRead_ = true;
    }
    depth_--;
    return more();
  }
  bool start_array(std::size_t) {
    depth_++;
    return true;
  }
  bool end_array() {
    depth_--;
    return more();
  }
  bool key(json::string_t& k) {
    if (depth_ == 1) {
      key_ = k;
      return k != kNotesPages;
    }
    if (depth_ == 2 && inFp_) fpKey_ = k;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  template <class T>
  bool scalar(const T& v) {
    if (depth_ == 2 && inFp_) fp[fpKey_] = v;
    if (depth_ == 1 && key_ == kNotesPath && !pathRead_) pathRead_ = true;  // a path that is no text
    return more();
  }
  bool more() const { return !(pathRead_ && fpRead_); }

  int depth_ = 0;
  std::string key_, fpKey_;
  bool inFp_ = false, fpRead_ = false, pathRead_ = false;
};

// A BodySource that copies the file `f` from its start.
BodySource fileBody(InFile& f) {
  uint64_t at = 0;
  return [&f, at](char* buf, size_t cap) mutable {
    auto n = f.readAt(at, buf, cap);
    if (!n) return Chunk{0, std::string("okunamadı")};
    at += *n;
    return Chunk{*n, std::nullopt};
  };
}

// Copies the notes file `from` to `to`; the tag of the bytes copied goes
// to `tag`.
Failure copyNotes(const std::string& from, const std::string& to, std::string& tag) {
  Failure result;
  whileStored(from, [&] {
    InFile::Error err;
    std::string text;
    auto f = InFile::open(from, err, text);
    if (!f) {
      result = Fault{err, text};
      return;
    }
    ContentTag copied;
    BodySource body = [&copied, in = fileBody(*f)](char* buf, size_t cap) mutable {
      Chunk c = in(buf, cap);
      if (!c.failure) copied.add(buf, c.n);
      return c;
    };
    result = writeAtomic(to, body);
    tag = copied.text();
  });
  return result;
}

// What a takeover leaves beside the notes, so that notes are never taken
// twice (a second copy of the same worksheet, never touched, must not show
// the first one's ink) and a copy knows its own PDF before the page writes
// it anew: "<id>.tasindi" beside the notes taken, "<id>.yeri" beside the
// copy, each naming the tag of the bytes taken and the PDF's new path.
// Either holds only while its notes file still has those bytes: notes
// written again since are notes of their own again.
constexpr const char* kTakenSuffix = ".tasindi";
constexpr const char* kPlaceSuffix = ".yeri";

std::string recordOf(const std::string& notesFile, const char* suffix) {
  return notesFile.substr(0, notesFile.size() - 5) + suffix;
}

Failure writeRecord(const std::string& notesFile, const char* suffix, const std::string& tag, const std::string& pdf) {
  std::string text = json{{"path", pdf}, {"tag", tag}}.dump() + "\n";
  return writeAtomic(recordOf(notesFile, suffix), [&text, at = size_t(0)](char* buf, size_t cap) mutable {
    size_t n = std::min(cap, text.size() - at);
    text.copy(buf, n, at);
    at += n;
    return Chunk{n, std::nullopt};
  });
}

// The PDF path a record beside `notesFile` names, when the record is there
// and the notes still have the bytes it was written for.
std::optional<std::string> recordPath(const std::string& notesFile, const char* suffix) {
  auto text = readStored(recordOf(notesFile, suffix));
  if (!text) return std::nullopt;
  auto j = json::parse(*text, nullptr, false);
  if (!j.is_object() || !j.contains("tag") || !j["tag"].is_string() || !j.contains("path") || !j["path"].is_string())
    return std::nullopt;
  auto bytes = readStored(notesFile);
  if (!bytes || tagOf(*bytes) != j["tag"].get<std::string>()) return std::nullopt;
  return j["path"].get<std::string>();
}

// Whether the PDF that notes with fingerprint `fp` were written for is no
// longer at `pdf`: the path names nothing (the file was moved, the stick is
// mounted elsewhere), a folder, or another file now. A file there that
// cannot be read counts as still there.
bool leftItsPath(const std::string& pdf, const Fingerprint& fp) {
  auto e = examine(pdf);
  if (!e || e->folder) return true;
  if (e->size != fp.size) return true;
  auto now = fingerprintOfFile(pdf);
  return now && !sameFile(fp, *now);
}

struct Candidate {
  NotesSource source;
  Fingerprint fp;
  fs::file_time_type written;
};

// The notes files of `folder` that name a PDF with fingerprint `fp`. Only
// "<notes id>.json" counts: kept copies of damaged files, temporary files
// and anything else there are left alone.
std::vector<Candidate> matching(const std::string& folder, const Fingerprint& fp, const std::vector<std::string>& skip) {
  std::vector<Candidate> out;
  std::error_code ec;
  for (fs::directory_iterator it(fsPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = pathText(it->path().filename());
    if (name.size() <= 5 || !name.ends_with(".json")) continue;
    std::string id = name.substr(0, name.size() - 5);
    if (!notesId(id) || std::find(skip.begin(), skip.end(), id) != skip.end()) continue;
    std::error_code e;
    if (!fs::is_regular_file(it->symlink_status(e))) continue;
    auto written = it->last_write_time(e);
    if (e) continue;
    std::string file = joinPath(folder, name);
    NotesHead head = readNotesHead(file);
    if (!head.fp || !sameFile(*head.fp, fp) || !head.path) continue;
    if (recordPath(file, kTakenSuffix)) continue;
    std::string pdf = recordPath(file, kPlaceSuffix).value_or(*head.path);
    if (!isAbsolutePath(pdf) || !isPDF(pdf)) continue;
    out.push_back({{file, pdf}, *head.fp, written});
  }
  return out;
}

}  // namespace

NotesHead readNotesHead(const std::string& file) {
  NotesHead head;
  whileStored(file, [&] {
    InFile::Error err;
    std::string text;
    auto f = InFile::open(file, err, text);
    if (!f) return;
    FileBytes bytes(*f);
    HeadReader reader;
    json::sax_parse(ByteIterator{&bytes}, ByteIterator{}, &reader);
    head.path = reader.path;
    head.fp = fingerprintFrom(reader.fp);
  });
  return head;
}

std::optional<NotesSource> findNotesOf(const std::string& folder, const Fingerprint& fp,
                                       const std::vector<std::string>& skip) {
  auto all = matching(folder, fp, skip);
  const Candidate* best = nullptr;
  for (auto& c : all) {
    // Notes of a PDF still where it was are its own, whatever copies of it
    // there are.
    if (!leftItsPath(c.source.path, c.fp)) continue;
    // The newest; of two written at the same moment, the later name, so
    // that the choice never depends on the order the folder is listed in.
    if (!best || c.written > best->written || (c.written == best->written && c.source.file > best->source.file)) best = &c;
  }
  if (best) return best->source;
  return std::nullopt;
}

void movedNotes(Reply& r, Request& req) {
  std::string path = req.query.get("path");
  std::string id = req.query.get("id"), old = req.query.get("old");
  if (!isPDF(path) || !isAbsolutePath(path)) return fail(r, 400, "geçersiz dosya");
  if (!notesId(id) || (!old.empty() && !notesId(old))) return fail(r, 400, "geçersiz kimlik");
  auto fp = fingerprintOfFile(path);
  if (!fp) return jsonOut(r, {{"fp", nullptr}});
  json reply = {{"fp", fingerprintJSON(*fp)}};
  std::string folder = joinPath(app.appData, "notlar");
  std::string target = joinPath(folder, id + ".json");
  std::lock_guard<std::mutex> g(takeoverLock);
  // Notes of its own, even damaged ones, are never replaced.
  if (examine(target) || (!old.empty() && examine(joinPath(folder, old + ".json")))) return jsonOut(r, reply);
  auto source = findNotesOf(folder, *fp, {id, old});
  if (!source) return jsonOut(r, reply);
  std::string tag;
  if (auto f = copyNotes(source->file, target, tag)) return fail(r, *f);
  // Unmarked, the notes would be taken again by the next copy of the file;
  // the copy just made is undone rather than left so.
  Failure f = writeRecord(target, kPlaceSuffix, tag, path);
  if (!f) f = writeRecord(source->file, kTakenSuffix, tag, path);
  if (f) {
    std::error_code ec;
    fs::remove(fsPath(target), ec);
    return fail(r, *f);
  }
  reply["from"] = source->path;
  jsonOut(r, reply);
}
