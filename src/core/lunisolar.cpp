#include "core/lunisolar.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "core/constants.hpp"

namespace ziwei::core {

namespace {

// One lunar year: the Julian day number of its first day, its leap month
// (0 when none) and one bit per month in calendar order (the leap month in
// its place), set for a 30-day month.
struct LunarYearEntry {
    int start_jdn;
    int leap_month;
    unsigned month_bits;
};

#include "lunar_table.inc"

constexpr int YEAR_COUNT = LUNAR_LAST_YEAR - LUNAR_FIRST_YEAR + 1;
static_assert(sizeof(LUNAR_YEARS) / sizeof(LUNAR_YEARS[0]) == YEAR_COUNT);

// Julian day number 2440588 is 1970-01-01, day 0 of sys_days.
constexpr long long UNIX_EPOCH_JDN = 2440588;

Date date_from_jdn(long long jdn) { return Date{std::chrono::sys_days{std::chrono::days{jdn - UNIX_EPOCH_JDN}}}; }

std::string format_date(long long jdn) {
    const Date d = date_from_jdn(jdn);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                  static_cast<unsigned>(d.day()));
    return buf;
}

int month_length(const LunarYearEntry& e, int ordinal) { return 29 + static_cast<int>((e.month_bits >> ordinal) & 1U); }

// Days from the year's first day to the first day of month `ordinal`.
int days_before(const LunarYearEntry& e, int ordinal) {
    return 29 * ordinal + std::popcount(e.month_bits & ((1U << ordinal) - 1U));
}

// The lunar year holding a Julian day number inside the table. The mean
// Gregorian year finds it to within one, since new year stays within a
// month of its mean date.
int year_index(long long jdn) {
    long long i = (jdn - LUNAR_YEARS[0].start_jdn) * 400 / 146097;
    if (i >= YEAR_COUNT) i = YEAR_COUNT - 1;
    while (i > 0 && LUNAR_YEARS[i].start_jdn > jdn) --i;
    while (i + 1 < YEAR_COUNT && LUNAR_YEARS[i + 1].start_jdn <= jdn) ++i;
    return static_cast<int>(i);
}

constexpr std::array<std::string_view, 12> MONTH_WORDS = {"正月", "二月", "三月", "四月", "五月", "六月",
                                                          "七月", "八月", "九月", "十月", "冬月", "腊月"};
constexpr std::array<std::string_view, 30> DAY_WORDS = {"初一", "初二", "初三", "初四", "初五", "初六", "初七", "初八",
                                                        "初九", "初十", "十一", "十二", "十三", "十四", "十五", "十六",
                                                        "十七", "十八", "十九", "二十", "廿一", "廿二", "廿三", "廿四",
                                                        "廿五", "廿六", "廿七", "廿八", "廿九", "三十"};

}  // namespace

std::string_view lunar_month_words(int month) {
    return month >= 1 && month <= 12 ? MONTH_WORDS[static_cast<std::size_t>(month - 1)] : std::string_view{};
}

std::string_view lunar_day_words(int day) {
    return day >= 1 && day <= 30 ? DAY_WORDS[static_cast<std::size_t>(day - 1)] : std::string_view{};
}

std::string LunarInfo::words() const {
    return (is_leap_month ? "闰" : "") + std::string(lunar_month_words(month)) + std::string(lunar_day_words(day));
}

std::string LunarInfo::month_label() const { return (is_leap_month ? "闰" : "") + std::to_string(month) + "月"; }

std::string LunarInfo::date_label() const {
    return std::to_string(year) + "年" + month_label() + std::to_string(day) + "日";
}

std::string LunarInfo::dashed_text() const {
    return std::to_string(year) + "-" + (is_leap_month ? "闰" : "") + std::to_string(month) + "-" + std::to_string(day);
}

namespace {

constexpr std::array<std::string_view, 11> NUMERALS = {"", "一", "二", "三", "四", "五", "六", "七", "八", "九", "十"};

// 正, 二 … 十, 十一, 十二: the month's number as a dated text writes it.
std::string month_numeral(int m) {
    if (m == 1) return "正";
    if (m <= 10) return std::string(NUMERALS.at(static_cast<std::size_t>(m)));
    return "十" + std::string(NUMERALS.at(static_cast<std::size_t>(m - 10)));
}

}  // namespace

