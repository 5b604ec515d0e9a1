/*
 * Turns the raw text of a request into values: the target into path and query, a query or form
 * into a parameter map, length headers into one number, a body into a JSON object. No state is
 * kept between calls. Unreadable input shows only in the result, as a missing parameter, nullopt
 * or an empty object. The two target functions return views into the caller's text, which must
 * outlive them.
 */
#include "app/http/http_parse.hpp"

#include <cstdint>
#include <limits>

#include "app/util/json.hpp"
#include "app/util/numbers.hpp"
#include "app/util/text.hpp"

namespace ziwei::app {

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

ParamMap parse_query(std::string_view query) {
    ParamMap out;
    std::size_t start = 0;
    // "<=" lets a text ending in "&" give one last empty pair, which has no "=" and is dropped.
    // After the final pair start is size + 1, which ends the loop.
    while (start <= query.size()) {
        std::size_t amp = query.find('&', start);
        if (amp == std::string_view::npos) amp = query.size();
        std::string_view pair = query.substr(start, amp - start);
        start = amp + 1;
        auto eq = pair.find('=');
        if (eq == std::string_view::npos) continue;  // no "=": dropped
        std::string_view raw_value = pair.substr(eq + 1);
        if (raw_value.empty()) continue;  // empty value: absent
        // Decoding comes after splitting, so an escaped "%26" or "%3D" stays part of its name or
        // value.
        std::string name = to_valid_utf8(percent_decode(pair.substr(0, eq), true));
        out[std::move(name)].push_back(to_valid_utf8(percent_decode(raw_value, true)));
    }
    return out;
}

ParamMap parse_form(std::string_view body) { return parse_query(to_valid_utf8(body)); }

std::optional<std::size_t> parse_content_length(std::string_view value) {
    auto n = read_integer(value);
    if (!n || *n < 0) return std::nullopt;
    // Beyond the 64-bit range: absurdly large, over any limit.
    if (*n == std::numeric_limits<std::int64_t>::max()) return SIZE_MAX;
    return static_cast<std::size_t>(*n);
}

std::optional<std::size_t> stated_body_length(const std::vector<std::string>& values) {
    std::optional<std::size_t> length = 0;
    for (std::size_t k = 0; k < values.size(); ++k) {
        const auto n = parse_content_length(values[k]);
        // The first value has nothing to agree with, hence k > 0: "5", "5" gives 5, while "5", "6"
        // gives nullopt.
        if (!n || (k > 0 && *n != *length)) return std::nullopt;
        length = n;
    }
    return length;
}

nlohmann::ordered_json parse_json_object(std::string_view body) {
    auto value = read_json(to_valid_utf8(body));
    if (!value || !value->is_object()) return nlohmann::ordered_json::object();
    // The move is needed because *value is not a local variable: a plain return would copy the
    // whole tree.
    return std::move(*value);
}

}  // namespace ziwei::app
