/*
 * Turns the raw text of an HTTP request into values the routes can use, and encodes text for a URL
 * path. parse_query splits the pairs before percent_decode runs, so an escaped "&" or "=" stays
 * part of a name or value. Malformed input is dropped, kept literally or answered with an empty
 * result. No state is kept between calls.
 */
#include "app/http_parse.hpp"

#include <cstdint>
#include <limits>

#include "app/json.hpp"
#include "app/numbers.hpp"
#include "app/text.hpp"

namespace ziwei::app {

// The result is a view into `target`, so the caller's text must outlive it.
std::string_view target_path(std::string_view target) {
    auto cut = target.find_first_of("?#");
    return cut == std::string_view::npos ? target : target.substr(0, cut);
}

std::string_view target_query(std::string_view target) {
    auto q = target.find('?');
    if (q == std::string_view::npos) return {};
    std::string_view rest = target.substr(q + 1);
    auto hash = rest.find('#');
    return hash == std::string_view::npos ? rest : rest.substr(0, hash);
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percent_decode(std::string_view text, bool plus_as_blank) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // "%41" at the very end still decodes to "A", while "%4" stays as it is. Decoded bytes are
        // not scanned again: "%2541" gives "%41", and "%2B" gives a plus even with plus_as_blank.
        if (c == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(plus_as_blank && c == '+' ? ' ' : c);
    }
    return out;
}

ParamMap parse_query(std::string_view query) {
    ParamMap out;
    std::size_t start = 0;
    // The last pair sets start to size + 1, which ends the loop. "a=1&a=2&b=" gives a -> {"1",
    // "2"} and no b.
    while (start <= query.size()) {
        std::size_t amp = query.find('&', start);
        if (amp == std::string_view::npos) amp = query.size();
        std::string_view pair = query.substr(start, amp - start);
        start = amp + 1;
        auto eq = pair.find('=');
        if (eq == std::string_view::npos) continue;      // no "=": dropped
        std::string_view raw_value = pair.substr(eq + 1);
        if (raw_value.empty()) continue;                 // empty value: absent
        std::string name = to_valid_utf8(percent_decode(pair.substr(0, eq), true));
        out[std::move(name)].push_back(to_valid_utf8(percent_decode(raw_value, true)));
    }
    return out;
}

ParamMap parse_form(std::string_view body) {
    return parse_query(to_valid_utf8(body));
}

std::optional<std::size_t> parse_content_length(std::string_view value) {
    auto n = read_integer(value);
    // Must come before the cast below, where a negative number would wrap to a huge size.
    if (!n || *n <= 0) return std::nullopt;
    // Beyond the 64-bit range: absurdly large, over any limit.
    if (*n == std::numeric_limits<std::int64_t>::max()) return SIZE_MAX;
    return static_cast<std::size_t>(*n);
}

nlohmann::ordered_json parse_json_object(std::string_view body) {
    // Repaired first, since read_json refuses invalid UTF-8 and one bad byte would lose the whole
    // object.
    auto value = read_json(to_valid_utf8(body));
    if (!value || !value->is_object()) return nlohmann::ordered_json::object();
    return std::move(*value);
}

std::string percent_encode_segment(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so c >> 4 stays within 0 to 15 for bytes above 0x7F: 0xE7 becomes "%E7".
    for (unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

}  // namespace ziwei::app
