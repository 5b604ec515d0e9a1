// Julian days, the four pillars, true solar time and the solar terms.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "base/error.hpp"
#include "core/calendar.hpp"
#include "core/constants.hpp"

using namespace ziwei::core;
using std::chrono::day;
using std::chrono::month;
using std::chrono::year;
using ziwei::core::detail::jd_to_datetime;
using ziwei::core::detail::julian_day;
using ziwei::core::detail::sun_apparent_longitude;

namespace {

// The chrono constructors do not check that the day exists, so callers must pass a real date.
// make_datetime is the one that validates.
Date ymd(int y, unsigned m, unsigned d) { return Date{year{y}, month{m}, day{d}}; }

// The moment with its microseconds cut off.
LocalDateTime to_second(LocalDateTime dt) { return std::chrono::floor<std::chrono::seconds>(dt); }

// Microseconds since 1970-01-01 00:00 on the same local clock, negative before it.
long long micros(LocalDateTime dt) { return dt.time_since_epoch().count(); }

// Minutes of true minus mean solar time the correction applies on a date:
// the shift of a clock on its zone's own meridian.
double equation_of_time_minutes(Date d) {
    // At UTC+8 the zone's meridian is 8 * 15 = 120 degrees, so a longitude of 120 makes the
    // longitude part of the shift zero and leaves the equation of time alone. Noon keeps the clock
    // well away from either date boundary.
    const LocalDateTime noon = std::chrono::local_days{d} + std::chrono::hours{12};
    const auto shift = true_solar_time_at(noon, 120.0, std::chrono::hours{8}) - noon;
    // The shift counts microseconds, and a minute has 60e6 of them. The sign is kept: negative
    // means true solar time runs behind the clock.
    return static_cast<double>(shift.count()) / 60e6;
}

}  // namespace

// ------------------------------------------------------------ date helpers

TEST(MakeDatetime, BuildsValidMomentsAndRejectsInvalidOnes) {
    using namespace std::chrono;
    // A leap day combined with the largest value of every time field.
    EXPECT_EQ(make_datetime(2024, 2, 29, 23, 59, 59, 999999),
              local_days{ymd(2024, 2, 29)} + hours{23} + minutes{59} + seconds{59} + microseconds{999999});
    EXPECT_EQ(make_datetime(1, 1, 1), local_days{ymd(1, 1, 1)});
    EXPECT_EQ(make_datetime(9999, 12, 31, 23, 59, 59),
              local_days{ymd(9999, 12, 31)} + hours{23} + minutes{59} + seconds{59});
    // The epoch is zero and the microsecond before it is -1, so moments before 1970 run on without
    // a gap or a repeated tick.
    EXPECT_EQ(micros(make_datetime(1970, 1, 1)), 0);
    EXPECT_EQ(micros(make_datetime(1969, 12, 31, 23, 59, 59, 999999)), -1);

    struct Bad {
        int y, m, d, h, mi, s, us;
    };
    // Each row breaks a single limit and leaves the other fields valid, so a throw can only come
    // from that field. 1900 is divisible by 100 but not by 400, so it has no 29 February; second
    // 60 is refused, so leap seconds cannot be expressed.
    const Bad bad[] = {
        {0, 1, 1, 0, 0, 0, 0},     {10000, 1, 1, 0, 0, 0, 0},      {-5, 1, 1, 0, 0, 0, 0},    {2024, 0, 1, 0, 0, 0, 0},
        {2024, 13, 1, 0, 0, 0, 0}, {2023, 2, 29, 0, 0, 0, 0},      {1900, 2, 29, 0, 0, 0, 0}, {2024, 4, 31, 0, 0, 0, 0},
        {2024, 1, 0, 0, 0, 0, 0},  {2024, 1, 1, 24, 0, 0, 0},      {2024, 1, 1, -1, 0, 0, 0}, {2024, 1, 1, 0, 60, 0, 0},
        {2024, 1, 1, 0, 0, 60, 0}, {2024, 1, 1, 0, 0, 0, 1000000},
    };
    for (const auto& b : bad) {
        EXPECT_THROW(make_datetime(b.y, b.m, b.d, b.h, b.mi, b.s, b.us), ziwei::DateRangeError)
            << b.y << "-" << b.m << "-" << b.d << " " << b.h << ":" << b.mi << ":" << b.s << "." << b.us;
    }
    // 2000 is divisible by 400 and therefore is a leap year, the counterpart of the 1900 row
    // above.
    EXPECT_NO_THROW(make_datetime(2000, 2, 29));
}

