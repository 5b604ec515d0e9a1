// Brightness grades by star and branch, as the cast reads them, and the
// displays that fold them.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/constants.hpp"
#include "core/models.hpp"
#include "core/stars/brightness.hpp"
#include "core/stars/minor.hpp"

namespace {

using namespace ziwei::core;
using namespace ziwei::core::stars;

// The grade the cast gives a star on a branch: its row's cell there.
std::string_view grade(std::string_view star, int branch) { return brightness_cell(brightness_row(star), branch); }

// The position in this list is the row number the other tests loop over, so 火星 must be row 16 and
// 铃星 row 17. Moving or inserting a row in the table shifts every number after it and fails here
// first.
TEST(Brightness, RowsInTableOrder) {
    const std::vector<std::string> order = {"紫微", "天机", "太阳", "武曲", "天同", "廉贞", "天府", "太阴",
                                            "贪狼", "巨门", "天相", "天梁", "七杀", "破军", "文昌", "文曲",
                                            "火星", "铃星", "擎羊", "陀罗", "地空", "地劫"};
    for (int r = 0; r < 22; ++r) EXPECT_EQ(brightness_row(order[r]), r) << order[r];
}

// Walks all 22 rows by 12 branches, 264 cells in all. 闲 belongs to the scale the displays know,
// yet no cell may hold it, so it is let through by the set and refused by a check of its own.
TEST(Brightness, GradesAreFromTheScaleAndNeverIdle) {
    const std::set<std::string_view> scale = {"庙", "旺", "得地", "利益", "平和", "闲", "陷"};
    int empty = 0;
    for (int r = 0; r < 22; ++r) {
        for (int b = 0; b < 12; ++b) {
            const std::string_view cell = brightness_cell(r, b);
            if (cell.empty()) {
                ++empty;
                // An empty cell means no grade and is not a member of the scale, so it is counted
                // and skipped before the membership check, which it would fail.
                continue;
            }
            EXPECT_TRUE(scale.count(cell)) << r << " " << cell;
            EXPECT_NE(cell, "闲") << r;
        }
    }
    // 擎羊 has no cell at branch indices 2, 5, 8 and 11, and 陀罗 has none at 0, 3, 6 and 9. Every
    // other row must be full.
    EXPECT_EQ(empty, 8);  // four each for 擎羊 and 陀罗
}

TEST(Brightness, NamedGrades) {
    struct Case {
        const char* star;
        const char* branch;
        const char* grade;
    };
    // The last five names have no row: brightness_row gives -1 for them and brightness_cell turns
    // that into an empty grade, so callers need no check in between. 擎羊 and 陀罗 do have rows, and
    // come out empty only through a blank cell.
    const Case cases[] = {{"七杀", "辰", "庙"},
                          {"紫微", "子", "平和"},
                          {"紫微", "丑", "庙"},
                          {"太阳", "申", "利益"},
                          {"太阴", "亥", "庙"},
                          {"破军", "丑", "利益"},
                          {"地劫", "亥", "旺"},
                          {"地空", "巳", "得地"},
                          {"文曲", "寅", "平和"},
                          {"擎羊", "丑", "庙"},
                          {"陀罗", "寅", "陷"},
                          // No cell or no row: no grade.
                          {"擎羊", "寅", ""},
                          {"陀罗", "子", ""},
                          {"左辅", "辰", ""},
                          {"禄存", "寅", ""},
                          {"天马", "寅", ""},
                          {"红鸾", "卯", ""},
                          {"", "子", ""}};
    for (const auto& c : cases) EXPECT_EQ(grade(c.star, zhi_index(c.branch)), c.grade) << c.star << c.branch;
}

// Cells are listed from branch index 0 to 11, the order of DI_ZHI. A full row catches a table
// shifted by one branch, which single spot checks could miss.
TEST(Brightness, WholeRows) {
    struct Case {
        const char* star;
        std::array<const char*, 12> cells;
    };  // 子 ... 亥
    const Case cases[] = {
        {"紫微", {"平和", "庙", "旺", "旺", "得地", "旺", "庙", "庙", "旺", "旺", "得地", "旺"}},
        {"擎羊", {"陷", "庙", "", "陷", "庙", "", "陷", "庙", "", "陷", "庙", ""}},
        {"陀罗", {"", "庙", "陷", "", "庙", "陷", "", "庙", "陷", "", "庙", "陷"}},
        {"地劫", {"陷", "陷", "平和", "平和", "陷", "庙", "庙", "平和", "庙", "平和", "平和", "旺"}},
    };
    for (const auto& c : cases)
        for (int b = 0; b < 12; ++b) EXPECT_EQ(grade(c.star, b), c.cells[b]) << c.star << DI_ZHI[b];
}

TEST(Brightness, QiShaAlternatesTempleAndProsperous) {
    // Even branch indices give 庙 and odd ones 旺: 辰 is index 4, hence 庙, in line with the named
    // case above.
    for (int b = 0; b < 12; ++b) EXPECT_EQ(grade("七杀", b), b % 2 == 0 ? "庙" : "旺") << DI_ZHI[b];
}

TEST(Brightness, StarsWithoutARowHaveNoGradeAnywhere) {
    for (auto star : {"左辅", "右弼", "禄存", "天马", "天魁", "天钺", "恩光", "天贵"}) {
        // The row is checked apart from the grades because an empty grade alone could also come
        // from a blank cell in an existing row.
        EXPECT_EQ(brightness_row(star), -1) << star;
        for (int b = 0; b < 12; ++b) EXPECT_EQ(grade(star, b), "") << star;
    }
}

// The two stars keep separate rows whose contents must stay equal, so a change to one row has to
// be made in the other as well.
TEST(Brightness, HuoXingAndLingXingShareTheirRow) {
    const auto huo = brightness_row("火星"), ling = brightness_row("铃星");
    // Both rows must exist before they are compared. If both lookups gave -1, every cell would be
    // empty on both sides and the loop would pass without testing anything.
    ASSERT_GE(huo, 0);
    ASSERT_GE(ling, 0);
    EXPECT_NE(huo, ling);
    for (int b = 0; b < 12; ++b) EXPECT_EQ(brightness_cell(huo, b), brightness_cell(ling, b)) << DI_ZHI[b];
}

// Ties the brightness table to the placement code: the blank cells are derived from where
// minor_star_branches puts each star, not from a second hand-written list.
TEST(Brightness, YangAndTuoLackExactlyTheBranchesTheyNeverReach) {
    const std::vector<std::string_view> names = {"擎羊", "陀罗"};
    for (auto name : names) {
        // The star's position in RULES is also its position in the result of minor_star_branches,
        // so it is looked up by name and does not depend on the order of the rules.
        int index = -1;
        for (int i = 0; i < MINOR_STAR_COUNT; ++i)
            if (RULES[i].name == name) index = i;
        // A name missing from RULES would leave -1 here and index outside the result below, so the
        // test ends at this point.
        ASSERT_GE(index, 0);
        std::set<int> reached;
        // Only the first argument varies, over its ten values; the others stay fixed. The set
        // drops repeats, so ten placements come down to the eight branches that have a grade.
        for (int g = 0; g < 10; ++g) reached.insert(minor_star_branches(g, 0, 0, 1, 1, 0, 0, 0)[index]);
        const int row = brightness_row(name);
        // The check works both ways: a reached branch must have a grade, and an unreached one must
        // not.
        for (int b = 0; b < 12; ++b) EXPECT_EQ(brightness_cell(row, b).empty(), !reached.count(b)) << name << DI_ZHI[b];
    }
}

// Valid rows are 0 to 21 and valid branches 0 to 11, so each index is tried one step outside
// either end. Names must match whole: a prefix, a trailing space, a doubled name and a longer name
// all give -1.
TEST(Brightness, CellsAndRowsOutsideTheTableAreEmpty) {
    EXPECT_EQ(brightness_cell(-1, 0), "");
    EXPECT_EQ(brightness_cell(22, 0), "");
    EXPECT_EQ(brightness_cell(0, -1), "");
    EXPECT_EQ(brightness_cell(0, 12), "");
    for (auto name : {"", "紫", "紫微 ", "七杀七杀", "天府星"}) EXPECT_EQ(brightness_row(name), -1) << name;
}

TEST(Displays, DisplayOfEveryGradeInEveryDisplay) {
    // raw grade, full, hengyao, five
    const std::vector<std::array<std::string, 4>> table = {{"庙", "庙", "庙", "庙"},     {"旺", "旺", "旺", "旺"},
                                                           {"得地", "得地", "得", "利"}, {"利益", "利益", "利", "利"},
                                                           {"平和", "平和", "利", "利"}, {"闲", "闲", "利", "利"},
                                                           {"陷", "陷", "陷", "陷"}};
    // Stops the test on a size mismatch, since the loop reads GRADES by the index of this table.
    ASSERT_EQ(table.size(), GRADES.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& row = table[i];
        EXPECT_EQ(GRADES[i], row[0]);
        EXPECT_EQ(display_of(row[0], BrightnessDisplay::full), row[1]) << row[0];
        EXPECT_EQ(display_of(row[0], BrightnessDisplay::hengyao), row[2]) << row[0];
        EXPECT_EQ(display_of(row[0], BrightnessDisplay::five), row[3]) << row[0];
        // With no display given the result must equal the hengyao column, which keeps 得地 apart as
        // 得 where five folds it into 利.
        EXPECT_EQ(display_of(row[0]), row[2]) << "default display, " << row[0];
    }
    // An empty grade stays empty in every display, so a star without a row shows nothing.
    for (auto display : {BrightnessDisplay::full, BrightnessDisplay::hengyao, BrightnessDisplay::five})
        EXPECT_EQ(display_of("", display), "");
    EXPECT_EQ(display_of("不明", BrightnessDisplay::five), "不明");  // a grade no display maps stays as it is
}

TEST(Displays, ShownGradeOfAStarOnABranch) {
    // What a chart document shows: the star's grade on its branch, in the display.
    struct Case {
        const char* star;
        const char* branch;
        BrightnessDisplay display;
        const char* shown;
    };
    // 紫微 on 辰 has the raw grade 得地, shown as 利 in five and 得 in hengyao. On 子 it has 平和, which
    // hengyao shows as 利 and full leaves alone.
    const Case cases[] = {{"紫微", "子", BrightnessDisplay::hengyao, "利"},
                          {"紫微", "子", BrightnessDisplay::full, "平和"},
                          {"紫微", "辰", BrightnessDisplay::five, "利"},
                          {"紫微", "辰", BrightnessDisplay::hengyao, "得"},
                          {"左辅", "辰", BrightnessDisplay::hengyao, ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(display_of(grade(c.star, zhi_index(c.branch)), c.display), c.shown)
            << c.star << c.branch << " " << rule_text(c.display);
    }
    EXPECT_EQ(display_of(grade("紫微", zhi_index("子"))), "利");  // the default display
}

TEST(Displays, TextsLabelsAndDefault) {
    // The configuration's default must agree with the default argument of display_of, or a chart
    // and a direct call would show different grades.
    EXPECT_EQ(ChartConfig{}.brightness_display, BrightnessDisplay::hengyao);
    const std::vector<std::tuple<BrightnessDisplay, std::string, std::string>> labels = {
        {BrightnessDisplay::hengyao, "hengyao", "玄钧《衡曜》·庙旺得利陷"},
        {BrightnessDisplay::full, "full", "七档原档（庙旺得地利益平和闲陷）"},
        {BrightnessDisplay::five, "five", "五档通行（庙旺利陷）"}};
    for (const auto& [display, text, label] : labels) {
        EXPECT_EQ(rule_text(display), text);
        EXPECT_EQ(rule_words(display), label);
    }
}

}  // namespace
