/*
 * Reads UTF-8 by hand and builds on that the repair of malformed bytes and the trimming of Unicode
 * white space; lowercasing works on bare bytes. One strict decoder serves the length query, the
 * repair and the list of code points with their byte offsets. Trimming repairs its input first, so
 * its offsets refer to the repaired copy and not to the caller's bytes.
 */
#include "app/text.hpp"

#include <cstdint>
#include <vector>

namespace ziwei::app {

namespace {

constexpr const char* REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

// Decodes one code point at s[i]; returns its length, or 0 with `bad` set to
// the length of the maximal invalid subpart to replace.
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& cp, std::size_t& bad) noexcept {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    std::size_t need;
    // Bounds for the first continuation byte alone. E0 and F0 raise the lower one to refuse
    // overlong forms, ED lowers the upper one to refuse surrogates, and F4 to stop at U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        cp = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        cp = c & 0x07;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    std::size_t k = 1;
    for (; k <= need; ++k) {
        if (i + k >= s.size()) break;
        unsigned char t = byte(i + k);
        unsigned char l = (k == 1) ? lo : 0x80, h = (k == 1) ? hi : 0xBF;
        if (t < l || t > h) break;
        // Each continuation byte adds six bits: E4 B8 AD gives 0x4, 0x138, then 0x4E2D.
        cp = (cp << 6) | (t & 0x3F);
    }
    // E4 B8 41 stops at k = 2, so two bytes are replaced together and 41 is read afresh as "A".
    if (k <= need) {
        bad = k;  // lead byte plus the valid continuation bytes seen so far
        return 0;
    }
    return need + 1;
}

std::vector<std::pair<std::size_t, char32_t>> code_points(std::string_view s) {
    std::vector<std::pair<std::size_t, char32_t>> out;
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        std::size_t bad = 0;
        std::size_t n = decode_one(s, i, cp, bad);
        out.emplace_back(i, n ? cp : 0xFFFD);
        // One of the two is at least 1, so the loop always advances.
        i += n ? n : bad;
    }
    return out;
}

}  // namespace

// Zero-width characters such as U+200B don't count as space.
bool is_unicode_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// Needs i < s.size(), since the lead byte is read unchecked; 0 means malformed.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) noexcept {
    char32_t cp = 0;
    std::size_t bad = 0;
    return decode_one(s, i, cp, bad);
}

std::string to_valid_utf8(std::string_view bytes) {
    // Plain ASCII needs no decoding: the common case of every line and form.
    std::size_t ascii = 0;
    while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
    if (ascii == bytes.size()) return std::string(bytes);
    std::string out;
    // Only a first guess: one bad byte grows to three.
    out.reserve(bytes.size());
    out.append(bytes.substr(0, ascii));
    for (std::size_t i = ascii; i < bytes.size();) {
        char32_t cp = 0;
        std::size_t bad = 0;
        std::size_t n = decode_one(bytes, i, cp, bad);
        if (n) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append(REPLACEMENT);
            i += bad;
        }
    }
    return out;
}

std::string trim(std::string_view text) {
    std::string valid = to_valid_utf8(text);
    auto cps = code_points(valid);
    std::size_t first = 0, last = cps.size();
    while (first < last && is_unicode_space(cps[first].second)) ++first;
    while (last > first && is_unicode_space(cps[last - 1].second)) --last;
    if (first == last) return {};
    std::size_t begin = cps[first].first;
    // For " 中 " the offsets are 0, 1 and 4, so bytes 1 to 3 are kept.
    std::size_t end = last < cps.size() ? cps[last].first : valid.size();
    return valid.substr(begin, end - begin);
}

// Bytes of multi-byte characters are all 0x80 or above, so they pass unchanged.
std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace ziwei::app