std::string LunarInfo::dated_words() const {
    return year_ganzhi(year) + "年" + (is_leap_month ? "闰" : "") + month_numeral(month) + "月" +
           std::string(lunar_day_words(day)) + "日";
}

LunarInfo solar_to_lunar(Date d) {
    if (!d.ok()) throw Error("无效的公历日期");
    const long long jdn = julian_day_number(d);
    if (jdn < LUNAR_YEARS[0].start_jdn || jdn >= LUNAR_END_JDN) {
        throw Error("公历日期超出支持范围 " + format_date(LUNAR_YEARS[0].start_jdn) + " 至 " +
                    format_date(LUNAR_END_JDN - 1));
    }
    const int yi = year_index(jdn);
    const LunarYearEntry& e = LUNAR_YEARS[yi];
    int offset = static_cast<int>(jdn - e.start_jdn);
    int ordinal = 0;
    for (int len = month_length(e, 0); offset >= len; len = month_length(e, ++ordinal)) {
        offset -= len;
    }
    LunarInfo info;
    info.year = LUNAR_FIRST_YEAR + yi;
    info.day = offset + 1;
    // With a leap month L, ordinals 0..L-1 are months 1..L, ordinal L is
    // leap L, and the rest are one behind.
    if (e.leap_month == 0 || ordinal < e.leap_month) {
        info.month = ordinal + 1;
    } else {
        info.month = ordinal;
        info.is_leap_month = ordinal == e.leap_month;
    }
    return info;
}

Date lunar_to_solar(int year, int month, int day, bool is_leap) {
    std::string why;
    const std::optional<Date> d = lunar_to_solar(year, month, day, is_leap, why);
    if (!d) throw Error(why);
    return *d;
}

std::optional<Date> lunar_to_solar(int year, int month, int day, bool is_leap, std::string& why) {
    if (year < LUNAR_FIRST_YEAR || year > LUNAR_LAST_YEAR) {
        why = "农历年份应在 " + std::to_string(LUNAR_FIRST_YEAR) + " 至 " + std::to_string(LUNAR_LAST_YEAR) +
              " 之间，不能是 " + std::to_string(year);
        return std::nullopt;
    }
    if (month < 1 || month > 12) {
        why = "农历月份应为 1 至 12，不能是 " + std::to_string(month);
        return std::nullopt;
    }
    if (day < 1 || day > 30) {
        why = "农历日应为 1 至 30，不能是 " + std::to_string(day);
        return std::nullopt;
    }
    const LunarYearEntry& e = LUNAR_YEARS[year - LUNAR_FIRST_YEAR];
    if (is_leap && e.leap_month != month) {
        why = std::to_string(year) + "年没有闰" + std::to_string(month) + "月";
        return std::nullopt;
    }
    const int ordinal = (e.leap_month != 0 && (is_leap || month > e.leap_month)) ? month : month - 1;
    const int length = month_length(e, ordinal);
    if (day > length) {
        const LunarInfo which{year, month, 1, is_leap};
        why = std::to_string(year) + "年" + which.month_label() + "只有" + std::to_string(length) + "天";
        return std::nullopt;
    }
    return date_from_jdn(static_cast<long long>(e.start_jdn) + days_before(e, ordinal) + day - 1);
}

int effective_lunar_month(const LunarInfo& info, LeapMonthRule rule) {
    if (!info.is_leap_month) return info.month;
    int m = info.month + 1;
    switch (rule) {
        case LeapMonthRule::same_month: return info.month;
        case LeapMonthRule::split: m = info.day <= 15 ? info.month : info.month + 1; break;
        case LeapMonthRule::next_month: break;
    }
    // A leap twelfth month cast as the next month is month 1 of the same year number.
    return mod(m - 1, 12) + 1;
}

}  // namespace ziwei::core
