// Numbers as people type them into a form and peers send them in a header:
// the one reader of decimal and whole numbers for every route and tool.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ziwei::app {

// A decimal number: Unicode blanks around it, an optional sign, digits with
// an optional fraction and exponent, or inf / nan. A number too large for a
// double reads as an infinity of its sign and one too small as a zero of its
// sign, as the value it stands for; nullopt when the text is not a number.
std::optional<double> read_decimal(std::string_view text);

// What a whole number beyond the 64-bit range reads as.
enum class OutOfRange {
    nearest,  // the nearest 64-bit value: a huge count still means "more than anything"
    fail,     // nothing: the number cannot be what was meant (a port, a status code)
};

// A whole number: Unicode blanks around it, an optional sign, ASCII digits;
// nullopt when the text is not a whole number.
std::optional<std::int64_t> read_integer(std::string_view text, OutOfRange out_of_range = OutOfRange::nearest);

}  // namespace ziwei::app
