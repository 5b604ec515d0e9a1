// The one JSON writer of the program: UTF-8 with non-ASCII characters as
// themselves, ", " and ": " as separators, members in insertion order.
// Every reply, stored document and payload goes through it.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A member name known when the program is compiled: plain ASCII with no
// character that needs an escape, so it is written as it is.
struct JsonKey {
    consteval JsonKey(const char* s) : text(s) {
        for (char c : text)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F || c == '"' || c == '\\')
                throw "a JSON key literal must be plain ASCII";
    }
    std::string_view text;
};

// The same compact text written piece by piece, for documents too large to
// build as a value first (the chart document on the hot path). Appends to
// `out`; the caller pairs every begin with its end and gives each member's
// key before its value.
class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : out_(out) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(JsonKey name);
    void value(std::string_view text);
    void value(const std::string& text) { value(std::string_view(text)); }
    void value(const char* text) { value(std::string_view(text)); }
    void value(bool b);
    void value(int n) { value(static_cast<long long>(n)); }
    void value(long long n);
    void value(double d);
    void value(std::nullptr_t);
    void value(const nlohmann::ordered_json& v);
    // key(name) followed by value(v), in one step (the common case). The
    // name is a literal checked when the program is compiled.
    void member(JsonKey name, std::string_view text);
    // The same for text the program writes from its own constant tables
    // (star and palace names, grades, marks): already known to be well-formed
    // UTF-8 with nothing to escape, so it is not checked again.
    void member_known(JsonKey name, std::string_view text);
    // A whole object of such texts, {"a": "x", "b": "y"}, written in one piece.
    struct KnownMember {
        JsonKey key;
        std::string_view text;
    };
    void known_object(std::initializer_list<KnownMember> members);
    void member(JsonKey name, const std::string& text) { member(name, std::string_view(text)); }
    void member(JsonKey name, const char* text) { member(name, std::string_view(text)); }
    template <typename T>
    void member(JsonKey name, const T& v) {
        key(name);
        value(v);
    }

private:
    void next_item();
    std::string& out_;
    std::vector<unsigned char> first_;  // per open container: 1 while nothing is written in it
    bool after_key_ = false;
};

}  // namespace ziwei::app
