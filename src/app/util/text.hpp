// Text helpers for user input: Unicode-aware white space and UTF-8 repair.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ziwei::app {

// True for every Unicode white-space code point (ASCII blanks and controls
// \t \n \v \f \r, U+001C-U+001F, U+0085, U+00A0, U+1680, U+2000-U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_unicode_space(char32_t c) noexcept;

// The text without leading and trailing Unicode white space. Invalid UTF-8
// is repaired first (see to_valid_utf8).
std::string trim(std::string_view text);

// The characters (code points) of UTF-8 text, as a length limit counts them.
std::size_t char_count(std::string_view text) noexcept;

// Length of the well-formed UTF-8 sequence starting at s[i] (no overlongs,
// no surrogates, nothing above U+10FFFF), or 0 when there is none.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) noexcept;

// True when the bytes are well-formed UTF-8 throughout (what to_valid_utf8
// gives back unchanged).
bool is_valid_utf8(std::string_view bytes) noexcept;

// The bytes decoded as UTF-8, each invalid sequence replaced by U+FFFD
// (one replacement per maximal invalid subpart, as browsers do).
std::string to_valid_utf8(std::string_view bytes);

// ASCII letters lowered, every other byte kept (header values, file extensions).
std::string lower_ascii(std::string_view text);

// A value as a message echoes it: a NUL, which would end the message's text
// there, shown as "␀" (U+2400) so that the value is seen whole.
std::string shown_value(std::string_view value);

}  // namespace ziwei::app
