// The one UTF-8 decoder of the program: one code point at a time, strict
// (no overlong forms, no surrogates, nothing above U+10FFFF), reporting an
// ill-formed sequence the way browsers replace it, so that callers which
// repair text and callers which measure it agree on where a character ends.
#pragma once

#include <cstddef>
#include <string_view>

namespace ziwei::core {

struct Utf8Step {
    char32_t code_point;  // the decoded code point; U+FFFD when not valid
    std::size_t length;   // bytes taken: the whole sequence, or, when not valid,
                          // its maximal invalid subpart (at least 1)
    bool valid;
};

// Decodes the sequence that starts at s[i]; i must be less than s.size().
Utf8Step decode_utf8(std::string_view s, std::size_t i) noexcept;

}  // namespace ziwei::core
