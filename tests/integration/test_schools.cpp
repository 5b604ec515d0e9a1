// The five casting rules on every casting route of the real `ziwei
// --browser` (with its own data folder), in `ziwei-cast` as options and in
// its batch lines; and the documents of requests that name none of them,
// unchanged byte for byte.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/util/percent.hpp"
#include "support/application.hpp"
#include "support/process.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace ziwei::testing;
using ziwei::app::percent_encode_segment;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

std::string encoded(const Fields& fields) {
    std::string out;
    for (const auto& [k, v] : fields) {
        if (!out.empty()) out += '&';
        out += percent_encode_segment(k) + "=" + percent_encode_segment(v);
    }
    return out;
}

const std::vector<std::string> FORM_HEADER = {"Content-Type: application/x-www-form-urlencoded"};

class SchoolRoutes : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = std::make_unique<Application>(data_.path() / "data");
        ASSERT_TRUE(app_->started()) << app_->child().err();
    }
    HttpReply get(const std::string& route, const Fields& fields) {
        return http(app_->port(), "GET", route + "?" + encoded(fields));
    }
    Json get_json(const std::string& route, const Fields& fields) {
        HttpReply r = get(route, fields);
        EXPECT_EQ(r.status, 200) << route << " " << encoded(fields) << ": " << r.body;
        return r.status == 200 ? Json::parse(r.body) : Json::object();
    }
    HttpReply save(const Fields& fields) {
        return http(app_->port(), "POST", "/api/charts", encoded(fields), FORM_HEADER);
    }

    TempDir data_{"ziwei-schools"};
    std::unique_ptr<Application> app_;
};

TEST_F(SchoolRoutes, TheTableDrivesTheLayersAndTheFlights) {
    // 2000-06-01 is a 庚辰 year; at 2030-06-01 the year is 庚戌.
    const Fields birth = {{"date", "2000-06-01"}, {"time", "08:00"}, {"at", "2030-06-01"}};
    struct Case {
        const char* sihua;
        const char* geng_ke;  // the 科 of 庚
        const char* wu_ke;    // of 戊
        const char* ren_ke;   // of 壬
    };
    const Case cases[] = {
        {"", "太阴", "右弼", "左辅"},
        {"quanshu", "太阴", "右弼", "左辅"},
        {"zhongzhou", "天府", "太阳", "天府"},
        {"庚:太阳,武曲,天相,天同;壬:天梁,紫微,七杀,武曲", "天相", "右弼", "七杀"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sihua);
        Fields f = birth;
        f.emplace_back("sihua", c.sihua);
        const Json luck = get_json("/api/luck", f);
        EXPECT_EQ(luck["year_ganzhi"], "庚戌");
        EXPECT_EQ(luck["year"]["stem"], "庚");
        EXPECT_EQ(luck["year"]["sihua"]["科"], c.geng_ke);
        // Every layer reads its stem's row of the same table.
        for (const char* layer : {"decade", "minor", "year"}) {
            const std::string stem = luck[layer]["stem"];
            const char* ke = stem == "庚" ? c.geng_ke : stem == "戊" ? c.wu_ke : stem == "壬" ? c.ren_ke : nullptr;
            if (ke) {
                EXPECT_EQ(luck[layer]["sihua"]["科"], ke) << layer;
            }
        }

        // The flights: every palace of stem 戊, 庚 or 壬 flies its 科 to that
        // table's star, landing where the chart document has it.
        const Json flying = get_json("/api/flying", f);
        const Json doc = get_json("/api/chart", f);
        std::map<std::string, std::string> palace_of;
        for (const Json& p : doc["palaces"])
            for (const char* list : {"major_stars", "minor_stars"})
                for (const Json& s : p[list]) palace_of[s["name"]] = p["name"];
        int checked = 0;
        for (const Json& p : flying["palaces"]) {
            const std::string stem = p["stem"];
            const char* ke = stem == "庚" ? c.geng_ke : stem == "戊" ? c.wu_ke : stem == "壬" ? c.ren_ke : nullptr;
            if (!ke) continue;
            ++checked;
            EXPECT_EQ(p["flies"]["科"]["star"], ke) << p["name"];
            EXPECT_EQ(p["flies"]["科"]["palace"], palace_of[ke]) << p["name"];
            const bool self = palace_of[ke] == p["name"].get<std::string>();
            EXPECT_EQ(std::find(p["self"].begin(), p["self"].end(), "科") != p["self"].end(), self) << p["name"];
        }
        EXPECT_GT(checked, 0);
        // The year layer's 命宫 flies from the year's own stem, 庚.
        Fields year = f;
        year.emplace_back("layer", "year");
        const Json year_flying = get_json("/api/flying", year);
        bool found = false;
        for (const Json& p : year_flying["palaces"])
            if (p["branch"] == luck["year"]["branch"]) {
                found = true;
                EXPECT_EQ(p["stem"], "庚");
                EXPECT_EQ(p["flies"]["科"]["star"], c.geng_ke);
            }
        EXPECT_TRUE(found);
    }
}

