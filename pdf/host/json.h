// JSON replies: ascending keys, the extra escapes that keep the text safe to
// embed anywhere (< > & U+2028 U+2029), one trailing line feed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// The JSON text of `v` in the reply form, without the line feed.
std::string jsonText(const nlohmann::json& v);

// Validates `text` as one JSON value and returns it compacted: white space
// between tokens dropped, tokens copied as they are (key order and number
// spelling kept), < > & U+2028 U+2029 inside strings escaped. Nothing when
// the text is not valid JSON.
std::optional<std::string> compactJSON(std::string_view text);
// True when compactJSON would accept the text; makes no copy.
bool validJSON(std::string_view text);
// The deepest nesting of arrays and objects in `text` (0 for a scalar), or
// nothing when validJSON would refuse it.
std::optional<size_t> jsonDepth(std::string_view text);