// Adding to or subtracting from a time point checks nothing by itself, so a computed moment has to
// go through check_range. Both end ticks are accepted, and one microsecond beyond either is a
// DateRangeError.
TEST(CheckRange, YearsOneToNineThousandNineHundredNinetyNine) {
    EXPECT_NO_THROW(check_range(make_datetime(1, 1, 1)));
    EXPECT_NO_THROW(check_range(make_datetime(9999, 12, 31, 23, 59, 59, 999999)));
    const auto one_us = std::chrono::microseconds{1};
    EXPECT_THROW(check_range(make_datetime(1, 1, 1) - one_us), ziwei::DateRangeError);
    EXPECT_THROW(check_range(make_datetime(9999, 12, 31, 23, 59, 59, 999999) + one_us), ziwei::DateRangeError);
}

TEST(DateOf, DateAndFractionalHour) {
    struct Case {
        LocalDateTime dt;
        Date date;
        double hour;
    };
    // The row at 12:00:36.999999 expects 12.01, which is 12 + 36 / 3600: the microseconds are
    // dropped, not rounded. The 1969 row lies before the epoch, where rounding toward zero in
    // place of flooring would give the next day.
    const Case cases[] = {
        {make_datetime(2024, 2, 10, 0, 10), ymd(2024, 2, 10), 10.0 / 60},
        {make_datetime(1969, 12, 31, 23, 30), ymd(1969, 12, 31), 23.5},
        {make_datetime(1, 1, 1), ymd(1, 1, 1), 0.0},
        {make_datetime(9999, 12, 31, 12, 0, 36, 999999), ymd(9999, 12, 31), 12.01},
        {make_datetime(1582, 10, 15, 6, 45, 0), ymd(1582, 10, 15), 6.75},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(date_of(c.dt), c.date) << format_minutes(c.dt);
        EXPECT_NEAR(fractional_hour(c.dt), c.hour, 1e-12) << format_minutes(c.dt);
    }
}

TEST(FormatMinutes, SecondsCutOffAndTheYearPadded) {
    // 23:41:59.999999 is cut to 23:41. Rounding would show 23:42, a minute the moment has not
    // reached.
    EXPECT_EQ(format_minutes(make_datetime(2024, 2, 9, 23, 41, 59, 999999)), "2024-02-09 23:41");
    EXPECT_EQ(format_minutes(make_datetime(987, 7, 3, 5, 6)), "0987-07-03 05:06");
}

// ------------------------------------------------------------ julian days

TEST(JulianDayNumber, WorkedDates) {
    struct Case {
        int y, m, d;
        long long jdn;
    };
    // The Gregorian calendar is carried back unchanged before 1582, so year 1 begins at 1721426.
    // The number names the whole civil day and equals the Julian date at its noon.
    const Case cases[] = {{2000, 1, 1, 2451545}, {1970, 1, 1, 2440588},   {1582, 10, 15, 2299161},
                          {1, 1, 1, 1721426},    {9999, 12, 31, 5373484}, {2024, 2, 10, 2460351}};
    for (const auto& c : cases) {
        EXPECT_EQ(julian_day_number(c.y, c.m, c.d), c.jdn) << c.y << "-" << c.m << "-" << c.d;
        // The overload taking a Date must agree with the one taking three numbers.
        EXPECT_EQ(julian_day_number(ymd(c.y, c.m, c.d)), c.jdn);
    }
}

