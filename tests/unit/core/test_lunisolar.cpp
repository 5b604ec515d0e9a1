// The lunisolar converter against the month list it was built from, its
// refusals, and the leap-month rule.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "core/calendar.hpp"
#include "core/lunisolar.hpp"

using namespace ziwei::core;
using std::chrono::day;
using std::chrono::days;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;

namespace {

// Builds the date without checking that it exists, which lets the error cases form 2023-02-29.
Date ymd(int y, unsigned m, unsigned d) { return Date{year{y}, month{m}, day{d}}; }

// One lunar month: its lunar year and number, whether it is the leap one, the solar day it begins
// on and its length in days.
struct MonthRow {
    int year;
    int month;
    bool leap;
    sys_days first;
    int days;
};

// Every row of the reference month list, read independently of the build's table.
const std::vector<MonthRow>& reference_months() {
    // The static local runs the parser once, on the first call, and later tests share the same
    // rows. A parse failure is thus reported in whichever test asks first.
    static const std::vector<MonthRow> rows = [] {
        std::vector<MonthRow> out;
        std::ifstream in(ZIWEI_SOURCE_DIR "/data/lunar-months.tsv");
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream fields(line);
            int y = 0, m = 0, leap = 0, len = 0, fy = 0, fm = 0, fd = 0;
            char dash1 = 0, dash2 = 0;
            // The columns are lunar year, month, leap flag, solar start date and length. The
            // dashes are read as characters because integer extraction would otherwise take "-01"
            // as a negative number.
            fields >> y >> m >> leap >> fy >> dash1 >> fm >> dash2 >> fd >> len;
            if (!fields || dash1 != '-' || dash2 != '-') {
                // ADD_FAILURE records the bad row without leaving the lambda, which an ASSERT
                // could not do here since the lambda returns a value. The remaining rows are still
                // read.
                ADD_FAILURE() << "unreadable row: " << line;
                continue;
            }
            out.push_back(
                {y, m, leap != 0, sys_days{ymd(fy, static_cast<unsigned>(fm), static_cast<unsigned>(fd))}, len});
        }
        return out;
    }();
    return rows;
}

