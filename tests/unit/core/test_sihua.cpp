// The four transformations of the birth-year stem.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/constants.hpp"
#include "core/sihua.hpp"
#include "core/stars/groups.hpp"

namespace {

using namespace ziwei::core;

// Every star a row may name: the fourteen majors and the four that the minor engine places.
Star major(ziwei::base::PlainText name) {
    Star s;
    s.name = name;
    return s;
}

// No row of the default table names 天魁 or 禄存. They serve as controls: if either were marked, the
// comparison of marks_after with the stem's row would fail.
std::vector<Star> all_candidates() {
    std::vector<Star> stars;
    for (auto n : stars::groups::MAJOR_STARS) stars.push_back(major(n));
    for (ziwei::base::PlainText n :
         std::initializer_list<ziwei::base::PlainText>{"文昌", "文曲", "左辅", "右弼", "天魁", "禄存"})
        stars.push_back(Star{n, "", "", "helper"});
    return stars;
}

// Builds a fresh list on each call, so no mark is left over from another stem. Unmarked stars are
// dropped, which gives the result the same shape as birth_year_sihua and lets the two be compared
// directly.
std::map<std::string, std::string> marks_after(std::string_view gan) {
    auto stars = all_candidates();
    apply_sihua(stars, gan);
    std::map<std::string, std::string> out;
    for (const auto& s : stars)
        if (!s.sihua.empty()) out[std::string(s.name)] = s.sihua;
    return out;
}

TEST(Sihua, OrderOfMarks) {
    // This order also gives the columns of a table row their meaning: column 0 is the star that
    // takes 禄, column 3 the one that takes 忌.
    EXPECT_EQ(std::vector<std::string>(SIHUA_ORDER.begin(), SIHUA_ORDER.end()),
              (std::vector<std::string>{"禄", "权", "科", "忌"}));
}

TEST(Sihua, EveryStemMarksFourDistinctKnownStarsOnce) {
    std::set<std::string> known;
    for (auto n : stars::groups::MAJOR_STARS) known.emplace(n);
    for (auto n : {"文昌", "文曲", "左辅", "右弼"}) known.emplace(n);
    for (auto gan : TIAN_GAN) {
        const auto row = birth_year_sihua(gan);
        // The row is a map keyed by star, so a star named twice would collapse into one entry and
        // the size would drop to 3. The marks are gathered in a multiset for the opposite reason:
        // a repeated mark stays visible there.
        ASSERT_EQ(row.size(), 4u) << gan;
        std::multiset<std::string> marks;
        for (const auto& [star, mark] : row) {
            EXPECT_TRUE(known.count(star)) << gan << " " << star;
            marks.insert(mark);
        }
        EXPECT_EQ(marks, (std::multiset<std::string>{"禄", "权", "科", "忌"})) << gan;
        // Applied to a list holding every candidate once, the stem's row is exactly what gets marked.
        EXPECT_EQ(marks_after(gan), row) << gan;
    }
}

TEST(Sihua, NamedRows) {
    EXPECT_EQ(birth_year_sihua("甲"),
              (std::map<std::string, std::string>{{"廉贞", "禄"}, {"破军", "权"}, {"武曲", "科"}, {"太阳", "忌"}}));
    EXPECT_EQ(birth_year_sihua("癸"),
              (std::map<std::string, std::string>{{"破军", "禄"}, {"巨门", "权"}, {"太阴", "科"}, {"贪狼", "忌"}}));
    struct Case {
        const char* gan;
        const char* star;
        const char* mark;
    };
    // Most of these pairs put a mark on a star outside the majors, or test one star under two
    // stems, as 文昌 with 科 under 丙 and 忌 under 辛.
    const Case cases[] = {{"戊", "右弼", "科"}, {"壬", "左辅", "科"}, {"丙", "文昌", "科"}, {"辛", "文昌", "忌"},
                          {"己", "文曲", "忌"}, {"辛", "文曲", "科"}, {"庚", "太阴", "科"}, {"癸", "太阴", "科"},
                          {"乙", "紫微", "科"}, {"壬", "紫微", "权"}};
    for (const auto& c : cases) {
        const auto row = birth_year_sihua(c.gan);
        auto it = row.find(c.star);
        ASSERT_NE(it, row.end()) << c.gan << c.star;
        EXPECT_EQ(it->second, c.mark) << c.gan << c.star;
    }
}

TEST(Sihua, MarksOfOneStarAcrossTheStems) {
    // 天机 across 甲 … 癸; 天府, 天相 and 七杀 never carry a mark.
    const std::vector<std::string> tianji = {"", "禄", "权", "科", "忌", "", "", "", "", ""};
    for (int g = 0; g < 10; ++g) {
        const auto marks = marks_after(TIAN_GAN[g]);
        auto it = marks.find("天机");
        // marks_after leaves out unmarked stars, so a missing key stands for the empty string in
        // the expected list. Position g is the stem index: 乙 is 1 and gives 禄, 戊 is 4 and gives 忌.
        EXPECT_EQ(it == marks.end() ? "" : it->second, tianji[g]) << TIAN_GAN[g];
        for (auto never : {"天府", "天相", "七杀"}) EXPECT_EQ(marks.count(never), 0u) << TIAN_GAN[g] << never;
    }
}

TEST(Sihua, UnknownStemMarksNothing) {
    // The stem must match as a whole: "甲子" begins with a valid stem and "甲 " only adds a space,
    // yet neither is cut or trimmed to 甲. An unknown stem gives an empty row, not an error.
    for (auto gan : {"", "子", "甲子", "jia", "甲 "}) {
        EXPECT_TRUE(birth_year_sihua(gan).empty()) << gan;
        EXPECT_TRUE(marks_after(gan).empty()) << gan;
    }
}

// Because marks are never cleared, applying a second stem to the same list mixes the two: after 甲
// and then 乙, 廉贞 would still carry 禄, since 乙's row does not name it. A caller who changes the
// stem needs to start from unmarked stars.
TEST(Sihua, ApplyNeverClearsAndOverwritesOnlyRowStars) {
    std::vector<Star> stars = {{"天府", "", "权", "major"},  // not in 甲's row: keeps its mark
                               {"廉贞", "", "忌", "major"},  // in the row: takes the row's mark
                               {"太阳", "庙", "", "major"},  // other fields untouched
                               {"文昌", "", "", "helper"}};
    apply_sihua(stars, "甲");
    EXPECT_EQ(stars[0], (Star{"天府", "", "权", "major"}));
    EXPECT_EQ(stars[1], (Star{"廉贞", "", "禄", "major"}));
    EXPECT_EQ(stars[2], (Star{"太阳", "庙", "忌", "major"}));
    EXPECT_EQ(stars[3], (Star{"文昌", "", "", "helper"}));
    std::vector<Star> empty;
    apply_sihua(empty, "甲");
    EXPECT_TRUE(empty.empty());
}

TEST(Sihua, ReturnedRowIsACopy) {
    auto row = birth_year_sihua("乙");
    row["天机"] = "忌";
    row.erase("紫微");
    row["七杀"] = "禄";
    EXPECT_EQ(birth_year_sihua("乙"),
              (std::map<std::string, std::string>{{"天机", "禄"}, {"天梁", "权"}, {"紫微", "科"}, {"太阴", "忌"}}));
    // Reads the shared table directly, as well as through birth_year_sihua above, to show that
    // editing the returned map did not reach it. Row 1 is 乙 and column 0 is 禄.
    EXPECT_EQ(SIHUA_TABLE[1][0], "天机");
}

TEST(Sihua, ListWithoutTheMinorStarsShowsOnlyMajorMarks) {
    // Under 辛 the 科 and 忌 fall on 文曲 and 文昌; without them only 禄 and 权 show.
    std::vector<Star> majors;
    for (auto n : stars::groups::MAJOR_STARS) majors.push_back(major(n));
    // A star named by the row but missing from the list is skipped, and its mark does not pass to
    // another star. That is why two marks remain here instead of four.
    apply_sihua(majors, "辛");
    std::multiset<std::string> shown;
    for (const auto& s : majors)
        if (!s.sihua.empty()) shown.emplace(s.sihua);
    EXPECT_EQ(shown, (std::multiset<std::string>{"禄", "权"}));
}

}  // namespace
