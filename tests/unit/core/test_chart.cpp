/*
 * Casts whole charts from birth inputs and compares them with fixed expected values, with each
 * other, or with the lower-level functions that supply single steps. Small helpers build an input
 * and reduce a chart to star names, marks or error text, so that a test can compare plain values.
 * The tests follow the cast in order: corrected moment, pillars, palaces and stars, calendar
 * limits. A long sweep then recomputes the parts of 3000 varied charts from the corrected hour,
 * the casting month and the year pillar. Each test builds its own inputs, so none depends on
 * another having run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "base/error.hpp"
#include "core/calendar.hpp"
#include "core/chart.hpp"
#include "core/constants.hpp"
#include "core/luck.hpp"
#include "core/lunisolar.hpp"
#include "core/palaces.hpp"
#include "core/sihua.hpp"
#include "core/stars/brightness.hpp"
#include "core/stars/catalog.hpp"
#include "core/stars/groups.hpp"
#include "core/stars/major.hpp"
#include "core/stars/minor.hpp"
#include "core/ziwei_tianfu.hpp"

using namespace ziwei::core;

namespace {

// The default longitude of 120 is the meridian of UTC+8, so no longitude offset is added and what
// remains of the solar correction is the seasonal part: noon on 2024-02-10 becomes 11:45:50. The
// config keeps its defaults, and tests change it on the returned input.
BirthInput birth(int y, int mo, int d, int h, int mi, double longitude = 120.0, const char* gender = "male") {
    BirthInput inp;
    inp.solar_datetime = make_datetime(y, mo, d, h, mi);
    inp.longitude = longitude;
    inp.gender = gender;
    return inp;
}

// Keeps the order of the list, since several tests compare the order of stars inside a palace and
// not just which ones are there.
std::vector<std::string> names(const std::vector<Star>& stars) {
    std::vector<std::string> out;
    for (const auto& s : stars) out.emplace_back(s.name);
    return out;
}

// Every (star name -> mark) of a chart that carries a mark.
std::map<std::string, std::string> marks_of(const Chart& c) {
    // Keyed by star name, so a star marked in two palaces would show up once. The sweep over many
    // births counts stars and marks separately for that reason.
    std::map<std::string, std::string> out;
    for (const auto& p : c.palaces) {
        for (const auto* list : {&p.major_stars, &p.minor_stars})
            for (const auto& s : *list)
                if (!s.sihua.empty()) out[std::string(s.name)] = s.sihua;
    }
    return out;
}

// The chart with every transformation mark removed.
Chart without_marks(Chart c) {
    // The chart came in by value, so clearing marks here leaves the caller's chart as it was and
    // the two can still be compared.
    for (auto& p : c.palaces) {
        for (auto& s : p.major_stars) s.sihua = {};
        for (auto& s : p.minor_stars) s.sihua = {};
    }
    return c;
}

// Turns a failed cast into its message. Success gives a marker text instead of an empty string, so
// a caller can tell the two apart; an exception that is not a ziwei::Error passes through and
// fails the test.
std::string error_text(const BirthInput& inp) {
    try {
        build_chart(inp);
    } catch (const ziwei::Error& e) {
        return e.what();
    }
    return "<no error>";
}

// Asks the calendar alone, without casting, which gives the message that a chart for the same date
// is expected to pass on unchanged.
std::string lunar_error_text(int y, int mo, int d) {
    try {
        solar_to_lunar(date_of(make_datetime(y, mo, d)));
    } catch (const ziwei::Error& e) {
        return e.what();
    }
    return "<no error>";
}

}  // namespace

// ---------------------------------------------------------------- date and hour

TEST(CastMoment, TrueSolarTimeKeepsTheClockDate) {
    // The midnight rule is held apart from the input because birth() leaves the config at its
    // defaults; the loop below writes it in before casting.
    struct Case {
        BirthInput inp;
        MidnightRule rule;
        LocalDateTime moment;  // the cast moment, to the second
        int micro;             // and its microseconds, or -1: not checked
        int hour_branch;
    };
    // Longitude counts four minutes a degree. For 00:10 at 116.4, 3.6 degrees west of 120 take off
    // 14:24 and the seasonal part about 14:09, which gives 23:41:26. At 130.0 the ten degrees add
    // 40 minutes, so 22:50 becomes 23:15:50.
    const Case cases[] = {
        {birth(2024, 2, 10, 12, 0), MidnightRule::zi_zheng, make_datetime(2024, 2, 10, 11, 45, 50), 703272, 6},
        {birth(2024, 2, 10, 23, 30), MidnightRule::zi_zheng, make_datetime(2024, 2, 10, 23, 15, 50), -1, 0},
        {birth(2024, 2, 10, 23, 30), MidnightRule::zi_chu, make_datetime(2024, 2, 11, 23, 15, 50), -1, 0},
        // Corrected to the previous evening, but the clock date stays (and
        // "zi_chu" does not advance it: the clock hour is below 23).
        {birth(2024, 2, 10, 0, 10, 116.4), MidnightRule::zi_zheng, make_datetime(2024, 2, 10, 23, 41, 26), 703272, 0},
        {birth(2024, 2, 11, 0, 10), MidnightRule::zi_zheng, make_datetime(2024, 2, 11, 23, 55, 48), -1, 0},
        {birth(2024, 2, 11, 0, 10), MidnightRule::zi_chu, make_datetime(2024, 2, 11, 23, 55, 48), -1, 0},
        {birth(2024, 2, 10, 22, 50, 130.0), MidnightRule::zi_chu, make_datetime(2024, 2, 10, 23, 15, 50), -1, 0},
        {birth(2024, 6, 1, 8, 0, 87.6), MidnightRule::zi_zheng, make_datetime(2024, 6, 1, 5, 52, 48), 986239, 3},
    };
    // Each case is copied, as the table is const and the rule has to be written into the input.
    for (auto c : cases) {
        c.inp.config.midnight_rule = c.rule;
        const Chart chart = build_chart(c.inp);
        SCOPED_TRACE(format_minutes(c.inp.solar_datetime) + " " + std::string(rule_text(c.rule)));
        // The corrected time carries microseconds, so it is cut to whole seconds before the
        // comparison. Cases with a known fraction are compared exactly just below.
        EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(chart.solar_time), c.moment)
            << format_minutes(chart.solar_time);
        if (c.micro >= 0) {
            EXPECT_EQ(chart.solar_time, c.moment + std::chrono::microseconds{c.micro});
        }
        // Branch numbers count from 子 as 0, two hours each, with 子 starting at 23:00. So 11:45 is
        // 6, 午, and 05:52 is 3, 卯.
        EXPECT_EQ(chart.four_pillars.hour_zhi(), DI_ZHI[c.hour_branch]);
    }
}

TEST(CastMoment, EarlyZiBirthCorrectedBeforeMidnightIsALateZiHour) {
    // The clock reads 00:10, an early hour of the day, but the corrected time is 23:55:48 on the
    // same date. The kind of 子 hour has to come from the corrected time, not from the clock.
    const Chart c = build_chart(birth(2024, 2, 11, 0, 10));
    EXPECT_EQ(c.four_pillars.hour_zhi(), "子");
    EXPECT_EQ(zi_shi_kind(fractional_hour(c.solar_time)), "晚子时");
}

TEST(CastMoment, UnrepresentableMomentsFailWithRangeErrors) {
    // Under zi_chu a birth at 23:30 belongs to the next day, which here would be in the year
    // 10000.
    BirthInput last = birth(9999, 12, 31, 23, 30);
    last.config.midnight_rule = MidnightRule::zi_chu;
    EXPECT_THROW(build_chart(last), ziwei::DateRangeError);
    // A NaN longitude makes the correction NaN as well, so there is no moment to cast; it has to
    // end in an error and not in an arbitrary time.
    BirthInput nan_place = birth(2024, 2, 10, 12, 0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_THROW(build_chart(nan_place), ziwei::DateRangeError);
}

// ---------------------------------------------------------------- pillars

TEST(FourPillars, MidnightRulesAndYearBoundary) {
    struct Case {
        BirthInput inp;
        MidnightRule midnight;
        YearBoundary boundary;
        const char* pillars;
        int lunar_day;  // 0: not checked
    };
    // The day pillar decides the stem of the hour: 23:30 is 甲子 while the day is still 甲辰, but 丙子
    // once zi_chu has moved it to 乙巳. In the same way the year stem decides the stem of the month:
    // on 2024-02-05 the month is 乙丑 in a 癸 year and 丁丑 in a 甲 year, while its branch stays 丑
    // because the lunar month is the same.
    const Case cases[] = {
        {birth(2024, 2, 10, 12, 0), MidnightRule::zi_zheng, YearBoundary::lunar_newyear, "甲辰 丙寅 甲辰 庚午", 1},
        {birth(2024, 2, 10, 23, 30), MidnightRule::zi_zheng, YearBoundary::lunar_newyear, "甲辰 丙寅 甲辰 甲子", 1},
        {birth(2024, 2, 10, 23, 30), MidnightRule::zi_chu, YearBoundary::lunar_newyear, "甲辰 丙寅 乙巳 丙子", 2},
        {birth(2024, 2, 11, 0, 10), MidnightRule::zi_zheng, YearBoundary::lunar_newyear, "甲辰 丙寅 乙巳 丙子", 2},
        {birth(2024, 2, 11, 0, 10), MidnightRule::zi_chu, YearBoundary::lunar_newyear, "甲辰 丙寅 乙巳 丙子", 2},
        {birth(2024, 2, 10, 22, 50, 130.0), MidnightRule::zi_chu, YearBoundary::lunar_newyear, "甲辰 丙寅 甲辰 甲子",
         1},
        {birth(2024, 2, 5, 12, 0), MidnightRule::zi_zheng, YearBoundary::lunar_newyear, "癸卯 乙丑 己亥 庚午", 0},
        {birth(2024, 2, 5, 12, 0), MidnightRule::zi_zheng, YearBoundary::lichun, "甲辰 丁丑 己亥 庚午", 0},
        // Before the 2024 spring start (16:21) the "lichun" year is still 癸卯.
        {birth(2024, 2, 4, 12, 0), MidnightRule::zi_zheng, YearBoundary::lichun, "癸卯 乙丑 戊戌 戊午", 0},
        {birth(2024, 2, 4, 17, 0), MidnightRule::zi_zheng, YearBoundary::lichun, "甲辰 丁丑 戊戌 庚申", 0},
        // After the lunar new year but before the spring start.
        {birth(2025, 1, 30, 12, 0), MidnightRule::zi_zheng, YearBoundary::lichun, "甲辰 丙寅 己亥 庚午", 2},
        {birth(2025, 1, 30, 12, 0), MidnightRule::zi_zheng, YearBoundary::lunar_newyear, "乙巳 戊寅 己亥 庚午", 2},
    };
    for (auto c : cases) {
        c.inp.config.midnight_rule = c.midnight;
        c.inp.config.year_boundary = c.boundary;
        const Chart chart = build_chart(c.inp);
        EXPECT_EQ(chart.four_pillars.str(), c.pillars) << format_minutes(chart.solar_time);
        if (c.lunar_day > 0) {
            EXPECT_EQ(chart.lunar.day, c.lunar_day);
        }
    }
}

TEST(FourPillars, YearPillarIsTheLunarYearsUnderTheDefaultBoundary) {
    struct Case {
        int y, mo, d;
        int lunar_year;
        const char* year_pillar;
    };
    // Two lunar new years, each with the day before it. The pair from 1984 also covers the wrap of
    // the sixty-pair cycle, from 癸亥 back to 甲子.
    const Case cases[] = {
        {2024, 2, 10, 2024, "甲辰"},
        {2024, 2, 9, 2023, "癸卯"},
        {1984, 2, 2, 1984, "甲子"},
        {1984, 2, 1, 1983, "癸亥"},
    };
    for (const auto& c : cases) {
        const Chart chart = build_chart(birth(c.y, c.mo, c.d, 12, 0));
        EXPECT_EQ(chart.lunar.year, c.lunar_year) << c.y << "-" << c.mo << "-" << c.d;
        EXPECT_EQ(chart.four_pillars.year, c.year_pillar) << c.y << "-" << c.mo << "-" << c.d;
    }
    // One day before the first date the calendar supports.
    EXPECT_THROW(build_chart(birth(1599, 1, 26, 12, 0)), ziwei::Error);
}

// ---------------------------------------------------------------- whole chart

TEST(BuildChart, NewYearNoonWorkedExample) {
    const BirthInput inp = birth(2024, 2, 10, 12, 0);
    const Chart c = build_chart(inp);
    EXPECT_EQ(c.input, inp);
    EXPECT_EQ(c.solar_time, make_datetime(2024, 2, 10, 11, 45, 50, 703272));
    EXPECT_EQ(c.lunar, (LunarInfo{2024, 1, 1, false}));
    EXPECT_EQ(c.four_pillars.str(), "甲辰 丙寅 甲辰 庚午");
    // Branches count from 子 as 0, which puts 寅 at 2. Month 1 stays on 寅; going back 6 for the 午
    // hour gives -4, which wraps to 8, 申, and going forward 6 gives 8 as well. That is why both
    // palaces share a branch here.
    EXPECT_EQ(DI_ZHI[c.ming_index], "申");
    EXPECT_EQ(DI_ZHI[c.shen_index], "申");
    // The life palace is 壬申, whose nayin element is metal, and metal has bureau 4. The bureau
    // feeds the place of 紫微 and the first decade age, so a wrong value here would also break the
    // checks on those further down.
    EXPECT_EQ(c.ju, 4);
    EXPECT_EQ(c.ziwei_index, zhi_index("亥"));
    EXPECT_EQ(c.tianfu_index, zhi_index("巳"));

    struct Row {
        const char* name;
        const char* branch;
        const char* stem;
        std::vector<std::string> majors;
    };
    // Rows run in palace order, which goes backwards through the branches from 申. Stems go by
    // branch from 寅 with 丙: 申 is six further on, so 壬. Twelve branches share ten stems, so 子
    // repeats the 丙 of 寅 and 丑 the 丁 of 卯.
    const std::vector<Row> rows = {
        {"命宫", "申", "壬", {"太阳", "巨门"}},
        {"兄弟", "未", "辛", {"武曲", "贪狼"}},
        {"夫妻", "午", "庚", {"天同", "太阴"}},
        {"子女", "巳", "己", {"天府"}},
        {"财帛", "辰", "戊", {}},
        {"疾厄", "卯", "丁", {"廉贞", "破军"}},
        {"迁移", "寅", "丙", {}},
        {"仆役", "丑", "丁", {}},
        {"官禄", "子", "丙", {}},
        {"田宅", "亥", "乙", {"紫微", "七杀"}},
        {"福德", "戌", "甲", {"天机", "天梁"}},
        {"父母", "酉", "癸", {"天相"}},
    };
    ASSERT_EQ(c.palaces.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        const Palace& p = c.palaces[i];
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(p.index, i);
        EXPECT_EQ(p.name, rows[i].name);
        EXPECT_EQ(p.branch, rows[i].branch);
        EXPECT_EQ(p.stem, rows[i].stem);
        EXPECT_EQ(names(p.major_stars), rows[i].majors);
        EXPECT_EQ(p.is_body_palace, i == 0);
        // Forward decades from age 4: 命宫, 父母, 福德, ... 兄弟.
        const int seq = i == 0 ? 1 : 13 - i;
        // Palace order runs against the branches and a forward direction runs with them, so the
        // count goes from index 0 to 11 and down to 1. Index 11 is second, ages 14 to 23; index 1
        // is twelfth and starts at 4 + 11 * 10 = 114.
        EXPECT_EQ(p.daxian_seq, seq);
        EXPECT_EQ(p.daxian_start, 4 + (seq - 1) * 10);
        EXPECT_EQ(p.daxian_end, 13 + (seq - 1) * 10);
    }
    EXPECT_EQ(c.palace("兄弟").daxian_start, 114);
    // Forward, because the birth is male and 甲 is a yang year stem.
    EXPECT_EQ(c.daxian_direction, "顺");
    EXPECT_EQ(c.daxian_start_age, 4);

    EXPECT_EQ(marks_of(c),
              (std::map<std::string, std::string>{{"廉贞", "禄"}, {"破军", "权"}, {"武曲", "科"}, {"太阳", "忌"}}));
    // Grades of the major stars on their branches.
    EXPECT_EQ(c.palace("命宫").major_stars[0].brightness, "利益");  // 太阳 on 申
    EXPECT_EQ(c.palace("命宫").major_stars[1].brightness, "庙");    // 巨门 on 申
    EXPECT_EQ(c.palace("田宅").major_stars[0].brightness, "旺");    // 紫微 on 亥
    EXPECT_EQ(c.palace_by_branch("子").name, "官禄");
}

TEST(BuildChart, YearBoundaryDrivesEveryStemDependentStep) {
    BirthInput inp = birth(2024, 2, 5, 12, 0);
    // The date lies after the spring start but before the lunar new year, so the two boundaries
    // disagree: 癸卯 here and 甲辰 for the second chart. Nothing else differs between the inputs.
    const Chart lunar_year = build_chart(inp);
    inp.config.year_boundary = YearBoundary::lichun;
    const Chart spring = build_chart(inp);
    // Same casting month and hour, so the palaces sit on the same branches...
    EXPECT_EQ(lunar_year.ming_index, spring.ming_index);
    // ...but stems, bureau, direction and marks follow the pillar's year stem.
    EXPECT_EQ(lunar_year.palace_by_branch("寅").stem, "甲");  // 癸 year
    EXPECT_EQ(spring.palace_by_branch("寅").stem, "丙");      // 甲 year
    EXPECT_EQ(lunar_year.daxian_direction, "逆");
    EXPECT_EQ(spring.daxian_direction, "顺");
    EXPECT_EQ(marks_of(spring).at("廉贞"), "禄");
    EXPECT_EQ(marks_of(lunar_year).at("破军"), "禄");
    // The first argument 0 is the index of 甲, the year stem under lichun. The bureau depends on
    // the stem of the life palace, so it can change although the branch does not.
    EXPECT_EQ(spring.ju, five_element_ju_index(palace_stem_index(0, spring.ming_index), spring.ming_index));
}

TEST(BuildChart, LeapMonthRules) {
    // Lunar 2023 has a leap second month beginning 2023-03-22.
    struct Case {
        int y, mo, d;
        LeapMonthRule rule;
        int casting_month;
    };
    // Leap day 1 is March 22, so March 31 is day 10 and April 10 is day 20. Under split the first
    // fifteen days count as month 2 and the rest as month 3, and the two April dates in between
    // pin both sides of that limit.
    const Case cases[] = {
        {2023, 3, 31, LeapMonthRule::next_month, 3}, {2023, 3, 31, LeapMonthRule::same_month, 2},
        {2023, 3, 31, LeapMonthRule::split, 2},      {2023, 4, 5, LeapMonthRule::split, 2},  // day 15
        {2023, 4, 6, LeapMonthRule::split, 3},                                               // day 16
        {2023, 4, 10, LeapMonthRule::next_month, 3}, {2023, 4, 10, LeapMonthRule::same_month, 2},
        {2023, 4, 10, LeapMonthRule::split, 3},
    };
    for (const auto& c : cases) {
        BirthInput inp = birth(c.y, c.mo, c.d, 12, 0);
        inp.config.leap_month_rule = c.rule;
        const Chart chart = build_chart(inp);
        SCOPED_TRACE(std::string(rule_text(c.rule)) + " " + std::to_string(chart.lunar.day));
        EXPECT_TRUE(chart.lunar.is_leap_month);
        EXPECT_EQ(chart.lunar.month, 2);  // the chart keeps the date before the rule
        EXPECT_EQ(chart.four_pillars.month, month_ganzhi("癸", c.casting_month));
        // The 6 is the 午 branch of the noon birth; the correction leaves it in that hour on these
        // dates.
        EXPECT_EQ(chart.ming_index, ming_gong(c.casting_month, 6));
        EXPECT_EQ(chart.shen_index, shen_gong(c.casting_month, 6));
        // The day is never adjusted: Zi Wei follows the lunar day.
        EXPECT_EQ(chart.ziwei_index, ziwei_index(chart.ju, chart.lunar.day));
        // The minor stars are cast with the same month.
        const auto minor = stars::minor_star_positions("癸", "卯", "癸卯", c.casting_month, chart.lunar.day, 6,
                                                       chart.ming_index, chart.shen_index);
        // Asks just that each star is in the palace of its branch. The order inside a palace and
        // the absence of extra stars are left to the sweep over many births.
        for (const auto& [name, branch] : minor) {
            const auto ns = names(chart.palace_by_branch(branch).minor_stars);
            EXPECT_TRUE(std::find(ns.begin(), ns.end(), name) != ns.end()) << name;
        }
    }
}

TEST(BuildChart, TheLeapMonthRuleMovesOnlyALeapMonthBirth) {
    // Cast with the default rule and used as the reference for the other rules.
    const Chart normal = build_chart(birth(2023, 3, 1, 12, 0));  // ordinary second month
    for (const LeapMonthRule rule : {LeapMonthRule::same_month, LeapMonthRule::split}) {
        BirthInput plain = birth(2023, 3, 1, 12, 0);
        plain.config.leap_month_rule = rule;
        const Chart other = build_chart(plain);
        EXPECT_FALSE(other.lunar.is_leap_month);
        // Palaces and pillars are compared instead of the whole chart, because a chart keeps its
        // input and the inputs can differ in the rule.
        EXPECT_EQ(other.palaces, normal.palaces) << rule_text(rule);
        EXPECT_EQ(other.four_pillars, normal.four_pillars) << rule_text(rule);
    }
}

TEST(BuildChart, MinorStarsSwitchedOff) {
    // A 丙 year: 文昌 takes the 科 mark when the minor stars are placed.
    BirthInput inp = birth(2026, 3, 1, 9, 0);
    const Chart full = build_chart(inp);
    EXPECT_EQ(full.four_pillars.year, "丙午");
    EXPECT_EQ(marks_of(full),
              (std::map<std::string, std::string>{{"天同", "禄"}, {"天机", "权"}, {"文昌", "科"}, {"廉贞", "忌"}}));

    inp.config.include_minor_stars = false;
    const Chart bare = build_chart(inp);
    for (int i = 0; i < 12; ++i) {
        EXPECT_TRUE(bare.palaces[i].minor_stars.empty());
        // Equality of stars takes in their marks, so this also shows that the major stars keep
        // theirs.
        EXPECT_EQ(bare.palaces[i].major_stars, full.palaces[i].major_stars);
        EXPECT_EQ(bare.palaces[i].daxian_seq, full.palaces[i].daxian_seq);
    }
    // The 科 mark goes away with 文昌; it is not handed to another star, and the other three marks
    // stay where they were.
    EXPECT_EQ(marks_of(bare), (std::map<std::string, std::string>{{"天同", "禄"}, {"天机", "权"}, {"廉贞", "忌"}}));
}

TEST(BuildChart, WithoutBirthYearMarksNothingIsMarked) {
    const BirthInput base = birth(2024, 2, 10, 12, 0);
    const Chart marked = build_chart(base);
    // Without this check the test could pass on a birth that has no marks to remove.
    ASSERT_FALSE(marks_of(marked).empty());
    BirthInput inp = base;
    inp.config.sihua_mode = SihuaMode::none;
    const Chart c = build_chart(inp);
    EXPECT_TRUE(marks_of(c).empty());
    // The mode may take away marks and nothing else: stars, grades, stems and decades must match a
    // marked chart whose marks were cleared.
    EXPECT_EQ(c.palaces, without_marks(marked).palaces);
}

TEST(BuildChart, HelperStarsComeFirstInsideAPalace) {
    // Year 甲子, lunar month 1 day 1, 子 hour: life and body palace on 寅.
    const Chart c = build_chart(birth(1984, 2, 2, 0, 30));
    // The expected list below holds for this year, month, day and hour alone. These checks stop
    // the test at the cause if an earlier step changes, instead of at a long list that differs.
    ASSERT_EQ(c.four_pillars.year, "甲子");
    ASSERT_EQ(c.lunar, (LunarInfo{1984, 1, 1, false}));
    ASSERT_EQ(c.four_pillars.hour_zhi(), "子");
    ASSERT_EQ(DI_ZHI[c.ming_index], "寅");
    ASSERT_EQ(DI_ZHI[c.shen_index], "寅");
    const auto& xu = c.palace_by_branch("戌").minor_stars;
    EXPECT_EQ(names(xu),
              (std::vector<std::string>{"右弼", "文昌", "铃星", "八座", "凤阁", "天月", "寡宿", "年解", "旬空"}));
    // The kind stored on a star has to agree with its group in the public table, since the order
    // in the palace is built on that group.
    for (const auto& s : xu) EXPECT_EQ(s.kind, stars::group_of(s.name)) << s.name;
    EXPECT_EQ(xu[0].kind, "helper");
    EXPECT_EQ(xu[3].kind, "minor");
    // Grades of the minor stars come from the same table: 文昌 and 铃星 on 戌 are 陷 and 庙.
    EXPECT_EQ(xu[1].brightness, "陷");
    EXPECT_EQ(xu[2].brightness, "庙");
    EXPECT_EQ(xu[0].brightness, "");
}

TEST(BuildChart, InputIsKeptAsGiven) {
    BirthInput inp = birth(2000, 1, 1, 12, 0, 87.6, "female");
    inp.name = "张三";
    inp.city = "乌鲁木齐";
    inp.config.brightness_display = BrightnessDisplay::five;
    const Chart c = build_chart(inp);
    EXPECT_EQ(c.input, inp);
    // Checked by itself as well, so that the setting is covered even if equality of inputs should
    // leave it out.
    EXPECT_EQ(c.input.config.brightness_display, BrightnessDisplay::five);
}

// ---------------------------------------------------------------- calendar range

TEST(BuildChart, BothEndsOfTheCalendarCast) {
    // First and last supported day. Minute 59 takes each hour close to its end, and 23:59 on the
    // last day works only while the default midnight rule does not move it to the next date.
    for (const auto& [y, mo, d] : {std::tuple{1599, 1, 27}, std::tuple{2202, 1, 24}}) {
        for (int hour = 0; hour < 24; ++hour) {
            for (const char* gender : {"male", "female"}) {
                BirthInput inp = birth(y, mo, d, hour, 59, 120.0, gender);
                const Chart c = build_chart(inp);
                // The correction may shift the time across midnight, but the date looked up in the
                // calendar must stay the clock date, or births at the edges would drop out of
                // range.
                EXPECT_EQ(date_of(c.solar_time), date_of(inp.solar_datetime));
                inp.config.year_boundary = YearBoundary::lichun;
                // The lichun boundary needs the spring start in addition to the lunar date, so its
                // range has to reach both ends too.
                EXPECT_NO_THROW(build_chart(inp)) << y << " " << hour;
            }
        }
    }
    // Far west of the zone's meridian the corrected time falls before the
    // first supported day, but the clock date is kept.
    EXPECT_NO_THROW(build_chart(birth(1599, 1, 27, 0, 0, 75.0)));
}

TEST(BuildChart, DatesOutsideTheCalendarFailWithItsError) {
    const std::string before = lunar_error_text(1599, 1, 26);
    const std::string after = lunar_error_text(2202, 1, 25);
    // If both lookups succeeded, the comparisons below would match marker text with marker text
    // and prove nothing.
    ASSERT_NE(before, "<no error>");
    ASSERT_NE(after, "<no error>");
    // The minutes nearest to the range, 23:59 before it and 00:00 after it. The latter is
    // corrected back to the previous evening, yet it still fails because the clock date counts.
    EXPECT_EQ(error_text(birth(1599, 1, 26, 23, 59)), before);
    EXPECT_EQ(error_text(birth(2202, 1, 25, 0, 0)), after);
    EXPECT_EQ(error_text(birth(1000, 6, 1, 12, 0)), lunar_error_text(1000, 6, 1));
    // "zi_chu" moves a late birth on the last day past the table.
    BirthInput late = birth(2202, 1, 24, 23, 30);
    late.config.midnight_rule = MidnightRule::zi_chu;
    EXPECT_EQ(error_text(late), after);
}

// ---------------------------------------------------------------- invariants

TEST(BuildChart, InvariantsOverSixHundredYears) {
    const std::array<LeapMonthRule, 3> rules = {LeapMonthRule::next_month, LeapMonthRule::same_month,
                                                LeapMonthRule::split};
    const std::array<const char*, 4> marks = {"禄", "权", "科", "忌"};
    // These counters are read after the loop, to show that the sweep really reached the cases it
    // is meant to cover.
    std::set<int> hours_seen;
    std::set<std::string> genders_seen;
    int leap_births = 0;
    int lichun_charts = 0;

    const long long first = julian_day_number(1600, 1, 1);
    const long long last = julian_day_number(2200, 12, 31);
    const int births = 3000;
    for (int k = 0; k < births; ++k) {
        // Spread the dates evenly, vary time, place, gender and rules.
        const long long jdn = first + (last - first) * k / (births - 1);
        // Subtracting the day number of 1970-01-01 turns a Julian day number into the day count
        // that the chrono calendar types use.
        const auto days_since_epoch = std::chrono::days{jdn - 2440588};
        const Date day{std::chrono::sys_days{days_since_epoch}};
        BirthInput inp;
        // 7 shares no factor with 24, nor 13 with 60, so stepping k runs through the full set of
        // hours and of minutes. Longitudes take whole degrees from 75 to 135 in the same way.
        inp.solar_datetime = make_datetime(static_cast<int>(day.year()), static_cast<int>(unsigned(day.month())),
                                           static_cast<int>(unsigned(day.day())), (k * 7) % 24, (k * 13) % 60);
        inp.gender = k % 2 == 0 ? "male" : "female";
        inp.longitude = 75.0 + (k * 17) % 61;
        inp.config.leap_month_rule = rules[k % 3];
        if (k % 10 == 0) {
            inp.config.year_boundary = YearBoundary::lichun;
            ++lichun_charts;
        }
        if (k % 7 == 0) inp.config.midnight_rule = MidnightRule::zi_chu;

        const Chart c = build_chart(inp);
        SCOPED_TRACE(format_minutes(inp.solar_datetime) + " " + inp.gender);

        // Hour and month are recomputed as the cast has to see them: the hour from the corrected
        // time and not the clock, the month after the leap rule, since the chart keeps the lunar
        // date from before it. The expected values below build on these two.
        const int h = hour_to_zhi_index(fractional_hour(c.solar_time));
        const int m = effective_lunar_month(c.lunar, inp.config.leap_month_rule);
        hours_seen.insert(h);
        genders_seen.insert(inp.gender);
        if (c.lunar.is_leap_month) ++leap_births;
        EXPECT_EQ(c.four_pillars.hour_zhi(), DI_ZHI[h]);
        // Taken from the pillar and not from the lunar year, so the expected values follow the
        // lichun boundary where it is set.
        const std::string year_gan = c.four_pillars.year_gan();
        const std::string year_zhi = c.four_pillars.year_zhi();
        const int g = gan_index(year_gan);

        // Palaces: twelve branches once each, running against the branches from the life palace.
        ASSERT_EQ(c.palaces.size(), 12u);
        EXPECT_EQ(c.ming_index, ming_gong(m, h));
        EXPECT_EQ(c.shen_index, shen_gong(m, h));
        std::set<std::string> branches;
        int body_palaces = 0;
        for (int i = 0; i < 12; ++i) {
            const Palace& p = c.palaces[i];
            EXPECT_EQ(p.index, i);
            EXPECT_EQ(p.name, PALACE_NAMES[i]);
            // The difference can be negative and needs the wrapping mod: from 申, 8, palace 11
            // gives -3 and so 9, 酉.
            EXPECT_EQ(p.branch, DI_ZHI[mod(c.ming_index - i, 12)]);
            // Five tigers: the year stem's tiger stem on 寅, one stem on per branch from there.
            EXPECT_EQ(p.stem, TIAN_GAN[(2 * (g % 5) + 2 + mod(zhi_index(p.branch) - YIN, 12)) % 10]);
            branches.emplace(p.branch);
            if (p.is_body_palace) {
                ++body_palaces;
                EXPECT_EQ(p.branch, DI_ZHI[c.shen_index]);
            }
        }
        EXPECT_EQ(branches.size(), 12u);
        EXPECT_EQ(body_palaces, 1);
        // The bureau is the nayin element of the life palace's own pair.
        EXPECT_EQ(c.ju, JU_NUMBER.at(nayin_wuxing(c.palaces[0].ganzhi())));
        EXPECT_EQ(c.ziwei_index, ziwei_index(c.ju, c.lunar.day));
        EXPECT_EQ(c.tianfu_index, tianfu_index(*c.ziwei_index));

        // Stars: the 66 once each, majors in placement order, minors where the
        // placement puts them, helpers before minors and otherwise in placement order.
        const auto major_at = stars::major_star_branches(*c.ziwei_index, *c.tianfu_index);
        const auto minors = stars::minor_star_positions(year_gan, year_zhi, c.four_pillars.year, m, c.lunar.day, h,
                                                        c.ming_index, c.shen_index);
        std::map<std::string, int> seen;
        std::map<std::string, int> mark_count;
        const auto row = birth_year_sihua(year_gan);
        for (const Palace& p : c.palaces) {
            std::vector<std::string> expected_major;
            // major_at holds the branch of the major star at the same index, so walking the table
            // in index order rebuilds the order expected inside each palace.
            for (std::size_t i = 0; i < stars::MAJOR_STARS.size(); ++i)
                if (DI_ZHI[major_at[i]] == p.branch) expected_major.emplace_back(stars::MAJOR_STARS[i]);
            EXPECT_EQ(names(p.major_stars), expected_major) << p.branch;
            std::vector<std::string> expected_minor;
            // Two passes over the same placement list, helpers first, keep the placement order
            // within each group. A single pass would mix the groups.
            for (const char* group : {"helper", "minor"})
                for (const auto& [name, at] : minors)
                    if (at == p.branch && stars::group_of(name) == group) expected_minor.push_back(name);
            EXPECT_EQ(names(p.minor_stars), expected_minor) << p.branch;
            for (const auto* list : {&p.major_stars, &p.minor_stars}) {
                for (const Star& s : *list) {
                    ++seen[std::string(s.name)];
                    const int grades = stars::brightness_row(s.name);
                    EXPECT_EQ(s.brightness, stars::brightness_cell(grades, zhi_index(p.branch))) << s.name;
                    EXPECT_EQ(s.kind, list == &p.major_stars ? "major" : stars::group_of(s.name));
                    // Most stars are missing from this row and must carry no mark. Comparing both
                    // ways catches a mark that is absent and one that is on the wrong star.
                    auto it = row.find(std::string(s.name));
                    EXPECT_EQ(s.sihua, it == row.end() ? "" : it->second) << s.name;
                    if (!s.sihua.empty()) ++mark_count[std::string(s.sihua)];
                }
            }
        }
        EXPECT_EQ(seen.size(), 66u);
        for (const auto& [name, count] : seen) EXPECT_EQ(count, 1) << name;
        // Every star of the default star set (全书's), once.
        for (const auto& [name, group] : stars::groups::GROUP_OF) {
            // Stars that belong to the zhongzhou set alone are not placed by default, so they are
            // skipped. Since seen is a map, count tells presence; that a star occurs once is
            // checked just above.
            if (stars::STARS[stars::star_index(name)].set != stars::StarSet::zhongzhou) {
                EXPECT_EQ(seen.count(name), 1u) << name;
            }
        }
        // All 66 are placed, so each of the four marks appears exactly once.
        for (const char* mark : marks) EXPECT_EQ(mark_count[mark], 1) << mark;

        // Decades: contiguous from the start age, the life palace first.
        EXPECT_EQ(c.daxian_start_age, c.ju);
        EXPECT_EQ(c.daxian_direction, daxian_direction(inp.gender, year_gan));
        // Thirteen slots let the sequence number 1 to 12 be the index, with slot 0 unused. A -1
        // means that no palace has claimed the number yet.
        std::vector<int> start_by_seq(13, -1);
        for (const Palace& p : c.palaces) {
            // The decade fields are optional, and the sequence number is used as an index below.
            // Presence and range are therefore asserted, not just expected, before any of them is
            // read.
            ASSERT_TRUE(p.daxian_seq && p.daxian_start && p.daxian_end);
            ASSERT_GE(*p.daxian_seq, 1);
            ASSERT_LE(*p.daxian_seq, 12);
            // Twelve palaces with numbers from 1 to 12 and no repeats must fill each slot, so this
            // check also rules out gaps.
            EXPECT_EQ(start_by_seq[*p.daxian_seq], -1);
            start_by_seq[*p.daxian_seq] = *p.daxian_start;
            EXPECT_EQ(*p.daxian_end, *p.daxian_start + 9);
        }
        EXPECT_EQ(c.palaces[0].daxian_seq, 1);
        // With ten ages in each decade, starts ten apart leave no gap or overlap: bureau 4 gives 4
        // to 13, then 14 to 23.
        for (int s = 1; s <= 12; ++s) EXPECT_EQ(start_by_seq[s], c.ju + (s - 1) * 10);

        if (testing::Test::HasFailure()) break;  // one broken chart is enough to read
    }
    // A change to the spread of births must keep these true, or the checks above would pass
    // without having met the hours, leap months or boundary they are about. After an early break
    // the totals can fall short as well, so the first failure is the one to read.
    EXPECT_EQ(hours_seen.size(), 12u);
    EXPECT_EQ(genders_seen.size(), 2u);
    EXPECT_GT(leap_births, 30);
    EXPECT_EQ(lichun_charts, births / 10);
}

TEST(CastMoment, AnUncorrectedBirthIsCastAtItsOwnTime) {
    // At longitude 0 a clock read at UTC+8 runs about eight hours ahead of
    // the sun: corrected, 06:00 falls in 亥 (甲辰 day: 乙亥); uncorrected it
    // stays in 卯 (丁卯).
    BirthInput corrected = birth(2024, 2, 10, 6, 0, 0.0);
    EXPECT_EQ(build_chart(corrected).four_pillars.hour, "乙亥");
    BirthInput plain = corrected;
    plain.true_solar_correction = false;
    const Chart c = build_chart(plain);
    EXPECT_EQ(c.four_pillars.str(), "甲辰 丙寅 甲辰 丁卯");
    // Exact equality, with no fraction of a second: an uncorrected birth skips the seasonal part
    // of the correction too, not just the longitude.
    EXPECT_EQ(c.solar_time, plain.solar_datetime);

    // The late 子 hour under each midnight rule, the date's own 23:30.
    BirthInput late = birth(2024, 2, 10, 23, 30, 0.0);
    // With the correction off, longitude 0 has no effect. Corrected, this birth would fall in the
    // afternoon and the midnight rules would not show on the hour.
    late.true_solar_correction = false;
    EXPECT_EQ(build_chart(late).four_pillars.str(), "甲辰 丙寅 甲辰 甲子");
    late.config.midnight_rule = MidnightRule::zi_chu;
    const Chart next = build_chart(late);
    EXPECT_EQ(next.four_pillars.str(), "甲辰 丙寅 乙巳 丙子");
    EXPECT_EQ(next.lunar.day, 2);
    // The rule moves the date on by one day and leaves the time of day alone.
    EXPECT_EQ(format_minutes(next.solar_time), "2024-02-11 23:30");
}