// An independent check by the chrono calendar over all 3652059 days, which covers each leap-year
// rule and month end that the worked dates leave out.
TEST(JulianDayNumber, AgreesWithTheStandardLibraryOnEveryDayOfYearsOneToNineThousandNineHundredNinetyNine) {
    using namespace std::chrono;
    const sys_days first{ymd(1, 1, 1)};
    const sys_days last_day{ymd(9999, 12, 31)};
    long long mismatches = 0;
    for (sys_days d = first; d <= last_day; d += days{1}) {
        const year_month_day date{d};
        // The chrono count starts at zero on 1970-01-01, whose Julian day number is 2440588, so
        // adding that number puts both counts on one scale. Mismatches are counted so that an
        // error yields one failure and not millions.
        if (julian_day_number(date) != d.time_since_epoch().count() + 2440588) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(JulianDay, MomentsWithAndWithoutZone) {
    // The zone offset is subtracted to reach UTC: 20:00 at UTC+8 is 12:00 UTC, and Julian dates
    // turn over at noon, hence a whole number.
    EXPECT_DOUBLE_EQ(julian_day(make_datetime(2000, 1, 1, 20, 0), CN_TZ), 2451545.0);
    EXPECT_DOUBLE_EQ(julian_day(make_datetime(2000, 1, 1, 12, 0)), 2451545.0);
    // Without a zone the clock is taken as UTC. Midnight comes half a day before the noon of the
    // same date, so day number 2440588 gives 2440587.5.
    EXPECT_DOUBLE_EQ(julian_day(make_datetime(1970, 1, 1)), 2440587.5);
    EXPECT_DOUBLE_EQ(julian_day(make_datetime(1900, 1, 1)), 2415020.5);
    EXPECT_DOUBLE_EQ(julian_day(make_datetime(1, 1, 1)), 1721425.5);
    EXPECT_DOUBLE_EQ(julian_day(make_datetime(1969, 12, 31, 18, 0)), 2440587.25);
    EXPECT_DOUBLE_EQ(julian_day(make_datetime(2000, 1, 1, 12, 0, 0, 500000)), 2451545.0 + 0.5 / 86400);
    // A negative offset is subtracted as well and so moves the time forward: 07:00 at five hours
    // behind UTC is 12:00 UTC.
    EXPECT_DOUBLE_EQ(julian_day(make_datetime(2000, 1, 1, 7, 0), std::chrono::minutes{-300}), 2451545.0);
}

TEST(JdToDatetime, ExactMomentsAtUtcPlusEight) {
    struct Case {
        double jd;
        LocalDateTime moment;
    };
    // Results are on the UTC+8 clock, so a whole Julian date, noon in UTC, reads 20:00, and
    // 2451545.25 falls on the next date at 02:00. The last row adds 86400 / 1024 = 84.375 seconds.
    // These fractions are exact in binary, so equality can be demanded.
    const Case cases[] = {
        {2451545.0, make_datetime(2000, 1, 1, 20, 0)},
        {2440587.5, make_datetime(1970, 1, 1, 8, 0)},
        {2299160.5, make_datetime(1582, 10, 15, 8, 0)},
        {2415020.5, make_datetime(1900, 1, 1, 8, 0)},
        {2451544.75, make_datetime(2000, 1, 1, 14, 0)},
        {2451545.25, make_datetime(2000, 1, 2, 2, 0)},
        {1721425.5, make_datetime(1, 1, 1, 8, 0)},
        {5373484.0, make_datetime(9999, 12, 31, 20, 0)},
        {2451545.0 + 1.0 / 1024, make_datetime(2000, 1, 1, 20, 1, 24, 375000)},
    };
    for (const auto& c : cases) EXPECT_EQ(jd_to_datetime(c.jd), c.moment) << c.jd;
}

TEST(JdToDatetime, MicrosecondRoundingCarriesIntoTheSecond) {
    // 12:00:51.99999958 UTC: the microseconds round up to a whole second.
    const double jd = 0x1.2b42c8013b8b3p+21;
    // The fraction comes to 999999.58 microseconds and rounds to 1000000, one more than the field
    // can hold. It has to become a full second, turning 51 into 52.
    EXPECT_EQ(jd_to_datetime(jd), make_datetime(2000, 1, 1, 20, 0, 52));
}

TEST(JdToDatetime, RoundTripsJulianDayWithinItsResolution) {
    // A Julian date near 2.4 million resolves about 40 microseconds.
    for (int y = 2; y <= 9998; y += 37) {
        for (int m = 1; m <= 12; m += 5) {
            // The multipliers spread the samples over different hours, minutes and seconds without
            // random numbers, so a failure can be repeated. Day 28 exists in every month, and 97
            // times the largest year is still below 1000000.
            const LocalDateTime dt = make_datetime(y, m, 28, (y * 7) % 24, (y * 13) % 60, (m * 11) % 60,
                                                   y * 97 % 1000000);
            // jd_to_datetime answers on the UTC+8 clock, so julian_day must be given CN_TZ.
            // Without it each result would be eight hours off.
            const long long back = micros(jd_to_datetime(julian_day(dt, CN_TZ)));
            // From 2^22 = 4194304 on, in the later millennia, neighbouring doubles lie about 80
            // microseconds apart, so the limit of 100 covers the whole span of years and not just
            // present dates.
            EXPECT_LE(std::llabs(back - micros(dt)), 100) << format_minutes(dt);
        }
    }
}

TEST(JdToDatetime, OutsideTheRepresentableYearsOrNotFinite) {
    // NaN, the infinities and 1e300 have no integer day to convert to, and 0.0 is a valid Julian
    // date but lies long before year 1. The two limits are offset by 8 / 24 because the range
    // applies to the UTC+8 clock, not to UTC.
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          1e300,
                          -1e300,
                          0.0,
                          1721425.5 - 8.0 / 24 - 1e-6,  // just before 0001-01-01 00:00 at UTC+8
                          5373484.5 - 8.0 / 24 + 1e-6,  // just after 9999-12-31 24:00 at UTC+8
                          5373485.5};
    for (double jd : bad) EXPECT_THROW(jd_to_datetime(jd), ziwei::DateRangeError) << jd;
    // 1e-5 of a day is 0.864 seconds, so just inside the lower limit the moment is cut to
    // 00:00:00.
    EXPECT_EQ(to_second(jd_to_datetime(1721425.5 - 8.0 / 24 + 1e-5)), make_datetime(1, 1, 1));
    // 2e-5 of a day is 1.728 seconds before midnight, that is 23:59:58.27, cut to second 58.
    EXPECT_EQ(to_second(jd_to_datetime(5373484.5 - 8.0 / 24 - 2e-5)), make_datetime(9999, 12, 31, 23, 59, 58));
}

// ------------------------------------------------------------ pillars

TEST(Ganzhi, WrapsAnyNumberIntoTheCycle) {
    struct Case {
        long long n;
        const char* pair;
    };
    // The remainder must not be negative: the language's % gives -1 for -1, while the cycle needs
    // 59, 癸亥. For 12345 the remainder is 45, stem 5 and branch 9, hence 己酉.
    const Case cases[] = {{0, "甲子"},   {59, "癸亥"},  {60, "甲子"}, {-1, "癸亥"},
                          {-60, "甲子"}, {-61, "癸亥"}, {40, "甲辰"}, {12345, "己酉"}};
    for (const auto& c : cases) EXPECT_EQ(ganzhi(c.n), c.pair) << c.n;
}

TEST(DayGanzhi, WorkedDates) {
    struct Case {
        int y;
        unsigned m, d;
        const char* pair;
    };
    // The day cycle runs on without regard to months or years. 1 January and 1 March 2000 are 31 +
    // 29 = 60 days apart and share 戊午, which holds only if 2000 has its leap day.
    const Case cases[] = {{1900, 1, 1, "甲戌"},  {1949, 10, 1, "甲子"}, {1970, 1, 1, "辛巳"},
                          {2000, 1, 1, "戊午"},  {2024, 2, 4, "戊戌"},  {2024, 2, 10, "甲辰"},
                          {2026, 10, 1, "戊申"}, {2000, 3, 1, "戊午"},  {1, 1, 1, "己卯"}};
    for (const auto& c : cases) EXPECT_EQ(day_ganzhi(ymd(c.y, c.m, c.d)), c.pair) << c.y << "-" << c.m << "-" << c.d;
}

TEST(YearGanzhi, WorkedYears) {
    struct Case {
        int y;
        const char* pair;
    };
    // Year 4 begins a cycle, so the place is (year - 4) modulo 60: 2024 gives 40, 甲辰, and year 1
    // gives -3, which wraps to 57, 辛酉. Only the number is taken, so the caller decides which year
    // a date before 立春 counts in.
    const Case cases[] = {{4, "甲子"},    {3, "癸亥"},    {1984, "甲子"}, {2044, "甲子"}, {2024, "甲辰"},
                          {2026, "丙午"}, {2023, "癸卯"}, {1, "辛酉"},    {9999, "己亥"}};
    for (const auto& c : cases) EXPECT_EQ(year_ganzhi(c.y), c.pair) << c.y;
}

TEST(MonthGanzhi, FiveTigersFromTheYearStem) {
    struct Case {
        const char* gan;
        int month;
        const char* pair;
    };
    // The first month is always 寅, and its stem is twice the year stem's index plus two. 甲 is 0,
    // so month 1 has stem 2, 丙; by month 10 the stem is 2 + 9 = 11, which wraps to 1, 乙. Stems
    // five apart, such as 甲 and 己, share their months.
    const Case cases[] = {{"甲", 1, "丙寅"},  {"甲", 12, "丁丑"}, {"戊", 1, "甲寅"}, {"癸", 11, "甲子"},
                          {"甲", 10, "乙亥"}, {"己", 1, "丙寅"},  {"乙", 1, "戊寅"}, {"庚", 6, "癸未"}};
    for (const auto& c : cases) EXPECT_EQ(month_ganzhi(c.gan, c.month), c.pair) << c.gan << c.month;
    // Every month of every year stem is a real pair whose branch follows the month.
    for (int g = 0; g < 10; ++g) {
        for (int m = 1; m <= 12; ++m) {
            const std::string gz = month_ganzhi(TIAN_GAN[g], m);
            // Only 60 of the 120 stem and branch combinations are in the cycle, so a negative
            // index shows a stem and branch of unlike parity. It is asserted before the text is
            // sliced.
            ASSERT_GE(jiazi_index(gz), 0) << gz;
            // Each character takes three bytes in UTF-8, so the branch starts at byte 3. Month 1
            // maps to index 2, 寅, and month 11 wraps to 0, 子.
            EXPECT_EQ(gz.substr(3), DI_ZHI[(m + 1) % 12]);
        }
    }
    // A branch is not accepted where a stem is needed, and months outside 1 to 12 are refused and
    // not wrapped as ganzhi wraps its number.
    EXPECT_THROW(month_ganzhi("子", 1), ziwei::LookupError);
    EXPECT_THROW(month_ganzhi("甲", 0), ziwei::LookupError);
    EXPECT_THROW(month_ganzhi("甲", 13), ziwei::LookupError);
}

TEST(HourGanzhi, FiveRatsFromTheDayStem) {
    struct Case {
        const char* gan;
        int zhi;
        const char* pair;
    };
    // The stem of the first double hour is twice the day stem's index, and each later one adds
    // one. 戊 is 4, so branch 0 has stem 8, 壬, and branch 11 has 19, which wraps to 9, 癸.
    const Case cases[] = {{"甲", 0, "甲子"}, {"戊", 0, "壬子"}, {"戊", 11, "癸亥"}, {"己", 6, "庚午"},
                          {"乙", 0, "丙子"}, {"癸", 0, "壬子"}, {"丁", 3, "癸卯"}};
    for (const auto& c : cases) EXPECT_EQ(hour_ganzhi(c.gan, c.zhi), c.pair) << c.gan << c.zhi;
    // The same limits as for months: a real stem is needed, and a branch index from 0 to 11 with
    // no wrapping.
    EXPECT_THROW(hour_ganzhi("子", 0), ziwei::LookupError);
    EXPECT_THROW(hour_ganzhi("甲", -1), ziwei::LookupError);
    EXPECT_THROW(hour_ganzhi("甲", 12), ziwei::LookupError);
}

TEST(HourBranch, EachDoubleHourBeginsOnItsOddHour) {
    struct Case {
        int h, m, s;
        int zhi;
        const char* kind;
    };
    // Branch 0 covers both ends of one date, 23:00 to midnight and midnight to 01:00. The index
    // cannot tell them apart, so zi_shi_kind names the half and is empty for all other hours.
    const Case cases[] = {
        {0, 0, 0, 0, "早子时"}, {0, 59, 59, 0, "早子时"}, {1, 0, 0, 1, ""},         {2, 59, 59, 1, ""},
        {3, 0, 0, 2, ""},       {11, 0, 0, 6, ""},        {12, 0, 0, 6, ""},        {21, 0, 0, 11, ""},
        {22, 59, 59, 11, ""},   {23, 0, 0, 0, "晚子时"},  {23, 30, 0, 0, "晚子时"}, {23, 59, 59, 0, "晚子时"},
        {4, 59, 59, 2, ""},     {5, 0, 0, 3, ""},         {18, 30, 0, 9, ""},
    };
    for (const auto& c : cases) {
        const double hour = fractional_hour(make_datetime(2024, 1, 1, c.h, c.m, c.s));
        EXPECT_EQ(hour_to_zhi_index(hour), c.zhi) << c.h << ":" << c.m << ":" << c.s;
        EXPECT_EQ(zi_shi_kind(hour), c.kind) << c.h << ":" << c.m << ":" << c.s;
    }
    // Double hour b runs over the clock hours 2b - 1 to 2b + 1.
    for (int b = 0; b < 12; ++b) {
        // Adding 23 and reducing by 24 stands for 2b - 1 without going negative: b = 0 gives 23,
        // the evening half of 子.
        EXPECT_EQ(hour_to_zhi_index((2 * b + 23) % 24), b) << DI_ZHI[b];  // 2b - 1 on the clock
        EXPECT_EQ(hour_to_zhi_index(2 * b), b) << DI_ZHI[b];
        // One second, 1 / 3600 of an hour, before the end still belongs to b, while the end itself
        // belongs to the next branch. For b = 11 the end is 23:00, which wraps to 0.
        EXPECT_EQ(hour_to_zhi_index(2 * b + 1 - 1.0 / 3600), b) << DI_ZHI[b];
        EXPECT_EQ(hour_to_zhi_index(2 * b + 1), (b + 1) % 12) << DI_ZHI[b];
    }
    // NaN has no branch, and converting it to an integer would be undefined, so it must be refused
    // first.
    EXPECT_THROW(hour_to_zhi_index(std::numeric_limits<double>::quiet_NaN()), ziwei::DateRangeError);
}

TEST(FourPillarsValue, TextFormAndDerivedProperties) {
    const FourPillars p{"甲辰", "丙寅", "戊午", "壬子"};
    EXPECT_EQ(p.str(), "甲辰 丙寅 戊午 壬子");
    EXPECT_EQ(p.year_gan(), "甲");
    EXPECT_EQ(p.year_zhi(), "辰");
    EXPECT_EQ(p.hour_zhi(), "子");
    // The extra parentheses keep the macro from splitting the braced list at its commas. The
    // unequal case differs in the hour pillar alone, so equality has to reach the last field.
    EXPECT_EQ(p, (FourPillars{"甲辰", "丙寅", "戊午", "壬子"}));
    EXPECT_NE(p, (FourPillars{"甲辰", "丙寅", "戊午", "癸丑"}));
}

// ------------------------------------------------------------ true solar time

TEST(EquationOfTime, WorkedDates) {
    struct Case {
        Date d;
        double minutes;
        double tolerance;
    };
    // Each tolerance is half a unit of the last decimal written. The first value is -174.250138
    // seconds, the same shift that turns 12:00 into 11:57:05.749862 in the clock cases below.
    const Case cases[] = {
        {ymd(2000, 1, 1), -2.904169, 5e-7},
        {ymd(2024, 12, 31), -2.904169, 5e-7},
        {ymd(2024, 2, 12), -14.2316, 5e-5},
        {ymd(2024, 11, 3), 16.3379, 5e-5},
    };
    for (const auto& c : cases) EXPECT_NEAR(equation_of_time_minutes(c.d), c.minutes, c.tolerance);
    // 365 in leap years too: 31 December of a leap year repeats 1 January.
    EXPECT_NEAR(equation_of_time_minutes(ymd(2024, 12, 31)), equation_of_time_minutes(ymd(2025, 1, 1)), 1e-9);
    // 31 December of a common year is day 365, not yet a full period after day 1, so here the
    // values must differ.
    EXPECT_NE(equation_of_time_minutes(ymd(2023, 12, 31)), equation_of_time_minutes(ymd(2024, 1, 1)));
}

TEST(TrueSolarTime, WorkedClockTimes) {
    struct Case {
        LocalDateTime clock;
        double longitude;
        int tz;
        LocalDateTime tst;
    };
    // Each degree from the zone's meridian is worth four minutes. At 116.4 the difference is -3.6
    // degrees, or -14.4 minutes; the equation of time takes off about 14.15 more, so 00:10 falls
    // back to 23:41 on the previous date.
    const Case cases[] = {
        {make_datetime(2000, 1, 1, 12, 0), 120.0, 8, make_datetime(2000, 1, 1, 11, 57, 5, 749862)},
        {make_datetime(2024, 2, 10, 0, 10), 116.4, 8, make_datetime(2024, 2, 9, 23, 41, 26, 703272)},
        {make_datetime(2024, 6, 1, 8, 0), 87.6, 8, make_datetime(2024, 6, 1, 5, 52, 48, 986239)},
        // The same places with the clock in another zone: the meridian moves with it.
        {make_datetime(2000, 1, 1, 13, 0), 120.0, 9, make_datetime(2000, 1, 1, 11, 57, 5, 749862)},
        {make_datetime(2024, 6, 1, 6, 0), 87.6, 6, make_datetime(2024, 6, 1, 5, 52, 48, 986239)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(true_solar_time(c.clock, c.longitude, c.tz), c.tst) << format_minutes(c.clock) << " " << c.longitude;
        // The form taking an offset as a duration must match the form taking whole hours to the
        // microsecond.
        EXPECT_EQ(true_solar_time_at(c.clock, c.longitude, std::chrono::hours{c.tz}), c.tst)
            << format_minutes(c.clock) << " " << c.longitude;
    }
}

TEST(TrueSolarTime, UsesTheClockDateAndMovesTheDateAcrossMidnight) {
    // Shifted forward past midnight, the equation of time is still the clock date's.
    const LocalDateTime clock = make_datetime(2024, 3, 10, 23, 50);
    // With the default zone 135 degrees is 15 east of the meridian, a shift of 60 minutes. The
    // equation of time takes back about ten, so 23:50 lands after midnight.
    const LocalDateTime tst = true_solar_time(clock, 135.0);
    EXPECT_EQ(date_of(tst), ymd(2024, 3, 11));
    // llround undoes the division by 60e6 in the helper and restores the exact microsecond count.
    // The comparison can then be exact, and using the next day's equation of time would show.
    const auto expected = clock + std::chrono::minutes{60} +
                          std::chrono::microseconds{std::llround(equation_of_time_minutes(ymd(2024, 3, 10)) * 60e6)};
    EXPECT_EQ(tst, expected) << format_minutes(tst);
}

// Longitude is not limited to 180 degrees. What counts is whether the shifted moment stays in
// range: each full turn is 1440 minutes, one day, so fifteen turns move 10 February to 25
// February.
TEST(TrueSolarTime, LeavingTheYearsOrNonFiniteLongitudeIsARangeError) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const LocalDateTime noon = make_datetime(2024, 2, 10, 12, 0);
    // The finite values here give shifts far too large for a microsecond count, so they must be
    // refused before conversion to an integer, as NaN and the infinities are.
    for (double lon : {nan, inf, -inf, 1e300, -1e300, 1e20}) {
        EXPECT_THROW(true_solar_time(noon, lon), ziwei::DateRangeError) << lon;
    }
    // The clock time is valid and only the result is not: 20 degrees west of the meridian takes 80
    // minutes from 00:05 on the first day. The next line leaves the last year in the same way.
    EXPECT_THROW(true_solar_time(make_datetime(1, 1, 1, 0, 5), 100.0), ziwei::DateRangeError);
    EXPECT_THROW(true_solar_time(make_datetime(9999, 12, 31, 23, 50), 140.0), ziwei::DateRangeError);
    EXPECT_THROW(true_solar_time(noon, 120.0, 1000000000), ziwei::DateRangeError);
    // Far but finite shifts that stay inside the years are fine.
    EXPECT_EQ(date_of(true_solar_time(noon, 120.0 + 360.0 * 15)), ymd(2024, 2, 25));
}

// ------------------------------------------------------------ solar terms

TEST(SolarTermDegrees, TwentyThreeTermsWithoutYuShui) {
    EXPECT_EQ(SOLAR_TERM_DEGREES.size(), 23u);
    EXPECT_EQ(SOLAR_TERM_DEGREES.count("雨水"), 0u);
    struct Case {
        const char* term;
        double deg;
    };
    // The terms stand 15 degrees apart, counted from 春分 at 0. 雨水 would fill the single gap, at
    // 330.
    const Case cases[] = {{"立春", 315}, {"惊蛰", 345}, {"清明", 15},  {"立夏", 45},  {"芒种", 75},  {"小暑", 105},
                          {"立秋", 135}, {"白露", 165}, {"寒露", 195}, {"立冬", 225}, {"大雪", 255}, {"小寒", 285},
                          {"春分", 0},   {"谷雨", 30},  {"小满", 60},  {"夏至", 90},  {"大暑", 120}, {"处暑", 150},
                          {"秋分", 180}, {"霜降", 210}, {"小雪", 240}, {"冬至", 270}, {"大寒", 300}};
    for (const auto& c : cases) EXPECT_EQ(SOLAR_TERM_DEGREES.at(c.term), c.deg) << c.term;
}

TEST(SunApparentLongitude, J2000AndRange) {
    EXPECT_NEAR(sun_apparent_longitude(2451545.0), 280.37255, 5e-6);
    // The step of 997.3 days gives some 3700 samples across the years, and its fraction varies the
    // time of day.
    for (double jd = 1721425.5; jd < 5373484.5; jd += 997.3) {
        const double lambda = sun_apparent_longitude(jd);
        EXPECT_GE(lambda, 0.0) << jd;
        // 360 itself is excluded because it is the same direction as 0, and each angle must have
        // one value.
        EXPECT_LT(lambda, 360.0) << jd;
    }
    // About one degree a day.
    const double step = sun_apparent_longitude(2451546.0) - sun_apparent_longitude(2451545.0);
    // The mean is 360 / 365.24, about 0.986 degrees a day, but early in January the Earth is near
    // perihelion and the sun appears to move faster. Both longitudes are near 280, so no wrap at
    // 360 disturbs the difference.
    EXPECT_NEAR(step, 1.02, 0.02);
}

TEST(SolarTermDatetime, WorkedTermsToTheSecond) {
    struct Case {
        int year;
        const char* term;
        LocalDateTime moment;
    };
    const Case cases[] = {
        {2024, "立春", make_datetime(2024, 2, 4, 16, 21, 25)},   {2025, "立春", make_datetime(2025, 2, 3, 22, 8, 40)},
        {2026, "立春", make_datetime(2026, 2, 4, 3, 55, 55)},    {1900, "立春", make_datetime(1900, 2, 4, 13, 55, 5)},
        {2000, "立春", make_datetime(2000, 2, 4, 20, 36, 58)},   {2024, "小寒", make_datetime(2024, 1, 6, 4, 44, 20)},
        {2024, "大寒", make_datetime(2024, 1, 20, 22, 6, 50)},   {2024, "春分", make_datetime(2024, 3, 20, 11, 4, 16)},
        {2024, "夏至", make_datetime(2024, 6, 21, 4, 49, 28)},   {2024, "秋分", make_datetime(2024, 9, 22, 20, 37, 15)},
        {2024, "冬至", make_datetime(2024, 12, 21, 17, 14, 23)},
    };
    for (const auto& c : cases) {
        const LocalDateTime t = solar_term_datetime(c.year, c.term);
        // The expected moments are whole seconds, so the result is cut, not rounded, before
        // comparing.
        EXPECT_EQ(to_second(t), c.moment) << c.year << " " << c.term << " " << format_minutes(t);
        // The moment found is where the sun stands on the term's longitude.
        const double lambda = sun_apparent_longitude(julian_day(t, CN_TZ));
        // remainder folds the difference into -180 to 180. For 春分 the longitude may come out just
        // under 360 while the term is at 0, and plain subtraction would report nearly a full
        // circle. At about one degree a day, the 1e-6 allowed below is under a tenth of a second.
        const double off = std::remainder(lambda - SOLAR_TERM_DEGREES.at(c.term), 360.0);
        EXPECT_NEAR(off, 0.0, 1e-6) << c.year << " " << c.term;
    }
}

TEST(SolarTermDatetime, EveryTermFallsInsideItsYearInOrder) {
    // 2 and 9998 are the outermost years that can be solved, as the next test shows for 1 and
    // 9999.
    for (int year_no : {2, 1599, 1987, 2024, 2202, 9998}) {
        for (const auto& [term, deg] : SOLAR_TERM_DEGREES) {
            const LocalDateTime t = solar_term_datetime(year_no, term);
            // The civil year opens near 小寒 at 285 degrees and closes after 冬至 at 270, with the
            // wrap to 0 at 春分 in between. A search that took the wrong turn of the circle would
            // land in a neighbouring year.
            EXPECT_EQ(static_cast<int>(date_of(t).year()), year_no) << year_no << " " << term;
        }
        // 春分 precedes 夏至 precedes 秋分 precedes 冬至 in every year.
        EXPECT_LT(solar_term_datetime(year_no, "春分"), solar_term_datetime(year_no, "夏至"));
        EXPECT_LT(solar_term_datetime(year_no, "夏至"), solar_term_datetime(year_no, "秋分"));
        EXPECT_LT(solar_term_datetime(year_no, "秋分"), solar_term_datetime(year_no, "冬至"));
    }
}

TEST(SolarTermDatetime, UnknownTermsAndUnrepresentableYears) {
    // Lookup is by the exact name: the term left out of the table, a name with a space inside and
    // an empty name are all LookupErrors, kept apart from the range error for years.
    EXPECT_THROW(solar_term_datetime(2024, "雨水"), ziwei::LookupError);
    EXPECT_THROW(solar_term_datetime(2024, "立 春"), ziwei::LookupError);
    EXPECT_THROW(solar_term_datetime(2024, ""), ziwei::LookupError);
    // Year 1's window begins before year 1 in UTC; year 9999's ends after 9999.
    for (int y : {1, 9999, 0, -1, 10000}) {
        // 立春 itself falls in February, well inside year 1, yet the year is refused, because the
        // limit applies to the search window and not to the answer.
        EXPECT_THROW(solar_term_datetime(y, "立春"), ziwei::DateRangeError) << y;
    }
}

TEST(IsAfterLichun, TheSpringStartSecond) {
    struct Case {
        LocalDateTime dt;
        bool after;
    };
    // The term falls within the second 16:21:25, a fraction after its start, so 16:21:25 exactly
    // is still before it and 16:21:26 is after. Each moment is compared with the 立春 of its own
    // calendar year, so 1 January is before and 31 December after.
    const Case cases[] = {
        {make_datetime(2024, 2, 4, 16, 21, 25), false},
        {make_datetime(2024, 2, 4, 16, 21, 26), true},
        {make_datetime(2024, 1, 1), false},
        {make_datetime(2024, 12, 31, 23, 59), true},
        {make_datetime(2025, 2, 3, 22, 8, 40), false},
        {make_datetime(2025, 2, 3, 22, 8, 41), true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_after_lichun(c.dt), c.after) << format_minutes(c.dt);
    // June is plainly past 立春, but the term of year 1 cannot be computed, so the range error
    // passes through and no answer is given.
    EXPECT_THROW(is_after_lichun(make_datetime(1, 6, 1)), ziwei::DateRangeError);
}
