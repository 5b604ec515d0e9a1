// China's summer time (1986-1991) for a clock time given without a zone:
// which clock times the zone database lets be read two ways, the reading
// `dst` chooses, the refusal `dst=ask` asks for, and the promise that every
// other request is cast, written and signed exactly as before.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/doc/chart_request.hpp"
#include "app/doc/document.hpp"
#include "app/doc/refusal.hpp"
#include "app/doc/time_zone.hpp"
#include "core/calendar.hpp"

namespace {

using namespace ziwei::app;
using Json = nlohmann::ordered_json;
using std::chrono::hours;

ParamMap birth(const std::string& date, const std::string& time, const std::string& dst = {}) {
    ParamMap p{{"date", {date}}, {"time", {time}}, {"gender", {"female"}}};
    if (!dst.empty()) p["dst"] = {dst};
    return p;
}

Json meta_of(const ParamMap& p) { return Json::parse(document_text_from_params(p))["meta"]; }

}  // namespace

// The periods as the database has them: 1986 from 05-04 02:00 (clocks to
// 03:00) to 09-14 02:00 (clocks back to 01:00), later years from mid April
// to mid September; the skipped hour has one reading, the repeated hour two.
TEST(ChinaSummerClock, ThePeriodsAndTheirEdges) {
    struct Case {
        const char* when;
        bool asked;
        bool repeated;
    } cases[] = {
        {"1985-07-01 08:10", false, false},  // no summer time that year
        {"1988-07-01 08:10", true, false},  {"1990-06-04 04:55", true, false},
        {"1992-07-01 08:00", false, false},  // after the last period
        {"1988-12-01 08:00", false, false},  // winter
        {"1986-05-04 01:59", false, false},  // the last standard minute
        {"1986-05-04 02:30", false, false},  // skipped: a summer clock never showed it
        {"1986-05-04 03:00", true, false},   // the first summer minute
        {"1986-09-14 00:59", true, false},  {"1986-09-14 01:30", true, true},  // shown twice, first on summer time
        {"1986-09-14 02:00", false, false}, {"1991-09-15 01:30", true, true},
    };
    for (const Case& c : cases) {
        const std::string text = c.when;
        const auto clock = ziwei::core::make_datetime(std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)),
                                                      std::stoi(text.substr(8, 2)), std::stoi(text.substr(11, 2)),
                                                      std::stoi(text.substr(14, 2)));
        const std::optional<SummerClock> summer = china_summer_clock(clock);
        ASSERT_EQ(summer.has_value(), c.asked) << c.when;
        if (!summer) continue;
        EXPECT_EQ(summer->summer, hours{9}) << c.when;
        EXPECT_EQ(summer->standard, hours{8}) << c.when;
        EXPECT_EQ(summer->repeated, c.repeated) << c.when;
    }
}

