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

// A reading pass over JSON text that builds nothing (nlohmann's SAX
// interface): every value is taken and passed over, and a parse error ends
// the pass. A pass that looks at something overrides what it looks at.
struct JsonPass : nlohmann::json_sax<nlohmann::ordered_json> {
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

// Compact form: {"a": 1, "b": [1, 2]}.
std::string to_json_text(const nlohmann::ordered_json& value);
// Indented by `indent` blanks (or `fill` characters) per level: auth.json
// (two blanks) and the history backup (one tab) only.
std::string to_json_text_indented(const nlohmann::ordered_json& value, int indent = 2, char fill = ' ');

}  // namespace ziwei::app
