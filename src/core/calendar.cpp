#include "core/calendar.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "base/error.hpp"
#include "core/constants.hpp"

namespace ziwei::core {

namespace {

constexpr long long US_PER_SECOND = 1'000'000;
constexpr long long US_PER_DAY = 86'400 * US_PER_SECOND;

struct Civil {
    long long year;
    unsigned month;
    unsigned day;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back again.
// Howard Hinnant's days_from_civil / civil_from_days (eras of 400 years,
// years starting in March so the leap day is last).
constexpr long long days_from_civil(long long y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const long long era = floor_div(y, 400);
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

constexpr Civil civil_from_days(long long z) {
    z += 719468;
    const long long era = floor_div(z, 146097);
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<long long>(yoe) + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

constexpr bool is_leap_year(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

constexpr unsigned last_day_of_month(long long y, unsigned m) {
    constexpr unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap_year(y) ? 29 : lengths[m - 1];
}

// The representable span, 0001-01-01 00:00:00 to 9999-12-31 23:59:59.999999.
constexpr long long MIN_US = days_from_civil(1, 1, 1) * US_PER_DAY;
constexpr long long MAX_US = (days_from_civil(9999, 12, 31) + 1) * US_PER_DAY - 1;
// A shift larger than the whole span always leaves it; checked before any
// conversion to an integer so that huge doubles never overflow.
constexpr double MAX_SHIFT_MINUTES = 1.0e10;

const char* const RANGE_TEXT = "日期超出可表示范围（公元 1 至 9999 年）";

[[noreturn]] void range_error() { throw DateRangeError(RANGE_TEXT); }

LocalDateTime from_us(long long us) {
    if (us < MIN_US || us > MAX_US) range_error();
    return LocalDateTime{std::chrono::microseconds{us}};
}

// Round half to even, as the default floating-point environment does.
long long round_even(double x) { return static_cast<long long>(std::nearbyint(x)); }

// A shift of `minutes` as whole microseconds: the integral minutes exactly,
// the fraction rounded half to even (the fraction alone keeps full precision).
long long minutes_to_us(double minutes) {
    if (!std::isfinite(minutes) || std::fabs(minutes) > MAX_SHIFT_MINUTES) {
        throw DateRangeError(std::isfinite(minutes) ? RANGE_TEXT : "真太阳时修正量不是有限数（经度无效）");
    }
    double whole = 0.0;
    const double frac = std::modf(minutes, &whole);
    return static_cast<long long>(whole) * 60 * US_PER_SECOND + round_even(frac * 60.0e6);
}

// Python-style float remainder: the sign of the divisor.
double fmod_floor(double x, double n) {
    double r = std::fmod(x, n);
    if (r != 0.0 && ((r < 0.0) != (n < 0.0))) r += n;
    return r;
}

constexpr double DEG = std::numbers::pi / 180.0;

int day_of_year(long long days) {
    const Civil c = civil_from_days(days);
    return static_cast<int>(days - days_from_civil(c.year, 1, 1)) + 1;
}

double equation_of_time_for_day(int n) {
    const double b = 2 * std::numbers::pi * (n - 1) / 365.0;
    return 229.18 * (0.000075 + 0.001868 * std::cos(b) - 0.032077 * std::sin(b) - 0.014615 * std::cos(2 * b) -
                     0.040849 * std::sin(2 * b));
}

// Signed angle from the target to the sun's longitude, in [-180, 180).
double term_diff(double jd, double target) {
    return fmod_floor(detail::sun_apparent_longitude(jd) - target + 180.0, 360.0) - 180.0;
}

}  // namespace

// ------------------------------------------------------------------ helpers

LocalDateTime make_datetime(int year, int month, int day, int hour, int minute, int second, int microsecond) {
    if (year < 1 || year > 9999) range_error();
    if (month < 1 || month > 12 || day < 1 ||
        static_cast<unsigned>(day) > last_day_of_month(year, static_cast<unsigned>(month)) || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59 || microsecond < 0 || microsecond > 999'999) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "无效的日期时间：%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute,
                      second);
        throw DateRangeError(buf);
    }
    const long long days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    const long long us = days * US_PER_DAY + ((hour * 60LL + minute) * 60 + second) * US_PER_SECOND + microsecond;
    return LocalDateTime{std::chrono::microseconds{us}};
}

Date date_of(LocalDateTime dt) {
    const Civil c = civil_from_days(floor_div(dt.time_since_epoch().count(), US_PER_DAY));
    return Date{std::chrono::year{static_cast<int>(c.year)}, std::chrono::month{c.month}, std::chrono::day{c.day}};
}

double fractional_hour(LocalDateTime dt) {
    const long long secs = mod(dt.time_since_epoch().count(), US_PER_DAY) / US_PER_SECOND;
    const long long hour = secs / 3600;
    const long long minute = secs % 3600 / 60;
    const long long second = secs % 60;
    return static_cast<double>(hour) + static_cast<double>(minute) / 60.0 + static_cast<double>(second) / 3600.0;
}

void check_range(LocalDateTime dt) {
    const long long us = dt.time_since_epoch().count();
    if (us < MIN_US || us > MAX_US) range_error();
}

std::string format_minutes(LocalDateTime dt) {
    const long long us = dt.time_since_epoch().count();
    const Civil c = civil_from_days(floor_div(us, US_PER_DAY));
    const long long secs = mod(us, US_PER_DAY) / US_PER_SECOND;
    char buf[64];
    if (c.year >= 0 && c.year <= 9999) {
        // Every document writes two of these: digits by hand rather than through printf.
        auto two = [](char* d, long long v) {
            d[0] = static_cast<char>('0' + v / 10);
            d[1] = static_cast<char>('0' + v % 10);
        };
        two(buf, c.year / 100);
        two(buf + 2, c.year % 100);
        buf[4] = '-';
        two(buf + 5, c.month);
        buf[7] = '-';
        two(buf + 8, c.day);
        buf[10] = ' ';
        two(buf + 11, secs / 3600);
        buf[13] = ':';
        two(buf + 14, secs % 3600 / 60);
        return std::string(buf, 16);
    }
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld", c.year, c.month, c.day, secs / 3600,
                  secs % 3600 / 60);
    return buf;
}

// ------------------------------------------------------------------ pillars

double detail::julian_day(LocalDateTime dt, std::chrono::minutes utc_offset) {
    const long long us = dt.time_since_epoch().count() -
                         static_cast<long long>(utc_offset.count()) * 60 * US_PER_SECOND;
    // Whole seconds and the fraction apart, so that whole-second moments are exact.
    const double secs = static_cast<double>(floor_div(us, US_PER_SECOND)) +
                        static_cast<double>(mod(us, US_PER_SECOND)) / 1.0e6;
    return secs / 86400.0 + 2440587.5;
}

long long julian_day_number(int year, int month, int day) {
    const long long a = floor_div(14 - month, 12);
    const long long y = year + 4800LL - a;
    const long long m = month + 12 * a - 3;
    return day + floor_div(153 * m + 2, 5) + 365 * y + floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400) - 32045;
}

long long julian_day_number(Date d) {
    return julian_day_number(static_cast<int>(d.year()), static_cast<int>(static_cast<unsigned>(d.month())),
                             static_cast<int>(static_cast<unsigned>(d.day())));
}

const std::string& ganzhi(long long n) { return JIA_ZI[static_cast<std::size_t>(mod(n, 60LL))]; }

// Offset 49 puts 2000-01-01 (day number 2451545) on position 54, "戊午".
const std::string& day_ganzhi(Date d) { return ganzhi(julian_day_number(d) + 49); }
int day_ganzhi_index(Date d) { return static_cast<int>(mod(julian_day_number(d) + 49, 60LL)); }

namespace {

// The cycle position of a stem and a branch of the same parity.
constexpr int pair_index(int stem, int branch) { return mod(6 * stem - 5 * branch, 60); }

}  // namespace

// Month 1 stands on "寅" with the five-tiger stem of the year.
int month_ganzhi_index(int year_stem, int lunar_month) {
    return pair_index(mod(WU_HU_DUN_INDEX[year_stem] + lunar_month - 1, 10), mod(lunar_month + 1, 12));
}

// The "子" hour takes the five-rat stem of the day.
int hour_ganzhi_index(int day_stem, int zhi_index) {
    return pair_index(mod(WU_SHU_DUN_INDEX[day_stem] + zhi_index, 10), zhi_index);
}

// 4 CE was a "甲子" year.
int year_ganzhi_index(int year) { return static_cast<int>(mod(static_cast<long long>(year) - 4, 60LL)); }
const std::string& year_ganzhi(int year) { return ganzhi(year_ganzhi_index(year)); }

std::string month_ganzhi(std::string_view year_gan, int lunar_month) {
    const int g = gan_index_checked(year_gan);
    if (lunar_month < 1 || lunar_month > 12) {
        throw LookupError("农历月份 " + std::to_string(lunar_month));
    }
    return JIA_ZI[static_cast<std::size_t>(month_ganzhi_index(g, lunar_month))];
}

std::string hour_ganzhi(std::string_view day_gan, int zhi_index) {
    const int g = gan_index_checked(day_gan);
    if (zhi_index < 0 || zhi_index > 11) {
        throw LookupError("时辰序号 " + std::to_string(zhi_index));
    }
    return JIA_ZI[static_cast<std::size_t>(hour_ganzhi_index(g, zhi_index))];
}

int hour_to_zhi_index(double hour) {
    if (std::isnan(hour)) throw DateRangeError("时刻不是有限数");
    if (hour >= 23.0 || hour < 1.0) return 0;
    return static_cast<int>(std::floor((hour - 1.0) / 2)) + 1;
}

std::string zi_shi_kind(double hour) {
    if (hour >= 23.0) return "晚子时";
    if (hour < 1.0) return "早子时";
    return "";
}

// ---------------------------------------------------- solar time and terms

const std::map<std::string, double, std::less<>> SOLAR_TERM_DEGREES = {
    {"立春", 315.0}, {"惊蛰", 345.0}, {"清明", 15.0},  {"立夏", 45.0},  {"芒种", 75.0},  {"小暑", 105.0},
    {"立秋", 135.0}, {"白露", 165.0}, {"寒露", 195.0}, {"立冬", 225.0}, {"大雪", 255.0}, {"小寒", 285.0},
    {"春分", 0.0},   {"谷雨", 30.0},  {"小满", 60.0},  {"夏至", 90.0},  {"大暑", 120.0}, {"处暑", 150.0},
    {"秋分", 180.0}, {"霜降", 210.0}, {"小雪", 240.0}, {"冬至", 270.0}, {"大寒", 300.0},
};

LocalDateTime true_solar_time(LocalDateTime local_dt, double longitude, int tz_offset) {
    return true_solar_time_at(local_dt, longitude, std::chrono::hours{tz_offset});
}

LocalDateTime true_solar_time_at(LocalDateTime local_dt, double longitude, std::chrono::seconds utc_offset) {
    check_range(local_dt);
    const long long us = local_dt.time_since_epoch().count();
    // Whole hours give exactly hours * 15.0, the meridian of the hour form.
    const double central_meridian = static_cast<double>(utc_offset.count()) / 240.0;
    const long long mean_shift = minutes_to_us((longitude - central_meridian) * 4.0);
    // The equation of time of the clock date, not of the shifted date.
    const long long eot_shift = minutes_to_us(equation_of_time_for_day(day_of_year(floor_div(us, US_PER_DAY))));
    const LocalDateTime mean = from_us(us + mean_shift);
    return from_us(mean.time_since_epoch().count() + eot_shift);
}

double detail::sun_apparent_longitude(double jd) {
    const double t = (jd - J2000) / 36525.0;
    const double l0 = 280.46646 + 36000.76983 * t + 0.0003032 * t * t;
    const double m = 357.52911 + 35999.05029 * t - 0.0001537 * t * t;
    const double c = (1.914602 - 0.004817 * t) * std::sin(m * DEG) +
                     (0.019993 - 0.000101 * t) * std::sin((2 * m) * DEG) + 0.000289 * std::sin((3 * m) * DEG);
    const double lambda = l0 + c - 0.00569 - 0.00478 * std::sin((125.04 - 1934.136 * t) * DEG);
    const double r = fmod_floor(lambda, 360.0);
    // A tiny negative remainder can round up to exactly 360.
    return r >= 360.0 ? 0.0 : r;
}

LocalDateTime detail::jd_to_datetime(double jd) {
    // Bounds a little wider than years 1-9999 keep every integer below small;
    // the exact range is checked on the result.
    constexpr double JD_MIN = 1721424.5 - 2.0;  // 0001-01-01 00:00 UTC is 1721425.5
    constexpr double JD_MAX = 5373484.5 + 2.0;  // 10000-01-01 00:00 UTC
    if (!std::isfinite(jd) || jd < JD_MIN || jd > JD_MAX) range_error();

    const double jdn_f = std::floor(jd + 0.5);
    const auto jdn = static_cast<long long>(jdn_f);
    const double frac = jd + 0.5 - jdn_f;

    // Fliegel-Van Flandern: Julian day number -> Gregorian date.
    const long long a = jdn + 32044;
    const long long b = floor_div(4 * a + 3, 146097);
    const long long c = a - floor_div(146097 * b, 4);
    const long long d = floor_div(4 * c + 3, 1461);
    const long long e = c - floor_div(1461 * d, 4);
    const long long m = floor_div(5 * e + 2, 153);
    const long long day = e - floor_div(153 * m + 2, 5) + 1;
    const long long month = m + 3 - 12 * floor_div(m, 10);
    const long long year = 100 * b + d - 4800 + floor_div(m, 10);

    const double secs = frac * 86400.0;
    const double whole_f = std::floor(secs);
    const auto whole = static_cast<long long>(whole_f);
    // A microsecond that rounds up to 1 000 000 carries into the second (and on).
    const long long micro = round_even((secs - whole_f) * 1.0e6);
    const long long day_us = whole * US_PER_SECOND + micro;

    const long long days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return from_us(days * US_PER_DAY + day_us + 8 * 3600 * US_PER_SECOND);
}

LocalDateTime solar_term_datetime(int year, std::string_view term) {
    const auto it = SOLAR_TERM_DEGREES.find(term);
    if (it == SOLAR_TERM_DEGREES.end()) throw LookupError(std::string(term));
    const double target = it->second;
    // Both window ends, and their UTC readings, must be representable.
    if (year < 2 || year > 9998) range_error();

    const double start = detail::julian_day(make_datetime(year, 1, 1), CN_TZ);
    const double end = detail::julian_day(make_datetime(year + 1, 1, 1), CN_TZ);

    double prev = start;
    double prev_diff = term_diff(prev, target);
    double cur = prev + 1.0;
    bool found = false;
    while (cur < end) {
        const double cur_diff = term_diff(cur, target);
        if (prev_diff < 0.0 && 0.0 <= cur_diff) {
            found = true;
            break;
        }
        prev = cur;
        prev_diff = cur_diff;
        cur += 1.0;
    }
    if (!found) {
        throw Error(std::to_string(year) + " 年未找到节气 " + std::string(term));
    }

    double lo = prev;
    double hi = cur;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        if (term_diff(mid, target) < 0.0) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return detail::jd_to_datetime((lo + hi) / 2);
}

bool is_after_lichun(LocalDateTime dt) {
    check_range(dt);
    const Date d = date_of(dt);
    const int year = static_cast<int>(d.year());
    // The sun passes 立春's 315° once a year, early in February: from July
    // on the crossing is long past. Otherwise the moment of the crossing is
    // searched once per year and thread and kept (a batch casts many births
    // of the same years), one year per slot of year % 256.
    if (year >= 2 && year <= 9998 && static_cast<unsigned>(d.month()) > 6) return true;
    struct Found {
        int year = 0;
        LocalDateTime moment;
    };
    thread_local std::array<Found, 256> found{};
    Found& slot = found[static_cast<unsigned>(year) % found.size()];
    if (slot.year != year || year == 0) slot = Found{year, solar_term_datetime(year, "立春")};
    return dt >= slot.moment;
}

}  // namespace ziwei::core
