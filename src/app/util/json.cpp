#include "app/util/json.hpp"


#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "app/util/text.hpp"

namespace ziwei::app {

namespace {

using Json = nlohmann::ordered_json;

constexpr char HEX[] = "0123456789abcdef";

// True when the text can be written as it is: well-formed UTF-8 with no
// character that needs an escape.
bool is_plain(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size(), i = 0;
    constexpr std::uint64_t ONES = 0x0101010101010101ULL, HIGH = 0x8080808080808080ULL;
    auto has_zero_byte = [](std::uint64_t v) { return ((v - ONES) & ~v & HIGH) != 0; };
    while (i < n) {
        // Eight plain ASCII bytes at a time: no high bit, no control
        // character, no quote, no backslash. (Not tried amid letters.)
        while (n - i >= 8 && p[i] < 0x80) {
            std::uint64_t v;
            std::memcpy(&v, p + i, 8);
            if ((v & HIGH) || has_zero_byte(v & (~(ONES * 0x1F))) || has_zero_byte(v ^ (ONES * '"')) ||
                has_zero_byte(v ^ (ONES * '\\')))
                break;
            i += 8;
        }
        if (i >= n) break;
        unsigned char c = p[i];
        if (c < 0x80) {
            if (c < 0x20 || c == '"' || c == '\\') return false;
            ++i;
        } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
            // Three bytes without special cases: most Chinese text.
            if (n - i < 3 || (p[i + 1] & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80) return false;
            i += 3;
        } else {
            std::size_t len = utf8_sequence_length(s, i);
            if (!len) return false;
            i += len;
        }
    }
    return true;
}

}  // namespace

char* write_json_string(char* d, std::string_view s) {
    if (is_plain(s)) {  // the common case, in one piece
        *d++ = '"';
        if (!s.empty()) std::memcpy(d, s.data(), s.size());  // an empty view may hold no pointer at all
        d += s.size();
        *d++ = '"';
        return d;
    }
    const std::string repaired = to_valid_utf8(s);
    *d++ = '"';
    for (unsigned char c : repaired) {
        if (c >= 0x20 && c != '"' && c != '\\') {
            *d++ = static_cast<char>(c);
            continue;
        }
        *d++ = '\\';
        switch (c) {
            case '"': *d++ = '"'; break;
            case '\\': *d++ = '\\'; break;
            case '\n': *d++ = 'n'; break;
            case '\r': *d++ = 'r'; break;
            case '\t': *d++ = 't'; break;
            case '\b': *d++ = 'b'; break;
            case '\f': *d++ = 'f'; break;
            default: {
                const char esc[5] = {'u', '0', '0', HEX[c >> 4], HEX[c & 0xF]};
                std::memcpy(d, esc, 5);
                d += 5;
            }
        }
    }
    *d++ = '"';
    return d;
}

char* write_json_double(char* d, double v) {
    if (!std::isfinite(v)) {
        std::memcpy(d, "null", 4);
        return d + 4;
    }
    auto [end, ec] = std::to_chars(d, d + JSON_NUMBER_BOUND, v);
    (void)ec;
    if (std::string_view(d, static_cast<std::size_t>(end - d)).find_first_of(".e") == std::string_view::npos) {
        std::memcpy(end, ".0", 2);
        end += 2;
    }
    return end;
}

namespace {

// Appends a string literal: quotes, backslashes and control characters
// escaped, everything else (non-ASCII included) as itself. Invalid UTF-8
// never reaches the output: it is repaired to U+FFFD first.
void put_string(std::string& out, std::string_view s) {
    const std::size_t at = out.size();
    out.resize(at + json_string_bound(s.size()));
    char* end = write_json_string(out.data() + at, s);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

// Shortest text that reads back as the same double; a whole number keeps
// ".0" so that readers still see a real. Non-finite values have no JSON
// form and are written as null.
void put_double(std::string& out, double v) {
    char buf[JSON_NUMBER_BOUND];
    out.append(buf, write_json_double(buf, v));
}

template <typename Int>
void put_integer(std::string& out, Int v) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    out.append(buf, end);
}

void newline(std::string& out, int indent, int depth) {
    out.push_back('\n');
    out.append(static_cast<std::size_t>(indent * depth), ' ');
}

// indent < 0: compact form with ", " and ": ".
void put_value(std::string& out, const Json& v, int indent, int depth) {
    switch (v.type()) {
        case Json::value_t::null: out.append("null"); break;
        case Json::value_t::boolean: out.append(v.get_ref<const Json::boolean_t&>() ? "true" : "false"); break;
        case Json::value_t::string: put_string(out, v.get_ref<const Json::string_t&>()); break;
        case Json::value_t::number_integer: put_integer(out, v.get_ref<const Json::number_integer_t&>()); break;
        case Json::value_t::number_unsigned: put_integer(out, v.get_ref<const Json::number_unsigned_t&>()); break;
        case Json::value_t::number_float: put_double(out, v.get_ref<const Json::number_float_t&>()); break;
        case Json::value_t::array: {
            if (v.empty()) {
                out.append("[]");
                break;
            }
            out.push_back('[');
            bool first = true;
            for (const auto& item : v) {
                if (!first) out.append(indent < 0 ? ", " : ",");
                first = false;
                if (indent >= 0) newline(out, indent, depth + 1);
                put_value(out, item, indent, depth + 1);
            }
            if (indent >= 0) newline(out, indent, depth);
            out.push_back(']');
            break;
        }
        case Json::value_t::object: {
            if (v.empty()) {
                out.append("{}");
                break;
            }
            out.push_back('{');
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out.append(indent < 0 ? ", " : ",");
                first = false;
                if (indent >= 0) newline(out, indent, depth + 1);
                put_string(out, it.key());
                out.append(": ");
                put_value(out, it.value(), indent, depth + 1);
            }
            if (indent >= 0) newline(out, indent, depth);
            out.push_back('}');
            break;
        }
        case Json::value_t::binary:
        case Json::value_t::discarded: out.append("null"); break;
    }
}

}  // namespace

std::string to_json_text(const nlohmann::ordered_json& value) {
    std::string out;
    out.reserve(256);
    put_value(out, value, -1, 0);
    return out;
}

std::string to_json_text_indented(const nlohmann::ordered_json& value, int indent) {
    std::string out;
    out.reserve(256);
    put_value(out, value, indent < 0 ? 0 : indent, 0);
    return out;
}

namespace {

// A reading pass that only measures nesting, stopping at the first level
// too deep; the library builds the value in a second pass only when this
// one succeeds.
struct DepthCheck : nlohmann::json_sax<Json> {
    int depth = 0;
    bool open() { return ++depth <= MAX_JSON_DEPTH; }
    bool close() {
        --depth;
        return true;
    }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

}  // namespace

std::optional<Json> read_json(std::string_view text) {
    DepthCheck check;
    if (!Json::sax_parse(text.begin(), text.end(), &check, nlohmann::detail::input_format_t::json, true, false))
        return std::nullopt;
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace ziwei::app
