#include "beacon.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "damaged.h"
#include "json.h"
#include "notesfile.h"

namespace {

// The page writes its fields before the items, where the host reads them
// without the items (moved.cpp); an ordered object keeps them so.
using Doc = nlohmann::ordered_json;

const std::string kPages(kNotesPages);

// Parsed, when `text` is JSON within the depth notes are read to.
std::optional<Doc> parsed(std::string_view text) {
  auto depth = jsonDepth(text);
  if (!depth || *depth > kNotesDepth) return std::nullopt;
  Doc d = Doc::parse(text, nullptr, false);
  if (d.is_discarded()) return std::nullopt;
  return d;
}

// An object whose every value is a list: the page lists of a change.
bool pageLists(const Doc& d) {
  return d.is_object() && std::all_of(d.begin(), d.end(), [](const Doc& v) { return v.is_array(); });
}

bool holds(const Doc& list, const Doc& item) { return std::find(list.begin(), list.end(), item) != list.end(); }

// One page: the file's list without what was erased, then what was added
// that the list does not have.
Doc mergedList(const Doc& file, const Doc& erase, const Doc& add) {
  Doc out = Doc::array();
  for (const Doc& x : file)
    if (!holds(erase, x)) out.push_back(x);
  for (const Doc& x : add)
    if (!holds(out, x)) out.push_back(x);
  return out;
}

}  // namespace

std::optional<std::string> mergeChange(const std::optional<std::string>& file, std::string_view change) {
  auto c = parsed(change);
  if (!c || !c->is_object()) return std::nullopt;
  const Doc none = Doc::object();
  const Doc& add = c->contains("add") ? (*c)["add"] : none;
  const Doc& erase = c->contains("erase") ? (*c)["erase"] : none;
  const Doc& fields = c->contains("fields") ? (*c)["fields"] : none;
  if (!pageLists(add) || !pageLists(erase) || !fields.is_object()) return std::nullopt;

  std::optional<Doc> was = file ? parsed(*file) : std::nullopt;
  Doc doc = was && was->is_object() ? std::move(*was) : Doc::object();
  Doc ann = doc.contains(kPages) && doc[kPages].is_object() ? doc[kPages] : Doc::object();
  std::vector<std::string> pages;
  for (auto part : {&erase, &add})
    for (auto it = part->begin(); it != part->end(); ++it)
      if (std::find(pages.begin(), pages.end(), it.key()) == pages.end()) pages.push_back(it.key());
  const Doc empty = Doc::array();
  for (const std::string& k : pages) {
    bool had = ann.contains(k);
    if (had && !ann[k].is_array()) continue;
    Doc list = mergedList(had ? ann[k] : empty, erase.contains(k) ? erase[k] : empty, add.contains(k) ? add[k] : empty);
    if (had || !list.empty()) ann[k] = std::move(list);
  }
  // The fields first, in the file's order and then the writer's, the page
  // map last.
  Doc out = Doc::object();
  for (auto it = doc.begin(); it != doc.end(); ++it)
    if (it.key() != kPages) out[it.key()] = fields.contains(it.key()) ? fields[it.key()] : it.value();
  for (auto it = fields.begin(); it != fields.end(); ++it)
    if (it.key() != kPages && !out.contains(it.key())) out[it.key()] = it.value();
  out[kPages] = std::move(ann);
  return out.dump(-1, ' ', false, Doc::error_handler_t::replace);
}
