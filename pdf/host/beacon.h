// The last write of a view that is going away: the page's unload beacon.
// Such a view cannot read the file again and merge it when another view
// wrote it meanwhile, and a refusal would lose its last strokes. So it
// sends what it changed since its last read or write, and the host merges
// that into the file as it is now, by item, as a view merges (the page's
// core/merge.js): the items it erased go, the items it added come on top
// unless the file has them already, a page that is not a list is left as
// it is, and the document's other fields (rotation, page order, blank
// pages) are the last writer's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The change: {"add":{<page>:[items]},"erase":{<page>:[items]},
// "fields":{<field>:<value>}}, each part optional.
//
// The notes text to write: `file` (the notes file as it is; nothing when
// there is none) with `change` merged in. A file that cannot be read as
// notes counts as none (its bytes are kept aside before the write, as for
// any write). Nothing when `change` is not such an object.
std::optional<std::string> mergeChange(const std::optional<std::string>& file, std::string_view change);
