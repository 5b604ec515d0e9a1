// The casting rules in the engine: the 立春 test, the transformation tables
// and the words the text chart uses for the rules.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/calendar.hpp"
#include "core/chart.hpp"
#include "core/render.hpp"
#include "core/schools.hpp"
#include "core/sihua.hpp"

namespace {

using namespace ziwei::core;
using namespace std::chrono;

// Checks the quick yes-or-no test against the computed moment of 立春. The moment itself counts as
// after, and one microsecond earlier does not, so the comparison has to be exact at the crossing.
TEST(Lichun, TheTestAnswersAsTheSearchDoes) {
    // Moments on both sides of the crossing, near and far, and through the
    // year, in years across the whole range the search takes.
    const std::vector<microseconds> offsets = {
        microseconds{1}, -microseconds{1}, seconds{1}, -seconds{1}, seconds{9}, -seconds{9},
        seconds{10},     -seconds{10},     minutes{1}, -minutes{1}, hours{1},   -hours{1},
        days{1},         -days{1},         days{20},   -days{20},   days{100},  days{200}};
    for (int year : {2, 3, 99, 100, 1000, 1582, 1899, 1900, 1984, 2000, 2023, 2024, 2025, 2026, 2100, 4000, 9998}) {
        const LocalDateTime lichun = solar_term_datetime(year, "立春");
        std::vector<LocalDateTime> moments = {lichun, make_datetime(year, 1, 1), make_datetime(year, 6, 30, 23, 59, 59),
                                              make_datetime(year, 7, 1), make_datetime(year, 12, 31, 23, 59, 59)};
        for (microseconds o : offsets) moments.push_back(lichun + o);
        for (LocalDateTime dt : moments) {
            // The expected value is the 立春 of this loop's year. A moment shifted into a
            // neighbouring year would belong to another 立春, so it is left out.
            if (date_of(dt).year() != std::chrono::year{year}) continue;
            EXPECT_EQ(is_after_lichun(dt), dt >= lichun) << year << " " << format_minutes(dt);
        }
    }
    // The years 2 and 9998 in the loop are accepted, while 1 and 9999 must raise an error instead
    // of returning an answer.
    EXPECT_THROW(is_after_lichun(make_datetime(1, 6, 1)), ziwei::DateRangeError);
    EXPECT_THROW(is_after_lichun(make_datetime(9999, 9, 1)), ziwei::DateRangeError);
}

TEST(SihuaTables, APresetIsNamedByItsKind) {
    for (const SihuaKind kind : {SihuaKind::quanshu, SihuaKind::zhongzhou}) {
        const SihuaTable& table = preset_sihua_table(kind);
        EXPECT_EQ(sihua_table_kind(table), kind);
        EXPECT_EQ(sihua_table_name(table), rule_text(kind));
    }
    EXPECT_EQ(sihua_table_name(SIHUA_QUANSHU), "quanshu");
    EXPECT_EQ(sihua_table_name(SIHUA_ZHONGZHOU), "zhongzhou");
    // A table of one's own that repeats a preset is that preset, whatever
    // copies of the names it holds.
    SihuaTable same = SIHUA_QUANSHU;
    const std::string po = "破军", ju = "巨门", yin = "太阴", tan = "贪狼";
    same[9] = {po, ju, yin, tan};  // 癸
    EXPECT_EQ(sihua_table_kind(same), SihuaKind::quanshu);
    // The two presets differ in three cells, all in column 2, the 科: those of 戊 (4), 庚 (6) and 壬
    // (8). Changing all three turns one preset into the other. Changing 壬 once more leaves a table
    // that matches neither preset, and so it is custom.
    SihuaTable zhongzhou = SIHUA_QUANSHU;
    zhongzhou[4][2] = "太阳";
    zhongzhou[6][2] = "天府";
    zhongzhou[8][2] = "天府";
    EXPECT_EQ(sihua_table_kind(zhongzhou), SihuaKind::zhongzhou);
    zhongzhou[8][2] = "左辅";
    EXPECT_EQ(sihua_table_kind(zhongzhou), SihuaKind::custom);
}

TEST(SihuaTables, ACustomTableIsNamedByTheRowsThatDiffer) {
    // Rows the same as quanshu's drop out; the rest go in stem order.
    SihuaTable table = SIHUA_QUANSHU;
    // This row is written out but equals the preset's, so it must not appear in the name. 辛 is set
    // before 甲, yet 甲 comes first in the name: the order is that of the stems, not of the
    // assignments. Within a row the stars stand in the order 禄, 权, 科, 忌.
    table[9] = {"破军", "巨门", "太阴", "贪狼"};  // 癸, as quanshu
    table[7] = {"左辅", "右弼", "文昌", "文曲"};  // 辛
    table[0] = {"天府", "天相", "七杀", "紫微"};  // 甲
    EXPECT_EQ(sihua_table_kind(table), SihuaKind::custom);
    EXPECT_EQ(sihua_table_name(table), "甲:天府,天相,七杀,紫微;辛:左辅,右弼,文昌,文曲");
}

TEST(SihuaTables, ApplyMarksByTheTableGiven) {
    std::vector<Star> stars(4);
    for (std::size_t i = 0; i < 4; ++i)
        stars[i].name = std::array<ziwei::base::PlainText, 4>{"天府", "太阴", "天同", "太阳"}[i];
    // 太阴 is in the list because it is 庚's 科 in the other preset; here 天府 takes that mark and 太阴
    // must stay bare. 武曲, which would carry 权, is not in the list, and its mark simply goes
    // unused.
    apply_sihua(stars, "庚", SIHUA_ZHONGZHOU);
    EXPECT_EQ(stars[0].sihua, "科");
    EXPECT_EQ(stars[1].sihua, "");
    EXPECT_EQ(stars[2].sihua, "忌");
    EXPECT_EQ(stars[3].sihua, "禄");
    EXPECT_EQ(birth_year_sihua("壬", SIHUA_ZHONGZHOU).at("天府"), "科");
}

TEST(SchoolWords, EveryRuleThatIsNotTheDefaultInTheFixedOrder) {
    ChartConfig config;
    EXPECT_EQ(schools_line(config), "");
    config.sihua_table = SIHUA_ZHONGZHOU;
    config.year_boundary = YearBoundary::lichun;
    EXPECT_EQ(schools_line(config), "流派：年界 立春；四化 中州");
    config.midnight_rule = MidnightRule::zi_chu;
    config.leap_month_rule = LeapMonthRule::split;
    config.solar_date = SolarDate::true_solar;
    // One changed row is enough to turn the word from 中州 to 自定义.
    config.sihua_table[6] = {"太阳", "武曲", "天同", "太阴"};  // 庚
    EXPECT_EQ(schools_line(config),
              "流派：年界 立春；子时 晚子时换日；闰月 十五日分界；真太阳时跨日 按真太阳时日期；四化 自定义");
    config = ChartConfig{};
    config.leap_month_rule = LeapMonthRule::same_month;
    EXPECT_EQ(schools_line(config), "流派：闰月 作本月");
}

TEST(SchoolWords, NotesUnderTheDrawingAreNoWiderThanIt) {
    BirthInput in;
    in.solar_datetime = make_datetime(2000, 1, 2, 0, 30);
    // 87.6 is 32.4 degrees west of the 120°E of the clock time, which at four minutes a degree is
    // 129.6 minutes; the equation of time takes off a few more in early January. So 00:30 becomes
    // 22:17 on the day before, and the note about the crossed date has to appear.
    in.longitude = 87.6;
    in.config.year_boundary = YearBoundary::lichun;
    in.config.midnight_rule = MidnightRule::zi_chu;
    in.config.leap_month_rule = LeapMonthRule::split;
    in.config.sihua_table[6] = {"太阳", "武曲", "天同", "太阴"};  // 庚
    const Chart chart = build_chart(in);
    const std::vector<std::string> notes = detail::note_lines(chart);
    ASSERT_EQ(notes.size(), 4u);
    // The line breaks after a "；", never inside a rule. This part is 51 columns wide; the 11
    // columns of "四化 自定义" would make it 62, one more than the 61 columns of the board, so that
    // rule moves to the next line.
    EXPECT_EQ(notes[0], "流派：年界 立春；子时 晚子时换日；闰月 十五日分界；");
    EXPECT_EQ(notes[1], "四化 自定义");
    EXPECT_EQ(notes[2], "真太阳时为前一日 22:17，按出生当日排盘");
    for (const std::string& line : notes) EXPECT_LE(detail::disp_width(line), DRAWING_W) << line;
    const std::string text = render_text(chart);
    // The newline in the search string makes sure that each note starts a line of its own.
    for (const std::string& line : notes) EXPECT_NE(text.find("\n" + line), std::string::npos) << line;
}

}  // namespace
