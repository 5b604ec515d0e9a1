// Julian days, the four pillars, true solar time and solar terms.
//
// Date-times without zone are LocalDateTime (microsecond resolution); dates
// are year_month_day of the proleptic Gregorian calendar. Years 1-9999 are
// representable; leaving that range, or a non-finite shift, throws
// DateRangeError. Every function is pure and keeps no cache.
#pragma once

#include <array>
#include <chrono>
#include <map>
#include <string>
#include <string_view>

namespace ziwei::core {

using LocalDateTime = std::chrono::local_time<std::chrono::microseconds>;
using Date = std::chrono::year_month_day;

// Build a zone-less date-time; throws DateRangeError for an invalid date or
// a year outside 1-9999.
LocalDateTime make_datetime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                            int microsecond = 0);
// Its date, and hour + minute/60 + second/3600 (microseconds ignored).
Date date_of(LocalDateTime dt);
double fractional_hour(LocalDateTime dt);
// Throws DateRangeError unless the date-time lies in years 1-9999.
void check_range(LocalDateTime dt);
// strftime-like "%Y-%m-%d %H:%M" (seconds cut off).
std::string format_minutes(LocalDateTime dt);

// ------------------------------------------------------------------ pillars

struct FourPillars {
    std::string year;
    std::string month;
    std::string day;
    std::string hour;

    std::string year_gan() const { return year.substr(0, 3); }
    std::string year_zhi() const { return year.substr(3); }
    std::string hour_zhi() const { return hour.substr(3); }
    // "甲辰 丙寅 戊午 壬子"
    std::string str() const { return year + " " + month + " " + day + " " + hour; }

    bool operator==(const FourPillars&) const = default;
};

// Julian day number of a Gregorian date (the day beginning at its noon).
long long julian_day_number(Date d);
long long julian_day_number(int year, int month, int day);

// Entry n mod 60 of JIA_ZI.
const std::string& ganzhi(long long n);
const std::string& day_ganzhi(Date d);
// The day pillar's place in the sixty-day cycle (0 is 甲子).
int day_ganzhi_index(Date d);
// A year's place in the sixty-year cycle (0 is 甲子) and its pillar.
int year_ganzhi_index(int year);
const std::string& year_ganzhi(int year);
// Month pillar from the year stem (text) and the lunar month 1-12.
std::string month_ganzhi(std::string_view year_gan, int lunar_month);
// Hour pillar from the day stem (text) and the hour branch index 0-11.
std::string hour_ganzhi(std::string_view day_gan, int zhi_index);
// The same two pillars as cycle positions (0 is 甲子) from a stem index
// 0-9; the caller keeps the month in 1-12 and the branch in 0-11.
int month_ganzhi_index(int year_stem, int lunar_month);
int hour_ganzhi_index(int day_stem, int zhi_index);
// Hour branch index of a fractional hour; each double hour begins on its odd hour.
int hour_to_zhi_index(double hour);
// "晚子时" from 23:00, "早子时" before 01:00, else "".
std::string zi_shi_kind(double hour);

// ---------------------------------------------------- solar time and terms

inline constexpr std::chrono::minutes CN_TZ{8 * 60};  // UTC+8, no daylight saving
inline constexpr double J2000 = 2451545.0;

// The 23 terms used (雨水 is not among them), in degrees of solar longitude.
extern const std::map<std::string, double, std::less<>> SOLAR_TERM_DEGREES;

// Clock time at `longitude` (degrees east) in zone `tz_offset` hours -> true
// solar time: the mean-time shift of the longitude from the zone's meridian
// plus the equation of time (true minus mean solar time) of the clock date.
LocalDateTime true_solar_time(LocalDateTime local_dt, double longitude, int tz_offset = 8);
// The same for a clock `utc_offset` east of UTC (daylight saving included):
// its central meridian is one degree per 240 seconds of offset.
// Whole hours give exactly the result of the form above.
LocalDateTime true_solar_time_at(LocalDateTime local_dt, double longitude, std::chrono::seconds utc_offset);
// Moment at UTC+8 at which the sun reaches the term's longitude within `year`.
// LookupError for an unknown term; Error "{year} 年未找到节气 {term}" when no crossing.
LocalDateTime solar_term_datetime(int year, std::string_view term);
// dt (read at UTC+8) is at or after the spring start of its own year.
bool is_after_lichun(LocalDateTime dt);

// The steps solar_term_datetime takes, reached from the tests.
namespace detail {

// Julian date of a moment. `utc_offset` is the zone of dt (zero: dt is UTC).
double julian_day(LocalDateTime dt, std::chrono::minutes utc_offset = std::chrono::minutes{0});
// Apparent solar longitude in degrees [0, 360).
double sun_apparent_longitude(double jd);
// Julian date -> civil time at UTC+8 (zone-less value of that zone);
// DateRangeError outside years 1-9999 or for a non-finite date.
LocalDateTime jd_to_datetime(double jd);

}  // namespace detail

}  // namespace ziwei::core
