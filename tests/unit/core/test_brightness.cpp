// Brightness grades by star and branch, display schools and the Markdown dump.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/constants.hpp"
#include "core/stars/brightness.hpp"
#include "core/stars/minor.hpp"

namespace {

using namespace ziwei::core;
using namespace ziwei::core::stars;

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

TEST(Brightness, RowsInTableOrder) {
    const std::vector<std::string> order = {
        "紫微", "天机", "太阳", "武曲", "天同", "廉贞", "天府", "太阴", "贪狼", "巨门", "天相",
        "天梁", "七杀", "破军", "文昌", "文曲", "火星", "铃星", "擎羊", "陀罗", "地空", "地劫"};
    std::vector<std::string> names;
    for (const auto& row : BRIGHTNESS) names.emplace_back(row.name);
    EXPECT_EQ(names, order);
    for (int r = 0; r < 22; ++r) EXPECT_EQ(brightness_row(order[r]), r) << order[r];
}

TEST(Brightness, GradesAreFromTheScaleAndNeverIdle) {
    EXPECT_EQ(std::vector<std::string>(LEVELS.begin(), LEVELS.end()),
              (std::vector<std::string>{"庙", "旺", "得地", "利益", "平和", "闲", "陷"}));
    const std::set<std::string_view> scale(LEVELS.begin(), LEVELS.end());
    int empty = 0;
    for (const auto& row : BRIGHTNESS) {
        for (auto cell : row.cells) {
            if (cell.empty()) { ++empty; continue; }
            EXPECT_TRUE(scale.count(cell)) << row.name << " " << cell;
            EXPECT_NE(cell, "闲") << row.name;
        }
    }
    EXPECT_EQ(empty, 8);  // four each for 擎羊 and 陀罗
}

TEST(Brightness, NamedGrades) {
    struct Case { const char* star; const char* branch; const char* grade; };
    const Case cases[] = {
        {"七杀", "辰", "庙"}, {"紫微", "子", "平和"}, {"紫微", "丑", "庙"}, {"太阳", "申", "利益"},
        {"太阴", "亥", "庙"}, {"破军", "丑", "利益"}, {"地劫", "亥", "旺"}, {"地空", "巳", "得地"},
        {"文曲", "寅", "平和"}, {"擎羊", "丑", "庙"}, {"陀罗", "寅", "陷"},
        // No cell, no row, or not a branch: no grade.
        {"擎羊", "寅", ""}, {"陀罗", "子", ""}, {"左辅", "辰", ""}, {"禄存", "寅", ""},
        {"天马", "寅", ""}, {"红鸾", "卯", ""}, {"", "子", ""}, {"紫微", "", ""},
        {"紫微", "甲", ""}, {"紫微", "子丑", ""}, {"紫微", "zi", ""}};
    for (const auto& c : cases) EXPECT_EQ(brightness_of(c.star, c.branch), c.grade) << c.star << c.branch;
}

TEST(Brightness, QiShaAlternatesTempleAndProsperous) {
    for (int b = 0; b < 12; ++b)
        EXPECT_EQ(brightness_of("七杀", DI_ZHI[b]), b % 2 == 0 ? "庙" : "旺") << DI_ZHI[b];
}

TEST(Brightness, StarsWithoutARowHaveNoGradeAnywhere) {
    for (auto star : {"左辅", "右弼", "禄存", "天马", "天魁", "天钺", "恩光", "天贵"}) {
        EXPECT_EQ(brightness_row(star), -1) << star;
        for (auto branch : DI_ZHI) EXPECT_EQ(brightness_of(star, branch), "") << star;
    }
}

TEST(Brightness, HuoXingAndLingXingShareTheirRow) {
    const auto huo = brightness_row("火星"), ling = brightness_row("铃星");
    ASSERT_GE(huo, 0);
    ASSERT_GE(ling, 0);
    EXPECT_NE(huo, ling);
    EXPECT_EQ(BRIGHTNESS[huo].cells, BRIGHTNESS[ling].cells);
}

TEST(Brightness, YangAndTuoLackExactlyTheBranchesTheyNeverReach) {
    const std::vector<std::string_view> names = {"擎羊", "陀罗"};
    for (auto name : names) {
        int index = -1;
        for (int i = 0; i < MINOR_STAR_COUNT; ++i)
            if (RULES[i].name == name) index = i;
        ASSERT_GE(index, 0);
        std::set<int> reached;
        for (int g = 0; g < 10; ++g) reached.insert(minor_star_branches(g, 0, 0, 1, 1, 0, 0, 0)[index]);
        const int row = brightness_row(name);
        for (int b = 0; b < 12; ++b)
            EXPECT_EQ(brightness_cell(row, b).empty(), !reached.count(b)) << name << DI_ZHI[b];
    }
}

TEST(Brightness, FastPathAgreesWithNamedLookupAndGuardsItsRange) {
    for (int r = 0; r < 22; ++r)
        for (int b = 0; b < 12; ++b)
            EXPECT_EQ(brightness_cell(r, b), brightness_of(BRIGHTNESS[r].name, DI_ZHI[b]));
    EXPECT_EQ(brightness_cell(-1, 0), "");
    EXPECT_EQ(brightness_cell(22, 0), "");
    EXPECT_EQ(brightness_cell(0, -1), "");
    EXPECT_EQ(brightness_cell(0, 12), "");
    for (auto name : {"", "紫", "紫微 ", "七杀七杀", "天府星"}) EXPECT_EQ(brightness_row(name), -1) << name;
}

TEST(Schools, DisplayOfEveryGradeInEverySchool) {
    // raw grade, "full", "hengyao", "five"
    const std::vector<std::array<std::string, 4>> table = {
        {"庙", "庙", "庙", "庙"},         {"旺", "旺", "旺", "旺"},         {"得地", "得地", "得", "利"},
        {"利益", "利益", "利", "利"},     {"平和", "平和", "利", "利"},     {"闲", "闲", "利", "利"},
        {"陷", "陷", "陷", "陷"}};
    for (const auto& row : table) {
        EXPECT_EQ(display_of(row[0], "full"), row[1]) << row[0];
        EXPECT_EQ(display_of(row[0], "hengyao"), row[2]) << row[0];
        EXPECT_EQ(display_of(row[0], "five"), row[3]) << row[0];
        EXPECT_EQ(display_of(row[0]), row[2]) << "default school, " << row[0];
        // An unknown school shows the grade as stored.
        EXPECT_EQ(display_of(row[0], "other"), row[0]);
        EXPECT_EQ(display_of(row[0], ""), row[0]);
    }
    for (auto school : {"full", "hengyao", "five", "other"}) EXPECT_EQ(display_of("", school), "");
    EXPECT_EQ(display_of("不明", "five"), "不明");  // a grade no school maps stays as it is
}

TEST(Schools, BrightnessInSchoolChainsBothLookups) {
    EXPECT_EQ(brightness_in_school("紫微", "子"), "利");
    EXPECT_EQ(brightness_in_school("紫微", "子", "full"), "平和");
    EXPECT_EQ(brightness_in_school("紫微", "辰", "five"), "利");
    EXPECT_EQ(brightness_in_school("紫微", "辰", "hengyao"), "得");
    EXPECT_EQ(brightness_in_school("左辅", "辰", "hengyao"), "");
}

TEST(Schools, KeysLabelsAndDefault) {
    EXPECT_EQ(DEFAULT_SCHOOL, "hengyao");
    std::vector<std::string> keys;
    for (const auto& [key, map] : SCHOOLS) keys.emplace_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"full", "hengyao", "five"}));
    EXPECT_TRUE(SCHOOLS.front().second.empty());  // "full" maps nothing

    const std::vector<std::pair<std::string, std::string>> labels = {
        {"hengyao", "玄钧《衡曜》·庙旺得利陷"},
        {"full", "七档原档（庙旺得地利益平和闲陷）"},
        {"five", "五档通行（庙旺利陷）"}};
    ASSERT_EQ(SCHOOL_LABELS.size(), labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(SCHOOL_LABELS[i].first, labels[i].first);
        EXPECT_EQ(SCHOOL_LABELS[i].second, labels[i].second);
        EXPECT_EQ(school_label(labels[i].first), labels[i].second);
        EXPECT_TRUE(is_known_school(labels[i].first));
    }
    for (auto other : {"", "Hengyao", "hengyao ", "seven"}) {
        EXPECT_FALSE(is_known_school(other)) << other;
        EXPECT_EQ(school_label(other), other);
    }
}

