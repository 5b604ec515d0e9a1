// The one JSON writer of the program: UTF-8 with non-ASCII characters as
// themselves, ", " and ": " as separators, members in insertion order.
// Every reply, stored document and payload goes through it.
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
// Indented by `indent` blanks per level (auth.json only).
std::string to_json_text_indented(const nlohmann::ordered_json& value, int indent = 2);

// Writers into a buffer the caller has sized, for documents written in one
// pass. A string takes at most json_string_bound(size) bytes (escapes and
// repaired UTF-8 included), a number at most JSON_NUMBER_BOUND.
constexpr std::size_t json_string_bound(std::size_t size) { return 6 * size + 2; }
inline constexpr std::size_t JSON_NUMBER_BOUND = 40;
// `text` as a JSON string literal, written as to_json_text writes it; returns the end.
char* write_json_string(char* out, std::string_view text);
// A double as to_json_text writes it (shortest form, ".0" on whole numbers, null when not finite).
char* write_json_double(char* out, double value);

}  // namespace ziwei::app
