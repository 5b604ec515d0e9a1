/*
 * Checks, repairs and trims UTF-8 text, with a few small helpers for bytes and characters.
 * Validation and repair share one scan for the first invalid sequence, so well-formed text is
 * copied whole and only the rest is decoded step by step. Trimming repairs first and then looks
 * for blanks by code point, unless the text is plain ASCII. The decoding loops advance by the
 * decoder's step length, which must be at least 1 for invalid bytes too.
 */
#include "app/util/text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "base/utf8.hpp"

namespace ziwei::app {

namespace {

constexpr const char* REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

// Pairs each code point with the byte offset where it starts, so that a cut between characters can
// be made in bytes.
std::vector<std::pair<std::size_t, char32_t>> code_points(std::string_view s) {
    std::vector<std::pair<std::size_t, char32_t>> out;
    for (std::size_t i = 0; i < s.size();) {
        const base::Utf8Step step = base::decode_utf8(s, i);
        out.emplace_back(i, step.code_point);
        i += step.length;
    }
    return out;
}

}  // namespace

// Wider than ASCII blanks: the separators 0x1C to 0x1F and the ideographic blank U+3000 count, the
// zero-width U+200B does not.
bool is_unicode_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::size_t utf8_sequence_length(std::string_view s, std::size_t i) noexcept {
    const base::Utf8Step step = base::decode_utf8(s, i);
    return step.valid ? step.length : 0;
}

namespace {

// Length of the well-formed start of `bytes`: the position of the first
// invalid sequence, or the size when there is none.
std::size_t valid_prefix(std::string_view bytes) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time (not tried amid letters).
        while (n - i >= 8 && p[i] < 0x80) {
            std::uint64_t v;
            // Copied because `p + i` may be unaligned. The mask tests the top bit of all eight
            // bytes, so byte order does not matter. After a break, `p[i]` is still ASCII and the
            // single step below moves on.
            std::memcpy(&v, p + i, sizeof v);
            if (v & 0x8080808080808080ULL) break;
            i += 8;
        }
        // The eight-byte steps may have reached the end, where `p[i]` must not be read.
        if (i >= n) break;
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
        } else if (((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) && n - i >= 3 && (p[i + 1] & 0xC0) == 0x80 &&
                   (p[i + 2] & 0xC0) == 0x80) {
            i += 3;  // three bytes without special cases: most Chinese text
        } else {
            const base::Utf8Step step = base::decode_utf8(bytes, i);
            if (!step.valid) return i;
            i += step.length;
        }
    }
    return n;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept { return valid_prefix(bytes) == bytes.size(); }

std::string to_valid_utf8(std::string_view bytes) {
    // Well-formed text needs no decoding: the common case of every line and form.
    const std::size_t valid = valid_prefix(bytes);
    if (valid == bytes.size()) return std::string(bytes);
    std::string out;
    // Only a first guess: a replacement takes three bytes, so the result can outgrow the input.
    out.reserve(bytes.size());
    out.append(bytes.substr(0, valid));
    for (std::size_t i = valid; i < bytes.size();) {
        const base::Utf8Step step = base::decode_utf8(bytes, i);
        if (step.valid) out.append(bytes.substr(i, step.length));
        else out.append(REPLACEMENT);
        i += step.length;
    }
    return out;
}

// Counts the bytes that are not continuation bytes: "张三" is six bytes and gives 2.
std::size_t char_count(std::string_view text) noexcept {
    std::size_t n = 0;
    for (unsigned char b : text)
        if ((b & 0xC0) != 0x80) ++n;
    return n;
}

std::string trim(std::string_view text) {
    // Plain ASCII is valid as it is and its only blanks are ASCII ones: the
    // common case of every number and name read.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::size_t first = 0, last = text.size();
        while (first < last && is_unicode_space(static_cast<unsigned char>(text[first]))) ++first;
        while (last > first && is_unicode_space(static_cast<unsigned char>(text[last - 1]))) --last;
        return std::string(text.substr(first, last - first));
    }
    std::string valid = to_valid_utf8(text);
    auto cps = code_points(valid);
    std::size_t first = 0, last = cps.size();
    while (first < last && is_unicode_space(cps[first].second)) ++first;
    while (last > first && is_unicode_space(cps[last - 1].second)) --last;
    // All blanks: `first` has reached the end, and `cps[first]` would be out of range.
    if (first == last) return {};
    std::size_t begin = cps[first].first;
    // The end is where the first trailing blank starts. For U+3000, "张", U+3000 the offsets are 0,
    // 3 and 6, so bytes 3 to 6 are kept.
    std::size_t end = last < cps.size() ? cps[last].first : valid.size();
    return valid.substr(begin, end - begin);
}

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string shown_value(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        // NUL becomes the visible sign U+2400.
        if (c == '\0') out += "\u2400";
        else out += c;
    }
    return out;
}

}  // namespace ziwei::app
