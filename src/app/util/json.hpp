// JSON values as trees: reading whole values from outside (nlohmann), and
// writing a tree through the program's one writer (app/util/json_writer.hpp),
// for replies built as a tree.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ziwei::app {

// Deepest nesting of arrays and objects the program reads from outside
// (batch lines, request bodies, the cloud's replies). Deeper text is
// refused where it is read, so nothing downstream ever meets it.
inline constexpr int MAX_JSON_DEPTH = 64;

// Reads JSON text: nullopt when it is not JSON or nests deeper than
// MAX_JSON_DEPTH. Invalid UTF-8 inside strings is not JSON either; repair
// the text first (to_valid_utf8) where that is wanted. Never throws.
std::optional<nlohmann::ordered_json> read_json(std::string_view text);

// Compact form: {"a": 1, "b": [1, 2]}.
std::string to_json_text(const nlohmann::ordered_json& value);
// Indented by `indent` blanks (or `fill` characters) per level: auth.json
// (two blanks) and the history backup (one tab) only.
std::string to_json_text_indented(const nlohmann::ordered_json& value, int indent = 2, char fill = ' ');

}  // namespace ziwei::app
