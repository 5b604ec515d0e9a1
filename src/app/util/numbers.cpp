#include "app/util/numbers.hpp"

#include <charconv>
#include <limits>
#include <string>

#include "app/util/text.hpp"

namespace ziwei::app {

namespace {

// Takes an optional leading sign off `s`; true when it was "-".
bool take_sign(std::string_view& s) {
    if (s.empty() || (s.front() != '+' && s.front() != '-')) return false;
    const bool negative = s.front() == '-';
    s.remove_prefix(1);
    return negative;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// For a decimal text that from_chars found out of range: true when it is too
// large (rather than too small). The decimal exponent of its first non-zero
// digit plus the written exponent says which; no floating point is needed.
bool overflows(std::string_view s) {
    std::size_t e = s.find_first_of("eE");
    std::string_view mantissa = s.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view x = s.substr(e + 1);
        const bool negative = take_sign(x);
        for (char c : x) {
            if (!is_digit(c)) break;
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (c - '0');
        }
        if (negative) exponent = -exponent;
    }
    // Position of the first non-zero digit: digits before the point count up, after it down.
    long long magnitude = 0;
    std::size_t point = mantissa.find('.');
    std::string_view whole = mantissa.substr(0, point);
    std::size_t first = whole.find_first_not_of('0');
    if (first != std::string_view::npos) {
        magnitude = static_cast<long long>(whole.size() - first) - 1;
    } else if (point != std::string_view::npos) {
        std::string_view fraction = mantissa.substr(point + 1);
        std::size_t nz = fraction.find_first_not_of('0');
        magnitude = nz == std::string_view::npos ? 0 : -static_cast<long long>(nz) - 1;
    }
    return magnitude + exponent > 0;
}

}  // namespace

std::optional<double> read_decimal(std::string_view raw) {
    std::string text = trim(raw);
    std::string_view s = text;
    const bool negative = take_sign(s);
    if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (end != s.data() + s.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) v = overflows(s) ? std::numeric_limits<double>::infinity() : 0.0;
    else if (ec != std::errc{}) return std::nullopt;
    return negative ? -v : v;
}

std::optional<std::int64_t> read_integer(std::string_view raw, OutOfRange out_of_range) {
    std::string text = trim(raw);
    std::string_view s = text;
    const bool negative = take_sign(s);
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (!is_digit(c)) return std::nullopt;
    // The largest magnitude of each sign: 2^63 - 1 above zero, 2^63 below.
    constexpr auto MAX = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const std::uint64_t limit = negative ? MAX + 1 : MAX;
    std::uint64_t magnitude = 0;
    const auto parsed = std::from_chars(s.data(), s.data() + s.size(), magnitude);
    if (parsed.ec == std::errc::result_out_of_range || magnitude > limit) {
        if (out_of_range == OutOfRange::fail) return std::nullopt;
        magnitude = limit;
    }
    if (negative)
        return magnitude == MAX + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    return static_cast<std::int64_t>(magnitude);
}

}  // namespace ziwei::app