TEST_F(SchoolRoutes, TheLichunBoundaryCountsTheLayersYears) {
    // Born 2024-02-05, after 立春 (02-04 16:21) but in the twelfth lunar
    // month of 2023. 立春 2025 falls on 02-03 at 22:08, and the lunar new
    // year of 2025 on 01-29.
    struct Case {
        const char* boundary;
        const char* at;
        int year;
        const char* ganzhi;
        int age;
    };
    const Case cases[] = {
        {"lunar_newyear", "2024-02-05", 2023, "癸卯", 1}, {"lunar_newyear", "2024-02-10", 2024, "甲辰", 2},
        {"lunar_newyear", "2025-02-02", 2025, "乙巳", 3}, {"lichun", "2024-02-05", 2024, "甲辰", 1},
        {"lichun", "2024-02-10", 2024, "甲辰", 1},        {"lichun", "2025-02-02", 2024, "甲辰", 1},
        {"lichun", "2025-02-03", 2025, "乙巳", 2},  // the day of 立春 is the new year
        {"lichun", "2030-02-03", 2029, "己酉", 6},  // 立春 2030 is on 02-04
        {"lichun", "2030-02-04", 2030, "庚戌", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.boundary) + " " + c.at);
        const Json luck = get_json(
            "/api/luck", {{"date", "2024-02-05"}, {"time", "12:00"}, {"year_boundary", c.boundary}, {"at", c.at}});
        EXPECT_EQ(luck["lunar_year"], c.year);
        EXPECT_EQ(luck["year_ganzhi"], c.ganzhi);
        EXPECT_EQ(luck["nominal_age"], c.age);
        EXPECT_EQ(luck["year"]["stem"].get<std::string>() + luck["year"]["branch"].get<std::string>(), c.ganzhi);
        // The decade list counts the same years: age 1 is the year of birth.
        EXPECT_EQ(luck["decades"][0]["years"][0]["year"], std::string(c.boundary) == "lichun" ? 2024 : 2023);
    }
}

TEST_F(SchoolRoutes, EveryCastingRouteRefusesAnUnknownValue) {
    const Fields birth = {{"date", "2000-06-01"}, {"time", "08:00"}, {"at", "2030-06-01"}};
    struct Case {
        const char* param;
        const char* value;
        const char* error;
    };
    const Case cases[] = {
        {"year_boundary", "立春", "年界（year_boundary）不正确：立春（应为 lunar_newyear 或 lichun）"},
        {"midnight_rule", "zi_chu ", "子时（midnight_rule）不正确：zi_chu （应为 zi_zheng 或 zi_chu）"},
        {"leap_rule", "SPLIT", "闰月（leap_rule）不正确：SPLIT（应为 next_month、same_month 或 split）"},
        {"solar_date", "1", "真太阳时跨日（solar_date）不正确：1（应为 clock 或 true_solar）"},
        {"sihua", "庚:太阳,武曲,天同,天同", "四化（sihua）自定义表“庚”行中“天同”出现了两次"},
    };
    for (const Case& c : cases) {
        Fields f = birth;
        f.emplace_back(c.param, c.value);
        for (const char* route : {"/api/chart", "/api/luck", "/api/flying"}) {
            HttpReply r = get(route, f);
            EXPECT_EQ(r.status, 400) << route << " " << c.param;
            EXPECT_EQ(Json::parse(r.body).value("error", ""), c.error) << route;
        }
        HttpReply r = save(f);
        EXPECT_EQ(r.status, 400) << c.param;
        EXPECT_EQ(Json::parse(r.body).value("error", ""), c.error);
    }
    // Nothing was saved.
    EXPECT_EQ(Json::parse(http(app_->port(), "GET", "/api/charts").body)["total"], 0);
}

