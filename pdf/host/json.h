// JSON replies: ascending keys, the extra escapes that keep the text safe to
// embed anywhere (< > & U+2028 U+2029), one trailing line feed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// The JSON text of `v` in the reply form, without the line feed.
std::string jsonText(const nlohmann::json& v);

// Whether `text` is one JSON value as nlohmann reads it: strict UTF-8, no
// text after the value. Beyond the grammar it refuses what it cannot hold
// (a number past the range of a double, a \u escape of half a surrogate
// pair), and a zero byte anywhere.
bool validJSON(std::string_view text);
// Valid `text` compacted: white space between tokens dropped, tokens copied
// as they are (key order and number spelling kept), < > & U+2028 U+2029
// inside strings escaped. Nothing when validJSON refuses the text.
std::optional<std::string> compactJSON(std::string_view text);
// The deepest nesting of arrays and objects in `text` (0 for a scalar), or
// nothing when validJSON would refuse it.
std::optional<size_t> jsonDepth(std::string_view text);
