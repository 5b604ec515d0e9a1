// The one UTF-8 decoder of the program: one code point at a time, strict
// (no overlong forms, no surrogates, nothing above U+10FFFF), reporting an
// ill-formed sequence the way browsers replace it, so that callers which
// repair text and callers which measure it agree on where a character ends.
#pragma once

#include <cstddef>
#include <string_view>

namespace ziwei::base {

struct Utf8Step {
    char32_t code_point;  // the decoded code point; U+FFFD when not valid
    std::size_t length;   // bytes taken: the whole sequence, or, when not valid,
                          // its maximal invalid subpart (at least 1)
    bool valid;
};

// Decodes the sequence that starts at s[i]; i must be less than s.size().
// Defined here so that the loops of its callers, which run over every
// character of a document or a drawing, can inline it.
constexpr Utf8Step decode_utf8(std::string_view s, std::size_t i) noexcept {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) return {c, 1, true};
    // The lead byte fixes how many continuation bytes follow and the range of
    // the first one, which is what rules out overlongs, surrogates and code
    // points above U+10FFFF.
    std::size_t need;
    char32_t cp;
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
        return {0xFFFD, 1, false};
    }
    for (std::size_t k = 1; k <= need; ++k) {
        const unsigned char t = i + k < s.size() ? byte(i + k) : 0;
        if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF))
            return {0xFFFD, k, false};  // the lead byte and the continuation bytes before t
        cp = (cp << 6) | (t & 0x3F);
    }
    return {cp, need + 1, true};
}

}  // namespace ziwei::base