// A summer-time clock reading: asked for, refused with both readings at the
// time field; each reading cast, reported and signed; the summer one an hour
// earlier in true solar time, the standard one the chart of today.
TEST(SummerTimeReading, ChosenReportedAndSigned) {
    const ParamMap asked = birth("1988-07-01", "08:10", "ask");
    try {
        read_chart_params(asked);
        FAIL() << "no refusal";
    } catch (const DstChoiceNeeded& e) {
        const Json reply = refusal_json(e);
        EXPECT_EQ(reply["field"], "time");
        EXPECT_EQ(reply["dst_choices"], (Json{{{"dst", "summer"}, {"label", "钟表为夏令时（UTC+9）"}},
                                              {{"dst", "standard"}, {"label", "按标准时间（UTC+8）"}}}));
        const std::string message = reply["error"];
        for (const char* part : {"1988-07-01 08:10", "夏令时", "钟表为夏令时（UTC+9）", "按标准时间（UTC+8）"})
            EXPECT_NE(message.find(part), std::string::npos) << part << " in " << message;
    }
    const ChartRequest plain = read_chart_params(birth("1988-07-01", "08:10"));
    const ChartRequest summer = read_chart_params(birth("1988-07-01", "08:10", "summer"));
    const ChartRequest standard = read_chart_params(birth("1988-07-01", "08:10", "standard"));
    EXPECT_FALSE(plain.dst);
    EXPECT_EQ(summer.dst, DstReading::summer);
    EXPECT_EQ(summer.input.utc_offset, std::optional<std::chrono::seconds>(hours{9}));
    EXPECT_EQ(standard.input.utc_offset, plain.input.utc_offset);
    EXPECT_EQ(summer.signature, plain.signature + "|dst=summer");
    EXPECT_EQ(standard.signature, plain.signature + "|dst=standard");

    const Json m_plain = meta_of(birth("1988-07-01", "08:10"));
    const Json m_summer = meta_of(birth("1988-07-01", "08:10", "summer"));
    const Json m_standard = meta_of(birth("1988-07-01", "08:10", "standard"));
    EXPECT_FALSE(m_plain.contains("dst_reading"));
    EXPECT_EQ(m_summer["dst_reading"], "summer");
    EXPECT_EQ(m_standard["dst_reading"], "standard");
    EXPECT_EQ(m_summer["solar_time"], "1988-07-01 07:06");
    EXPECT_EQ(m_standard["solar_time"], m_plain["solar_time"]);
    Json rest = m_standard;
    rest.erase("dst_reading");
    EXPECT_EQ(rest, m_plain);  // the member is all that standard time adds
}

// The repeated hour: both readings are times the clock showed.
TEST(SummerTimeReading, TheRepeatedHourAsksToo) {
    EXPECT_THROW(read_chart_params(birth("1986-09-14", "01:30", "ask")), DstChoiceNeeded);
    EXPECT_EQ(meta_of(birth("1986-09-14", "01:30", "summer"))["solar_time"], "1986-09-14 00:34");
    EXPECT_EQ(meta_of(birth("1986-09-14", "01:30", "standard"))["solar_time"], "1986-09-14 01:34");
}

// Where no question arises the document and signature are today's, whatever
// `dst` says: outside the periods, in the skipped hour, with a zone (which
// decides), and for a double hour (no clock is read).
TEST(SummerTimeReading, NoQuestionNoChange) {
    const std::vector<ParamMap> plain = {
        birth("1985-07-01", "08:10"),
        birth("1986-05-04", "02:30"),
        [] {
            ParamMap p = birth("1988-07-01", "08:10");
            p["tz"] = {"Asia/Shanghai"};
            return p;
        }(),
        [] {
            ParamMap p{{"date", {"1988-07-01"}}, {"shichen", {"辰"}}};
            return p;
        }(),
    };
    for (const ParamMap& p : plain) {
        const std::string doc = document_text_from_params(p);
        const std::string signature = read_chart_params(p).signature;
        for (const char* dst : {"ask", "summer", "standard"}) {
            ParamMap with = p;
            with["dst"] = {dst};
            EXPECT_EQ(document_text_from_params(with), doc) << dst << " " << p.at("date").front();
            EXPECT_EQ(read_chart_params(with).signature, signature) << dst;
        }
    }
}

TEST(SummerTimeReading, AnUnknownValueIsRefusedEverywhere) {
    for (const char* date : {"1988-07-01", "1985-07-01"}) {
        try {
            read_chart_params(birth(date, "08:10", "yes"));
            FAIL() << date;
        } catch (const DstChoiceNeeded&) {
            FAIL() << "refused as a question: " << date;
        } catch (const ziwei::Error& e) {
            EXPECT_STREQ(e.what(), "夏令时读法（dst）不正确：yes（应为 summer、standard 或 ask）");
        }
    }
}

// Every other refusal's body is the plain {"error"} it always was.
TEST(SummerTimeReading, OtherRefusalsKeepTheirBody) {
    try {
        read_chart_params(ParamMap{{"date", {"x"}}});
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_EQ(refusal_json(e), (Json{{"error", e.what()}}));
    }
}
