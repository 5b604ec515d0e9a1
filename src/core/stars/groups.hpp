// The three star groups: "major" (14), "helper" (14) and "minor" (42).
//
// The group lists live in their own namespace because the major-star
// placement keeps a MAJOR_STARS of its own, in placement order; this one is
// in code-point order and serves grouping only.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>

#include "base/plain_text.hpp"

namespace ziwei::core::stars {

// The names of the three groups, in the order of their rank inside a palace.
inline constexpr std::array<base::PlainText, 3> GROUP_NAMES = {"major", "helper", "minor"};

}  // namespace ziwei::core::stars

namespace ziwei::core::stars::groups {

// Each list in ascending code-point order of the names.
extern const std::array<base::PlainText, 14> MAJOR_STARS;
extern const std::array<base::PlainText, 14> HELPER_STARS;
extern const std::array<base::PlainText, 42> MINOR_STARS;

// name -> group, entered major, then helper, then minor.
extern const std::map<std::string, std::string, std::less<>> GROUP_OF;

// The group of a star, a view of its name in GROUP_NAMES; "minor" for any
// name in no group (never fails).
base::PlainText group_of(std::string_view name);

}  // namespace ziwei::core::stars::groups

namespace ziwei::core::stars {
using groups::group_of;
}  // namespace ziwei::core::stars
