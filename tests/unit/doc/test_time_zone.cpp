// Births read in the birth place's own zone: the offset and daylight saving
// the system's zone database gives for the clock time, the hour branch that
// follows from it, the clock times a zone skips or repeats, and the promise
// that a request without a zone is cast and written exactly as before.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/doc/chart_request.hpp"
#include "app/doc/document.hpp"
#include "app/doc/layer_document.hpp"
#include "base/error.hpp"

namespace {

using ziwei::app::ParamMap;
using Json = nlohmann::ordered_json;

ParamMap birth(const std::string& date, const std::string& time, const std::string& longitude, const std::string& tz) {
    ParamMap p{{"date", {date}}, {"time", {time}}, {"longitude", {longitude}}};
    if (!tz.empty()) p["tz"] = {tz};
    return p;
}

std::string error_of(const ParamMap& p) {
    try {
        ziwei::app::document_text_from_params(p);
    } catch (const ziwei::Error& e) {
        return e.what();
    }
    return "<no error>";
}

struct Birth {
    const char* what;
    const char* date;
    const char* time;
    const char* longitude;
    const char* tz;
    int utc_offset;  // minutes east of UTC
    bool dst;
    bool ambiguous;
    const char* solar_time;  // the chart's true solar time
    const char* hour_zhi;
};

// Offsets and daylight saving as tzdata records them; true solar times from
// the longitude and the equation of time of the clock date.
const std::vector<Birth> BIRTHS = {
    {"Beijing in the 1988 summer: the clock ran an hour ahead, 巳 becomes 辰", "1988-07-01", "10:00", "116.4",
     "Asia/Shanghai", 540, true, false, "1988-07-01 08:41", "辰"},
    {"Vancouver in summer", "2020-07-15", "09:00", "-123.12", "America/Vancouver", -420, true, false,
     "2020-07-15 07:41", "辰"},
    {"Sydney in its summer", "2020-01-15", "09:00", "151.21", "Australia/Sydney", 660, true, false, "2020-01-15 07:56",
     "辰"},
    {"London in winter", "2020-01-15", "09:00", "-0.13", "Europe/London", 0, false, false, "2020-01-15 08:50", "辰"},
    {"London in summer", "2020-07-15", "09:00", "-0.13", "Europe/London", 60, true, false, "2020-07-15 07:53", "辰"},
    {"Vancouver's repeated hour: the earlier, still on summer time", "2021-11-07", "01:30", "-123.12",
     "America/Vancouver", -420, true, true, "2021-11-07 00:33", "子"},
    {"Shanghai's repeated hour at the end of 1986's summer time", "1986-09-14", "01:30", "121.47", "Asia/Shanghai", 540,
     true, true, "1986-09-14 00:40", "子"},
    {"Shanghai in winter is UTC+8 as always", "2000-01-01", "12:00", "120", "Asia/Shanghai", 480, false, false,
     "2000-01-01 11:57", "午"},
};

TEST(TimeZone, BirthsAreReadAtTheirZonesOffsetOfThatDay) {
    for (const Birth& b : BIRTHS) {
        SCOPED_TRACE(b.what);
        const Json doc = Json::parse(ziwei::app::document_text_from_params(birth(b.date, b.time, b.longitude, b.tz)));
        const Json& meta = doc["meta"];
        EXPECT_EQ(meta["tz"], b.tz);
        EXPECT_EQ(meta["utc_offset"], b.utc_offset);
        EXPECT_EQ(meta["dst"], b.dst);
        EXPECT_EQ(meta.contains("tz_ambiguous"), b.ambiguous);
        if (b.ambiguous) {
            EXPECT_EQ(meta["tz_ambiguous"], true);
        }
        EXPECT_EQ(meta["solar_time"], std::string(b.solar_time));
        EXPECT_EQ(meta["hour_zhi"], std::string(b.hour_zhi));
        // The clock time itself is shown as given.
        EXPECT_EQ(meta["solar_input"], std::string(b.date) + " " + b.time);
    }
}

TEST(TimeZone, WithoutAZoneBeijing1988IsReadAsStandardTime) {
    const Json doc = Json::parse(ziwei::app::document_text_from_params(birth("1988-07-01", "10:00", "116.4", "")));
    EXPECT_EQ(doc["meta"]["solar_time"], "1988-07-01 09:41");
    EXPECT_EQ(doc["meta"]["hour_zhi"], "巳");
    EXPECT_FALSE(doc["meta"].contains("tz"));
}

// The zone's members close meta, after the three input members, in this order.
TEST(TimeZone, ZoneMembersEndMeta) {
    const Json doc = Json::parse(
        ziwei::app::document_text_from_params(birth("2021-11-07", "01:30", "-123.12", "America/Vancouver")));
    std::vector<std::string> keys;
    for (const auto& item : doc["meta"].items()) keys.push_back(item.key());
    ASSERT_GE(keys.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(keys.end() - 7, keys.end()),
              (std::vector<std::string>{"input_calendar", "input_date", "input_leap", "tz", "utc_offset", "dst",
                                        "tz_ambiguous"}));
}

// China's summer time 1986-1991: clocks went forward at 02:00 on the first day
// and back at 02:00 (to 01:00) on the last. Noon of the day before and of the
// first day, the half hour after midnight and noon of the last day.
TEST(TimeZone, FirstAndLastDaysOfChinasSummerTime) {
    struct Period {
        const char* before;
        const char* first;
        const char* last;
    };
    const Period periods[] = {
        {"1986-05-03", "1986-05-04", "1986-09-14"}, {"1987-04-11", "1987-04-12", "1987-09-13"},
        {"1988-04-16", "1988-04-17", "1988-09-11"}, {"1989-04-15", "1989-04-16", "1989-09-17"},
        {"1990-04-14", "1990-04-15", "1990-09-16"}, {"1991-04-13", "1991-04-14", "1991-09-15"},
    };
    for (const Period& p : periods) {
        SCOPED_TRACE(p.first);
        const struct {
            const char* date;
            const char* time;
            bool dst;
        } clocks[] = {{p.before, "12:00", false}, {p.first, "01:59", false}, {p.first, "03:00", true},
                      {p.first, "12:00", true},   {p.last, "00:30", true},   {p.last, "12:00", false}};
        for (const auto& c : clocks) {
            SCOPED_TRACE(std::string(c.date) + " " + c.time);
            const auto req = ziwei::app::read_chart_params(birth(c.date, c.time, "116.4", "Asia/Shanghai"));
            ASSERT_TRUE(req.zone);
            EXPECT_EQ(req.zone->dst, c.dst);
            EXPECT_EQ(req.zone->utc_offset.count(), c.dst ? 9 * 3600 : 8 * 3600);
            EXPECT_FALSE(req.zone->ambiguous);
        }
        // 02:00-02:59 never showed on the clocks that first night.
        EXPECT_NE(error_of(birth(p.first, "02:30", "116.4", "Asia/Shanghai")).find("不存在"), std::string::npos);
    }
}

TEST(TimeZone, SkippedTimesAndUnknownZonesAreErrorsForTheUser) {
    EXPECT_EQ(
        error_of(birth("2021-03-14", "02:30", "-123.12", "America/Vancouver")),
        "出生时间在该时区不存在：2021-03-14 02:30 在 America/Vancouver 因夏令时开始、时钟拨快而被跳过，请核对出生时间");
    EXPECT_EQ(error_of(birth("2000-01-01", "12:00", "120", "Mars/Olympus_Mons")), "未知的时区：Mars/Olympus_Mons");
    // A path is no zone name, however the database is stored.
    EXPECT_EQ(error_of(birth("2000-01-01", "12:00", "120", "../../../etc/passwd")), "未知的时区：../../../etc/passwd");
    EXPECT_EQ(error_of(birth("2000-01-01", "12:00", "120", "Asia/Shanghai\n")), "未知的时区：Asia/Shanghai\n");
    // After 2037 a zone that still changes its clocks cannot be read; one
    // that has stopped keeps its last offset.
    EXPECT_EQ(error_of(birth("2040-07-01", "12:00", "-123.12", "America/Vancouver")),
              "无法确定 America/Vancouver 在 2037 "
              "年以后的夏令时：系统时区库只列到该年；请清空时区，按当地标准时间填写出生时间");
    EXPECT_EQ(error_of(birth("2037-12-20", "12:00", "-123.12", "America/Vancouver")), "<no error>");
    for (const auto& [zone, offset] : {std::pair{"Asia/Shanghai", 480}, {"America/Mexico_City", -360}}) {
        const auto req = ziwei::app::read_chart_params(birth("2100-07-01", "12:00", "120", zone));
        EXPECT_EQ(req.zone->utc_offset.count(), offset * 60) << zone;
        EXPECT_FALSE(req.zone->dst) << zone;
    }
    // The date is checked before the zone is read.
    EXPECT_EQ(error_of(birth("2000-02-30", "12:00", "120", "Mars/Olympus_Mons")),
              "日期时间格式不正确：2000-02-30 12:00");
}

// Where the zone is UTC+8 without summer time, the zone adds its three
// members and changes nothing else.
TEST(TimeZone, AZoneOfStandardUtc8OnlyAddsItsMembers) {
    for (const char* date : {"1950-03-01", "2000-01-01", "2024-02-10", "2024-07-31"}) {
        SCOPED_TRACE(date);
        const std::string plain = ziwei::app::document_text_from_params(birth(date, "23:30", "104.06", ""));
        const std::string zoned = ziwei::app::document_text_from_params(
            birth(date, "23:30", "104.06", "Asia/Shanghai"));
        const auto cut = plain.find("}, \"palaces\"");
        ASSERT_NE(cut, std::string::npos);
        EXPECT_EQ(zoned, plain.substr(0, cut) + ", \"tz\": \"Asia/Shanghai\", \"utc_offset\": 480, \"dst\": false" +
                             plain.substr(cut));
    }
}

TEST(TimeZone, SignatureNamesTheZoneOnlyWhenGiven) {
    const auto plain = ziwei::app::read_chart_params(birth("1988-07-01", "10:00", "116.4", ""));
    const auto zoned = ziwei::app::read_chart_params(birth("1988-07-01", "10:00", "116.4", "Asia/Shanghai"));
    EXPECT_EQ(plain.signature, "|1988-07-01|10:00|||116.4");
    EXPECT_EQ(zoned.signature, plain.signature + "|Asia/Shanghai");
    EXPECT_FALSE(plain.zone);
    EXPECT_FALSE(plain.input.utc_offset);
}

// The time layers are cast from the same reading of the request.
TEST(TimeZone, LuckFollowsTheZone) {
    ParamMap plain = birth("1988-07-01", "10:00", "116.4", "");
    plain["at"] = {"2020-06-01"};
    ParamMap zoned = plain;
    zoned["tz"] = {"Asia/Shanghai"};
    EXPECT_NE(ziwei::app::luck_from_params(plain), ziwei::app::luck_from_params(zoned));
    zoned["tz"] = {"Nowhere/Atall"};
    EXPECT_THROW(ziwei::app::luck_from_params(zoned), ziwei::Error);
}

// --------------------------------------------- requests without a zone

// A fixed stream of requests over the whole range the route accepts: solar
// and lunar input, leap flags, every hour and minute, longitudes round the
// globe, absent parameters, and some dates that fail.
std::vector<ParamMap> sample_requests(int count) {
    std::uint64_t state = 20240210;
    auto next = [&state](std::uint64_t n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<long long>((state >> 33) % n);
    };
    const char* genders[] = {"male", "female", "其他"};
    const char* schools[] = {"hengyao", "full", "five", "bogus"};
    std::vector<ParamMap> out;
    for (int i = 0; i < count; ++i) {
        const bool lunar = next(5) == 0;
        const long long year = 1901 + next(199);
        const long long month = 1 + next(12);
        const long long day = 1 + next(31);
        const bool has_time = next(10) != 0;
        const long long hour = next(24);
        const long long minute = next(60);
        const bool leap = next(8) == 0;
        const long long gender = next(3);
        const bool has_longitude = next(6) != 0;
        const long long tenths = next(3601) - 1800;  // -180.0 to 180.0 degrees
        const bool has_name = next(3) == 0;
        const bool has_city = next(3) == 0;
        const long long school = next(4);

        ParamMap p;
        p["date"] = {std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day)};
        if (has_time) p["time"] = {std::to_string(hour) + ":" + std::to_string(minute)};
        if (lunar) p["calendar"] = {"lunar"};
        if (leap) p["leap"] = {"1"};
        p["gender"] = {genders[gender]};
        if (has_longitude)
            p["longitude"] = {(tenths < 0 ? "-" : "") + std::to_string(std::llabs(tenths) / 10) + "." +
                              std::to_string(std::llabs(tenths) % 10)};
        if (has_name) p["name"] = {"命主" + std::to_string(i)};
        if (has_city) p["city"] = {"成都"};
        p["bright"] = {schools[school]};
        out.push_back(std::move(p));
    }
    return out;
}

// FNV-1a over each request's document (or "error:" and its message), one per
// line, as the caster answered these requests before zones existed
// (`ziwei-cast --batch` of that build, fed the same stream as JSON lines).
constexpr std::uint64_t REFERENCE_DIGEST = 0x3fd01b1b43128110ULL;

TEST(TimeZone, DocumentsWithoutAZoneAreUnchangedByteForByte) {
    std::uint64_t hash = 14695981039346656037ULL;
    auto feed = [&hash](const std::string& s) {
        for (unsigned char c : s) {
            hash ^= c;
            hash *= 1099511628211ULL;
        }
    };
    int failures = 0;
    for (const ParamMap& p : sample_requests(4000)) {
        try {
            feed(ziwei::app::document_text_from_params(p));
        } catch (const std::exception& e) {
            feed(std::string("error:") + e.what());
            ++failures;
        }
        feed("\n");
    }
    // Both kinds of answer are in the stream.
    EXPECT_GT(failures, 0);
    EXPECT_LT(failures, 1000);
    EXPECT_EQ(hash, REFERENCE_DIGEST);
}

}  // namespace
