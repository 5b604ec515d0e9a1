// The Chinese lunisolar calendar: our own table-driven converter covering
// lunar years 1599-2201 (Gregorian 1599-01-27 into 2202), built from the
// month list in data/lunar-months.tsv, and the leap-month rule.
//
// Conversions fail with ziwei::Error carrying a Chinese message for dates
// outside the table and for lunar dates that do not exist.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/calendar.hpp"
#include "core/rules.hpp"

namespace ziwei::core {

struct LunarInfo {
    int year = 0;   // Gregorian year in which that lunar year's first month begins
    int month = 0;  // 1-12; an intercalary month carries the number it follows
    int day = 0;    // 1-30
    bool is_leap_month = false;

    // "闰4月" / "11月"
    std::string month_label() const;
    // "1990年闰4月12日"
    std::string date_label() const;
    // "1990-闰4-12" / "1990-11-3"
    std::string dashed_text() const;
    // The month and day in words, as a calendar writes them: "闰四月十二" / "冬月初三"
    std::string words() const;
    // As a practitioner writes the date, the year by its stem and branch:
    // "庚午年五月十二日", "癸卯年闰二月初十日", "甲辰年正月廿一日".
    std::string dated_words() const;

    bool operator==(const LunarInfo&) const = default;
};

// The words of a lunar month 1-12 ("正月" "二月" … "十月" "冬月" "腊月") and of
// a lunar day 1-30 ("初一" … "初十" "十一" … "二十" "廿一" … "廿九" "三十");
// empty outside those ranges.
std::string_view lunar_month_words(int month);
std::string_view lunar_day_words(int day);

LunarInfo solar_to_lunar(Date d);
Date lunar_to_solar(int year, int month, int day, bool is_leap = false);
// The same without throwing: nullopt, and in `why` the message
// lunar_to_solar would throw, when the lunar date does not exist.
std::optional<Date> lunar_to_solar(int year, int month, int day, bool is_leap, std::string& why);

// Month used for casting under the leap-month rule.
int effective_lunar_month(const LunarInfo& info, LeapMonthRule rule = LeapMonthRule::next_month);

}  // namespace ziwei::core
