// The one JSON writer of the program: UTF-8 with non-ASCII characters as
// themselves, ", " and ": " as separators, members in insertion order.
// Every reply, stored document and payload goes through it.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace ziwei::app {

// Compact form: {"a": 1, "b": [1, 2]}.
std::string to_json_text(const nlohmann::ordered_json& value);
// Indented by `indent` blanks per level (auth.json only).
std::string to_json_text_indented(const nlohmann::ordered_json& value, int indent = 2);

}  // namespace ziwei::app
