/*
 * Derives the sorted group lists, the name-to-group map and the single-name lookup from STARS, the
 * lists during compilation and the map at program start.
 */
#include "core/stars/groups.hpp"

#include <algorithm>

#include "core/stars/catalog.hpp"

namespace ziwei::core::stars::groups {

using base::PlainText;

namespace {

// The names of one group, in ascending code-point order (their texts
// compare bytes as unsigned, and UTF-8 byte order is code-point order).
template <std::size_t N>
constexpr std::array<PlainText, N> members(Group group) {
    std::array<PlainText, N> out{};
    std::size_t at = 0;
    for (const auto& star : STARS)
        if (star.group == group) out.at(at++) = star.name;
    // Too few matches throw here, too many already in at(); inside a constexpr initialiser either
    // one stops the build.
    if (at != N) throw std::logic_error("star table: group size");
    std::sort(out.begin(), out.end());
    return out;
}

constexpr auto MAJOR = members<count_of(Group::major)>(Group::major);
constexpr auto HELPER = members<count_of(Group::helper)>(Group::helper);
constexpr auto MINOR = members<count_of(Group::minor)>(Group::minor);

}  // namespace

const std::array<PlainText, 14> MAJOR_STARS = MAJOR;
const std::array<PlainText, 14> HELPER_STARS = HELPER;
const std::array<PlainText, 42> MINOR_STARS = MINOR;

// Filled during dynamic initialisation, so static initialisers in other files cannot rely on it;
// group_of reads only compile-time tables.
const std::map<std::string, std::string, std::less<>> GROUP_OF = [] {
    std::map<std::string, std::string, std::less<>> out;
    for (const auto& star : STARS)
        out.emplace(std::string(star.name), std::string(GROUP_NAMES[static_cast<std::size_t>(star.group)]));
    return out;
}();

base::PlainText group_of(std::string_view name) {
    const int k = star_index(name);
    // The enum value is the index into GROUP_NAMES, so both must keep the same order; k = -1 must
    // not reach STARS.
    return GROUP_NAMES[static_cast<std::size_t>(k < 0 ? Group::minor : STARS[k].group)];
}

}  // namespace ziwei::core::stars::groups