// Gives the message of a ziwei::Error. Another exception type passes through and fails the test,
// and the "(no error)" marker matches none of the expected messages, so a call that wrongly
// succeeds is seen too.
std::string error_text(auto&& call) {
    try {
        call();
    } catch (const ziwei::Error& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace

// The 603 lunar years from 1599 to 2201 have 7236 ordinary months, which leaves 222 leap months in
// the 7458 rows. A file that cannot be opened gives no rows, so this assertion must stand before
// front() and back().
TEST(LunarReference, FileIsCompleteAndContiguous) {
    const auto& rows = reference_months();
    ASSERT_EQ(rows.size(), 7458u);
    EXPECT_EQ(rows.front().year, 1599);
    EXPECT_EQ(rows.back().year, 2201);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        // Each month must begin the day after the previous one ends, so a gap, an overlap or a
        // wrong length shows up at the next row.
        ASSERT_EQ(rows[i].first, rows[i - 1].first + days{rows[i - 1].days}) << "row " << i;
    }
}

// Checking both ends of a month ties its start and its length to the reference. Only 29-day months
// are tried with day 30, because in the others that day is valid.
TEST(LunarToSolar, EveryMonthOfTheReferenceFirstAndLastDay) {
    for (const auto& r : reference_months()) {
        const Date first = lunar_to_solar(r.year, r.month, 1, r.leap);
        ASSERT_EQ(sys_days{first}, r.first) << r.year << "-" << r.month << (r.leap ? " leap" : "");
        const Date last = lunar_to_solar(r.year, r.month, r.days, r.leap);
        ASSERT_EQ(sys_days{last}, r.first + days{r.days - 1}) << r.year << "-" << r.month << (r.leap ? " leap" : "");
        if (r.days == 29) {
            EXPECT_THROW(lunar_to_solar(r.year, r.month, 30, r.leap), ziwei::Error)
                << r.year << "-" << r.month << (r.leap ? " leap" : "");
        }
    }
}

// Walks each month day by day, so the expected lunar date comes from the row and the offset k
// alone. The round trip passes the leap flag back; without it, a day in a leap month would return
// the ordinary month of the same number.
TEST(SolarToLunar, EveryDayOfTheRangeMatchesItsMonthAndRoundTrips) {
    long long checked = 0;
    for (const auto& r : reference_months()) {
        for (int k = 0; k < r.days; ++k) {
            const Date d{r.first + days{k}};
            const LunarInfo want{r.year, r.month, k + 1, r.leap};
            const LunarInfo got = solar_to_lunar(d);
            ASSERT_EQ(got, want) << static_cast<int>(d.year()) << "-" << static_cast<unsigned>(d.month()) << "-"
                                 << static_cast<unsigned>(d.day()) << " gave " << got.year << " " << got.month_label()
                                 << " " << got.day;
            ASSERT_EQ(lunar_to_solar(got.year, got.month, got.day, got.is_leap_month), d);
            ++checked;
        }
    }
    // 1599-01-27 through 2202-01-24.
    EXPECT_EQ(checked, (sys_days{ymd(2202, 1, 25)} - sys_days{ymd(1599, 1, 27)}).count());
}

TEST(LunarToSolar, LeapFlagOnlyWhereTheYearHasThatLeapMonth) {
    // Which (year, month) pairs have a leap month, from the reference.
    std::vector<int> leap_of(2202, 0);
    // A lunar year has at most one leap month, so one number per year is enough and 0 means none.
    // For 2023 the entry is 2, so the loop below skips month 2 and expects the other eleven to be
    // refused.
    for (const auto& r : reference_months()) {
        if (r.leap) leap_of[r.year] = r.month;
    }
    for (int y = 1599; y <= 2201; ++y) {
        for (int m = 1; m <= 12; ++m) {
            if (leap_of[y] == m) continue;
            const std::string text = error_text([&] { lunar_to_solar(y, m, 1, true); });
            EXPECT_EQ(text, std::to_string(y) + "年没有闰" + std::to_string(m) + "月");
        }
    }
}

TEST(LunisolarWorkedDates, YearNumberingAndLeapFlag) {
    struct Case {
        Date solar;
        LunarInfo lunar;
    };
    // The lunar year changes at its own new year, so 2024-02-09 still belongs to 2023. Month 2 of
    // 2023 occurs twice, first from 2023-02-20 and then as the leap month from 2023-03-22.
    const Case cases[] = {
        {ymd(2024, 2, 10), {2024, 1, 1, false}},   {ymd(2024, 2, 9), {2023, 12, 30, false}},
        {ymd(2023, 3, 22), {2023, 2, 1, true}},    {ymd(2023, 2, 20), {2023, 2, 1, false}},
        {ymd(1987, 7, 30), {1987, 6, 5, true}},    {ymd(1599, 1, 27), {1599, 1, 1, false}},
        {ymd(2202, 1, 24), {2201, 12, 30, false}}, {ymd(2027, 2, 6), {2027, 1, 1, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(solar_to_lunar(c.solar), c.lunar)
            << static_cast<int>(c.solar.year()) << "-" << static_cast<unsigned>(c.solar.month()) << "-"
            << static_cast<unsigned>(c.solar.day());
        EXPECT_EQ(lunar_to_solar(c.lunar.year, c.lunar.month, c.lunar.day, c.lunar.is_leap_month), c.solar);
    }
    EXPECT_EQ(lunar_to_solar(2023, 2, 1, false), ymd(2023, 2, 20));
    EXPECT_EQ(lunar_to_solar(2023, 2, 1, true), ymd(2023, 3, 22));
    // Leaving out the last argument selects the ordinary month, not the leap one.
    EXPECT_EQ(lunar_to_solar(2023, 2, 1), ymd(2023, 2, 20));
}

TEST(LunisolarErrors, OutsideTheRangeAndDatesThatDoNotExist) {
    const std::string range = "公历日期超出支持范围 1599-01-27 至 2202-01-24";
    struct SolarCase {
        Date d;
        std::string text;
    };
    // The first two cases lie one day outside each end of the range. 2023-02-29 has a year inside
    // it but does not exist, and gets its own message.
    const SolarCase solar[] = {
        {ymd(1599, 1, 26), range},
        {ymd(2202, 1, 25), range},
        {ymd(1, 1, 1), range},
        {ymd(9999, 12, 31), range},
        {ymd(2023, 2, 29), "无效的公历日期"},
    };
    for (const auto& c : solar) {
        EXPECT_EQ(error_text([&] { solar_to_lunar(c.d); }), c.text) << static_cast<int>(c.d.year());
    }

    struct LunarCase {
        int y, m, d;
        bool leap;
        std::string text;
    };
    // Day 31 fails the general limit of 30, while day 30 of a short month gets a message with that
    // month's length. The leap month has its own length: ordinary month 2 of 2023 runs 30 days,
    // from February 20 to March 21, but leap month 2 has 29.
    const LunarCase lunar[] = {
        {1598, 12, 1, false, "农历年份应在 1599 至 2201 之间，不能是 1598"},
        {2202, 1, 1, false, "农历年份应在 1599 至 2201 之间，不能是 2202"},
        {2024, 0, 1, false, "农历月份应为 1 至 12，不能是 0"},
        {2024, 13, 1, false, "农历月份应为 1 至 12，不能是 13"},
        {2024, 1, 0, false, "农历日应为 1 至 30，不能是 0"},
        {2024, 1, 31, false, "农历日应为 1 至 30，不能是 31"},
        {2023, 3, 30, false, "2023年3月只有29天"},
        {2023, 2, 30, true, "2023年闰2月只有29天"},
        {2024, 3, 1, true, "2024年没有闰3月"},
        {2023, 3, 1, true, "2023年没有闰3月"},
        {1987, 5, 1, true, "1987年没有闰5月"},
    };
    for (const auto& c : lunar) {
        EXPECT_EQ(error_text([&] { lunar_to_solar(c.y, c.m, c.d, c.leap); }), c.text)
            << c.y << "-" << c.m << "-" << c.d << (c.leap ? " leap" : "");
    }
}

TEST(MonthLabel, LeapAndOrdinaryMonths) {
    // The outer parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ((LunarInfo{2020, 4, 1, true}.month_label()), "闰4月");
    EXPECT_EQ((LunarInfo{2020, 11, 1, false}.month_label()), "11月");
    EXPECT_EQ((LunarInfo{2020, 1, 1, false}.month_label()), "1月");
    EXPECT_EQ((LunarInfo{2033, 11, 1, true}.month_label()), "闰11月");
}

// The year is named by its place in the cycle of sixty: 1984 is 甲子, so 2024, forty years on, is
// 甲辰. Months 11 and 12 are written 十一月 and 十二月 here, unlike 冬月 and 腊月 in words(), and 日 closes the
// day.
TEST(LunarWords, YearByItsPillarMonthAndDayInWords) {
    struct Case {
        LunarInfo date;
        const char* words;
    };
    const Case cases[] = {
        {{1990, 5, 12, false}, "庚午年五月十二日"},     {{2023, 2, 10, true}, "癸卯年闰二月初十日"},
        {{2024, 1, 21, false}, "甲辰年正月廿一日"},     {{1984, 11, 1, false}, "甲子年十一月初一日"},
        {{1983, 12, 30, false}, "癸亥年十二月三十日"},  {{2000, 10, 20, false}, "庚辰年十月二十日"},
        {{2033, 11, 19, true}, "癸丑年闰十一月十九日"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.date.dated_words(), c.words) << c.date.dashed_text();
}

// Numbers outside 1 to 30 for days and 1 to 12 for months give empty text rather than an error.
// Day 20 is 二十, but 21 to 29 begin with 廿.
TEST(LunarWords, MonthsDaysAndDates) {
    const std::pair<int, const char*> day_words[] = {{1, "初一"},  {9, "初九"},  {10, "初十"}, {11, "十一"},
                                                     {19, "十九"}, {20, "二十"}, {21, "廿一"}, {29, "廿九"},
                                                     {30, "三十"}, {0, ""},      {31, ""}};
    for (const auto& [d, words] : day_words) EXPECT_EQ(lunar_day_words(d), words) << d;
    const std::pair<int, const char*> month_words[] = {{1, "正月"},  {2, "二月"}, {10, "十月"}, {11, "冬月"},
                                                       {12, "腊月"}, {0, ""},     {13, ""}};
    for (const auto& [m, words] : month_words) EXPECT_EQ(lunar_month_words(m), words) << m;
    EXPECT_EQ((LunarInfo{2020, 4, 12, true}.words()), "闰四月十二");
    EXPECT_EQ((LunarInfo{2020, 11, 3, false}.words()), "冬月初三");
    EXPECT_EQ(solar_to_lunar(Date{year{2025}, month{1}, day{29}}).words(), "正月初一");
}

// Split keeps a leap month's number through day 15 and moves to the next month from day 16. Moving
// on from month 12 wraps to 1, and an ordinary month keeps its number under each rule.
TEST(EffectiveLunarMonth, TheThreeRules) {
    struct Case {
        LunarInfo info;
        LeapMonthRule rule;
        int month;
    };
    const Case cases[] = {
        {{2020, 4, 10, true}, LeapMonthRule::next_month, 5},   {{2020, 4, 10, true}, LeapMonthRule::same_month, 4},
        {{2020, 4, 10, true}, LeapMonthRule::split, 4},        {{2020, 4, 16, true}, LeapMonthRule::split, 5},
        {{2020, 4, 15, true}, LeapMonthRule::split, 4},        {{2020, 4, 30, true}, LeapMonthRule::next_month, 5},
        {{2020, 12, 20, true}, LeapMonthRule::next_month, 1},  {{2020, 12, 20, true}, LeapMonthRule::split, 1},
        {{2020, 12, 20, true}, LeapMonthRule::same_month, 12}, {{2020, 12, 10, true}, LeapMonthRule::split, 12},
        {{2020, 6, 20, false}, LeapMonthRule::next_month, 6},  {{2020, 6, 20, false}, LeapMonthRule::split, 6},
        {{2020, 6, 20, false}, LeapMonthRule::same_month, 6},  {{2020, 12, 29, false}, LeapMonthRule::next_month, 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(effective_lunar_month(c.info, c.rule), c.month)
            << c.info.month_label() << " day " << c.info.day << " rule " << rule_text(c.rule);
    }
    // Day 10 would stay in month 4 under split and same_month, so a result of 5 shows that the
    // default is next_month.
    EXPECT_EQ(effective_lunar_month(LunarInfo{2020, 4, 10, true}), 5);
}