TEST_F(SchoolRoutes, SavesUnderOtherRulesAreOtherRecordsAndKeepTheirRules) {
    const Fields birth = {{"date", "1990-06-04"}, {"time", "04:55"}, {"name", "张三"}};
    auto saved_id = [&](const Fields& rules) {
        Fields f = birth;
        f.insert(f.end(), rules.begin(), rules.end());
        HttpReply r = save(f);
        EXPECT_EQ(r.status, 200) << r.body;
        return Json::parse(r.body).value("id", -1);
    };
    const int plain = saved_id({});
    EXPECT_EQ(saved_id({{"year_boundary", "lunar_newyear"}, {"sihua", "quanshu"}}), plain);  // the same rules
    const int lichun = saved_id({{"year_boundary", "lichun"}, {"sihua", "zhongzhou"}});
    EXPECT_NE(lichun, plain);
    EXPECT_EQ(saved_id({{"sihua", "zhongzhou"}, {"year_boundary", "lichun"}, {"solar_date", "clock"}}), lichun);
    const int custom = saved_id({{"sihua", "庚:太阳,武曲,天同,太阴"}});
    EXPECT_NE(custom, plain);
    EXPECT_NE(custom, lichun);
    EXPECT_EQ(saved_id({{"sihua", "庚：太阳，武曲，天同，太阴"}}), custom);

    // The stored document says which rules made it.
    const Json record = Json::parse(http(app_->port(), "GET", "/api/charts/" + std::to_string(lichun)).body)["item"];
    EXPECT_EQ(record["chart"]["meta"]["year_boundary"], "lichun");
    EXPECT_EQ(record["chart"]["meta"]["sihua"], "zhongzhou");
    EXPECT_EQ(record["chart"]["meta"]["solar_date"], "clock");
    const Json stored_custom = Json::parse(
        http(app_->port(), "GET", "/api/charts/" + std::to_string(custom)).body)["item"];
    EXPECT_EQ(stored_custom["chart"]["meta"]["sihua"], "庚:太阳,武曲,天同,太阴");
    EXPECT_EQ(Json::parse(http(app_->port(), "GET", "/api/charts").body)["total"], 3);
}

// ------------------------------------------------------------ the caster

