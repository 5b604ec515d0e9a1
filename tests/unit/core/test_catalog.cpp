// The star table: finding a star by name, and the public tables read from it.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "core/stars/brightness.hpp"
#include "core/stars/catalog.hpp"
#include "core/stars/groups.hpp"
#include "core/stars/minor.hpp"

namespace {

using namespace ziwei::core::stars;

TEST(Catalog, EveryNameFindsItsOwnRowAndNoOtherTextFindsOne) {
    // A round trip over the whole table also shows that names are unique: with a name in two rows,
    // the lookup could return just one of their indices, and the other row would fail here.
    for (std::size_t k = 0; k < STARS.size(); ++k) EXPECT_EQ(star_index(STARS[k].name), static_cast<int>(k));
    // Near misses must return -1, so a lookup by prefix, single character or trimmed text fails.
    // The explicit length 7 keeps the trailing NUL after the two three-byte characters; without it
    // the text would end at the NUL and be a real name.
    const std::string misses[] = {"",
                                  "紫",
                                  "微",
                                  "紫微 ",
                                  " 紫微",
                                  "紫微星",
                                  "紫微紫微",
                                  "Ziwei",
                                  "天",
                                  std::string("紫微\0", 7),
                                  std::string("\0", 1)};
    for (const auto& name : misses) EXPECT_EQ(star_index(name), -1) << name;
}

TEST(Catalog, EachStarIsWhatTheTableSaysInEveryPublicTable) {
    int registry = 0;
    for (const auto& star : STARS) {
        const std::string name(star.name);
        EXPECT_EQ(group_of(name), GROUP_NAMES[static_cast<std::size_t>(star.group)]) << name;
        EXPECT_EQ(brightness_row(name), star.grades.row) << name;
        // Major stars have no row in RULES, so registry advances on the other stars alone. RULES
        // must therefore list them in the order of STARS.
        if (star.group == Group::major) continue;
        ASSERT_LT(registry, MINOR_STAR_COUNT);
        EXPECT_EQ(RULES[registry].name, star.name);
        EXPECT_EQ(RULES[registry].kind, star.kind) << name;
        ++registry;
    }
    // Catches a RULES table with entries left over after the last star.
    EXPECT_EQ(registry, MINOR_STAR_COUNT);
}

}  // namespace
