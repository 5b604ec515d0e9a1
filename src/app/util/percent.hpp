// Percent-encoding of URL parts, both ways.
#pragma once

#include <string>
#include <string_view>

namespace ziwei::app {

// Percent escapes decoded to bytes ("%" not followed by two hex digits stays
// as it is); with `plus_as_blank`, "+" becomes " " first. No UTF-8 repair.
std::string percent_decode(std::string_view text, bool plus_as_blank);
// `text` as one path segment: every byte outside the unreserved set
// (letters, digits, "-", ".", "_", "~") percent-encoded, "/" included.
std::string percent_encode_segment(std::string_view text);

}  // namespace ziwei::app
