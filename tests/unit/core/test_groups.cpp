// The three star groups and the name -> group lookup.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/stars/groups.hpp"
#include "core/stars/minor.hpp"

namespace {

using namespace ziwei::core::stars;
namespace g = ziwei::core::stars::groups;

// Copies a list into one common type, so lists whose own types may differ can share a braced loop
// and compare by the byte order of std::string.
template <class List>
std::vector<std::string> as_strings(const List& list) {
    return std::vector<std::string>(list.begin(), list.end());
}

// adjacent_find with greater_equal looks for neighbours whose left name is not smaller than the
// right one. Equal names count as a hit, so a repeated name fails as well as a misplaced one.
TEST(Groups, ListsAreInStrictCodePointOrder) {
    // std::string compares bytes as unsigned, and UTF-8 byte order is code-point order.
    for (const auto& list : {as_strings(g::MAJOR_STARS), as_strings(g::HELPER_STARS), as_strings(g::MINOR_STARS)})
        EXPECT_TRUE(std::adjacent_find(list.begin(), list.end(), std::greater_equal<>()) == list.end());
    EXPECT_EQ(g::MAJOR_STARS.front(), "七杀");
    EXPECT_EQ(g::MAJOR_STARS.back(), "贪狼");
    EXPECT_EQ(g::HELPER_STARS.front(), "右弼");
    EXPECT_EQ(g::HELPER_STARS.back(), "陀罗");
    EXPECT_EQ(g::MINOR_STARS.front(), "三台");
    EXPECT_EQ(g::MINOR_STARS.back(), "龙池");
}

// The set drops repeats, so 70 counts distinct names: 14 majors plus the 56 names in RULES.
// Comparing helper and minor names with RULES as sets catches both a listed star without a rule
// and a rule without a list.
TEST(Groups, ListsAreDisjointAndCoverThePlacedStars) {
    std::set<std::string> all;
    for (auto n : g::MAJOR_STARS) all.emplace(n);
    for (auto n : g::HELPER_STARS) all.emplace(n);
    for (auto n : g::MINOR_STARS) all.emplace(n);
    EXPECT_EQ(all.size(), 70u);

    std::set<std::string> non_major, placed;
    for (auto n : g::HELPER_STARS) non_major.emplace(n);
    for (auto n : g::MINOR_STARS) non_major.emplace(n);
    for (const auto& r : RULES) placed.emplace(r.name);
    EXPECT_EQ(non_major, placed);

    const std::set<std::string> majors = {"紫微", "天机", "太阳", "武曲", "天同", "廉贞", "天府",
                                          "太阴", "贪狼", "巨门", "天相", "天梁", "七杀", "破军"};
    EXPECT_EQ(std::set<std::string>(g::MAJOR_STARS.begin(), g::MAJOR_STARS.end()), majors);
}

// The map holds one group per name, so a name standing in two lists cannot pass both loops. The
// last loop goes the other way, checking group_of against each map entry.
TEST(Groups, GroupOfMatchesTheMapForEveryName) {
    EXPECT_EQ(g::GROUP_OF.size(), 70u);
    for (auto n : g::MAJOR_STARS) EXPECT_EQ(g::GROUP_OF.find(n)->second, "major") << n;
    for (auto n : g::HELPER_STARS) EXPECT_EQ(g::GROUP_OF.find(n)->second, "helper") << n;
    for (auto n : g::MINOR_STARS) EXPECT_EQ(g::GROUP_OF.find(n)->second, "minor") << n;
    for (const auto& [name, group] : g::GROUP_OF) EXPECT_EQ(group_of(name), group) << name;
}

TEST(Groups, GroupOfNamedCases) {
    // A prefix, a suffix, a trailing space and a doubled name miss, so only the whole name
    // matches. The explicit length 7 keeps the zero byte after two three-byte characters.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"紫微", "major"},
        {"七杀", "major"},
        {"文昌", "helper"},
        {"天马", "helper"},
        {"禄存", "helper"},
        {"陀罗", "helper"},
        {"红鸾", "minor"},
        {"年解", "minor"},
        {"天贵", "minor"},
        {"恩光", "minor"},
        // Names in no list fall back to "minor", never an error.
        {"", "minor"},
        {"紫", "minor"},
        {"紫微星", "minor"},
        {"紫微 ", "minor"},
        {"Ziwei", "minor"},
        {"天府天府", "minor"},
        {"文曲星", "minor"},
        {std::string("紫微\0", 7), "minor"}};
    for (const auto& [name, group] : cases) EXPECT_EQ(group_of(name), group) << name;
}

TEST(Groups, GroupOfIsReachableFromTheStarsNamespace) { EXPECT_EQ(ziwei::core::stars::group_of("擎羊"), "helper"); }

}  // namespace
