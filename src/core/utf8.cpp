#include "core/utf8.hpp"

namespace ziwei::core {

Utf8Step decode_utf8(std::string_view s, std::size_t i) noexcept {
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

}  // namespace ziwei::core