TEST(CastSchools, OptionsCastAndTheTextChartNamesTheRules) {
    RunResult json = run_cast({"--format", "json", "--date", "2024-02-05", "--year-boundary", "lichun", "--sihua",
                               "zhongzhou", "--leap-rule", "split", "--midnight-rule", "zi_chu", "--solar-date",
                               "true_solar"});
    ASSERT_EQ(json.status, 0) << json.err;
    const Json meta = Json::parse(json.out)["meta"];
    EXPECT_EQ(meta["four_pillars"]["year"], "甲辰");
    EXPECT_EQ(meta["midnight_rule"], "zi_chu");
    EXPECT_EQ(meta["leap_month_rule"], "split");
    EXPECT_EQ(meta["year_boundary"], "lichun");
    EXPECT_EQ(meta["sihua"], "zhongzhou");
    EXPECT_EQ(meta["solar_date"], "true_solar");

    RunResult text = run_cast({"--date", "2024-02-05", "--year-boundary", "lichun", "--sihua", "zhongzhou"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("甲辰 丁丑 己亥 庚午"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("┘\n流派：年界 立春；四化 中州\n"), std::string::npos) << text.out;

    // Without rules the drawing ends at its frame.
    RunResult plain = run_cast({"--date", "2024-02-05"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out.find("流派"), std::string::npos);
    EXPECT_TRUE(plain.out.ends_with("┘\n")) << plain.out;
}

TEST(CastSchools, TheTextChartSaysWhenTheTrueSolarTimeIsOnAnotherDay) {
    struct Case {
        std::vector<std::string> args;
        const char* note;  // nullptr: none
    };
    const Case cases[] = {
        {{"--date", "2000-01-02", "--time", "00:30", "--longitude", "87.6"}, "真太阳时为前一日 22:17，按出生当日排盘"},
        {{"--date", "2000-06-01", "--time", "23:50", "--longitude", "134.3"}, "真太阳时为后一日 00:49，按出生当日排盘"},
        // Cast on the true solar date, or moved to the next day by the
        // midnight rule, the chart's date is the true solar time's.
        {{"--date", "2000-01-02", "--time", "00:30", "--longitude", "87.6", "--solar-date", "true_solar"}, nullptr},
        {{"--date", "2000-06-01", "--time", "23:50", "--longitude", "134.3", "--midnight-rule", "zi_chu"}, nullptr},
        {{"--date", "2000-01-02", "--time", "08:30", "--longitude", "87.6"}, nullptr},
    };
    for (const Case& c : cases) {
        RunResult r = run_cast(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        SCOPED_TRACE(r.out);
        if (c.note) {
            EXPECT_NE(r.out.find(std::string("┘\n") + c.note +
                                 "\n（改用“真太阳时跨日：按真太阳时日期”则按真太阳时之日排盘）\n"),
                      std::string::npos);
        } else {
            EXPECT_EQ(r.out.find("真太阳时为"), std::string::npos);
        }
    }
}

TEST(CastSchools, AnUnknownValueFailsAsOtherBadValuesDo) {
    RunResult r = run_cast({"--date", "2000-01-02", "--leap-rule", "half"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "闰月（leap_rule）不正确：half（应为 next_month、same_month 或 split）\n");
    EXPECT_EQ(r.out, "");
}

TEST(CastSchools, BatchLinesTakeTheRules) {
    RunResult r = run_cast({"--batch"},
                           R"({"date": "2000-06-01", "time": "23:50", "longitude": 134.3, "solar_date": "true_solar"})"
                           "\n"
                           R"({"date": "2000-06-01", "sihua": "庚:太阳,武曲,天同,太阴"})"
                           "\n"
                           R"({"date": "2000-06-01", "year_boundary": "lunar"})"
                           "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Json> lines;
    for (std::size_t pos = 0; pos < r.out.size();) {
        const std::size_t end = r.out.find('\n', pos);
        lines.push_back(Json::parse(r.out.substr(pos, end - pos)));
        pos = end + 1;
    }
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["meta"]["four_pillars"]["day"], "辛卯");
    EXPECT_EQ(lines[0]["meta"]["solar_date"], "true_solar");
    EXPECT_EQ(lines[1]["meta"]["sihua"], "庚:太阳,武曲,天同,太阴");
    EXPECT_EQ(lines[2], Json({{"error", "年界（year_boundary）不正确：lunar（应为 lunar_newyear 或 lichun）"}}));
}

// A spread of births through every parameter the documents took before the
// rules: both calendars (leap months some of which do not exist), clock
// times and double hours, both genders, longitudes, a zone, the display
// schools.
std::string births(int n) {
    static const char* SHICHEN[] = {"早子", "丑", "寅", "卯", "辰", "巳", "午", "未", "申", "酉", "戌", "亥", "晚子"};
    static const char* BRIGHT[] = {"hengyao", "full", "five"};
    std::string out;
    for (int i = 0; i < n; ++i) {
        Json p;
        p["date"] = std::to_string(1901 + (i * 37) % 198) + "-" + std::to_string(1 + (i * 5) % 12) + "-" +
                    std::to_string(1 + (i * 11) % 28);
        char time[8];
        std::snprintf(time, sizeof time, "%02d:%02d", (i * 7) % 24, (i * 13) % 60);
        if (i % 11 == 0) p["shichen"] = SHICHEN[i % 13];
        else p["time"] = time;
        p["gender"] = i % 2 ? "male" : "female";
        p["longitude"] = std::to_string(73 + (i * 17) % 63);
        if (i % 9 == 0) p["calendar"] = "lunar";
        if (i % 27 == 0) p["leap"] = "1";
        if (i % 13 == 0) p["tz"] = "Asia/Shanghai";
        p["bright"] = BRIGHT[i % 3];
        out += p.dump() + "\n";
    }
    return out;
}

TEST(CastSchools, DocumentsWithoutRulesAreByteForByteThoseOfBefore) {
    // The digest (64-bit FNV-1a) and length of the batch output for these
    // 3000 births, as the program wrote them before the rules existed.
    constexpr std::uint64_t BEFORE_DIGEST = 0xffa9b727cc5e3f2cULL;
    constexpr std::size_t BEFORE_BYTES = 26305916;
    RunResult r = run_cast({"--batch"}, births(3000));
    ASSERT_EQ(r.status, 0) << r.err;
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : r.out) h = (h ^ c) * 0x100000001b3ULL;
    EXPECT_EQ(r.out.size(), BEFORE_BYTES);
    EXPECT_EQ(h, BEFORE_DIGEST);
}

}  // namespace
