#include "api.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <system_error>
#include <vector>

#include "app.h"
#include "atomic.h"
#include "beacon.h"
#include "damaged.h"
#include "failreply.h"
#include "files.h"
#include "handoffs.h"
#include "json.h"
#include "moved.h"
#include "names.h"
#include "paths.h"
#include "printplan.h"
#include "ranges.h"
#include "rawpath.h"
#include "revision.h"
#include "shell.h"
#include "token.h"

#ifdef _WIN32
#include "wide.h"
#endif

namespace {

// Prepared once at process start, before any request can arrive.
const std::regex notesId("^[a-zA-Z0-9_-]{1,80}$");

std::mutex exportedLock;
std::set<std::string> exported;

BodySource bodyOf(Request& req) {
  if (req.body) return req.body;
  return [](char*, size_t) { return Chunk{}; };
}

bool authorised(const Request& req) {
  if (const std::string* h = findHeader(req.headers, "X-ZV"); h && sameToken(*h, app.token)) return true;
  return sameToken(req.query.get("k"), app.token);
}

// Whether the system's file names tell letter case apart: the page names a
// document's notes by its path, exactly where case matters and lower-cased
// where it does not.
#ifdef _WIN32
constexpr const char* kCaseSensitive = "false";
#else
constexpr const char* kCaseSensitive = "true";
#endif

void boot(Reply& r, Request&) {
  std::string state = "null";
  if (auto text = readStored(joinPath(app.appData, "state.json")))
    if (auto compact = compactJSON(*text)) state = std::move(*compact);
  nlohmann::json launch = app.launch.empty() ? nlohmann::json::object() : fileInfo(app.launch);
  // A file asked for on the command line that is no launch file (gone, a
  // folder, not a .pdf name, or gone since start) is named to the page, whose
  // opening then tells the teacher why it did not open.
  std::string asked;
  if (launch.empty() && !app.asked.empty())
    asked = ",\"launchAsked\":" + jsonText(namedFile(app.asked));
  jsonRaw(r, 200, std::string("{\"app\":true,\"caseSensitive\":") + kCaseSensitive + ",\"launch\":" + jsonText(launch) +
                      asked + ",\"state\":" + state + "}\n");
}

void file(Reply& r, Request& req) {
  std::string path = req.query.get("path");
  if (!isPDF(path) || !isAbsolutePath(path)) return fail(r, 400, "geçersiz dosya");
  r.set("Cache-Control", "no-store");
  InFile::Error err;
  std::string text;
  auto f = InFile::open(path, err, text);
  if (!f) {
    if (err == InFile::Error::missing) return plainText(r, 404, "dosya bulunamadı\n");
    if (err == InFile::Error::refused) return plainText(r, 403, "dosya okunamıyor: erişim izni yok\n");
    return plainText(r, 500, "dosya açılamadı\n");
  }
  InFile* in = f.get();
  serveContent(r, req, in->size(), in->mtime(), "application/pdf",
               [in](uint64_t off, char* buf, size_t n) { return in->readAt(off, buf, n); });
}

void stat(Reply& r, Request& req) { jsonOut(r, fileInfo(req.query.get("path"))); }

void pick(Reply& r, Request&) {
  std::string path = shellPick();
  jsonOut(r, !path.empty() && isPDF(path) ? fileInfo(path) : nlohmann::json::object());
}

// The revision of the notes file at `target` as it is now.
std::string notesTag(const std::string& target) {
  auto text = readStored(target);
  return text ? tagOf(*text) : std::string(kNoFileTag);
}

std::string etag(std::string_view tag) {
  std::string out(tag.size() + 2, '"');
  tag.copy(out.data() + 1, tag.size());
  return out;
}

void notes(Reply& r, Request& req) {
  std::string id = req.query.get("id");
  // The length test first keeps a huge id away from the regex engine.
  if (id.size() > 80 || !std::regex_match(id, notesId)) return fail(r, 400, "geçersiz kimlik");
  std::string target = joinPath(joinPath(app.appData, "notlar"), id + ".json");
  if (req.method == "POST") {
    // A revision that cannot be read names none: writing anyway could
    // replace what another view saved.
    if (req.query.malformed("rev")) return fail(r, 400, "geçersiz sürüm");
    Kept kept = keepDamagedNotes(id, target);
    if (kept.failure) return fail(r, *kept.failure);
    // The tag of what is written, taken as the body passes.
    ContentTag written;
    BodySource body = [&written, in = bodyOf(req)](char* buf, size_t cap) {
      Chunk c = in(buf, cap);
      if (!c.failure) written.add(buf, c.n);
      return c;
    };
    // A write that names the revision it was based on replaces only that
    // revision; one without (an older page, a tool) replaces whatever is there.
    bool refused = false;
    Failure f;
    if (const std::string* base = req.query.find("rev")) {
      f = writeAtomicIf(target, body, [&] { return notesTag(target) == *base; }, refused);
    } else {
      f = writeAtomic(target, body);
    }
    if (f) return fail(r, *f);
    if (refused) return fail(r, 409, "not dosyası bu arada başka bir pencereden değişti");
    r.set("ETag", etag(written.text()));
    // The page names the kept copy in its notice.
    if (kept.name) return jsonOut(r, {{"kept", *kept.name}});
    return jsonOut(r, true);
  }
  std::string content = "null";
  auto text = readStored(target);
  r.set("ETag", etag(text ? tagOf(*text) : std::string(kNoFileTag)));
  r.set("Cache-Control", "no-store");
  if (text && validJSON(*text)) content = std::move(*text);
  jsonRaw(r, 200, content);
}

// A change sent by a view that is going away is small (its last strokes):
// more than this is no such change.
constexpr size_t kMaxChange = 16 << 20;
constexpr int kChangeTries = 5;

// The body whole, up to `cap` bytes; nothing when it is longer or breaks off.
std::optional<std::string> wholeBody(Request& req, size_t cap) {
  std::string out;
  char buf[16384];
  BodySource in = bodyOf(req);
  for (;;) {
    Chunk c = in(buf, sizeof buf);
    if (c.failure) return std::nullopt;
    if (c.n == 0) return out;
    if (out.size() + c.n > cap) return std::nullopt;
    out.append(buf, c.n);
  }
}

// The unload beacon of a view: its change since its last read or write,
// merged into the notes file as it is now (beacon.h). It names no revision
// and is never refused for another view's write; the merge is written only
// over the very file it was made from.
void beacon(Reply& r, Request& req) {
  std::string id = req.query.get("id");
  if (id.size() > 80 || !std::regex_match(id, notesId)) return fail(r, 400, "geçersiz kimlik");
  auto change = wholeBody(req, kMaxChange);
  if (!change) return fail(r, 400, "geçersiz değişiklik");
  std::string target = joinPath(joinPath(app.appData, "notlar"), id + ".json");
  Kept kept = keepDamagedNotes(id, target);
  if (kept.failure) return fail(r, *kept.failure);
  for (int tries = 0; tries < kChangeTries; tries++) {
    auto file = readStored(target);
    std::string base = file ? tagOf(*file) : std::string(kNoFileTag);
    auto merged = mergeChange(file, *change);
    if (!merged) return fail(r, 400, "geçersiz değişiklik");
    bool refused = false;
    BodySource body = [&text = *merged, at = size_t(0)](char* buf, size_t cap) mutable {
      size_t n = std::min(cap, text.size() - at);
      text.copy(buf, n, at);
      at += n;
      return Chunk{n, std::nullopt};
    };
    if (auto f = writeAtomicIf(target, body, [&] { return notesTag(target) == base; }, refused)) return fail(r, *f);
    if (refused) continue;
    r.set("ETag", etag(tagOf(*merged)));
    return jsonOut(r, true);
  }
  fail(r, 409, "not dosyası bu arada başka bir pencereden değişti");
}

// Kept pictures of a page's ink, one file per document and page, which the
// page shows at opening instead of drawing every stroke again. The page
// checks that a picture still fits the notes; the host only keeps bytes.
void inkpic(Reply& r, Request& req) {
  std::string id = req.query.get("id");
  std::string page = req.query.get("p");
  if (id.size() > 80 || !std::regex_match(id, notesId)) return fail(r, 400, "geçersiz kimlik");
  if (page.size() > 80 || !std::regex_match(page, notesId)) return fail(r, 400, "geçersiz sayfa");
  std::string target = joinPath(joinPath(app.appData, "cizimler"), id + "." + page);
  if (req.method == "POST") {
    if (auto f = writeAtomic(target, bodyOf(req))) return fail(r, *f);
    return jsonOut(r, true);
  }
  auto bytes = readStored(target);
  if (!bytes) return fail(r, 404, "yok");
  r.set("Content-Type", "application/octet-stream");
  r.set("Cache-Control", "no-store");
  r.send(200, *bytes);
}

void state(Reply& r, Request& req) {
  if (auto f = writeAtomic(joinPath(app.appData, "state.json"), bodyOf(req))) return fail(r, *f);
  jsonOut(r, true);
}

// The folder of the source PDF, when an exported copy goes beside it:
// `src` must name an existing regular PDF file outside the app data folder
// (imports, boards and anything else go to the documents folder). The app
// data test is on real paths, so that "//", "/./", a link or a path
// through /proc/self/root cannot hide it: neither the source nor the
// folder the copy lands in may lie inside. The source must exist, so that
// no text can name a folder that a copy (of any name) would be written into.
std::optional<std::string> sourceFolder(const std::string& src) {
  if (src.empty() || !isAbsolutePath(src)) return std::nullopt;
  std::string path = cleanPath(src);
  if (!isPDF(path) || !isRegularFile(path)) return std::nullopt;
  std::string folder = dirName(path);
  auto appData = realPath(app.appData);
  auto realSource = realPath(path), realFolder = realPath(folder);
  if (!realSource || !realFolder) return std::nullopt;
  std::string inside = appData ? *appData : cleanPath(app.appData);
  if (isWithin(*realSource, inside) || isWithin(*realFolder, inside)) return std::nullopt;
  return folder;
}

void exportCopy(Reply& r, Request& req) {
  std::string name = cleanName(req.query.get("name"));
  // Copies are PDFs and page pictures, never a file of another kind (a
  // ".bashrc" beside the source, say).
  if (!isPDF(name) && !hasExtension(name, "png")) return fail(r, 400, "geçersiz dosya adı: yalnızca .pdf ya da .png");
  auto beside = sourceFolder(req.query.get("src"));
  // Only the documents folder is ever created; the folder of a source
  // exists already.
  std::string folder = beside ? *beside : joinPath(documentsDir(), "Zenvar PDF");
  std::string target = cleanPath(joinPath(folder, name));
  if (auto f = writeAtomic(target, bodyOf(req), beside ? Folder::mustExist : Folder::create)) {
    // A full disk is often full of what earlier cut-off copies left.
    removeCopyLeftovers(dirName(target));
    return fail(r, *f);
  }
  rememberExport(target);
  jsonOut(r, {{"path", pathForPage(target)}});
}

// Imports. A dropped file keeps its own name unless another file already
// holds it; then it takes the first free "name (n).pdf". The notes of a
// document follow its path, so replacing a stored file would show one
// document's ink over another. The same bytes dropped again reuse the
// stored copy, and with it its notes.
std::mutex importLock;
constexpr int kImportNames = 1000;
constexpr size_t kCompareChunk = 65536;

std::filesystem::path fsPath(const std::string& p) {
#ifdef _WIN32
  return std::filesystem::path(wide(p));
#else
  return std::filesystem::path(p);
#endif
}

bool sameBytes(const std::string& a, const std::string& b) {
  InFile::Error err;
  std::string text;
  auto fa = InFile::open(a, err, text);
  auto fb = InFile::open(b, err, text);
  if (!fa || !fb || fa->size() != fb->size()) return false;
  std::vector<char> x(kCompareChunk), y(kCompareChunk);
  for (uint64_t off = 0; off < fa->size();) {
    auto n = fa->readAt(off, x.data(), x.size());
    auto m = fb->readAt(off, y.data(), y.size());
    if (!n || !m || *n != *m || *n == 0 || std::memcmp(x.data(), y.data(), *n) != 0) return false;
    off += *n;
  }
  return true;
}

// "Ders.pdf", "Ders (2).pdf", "Ders (3).pdf", ...
std::string numbered(const std::string& name, int n) {
  if (n == 1) return name;
  size_t dot = name.rfind('.');
  return name.substr(0, dot) + " (" + std::to_string(n) + ")" + name.substr(dot);
}

void import(Reply& r, Request& req) {
  std::string dir = joinPath(app.appData, "belgeler");
  std::string name = cleanName(req.query.get("name"));
  if (!isPDF(name)) name += ".pdf";
  auto tag = randomToken();
  if (!tag) return fail(r, 500, "yazılamadı: rastgele ad alınamadı");
  std::string staged = joinPath(dir, std::string(kStagedPrefix) + *tag);
  if (auto f = writeAtomic(staged, bodyOf(req))) return fail(r, *f);
  std::error_code ec;
  std::lock_guard<std::mutex> g(importLock);
  for (int n = 1; n <= kImportNames; n++) {
    std::string target = joinPath(dir, numbered(name, n));
    auto e = examine(target);
    if (e && !e->folder && sameBytes(target, staged)) {
      std::filesystem::remove(fsPath(staged), ec);
      return jsonOut(r, fileInfo(target));
    }
    if (e) continue;
    std::filesystem::rename(fsPath(staged), fsPath(target), ec);
    if (ec) break;
    return jsonOut(r, fileInfo(target));
  }
  std::string why = ec ? "taşınamadı: " + ec.message() : "yazılamadı: boş dosya adı kalmadı";
  std::filesystem::remove(fsPath(staged), ec);
  fail(r, 500, why);
}

// Hands a copy to the default PDF program, unless that is this program: a
// copy opened here would replace the lesson on screen (or, printing, loop
// back without a printer). The page then says so.
void handOver(Reply& r, const std::string& path) {
  if (pdfOpensHere()) return jsonOut(r, {{"self", true}});
  shellOpenExternal(path);
  jsonOut(r, true);
}

void openext(Reply& r, Request& req) {
  std::string path = req.query.get("path");
  if (!wasExported(path)) return fail(r, 400, "yalnızca bu oturumda kaydedilen dosya açılır");
  handOver(r, path);
}

// Prints a copy written in this run: through the window's print dialog
// where it has one, else by the default PDF program.
void print(Reply& r, Request& req) {
  std::string path = req.query.get("path");
  if (!wasExported(path)) return fail(r, 400, "yalnızca bu oturumda kaydedilen dosya yazdırılır");
  switch (shellPrint(path)) {
    case Printed::printed: return jsonOut(r, {{"printed", true}});
    case Printed::cancelled: return jsonOut(r, {{"printed", false}});
    case Printed::failed: return fail(r, 500, "yazdırılamadı");
    case Printed::unavailable: return handOver(r, path);
  }
}

// What a print to a file is proposed to be called: beside the source PDF,
// after it, as its copies are; a board's (or an imported PDF's) where their
// copies go, or in the documents folder. Without such a folder the bare
// name is proposed, which the print dialog puts into the home folder.
std::string printFileName(const std::string& source, const std::string& name) {
  std::string file;
  if (!source.empty()) {
    std::string base = baseName(source);
    file = base.substr(0, base.size() - 4) + " - çizimli - yazdırılan.pdf";
    if (auto beside = sourceFolder(source)) return joinPath(*beside, file);
  } else {
    std::string board = cleanName(name);
    file = (board.empty() ? std::string("Tahta") : board) + " - yazdırılan.pdf";
  }
  for (const std::string& folder : {joinPath(documentsDir(), "Zenvar PDF"), documentsDir()}) {
    auto e = examine(folder);
    if (e && e->folder) return joinPath(folder, file);
  }
  return file;
}

// Prints the open document with its ink through the window's print dialog:
// the pages of the source PDF the page names, with the ink sheet of its
// body over them (see InkPrint). The sheet is kept in the app data folder
// only while it prints, under the staged prefix so that one left by a
// killed run is removed at a later start.
void printink(Reply& r, Request& req) {
  InkPrint job;
  job.source = req.query.get("src");
  if (!job.source.empty() && (!isPDF(job.source) || !isAbsolutePath(job.source) || hasZero(job.source)))
    return fail(r, 400, "geçersiz dosya");
  auto pages = parsePrintPlan(req.query.get("plan"));
  std::string rot = req.query.get("rot");
  if (!pages || (rot != "0" && rot != "90" && rot != "180" && rot != "270")) return fail(r, 400, "geçersiz yazdırma planı");
  if (job.source.empty())
    for (const PrintPage& p : *pages)
      if (p.source) return fail(r, 400, "geçersiz yazdırma planı");
  job.pages = std::move(*pages);
  job.rotation = std::stoi(rot);
  job.coarse = req.query.get("low") == "1";
  job.fileName = printFileName(job.source, req.query.get("name"));
  auto tag = randomToken();
  if (!tag) return fail(r, 500, "yazılamadı: rastgele ad alınamadı");
  job.sheet = joinPath(app.appData, std::string(kStagedPrefix) + "yazdir-" + *tag + ".pdf");
  if (auto f = writeAtomic(job.sheet, bodyOf(req))) return fail(r, *f);
  Printed printed = shellPrintInk(job);
  std::error_code ec;
  std::filesystem::remove(fsPath(job.sheet), ec);
  switch (printed) {
    case Printed::printed: return jsonOut(r, {{"printed", true}});
    case Printed::cancelled: return jsonOut(r, {{"printed", false}});
    case Printed::failed: return fail(r, 500, "yazdırılamadı");
    case Printed::unavailable: return jsonOut(r, {{"unavailable", true}});
  }
}

void closeack(Reply& r, Request&) {
  shellCloseAck();
  jsonOut(r, true);
}

void fullscreen(Reply& r, Request& req) {
  shellFullscreen(req.query.get("on") == "1");
  jsonOut(r, true);
}

void quit(Reply& r, Request&) {
  jsonOut(r, true);
  shellQuit();
}

using Endpoint = void (*)(Reply&, Request&);
const std::map<std::string, Endpoint, std::less<>> endpoints = {
    {"boot", boot},       {"file", file},         {"stat", stat},     {"pick", pick},
    {"notes", notes},     {"inkpic", inkpic},     {"state", state},       {"export", exportCopy}, {"import", import},
    {"openext", openext}, {"closeack", closeack}, {"fullscreen", fullscreen}, {"quit", quit},
    {"moved", movedNotes}, {"print", print}, {"printink", printink},
    {"handoffs", handOffs}, {"beacon", beacon},
};

// The endpoints that read a request body; one sent to any other is
// refused unread, and its connection closes.
const std::set<std::string_view, std::less<>> takesBody = {"notes", "inkpic", "state", "export", "import", "beacon", "printink"};

}  // namespace

void rememberExport(const std::string& path) {
  std::lock_guard<std::mutex> g(exportedLock);
  exported.insert(path);
}

bool wasExported(const std::string& path) {
  std::lock_guard<std::mutex> g(exportedLock);
  return exported.count(path) != 0;
}

void api(Reply& r, Request& req) {
  if (!authorised(req)) return fail(r, 403, "yetkisiz");
  std::string_view name = std::string_view(req.path).substr(5);
  auto it = endpoints.find(name);
  if (it == endpoints.end()) return fail(r, 404, "yok");
  if (req.hasBody && !takesBody.count(name)) return fail(r, 413, "bu istek gövde almaz");
  it->second(r, req);
}
