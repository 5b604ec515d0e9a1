/*
 * Checks the text drawing of a chart from the bottom up: first the column count of a string, then
 * the filling and centring that rest on it, then borders, cells and rows, and last the complete
 * board. The tests of cells and boards start from one chart assembled by hand, so a change in the
 * casting rules does not disturb them; a single test goes through build_chart instead. Widths are
 * counted in display columns, not in bytes or characters. Each test works on its own copy of the
 * chart, so none depends on what another changed.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/calendar.hpp"
#include "core/chart.hpp"
#include "core/constants.hpp"
#include "core/render.hpp"

using namespace ziwei::core;
using ziwei::base::PlainText;
using ziwei::core::detail::border;
using ziwei::core::detail::cell_lines;
using ziwei::core::detail::center;
using ziwei::core::detail::disp_width;
using ziwei::core::detail::pad;
using ziwei::core::detail::row;

namespace {

Star star(PlainText name, PlainText sihua = "", PlainText kind = "major") {
    Star s;
    s.name = name;
    s.sihua = sihua;
    s.kind = kind;
    return s;
}

struct PalaceSpec {
    PlainText branch;
    PlainText name;
    PlainText stem;
    struct Major {
        PlainText name, mark;
    };
    std::vector<Major> majors;
};

// A chart assembled by hand: life palace 辰, body palace 申, bureau 4.
Chart hand_chart() {
    // The rows are in palace order, and a row's position becomes Palace::index. The branches run
    // backwards from the life palace: row i lies on branch (4 - i) mod 12, so row 7 is on -3,
    // which wraps to 9, 酉. A reordered row would move a palace on the board.
    const std::vector<PalaceSpec> by_index = {
        {"辰", "命宫", "庚", {{"紫微", ""}, {"天相", ""}}},
        {"卯", "兄弟", "己", {{"天机", ""}, {"巨门", ""}}},
        {"寅", "夫妻", "戊", {{"贪狼", ""}}},
        {"丑", "子女", "己", {{"太阳", "禄"}, {"太阴", "科"}}},
        {"子", "财帛", "戊", {{"武曲", "权"}, {"天府", ""}}},
        {"亥", "疾厄", "丁", {{"天同", "忌"}}},
        {"戌", "迁移", "丙", {{"破军", ""}}},
        {"酉", "仆役", "乙", {}},
        {"申", "官禄", "甲", {{"廉贞", ""}}},
        {"未", "田宅", "癸", {}},
        {"午", "福德", "壬", {{"七杀", ""}}},
        {"巳", "父母", "辛", {{"天梁", ""}}},
    };
    Chart c;
    c.input.solar_datetime = make_datetime(1990, 6, 4, 4, 30);
    // The seconds and the fraction are there to show that the drawing cuts to the minute:
    // 04:41:37.25 must appear as 04:41, where rounding would give 04:42.
    c.solar_time = make_datetime(1990, 6, 4, 4, 41, 37, 250000);
    c.lunar = LunarInfo{1990, 5, 12, false};
    c.four_pillars = FourPillars{"庚午", "壬午", "庚子", "戊寅"};
    c.ju = 4;
    c.ming_index = zhi_index("辰");
    c.shen_index = zhi_index("申");
    for (int i = 0; i < 12; ++i) {
        const auto& s = by_index[i];
        Palace p;
        p.index = i;
        p.branch = s.branch;
        p.stem = s.stem;
        p.name = s.name;
        for (const auto& [name, mark] : s.majors) p.major_stars.push_back(star(name, mark));
        p.is_body_palace = p.branch == "申";
        c.palaces.push_back(p);
    }
    return c;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

const char* const EXAMPLE = R"(┌──────────────┬──────────────┬──────────────┬──────────────┐
│     父母     │     福德     │     田宅     │   官禄·身    │
│     辛巳     │     壬午     │     癸未     │     甲申     │
│     天梁     │     七杀     │              │     廉贞     │
├──────────────┼──────────────┼──────────────┼──────────────┤
│   命宫·命    │           本命盘            │     仆役     │
│     庚辰     │     庚午 壬午 庚子 戊寅     │     乙酉     │
│  紫微 天相   │           金四局            │              │
├──────────────┼─────────────────────────────┼──────────────┤
│     兄弟     │     农历 1990年5月12日      │     迁移     │
│     己卯     │  真太阳时 1990-06-04 04:41  │     丙戌     │
│  天机 巨门   │        命宫辰 身宫申        │     破军     │
├──────────────┼──────────────┼──────────────┼──────────────┤
│     夫妻     │     子女     │     财帛     │     疾厄     │
│     戊寅     │     己丑     │     戊子     │     丁亥     │
│     贪狼     │太阳禄 太阴科 │ 武曲权 天府  │    天同忌    │
└──────────────┴──────────────┴──────────────┴──────────────┘)";

}  // namespace

TEST(Render, DisplayWidth) {
    // A Chinese character counts two columns, while the middle dot and the box-drawing characters
    // count one, so "命宫·命身" is 4 + 1 + 4 = 9. The pair U+2E80 and U+2E81 pins the edge where wide
    // counting begins. Malformed bytes still get a width instead of an error.
    const std::pair<const char*, int> cases[] = {
        {"", 0},
        {"abc", 3},
        {"紫微", 4},
        {"·", 1},
        {"─│┌┼", 4},
        {"命宫·命身", 9},
        {"农历 1990年5月12日", 18},
        {"\u2E80", 1},
        {"\u2E81", 2},
        {"\u3000", 2},
        {"\U0001F600", 2},
        {"\xE7\xB4", 2},      // a cut-off sequence counts one column per byte
        {"\xED\xA0\x80", 3},  // so does an encoded surrogate, which is not a character
    };
    for (const auto& [text, width] : cases) EXPECT_EQ(disp_width(text), width) << text;
}

TEST(Render, PadAndCenter) {
    EXPECT_EQ(pad("紫微", 6), "紫微  ");
    EXPECT_EQ(pad("紫微", 4), "紫微");
    EXPECT_EQ(pad("紫微天府", 4), "紫微天府");  // never cut
    EXPECT_EQ(pad("", 3), "   ");

    // The text is 4 + 1 + 2 = 7 columns wide, which leaves 14 - 7 = 7 blanks: the left side gets
    // the half rounded down, 3, and the right side the other 4.
    EXPECT_EQ(center("官禄·身", COL_W), "   官禄·身    ");        // odd space: extra blank right
    EXPECT_EQ(center("太阳禄 太阴科", COL_W), "太阳禄 太阴科 ");  // 13 columns: none left, one right
    EXPECT_EQ(center("本命盘", MID_W), std::string(11, ' ') + "本命盘" + std::string(12, ' '));
    EXPECT_EQ(center("", COL_W), std::string(COL_W, ' '));
    EXPECT_EQ(center("紫微天府七杀破军", COL_W), "紫微天府七杀破军");  // wider: unchanged
    for (const char* t : {"命宫", "a", "辛巳", "天同忌", "武曲权 天府"})
        EXPECT_EQ(disp_width(center(t, COL_W)), COL_W) << t;
}

TEST(Render, Borders) {
    std::string run;
    for (int i = 0; i < COL_W; ++i) run += "─";
    EXPECT_EQ(border("┌", "┬", "┐", 4), "┌" + run + "┬" + run + "┬" + run + "┬" + run + "┐");
    EXPECT_EQ(border("a", "b", "c", 1), "a" + run + "c");
    // With no columns there are no separators either, just the two corners.
    EXPECT_EQ(border("[", "+", "]", 0), "[]");
    EXPECT_EQ(disp_width(border("├", "┼", "┤", 4)), 61);
}

TEST(Render, CellsAndRows) {
    Chart c = hand_chart();
    EXPECT_EQ(cell_lines(c, "申"), (CellLines{"   官禄·身    ", "     甲申     ", "     廉贞     "}));
    EXPECT_EQ(cell_lines(c, "未"), (CellLines{"     田宅     ", "     癸未     ", std::string(COL_W, ' ')}));
    EXPECT_EQ(cell_lines(c, "丑")[2], "太阳禄 太阴科 ");

    // Life and body palace on the same branch.
    c.shen_index = c.ming_index;
    // The label follows shen_index, not the is_body_palace flag: hand_chart set the flag on 申 and
    // it is still set there, yet the 申 cell loses its "·身". When both palaces coincide the two
    // marks merge into "·命身" on one cell.
    EXPECT_EQ(cell_lines(c, "辰")[0], center("命宫·命身", COL_W));
    EXPECT_EQ(cell_lines(c, "申")[0], center("官禄", COL_W));
    EXPECT_THROW(cell_lines(c, "X"), ziwei::LookupError);

    const CellLines a{"a1", "a2", "a3"};
    const CellLines b{"b1", "b2", "b3"};
    // Joining works line by line across the cells: line n of the result takes line n of each cell,
    // with a bar before, between and after them. The cells are not padded here, so they must
    // arrive at full width.
    EXPECT_EQ(row({a, b}), (CellLines{"│a1│b1│", "│a2│b2│", "│a3│b3│"}));
    EXPECT_EQ(row({a}), (CellLines{"│a1│", "│a2│", "│a3│"}));
}

TEST(Render, ExampleDrawingCharacterForCharacter) {
    const std::string text = render_text(hand_chart());
    EXPECT_EQ(text, EXAMPLE);
    const auto lines = lines_of(text);
    ASSERT_EQ(lines.size(), 17u);
    for (const auto& line : lines) EXPECT_EQ(disp_width(line), 61) << line;
    EXPECT_NE(text.back(), '\n');
}

// Only major_stars reach the cells. 未 is a good probe because it has no major star, so a minor
// star drawn there would fill a line that is blank in the first drawing.
TEST(Render, MinorStarsAreNotDrawn) {
    Chart c = hand_chart();
    const std::string before = render_text(c);
    c.palace_by_branch("未").minor_stars = {star("文昌", "科", "helper"), star("天喜", "", "minor")};
    c.palace_by_branch("辰").minor_stars = {star("左辅", "", "helper")};
    EXPECT_EQ(render_text(c), before);
}

TEST(Render, CentreShowsNameLeapMonthAndPalaces) {
    Chart c = hand_chart();
    c.input.name = "李四";
    c.lunar.is_leap_month = true;
    c.ju = 6;
    c.shen_index = zhi_index("子");
    const auto lines = lines_of(render_text(c));
    ASSERT_EQ(lines.size(), 17u);
    auto centre = [&](int line) {  // the text between the second and third bar
        const std::string& l = lines[line];
        const std::string bar = "│";
        std::size_t a = l.find(bar);
        a = l.find(bar, a + bar.size()) + bar.size();
        return l.substr(a, l.find(bar, a) - a);
    };
    EXPECT_EQ(centre(5), center("李四", MID_W));
    EXPECT_EQ(centre(6), center("庚午 壬午 庚子 戊寅", MID_W));
    EXPECT_EQ(centre(7), center("火六局", MID_W));
    EXPECT_EQ(centre(9), center("农历 1990年闰5月12日", MID_W));
    EXPECT_EQ(centre(10), center("真太阳时 1990-06-04 04:41", MID_W));
    EXPECT_EQ(centre(11), center("命宫辰 身宫子", MID_W));
    EXPECT_NE(lines[13].find(center("财帛·身", COL_W)), std::string::npos);
}

TEST(Render, WideTextPushesTheLineInsteadOfBeingCut) {
    Chart c = hand_chart();
    c.input.name = "一个非常非常非常非常非常长的名字啊";  // 34 columns
    const auto lines = lines_of(render_text(c));
    EXPECT_NE(lines[5].find(c.input.name), std::string::npos);
    // The name takes 34 columns where 29 were reserved, so the line grows by 5, from 61 to 66, and
    // its right-hand cell shifts with it.
    EXPECT_EQ(disp_width(lines[5]), 61 + 34 - MID_W);
}

TEST(Render, CastChartDrawsSeventeenFullLines) {
    BirthInput inp;
    inp.solar_datetime = make_datetime(2024, 2, 10, 12, 0);
    const Chart c = build_chart(inp);
    const auto lines = lines_of(render_text(c));
    ASSERT_EQ(lines.size(), 17u);
    for (const auto& line : lines) EXPECT_EQ(disp_width(line), 61) << line;
    // Life and body palace both on 申, in the top row's last cell.
    EXPECT_NE(lines[1].find("命宫·命身"), std::string::npos);
    // 2024-02-10 falls in a 甲 year, whose 忌 goes to 太阳, so this also shows that the marks set by
    // the cast reach the drawing.
    EXPECT_NE(lines[3].find("太阳忌 巨门"), std::string::npos);
}

TEST(Render, ADoubleHourBirthShowsItsHourInsteadOfTheSolarTime) {
    struct Case {
        int hour, minute;
        const char* hour_pillar;
        const char* line;
    };
    // The early and the late 子 hour share the pillar 丙子, so the pillar alone cannot tell 早子时 from
    // 晚子时; the clock time must differ too, and each case sets both. The longest line is 4 + 1 + 6
    // + 2 + 16 = 29 columns, exactly the centre block's width.
    const Case cases[] = {
        {6, 0, "己卯", "时辰 卯时，不作真太阳时校正"},
        {0, 30, "丙子", "时辰 早子时，不作真太阳时校正"},
        {23, 30, "丙子", "时辰 晚子时，不作真太阳时校正"},
    };
    for (const Case& k : cases) {
        Chart c = hand_chart();
        c.input.true_solar_correction = false;
        c.input.solar_datetime = make_datetime(1990, 6, 4, k.hour, k.minute);
        c.solar_time = c.input.solar_datetime;
        c.four_pillars.hour = k.hour_pillar;
        const auto lines = lines_of(render_text(c));
        ASSERT_EQ(lines.size(), 17u);
        EXPECT_NE(lines[10].find(k.line), std::string::npos) << lines[10];
        EXPECT_EQ(lines[10].find("真太阳时 1990"), std::string::npos);
        // Even 晚子时's line fits the centre block: the board keeps its width.
        EXPECT_EQ(disp_width(lines[10]), 61) << lines[10];
    }
}