TEST(DumpTable, ExactMarkdown) {
    const std::string text = dump_table();
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    const auto lines = split_lines(text);
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_EQ(lines[0], "| 星曜 | 子 | 丑 | 寅 | 卯 | 辰 | 巳 | 午 | 未 | 申 | 酉 | 戌 | 亥 |");
    EXPECT_EQ(lines[1], "|---|---|---|---|---|---|---|---|---|---|---|---|---|");
    EXPECT_EQ(lines[2], "| 紫微 | 平和 | 庙 | 旺 | 旺 | 得地 | 旺 | 庙 | 庙 | 旺 | 旺 | 得地 | 旺 |");
    EXPECT_EQ(lines[20], "| 擎羊 | 陷 | 庙 |  | 陷 | 庙 |  | 陷 | 庙 |  | 陷 | 庙 |  |");
    EXPECT_EQ(lines[21], "| 陀罗 |  | 庙 | 陷 |  | 庙 | 陷 |  | 庙 | 陷 |  | 庙 | 陷 |");
    EXPECT_EQ(lines[23], "| 地劫 | 陷 | 陷 | 平和 | 平和 | 陷 | 庙 | 庙 | 平和 | 庙 | 平和 | 平和 | 旺 |");
    // Every star line reads back as its row.
    for (std::size_t r = 0; r < BRIGHTNESS.size(); ++r) {
        std::string expected = "| " + std::string(BRIGHTNESS[r].name) + " |";
        for (auto cell : BRIGHTNESS[r].cells) expected += " " + std::string(cell) + " |";
        EXPECT_EQ(lines[r + 2], expected);
    }
}

}  // namespace
