// The five casting rules (year boundary, midnight rule, leap month, the date
// of the true solar time, the table of the four transformations) as the
// chart parameters carry them into the document and the signature.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/doc/chart_request.hpp"
#include "app/doc/document.hpp"
#include "app/doc/sihua_setting.hpp"
#include "core/constants.hpp"
#include "core/sihua.hpp"
#include "support/json_members.hpp"

namespace {

using Json = nlohmann::ordered_json;
using ziwei::app::build_from_params;
using ziwei::app::ParamMap;
using ziwei::app::read_chart_params;
using ziwei::testing::keys;

// The parameters of `query` ("a=1&b=2", values taken as they are).
ParamMap Q(const std::string& query) {
    ParamMap m;
    std::size_t pos = 0;
    while (pos <= query.size()) {
        const std::size_t amp = std::min(query.find('&', pos), query.size());
        const std::string pair = query.substr(pos, amp - pos);
        const std::size_t eq = pair.find('=');
        if (eq != std::string::npos && eq + 1 < pair.size()) m[pair.substr(0, eq)].push_back(pair.substr(eq + 1));
        pos = amp + 1;
    }
    return m;
}

// The message reading `query` is refused with, or "accepted".
std::string refusal(const std::string& query) {
    try {
        read_chart_params(Q(query));
    } catch (const std::exception& e) {
        return e.what();
    }
    return "accepted";
}

// Star name -> mark, for every marked star of a document.
std::map<std::string, std::string> marks_of(const Json& doc) {
    std::map<std::string, std::string> out;
    for (const Json& p : doc["palaces"])
        for (const char* list : {"major_stars", "minor_stars"})
            for (const Json& s : p[list])
                if (!s["sihua"].get<std::string>().empty()) out[s["name"]] = s["sihua"];
    return out;
}

TEST(Schools, WorkedExamplesPerRule) {
    struct Case {
        const char* query;
        const char* solar_time;
        const char* pillars;  // year month day hour
        int lunar_month, lunar_day, month_used;
        const char* zi_kind;
    };
    const Case cases[] = {
        // The late 子 hour: kept on its day, or the next day's 子 hour.
        {"date=2024-02-10&time=23:30&midnight_rule=zi_zheng", "2024-02-10 23:15", "甲辰 丙寅 甲辰 甲子", 1, 1, 1,
         "晚子时"},
        {"date=2024-02-10&time=23:30&midnight_rule=zi_chu", "2024-02-11 23:15", "甲辰 丙寅 乙巳 丙子", 1, 2, 1,
         "晚子时"},
        // The year boundary, in the twelfth lunar month after 立春.
        {"date=2024-02-05&time=12:00&year_boundary=lunar_newyear", "2024-02-05 11:46", "癸卯 乙丑 己亥 庚午", 12, 26,
         12, ""},
        {"date=2024-02-05&time=12:00&year_boundary=lichun", "2024-02-05 11:46", "甲辰 丁丑 己亥 庚午", 12, 26, 12, ""},
        // 2023-03-22 is the first day of the leap second month, 2023-04-06 its 16th.
        {"date=2023-03-22&leap_rule=next_month", "2023-03-22 11:52", "癸卯 丙辰 己卯 庚午", 2, 1, 3, ""},
        {"date=2023-03-22&leap_rule=same_month", "2023-03-22 11:52", "癸卯 乙卯 己卯 庚午", 2, 1, 2, ""},
        {"date=2023-03-22&leap_rule=split", "2023-03-22 11:52", "癸卯 乙卯 己卯 庚午", 2, 1, 2, ""},
        {"date=2023-04-06&leap_rule=split", "2023-04-06 11:57", "癸卯 丙辰 甲午 庚午", 2, 16, 3, ""},
        {"date=2023-04-06&leap_rule=same_month", "2023-04-06 11:57", "癸卯 乙卯 甲午 庚午", 2, 16, 2, ""},
        // The date of the true solar time: Urumqi's 00:30 is 22:17 of the day before.
        {"date=2000-01-02&time=00:30&longitude=87.6&solar_date=clock", "2000-01-02 22:17", "己卯 丙子 己未 乙亥", 11,
         26, 11, ""},
        {"date=2000-01-02&time=00:30&longitude=87.6&solar_date=true_solar", "2000-01-01 22:17", "己卯 丙子 戊午 癸亥",
         11, 25, 11, ""},
        // and 23:50 at 134.3°E is 00:49 of the next day, the first of the fifth month.
        {"date=2000-06-01&time=23:50&longitude=134.3&solar_date=clock", "2000-06-01 00:49", "庚辰 辛巳 庚寅 丙子", 4,
         29, 4, "早子时"},
        {"date=2000-06-01&time=23:50&longitude=134.3&solar_date=true_solar", "2000-06-02 00:49", "庚辰 壬午 辛卯 戊子",
         5, 1, 5, "早子时"},
        // Under true_solar the midnight rule reads the corrected time: the
        // clock's 22:50 at 130°E is a corrected 23:15, the late 子 hour.
        {"date=2024-02-10&time=22:50&longitude=130&solar_date=true_solar&midnight_rule=zi_chu", "2024-02-11 23:15",
         "甲辰 丙寅 乙巳 丙子", 1, 2, 1, "晚子时"},
        {"date=2024-02-10&time=22:50&longitude=130&solar_date=clock&midnight_rule=zi_chu", "2024-02-10 23:15",
         "甲辰 丙寅 甲辰 甲子", 1, 1, 1, "晚子时"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const Json meta = build_from_params(Q(c.query))["meta"];
        const Json& fp = meta["four_pillars"];
        EXPECT_EQ(meta["solar_time"], c.solar_time);
        EXPECT_EQ(fp["year"].get<std::string>() + " " + fp["month"].get<std::string>() + " " +
                      fp["day"].get<std::string>() + " " + fp["hour"].get<std::string>(),
                  c.pillars);
        EXPECT_EQ(meta["lunar"]["month"], c.lunar_month);
        EXPECT_EQ(meta["lunar"]["day"], c.lunar_day);
        EXPECT_EQ(meta["lunar_month_used"], c.month_used);
        EXPECT_EQ(meta["zi_kind"], c.zi_kind);
    }
}

TEST(Schools, MetaReportsTheRulesOnlyWhenOneIsNamed) {
    const Json plain = build_from_params(Q("date=1990-06-04&time=04:55"))["meta"];
    for (const char* key :
         {"year_boundary", "sihua", "solar_date", "star_rules", "pan", "age_rule", "layer_year_boundary", "kuiyue"})
        EXPECT_FALSE(plain.contains(key)) << key;

    // Named, the rules close meta: after the zone's members and the double hour.
    const Json zone = build_from_params(
        Q("date=1990-06-04&time=04:55&tz=Asia/Shanghai&year_boundary=lichun&"
          "midnight_rule=zi_chu&leap_rule=split&solar_date=true_solar&"
          "sihua=zhongzhou"))["meta"];
    std::vector<std::string> k = keys(zone);
    ASSERT_GE(k.size(), 11u);
    EXPECT_EQ(std::vector<std::string>(k.end() - 11, k.end()),
              (std::vector<std::string>{"tz", "utc_offset", "dst", "year_boundary", "sihua", "solar_date", "star_rules",
                                        "pan", "age_rule", "layer_year_boundary", "kuiyue"}));
    EXPECT_EQ(zone["midnight_rule"], "zi_chu");
    EXPECT_EQ(zone["leap_month_rule"], "split");
    EXPECT_EQ(zone["year_boundary"], "lichun");
    EXPECT_EQ(zone["sihua"], "zhongzhou");
    EXPECT_EQ(zone["solar_date"], "true_solar");

    const Json hour = build_from_params(Q("date=1990-06-04&shichen=卯&sihua=quanshu"))["meta"];
    k = keys(hour);
    EXPECT_EQ(std::vector<std::string>(k.end() - 9, k.end()),
              (std::vector<std::string>{"shichen", "year_boundary", "sihua", "solar_date", "star_rules", "pan",
                                        "age_rule", "layer_year_boundary", "kuiyue"}));
    // The others at their defaults.
    EXPECT_EQ(hour["year_boundary"], "lunar_newyear");
    EXPECT_EQ(hour["midnight_rule"], "zi_zheng");
    EXPECT_EQ(hour["leap_month_rule"], "next_month");
    EXPECT_EQ(hour["solar_date"], "clock");
    EXPECT_EQ(hour["star_rules"], "quanshu");
    EXPECT_EQ(hour["pan"], "tian");
    EXPECT_EQ(hour["age_rule"], "lunar_newyear");
    EXPECT_EQ(hour["layer_year_boundary"], "lunar_newyear");  // the chart's boundary, followed
    EXPECT_EQ(hour["kuiyue"], "niu_yang");
}

TEST(Schools, DefaultRulesNamedChangeNothingButMeta) {
    // Named at their defaults, the rules add their eight members and move nothing else.
    const std::string defaults =
        "&year_boundary=lunar_newyear&midnight_rule=zi_zheng&leap_rule=next_month&solar_date=clock&sihua=quanshu"
        "&star_rules=quanshu&pan=tian&age_rule=lunar_newyear&layer_year_boundary=lunar_newyear&kuiyue=niu_yang";
    for (const char* birth : {"date=2024-02-10&time=23:30", "date=2023-03-22&time=08:10&gender=female",
                              "date=2000-01-02&time=00:30&longitude=87.6", "calendar=lunar&date=2020-4-20&leap=1"}) {
        SCOPED_TRACE(birth);
        Json plain = build_from_params(Q(birth));
        Json named = build_from_params(Q(birth + defaults));
        for (const char* key :
             {"year_boundary", "sihua", "solar_date", "star_rules", "pan", "age_rule", "layer_year_boundary", "kuiyue"})
            named["meta"].erase(key);
        EXPECT_EQ(named, plain);
    }
}

TEST(Schools, ZhongzhouDiffersInThreeStemsEachInItsKe) {
    struct Case {
        const char* date;  // a year of that stem, after its lunar new year
        const char* stem;
        const char* quanshu;
        const char* zhongzhou;
    };
    const Case cases[] = {
        {"1998-06-01", "戊", "右弼", "太阳"},
        {"2000-06-01", "庚", "太阴", "天府"},
        {"2002-06-01", "壬", "左辅", "天府"},
        {"2004-06-01", "甲", "武曲", "武曲"},  // the other stems keep their rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem);
        const Json q = build_from_params(Q(std::string("date=") + c.date));
        const Json z = build_from_params(Q(std::string("date=") + c.date + "&sihua=zhongzhou"));
        ASSERT_EQ(q["meta"]["four_pillars"]["year"].get<std::string>().substr(0, 3), c.stem);
        auto qm = marks_of(q), zm = marks_of(z);
        EXPECT_EQ(qm[c.quanshu], "科");
        EXPECT_EQ(zm[c.zhongzhou], "科");
        // Only the 科 moves: the rest of the marks are the same.
        qm.erase(c.quanshu);
        zm.erase(c.zhongzhou);
        EXPECT_EQ(qm, zm);
        EXPECT_EQ(z["meta"]["sihua"], "zhongzhou");
    }
}

TEST(Schools, CustomTableMarksTheStarsItNamesInCanonicalForm) {
    // 2000-06-01 is a 庚 year. The 戊 row given is quanshu's own and drops
    // out of the canonical form; the 乙 row, after it, is written first.
    const Json doc = build_from_params(
        Q("date=2000-06-01&sihua=庚:太阳,武曲,天同,太阴;戊:贪狼,太阴,右弼,天机;乙:天机,天梁,紫微,七杀"));
    EXPECT_EQ(marks_of(doc),
              (std::map<std::string, std::string>{{"太阳", "禄"}, {"武曲", "权"}, {"天同", "科"}, {"太阴", "忌"}}));
    EXPECT_EQ(doc["meta"]["sihua"], "乙:天机,天梁,紫微,七杀;庚:太阳,武曲,天同,太阴");
    // Full-width separators and blanks read alike.
    EXPECT_EQ(build_from_params(
                  Q("date=2000-06-01&sihua=乙：天机，天梁，紫微，七杀； 庚: 太阳, 武曲, 天同, 太阴"))["meta"]["sihua"],
              "乙:天机,天梁,紫微,七杀;庚:太阳,武曲,天同,太阴");
    // A custom table that is a preset is named as the preset.
    EXPECT_EQ(build_from_params(Q("date=2000-06-01&sihua=戊:贪狼,太阴,太阳,天机;庚:太阳,武曲,天府,天同;"
                                  "壬:天梁,紫微,天府,武曲"))["meta"]["sihua"],
              "zhongzhou");
}

// Star names typed in Traditional Chinese, alone or mixed with Simplified,
// give the document of the same table typed in Simplified, byte for byte:
// its canonical form stays Simplified. (2000-06-01 is a 庚 year.)
TEST(Schools, CustomTableTakesStarNamesInEitherScript) {
    struct Case {
        const char* typed;
        const char* simplified;
    };
    const Case cases[] = {
        {"庚:太陽,武曲,天同,太陰", "庚:太阳,武曲,天同,太阴"},
        {"庚：天機，廉貞，貪狼，巨門； 乙: 紫微, 七殺, 破軍, 左輔", "庚:天机,廉贞,贪狼,巨门;乙:紫微,七杀,破军,左辅"},
        {"庚:太陽,武曲,天同,太阴;戊:貪狼,太阴,右弼,天機", "庚:太阳,武曲,天同,太阴;戊:贪狼,太阴,右弼,天机"},
    };
    const std::string plain = build_from_params(Q("date=2000-06-01")).dump();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const Json doc = build_from_params(Q(std::string("date=2000-06-01&sihua=") + c.typed));
        EXPECT_EQ(doc.dump(), build_from_params(Q(std::string("date=2000-06-01&sihua=") + c.simplified)).dump());
        EXPECT_NE(doc.dump(), plain);
    }
    EXPECT_EQ(build_from_params(Q("date=2000-06-01&sihua=庚:天機,廉貞,貪狼,巨門"))["meta"]["sihua"],
              "庚:天机,廉贞,贪狼,巨门");
    // A name no table knows in either script is refused as it was typed.
    const Case refused[] = {
        {"庚:太陽,武曲,天同,祿存",
         "四化（sihua）自定义表“庚”行中“祿存”不是可化之星（可化之星为十四主星与左辅、右弼、文昌、文曲）"},
        {"庚:太陽,武曲,天同,紫氣",
         "四化（sihua）自定义表“庚”行中“紫氣”不是可化之星（可化之星为十四主星与左辅、右弼、文昌、文曲）"},
        {"庚:太陽,武曲,太阳,太陰", "四化（sihua）自定义表“庚”行中“太阳”出现了两次"},
    };
    for (const Case& c : refused)
        EXPECT_EQ(refusal(std::string("date=2000-06-01&sihua=") + c.typed), c.simplified) << c.typed;
}

TEST(Schools, ACustomTableReadsBackFromItsName) {
    using ziwei::app::read_custom_sihua_table;
    using ziwei::core::sihua_table_name;
    for (const char* text : {"庚:太阳,武曲,天同,太阴", "庚：太阳，武曲，天同，太阴",
                             "癸:破军,巨门,太阴,贪狼;甲:天府,天相,七杀,紫微;辛:左辅,右弼,文昌,文曲"}) {
        SCOPED_TRACE(text);
        const ziwei::core::SihuaTable table = read_custom_sihua_table(text);
        EXPECT_EQ(ziwei::core::sihua_table_kind(table), ziwei::core::SihuaKind::custom);
        EXPECT_EQ(read_custom_sihua_table(sihua_table_name(table)), table);
    }
    EXPECT_EQ(sihua_table_name(
                  read_custom_sihua_table("癸:破军,巨门,太阴,贪狼;甲:天府,天相,七杀,紫微;辛:左辅,右弼,文昌,文曲")),
              "甲:天府,天相,七杀,紫微;辛:左辅,右弼,文昌,文曲");
    EXPECT_EQ(sihua_table_name(read_custom_sihua_table("癸:破军,巨门,太阴,贪狼")), "quanshu");
}

// Every value of every rule, and of the brightness display, is read into its
// enum in the configuration the chart is cast from.
TEST(Schools, EveryValueIsReadIntoItsRule) {
    using namespace ziwei::core;
    struct Case {
        const char* query;
        void (*expect)(ChartConfig&);  // the default configuration made into the one expected
    };
    const Case cases[] = {
        {"year_boundary=lunar_newyear", [](ChartConfig&) {}},
        {"year_boundary=lichun", [](ChartConfig& c) { c.year_boundary = YearBoundary::lichun; }},
        {"midnight_rule=zi_zheng", [](ChartConfig&) {}},
        {"midnight_rule=zi_chu", [](ChartConfig& c) { c.midnight_rule = MidnightRule::zi_chu; }},
        {"leap_rule=next_month", [](ChartConfig&) {}},
        {"leap_rule=same_month", [](ChartConfig& c) { c.leap_month_rule = LeapMonthRule::same_month; }},
        {"leap_rule=split", [](ChartConfig& c) { c.leap_month_rule = LeapMonthRule::split; }},
        {"solar_date=clock", [](ChartConfig&) {}},
        {"solar_date=true_solar", [](ChartConfig& c) { c.solar_date = SolarDate::true_solar; }},
        {"sihua=quanshu", [](ChartConfig&) {}},
        {"sihua=zhongzhou", [](ChartConfig& c) { c.sihua_table = SIHUA_ZHONGZHOU; }},
        {"sihua=庚:太阳,武曲,天府,天同;戊:贪狼,太阴,太阳,天机;壬:天梁,紫微,天府,武曲",
         [](ChartConfig& c) { c.sihua_table = SIHUA_ZHONGZHOU; }},
        {"bright=hengyao", [](ChartConfig&) {}},
        {"bright=full", [](ChartConfig& c) { c.brightness_display = BrightnessDisplay::full; }},
        {"bright=five", [](ChartConfig& c) { c.brightness_display = BrightnessDisplay::five; }},
        // A display the program does not know is the default, never refused.
        {"bright=Five", [](ChartConfig&) {}},
        {"bright=seven", [](ChartConfig&) {}},
        {"year_boundary=lichun&midnight_rule=zi_chu&leap_rule=split&solar_date=true_solar&sihua=zhongzhou&bright=full",
         [](ChartConfig& c) {
             c.year_boundary = YearBoundary::lichun;
             c.midnight_rule = MidnightRule::zi_chu;
             c.leap_month_rule = LeapMonthRule::split;
             c.solar_date = SolarDate::true_solar;
             c.sihua_table = SIHUA_ZHONGZHOU;
             c.brightness_display = BrightnessDisplay::full;
         }},
    };
    for (const Case& c : cases) {
        ChartConfig expected;
        c.expect(expected);
        EXPECT_EQ(read_chart_params(Q(std::string("date=2000-06-01&") + c.query)).input.config, expected) << c.query;
    }
}

// A value near one a rule takes (another case, a blank after it, another
// rule's value) is no value of it.
TEST(Schools, NearValuesAreRefusedWithTheRulesMessage) {
    struct Case {
        const char* query;
        const char* message;
    };
    const Case cases[] = {
        {"year_boundary=Lichun", "年界（year_boundary）不正确：Lichun（应为 lunar_newyear 或 lichun）"},
        {"year_boundary=zi_chu", "年界（year_boundary）不正确：zi_chu（应为 lunar_newyear 或 lichun）"},
        {"midnight_rule=zi_chu ", "子时（midnight_rule）不正确：zi_chu （应为 zi_zheng 或 zi_chu）"},
        {"midnight_rule=ZI_ZHENG", "子时（midnight_rule）不正确：ZI_ZHENG（应为 zi_zheng 或 zi_chu）"},
        {"leap_rule=lichun", "闰月（leap_rule）不正确：lichun（应为 next_month、same_month 或 split）"},
        {"leap_rule= split", "闰月（leap_rule）不正确： split（应为 next_month、same_month 或 split）"},
        {"solar_date=Clock", "真太阳时跨日（solar_date）不正确：Clock（应为 clock 或 true_solar）"},
        {"solar_date=true_solar_", "真太阳时跨日（solar_date）不正确：true_solar_（应为 clock 或 true_solar）"},
        {"sihua=Quanshu",
         "四化（sihua）不正确：Quanshu（应为 quanshu、zhongzhou，或自定义表，如 "
         "庚:太阳,武曲,天同,太阴;戊:贪狼,太阴,右弼,天机：天干、冒号与禄权科忌四星，各组以分号分隔）"},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(std::string("date=2000-06-01&") + c.query), c.message) << c.query;
}

TEST(Schools, EveryOtherValueIsRefusedNamingTheParameterAndItsValues) {
    struct Case {
        const char* query;
        const char* message;
    };
    const Case cases[] = {
        {"year_boundary=spring", "年界（year_boundary）不正确：spring（应为 lunar_newyear 或 lichun）"},
        {"midnight_rule=zi", "子时（midnight_rule）不正确：zi（应为 zi_zheng 或 zi_chu）"},
        {"leap_rule=next", "闰月（leap_rule）不正确：next（应为 next_month、same_month 或 split）"},
        {"solar_date=true", "真太阳时跨日（solar_date）不正确：true（应为 clock 或 true_solar）"},
        {"sihua=feixing",
         "四化（sihua）不正确：feixing（应为 quanshu、zhongzhou，或自定义表，如 "
         "庚:太阳,武曲,天同,太阴;戊:贪狼,太阴,右弼,天机：天干、冒号与禄权科忌四星，各组以分号分隔）"},
        {"sihua=庚:太阳,武曲,天同,太阴;",
         "四化（sihua）不正确：庚:太阳,武曲,天同,太阴;（应为 quanshu、zhongzhou，或自定义表，如 "
         "庚:太阳,武曲,天同,太阴;戊:贪狼,太阴,右弼,天机：天干、冒号与禄权科忌四星，各组以分号分隔）"},
        {"sihua=庚:太阳,武曲,天同,太阴;庚:太阳,武曲,天府,天同", "四化（sihua）自定义表中天干“庚”出现了两次"},
        {"sihua=子:太阳,武曲,天同,太阴",
         "四化（sihua）自定义表中“子”不是天干（应为 甲 乙 丙 丁 戊 己 庚 辛 壬 癸 之一）"},
        {"sihua=庚:太阳,武曲,天同,禄存",
         "四化（sihua）自定义表“庚”行中“禄存”不是可化之星（可化之星为十四主星与左辅、右弼、文昌、文曲）"},
        {"sihua=庚:太阳,武曲,太阳,太阴", "四化（sihua）自定义表“庚”行中“太阳”出现了两次"},
        {"sihua=庚:太阳,武曲,天同", "四化（sihua）自定义表“庚”行应为禄、权、科、忌四颗星，实得 3 项"},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(std::string("date=2000-06-01&") + c.query), c.message) << c.query;
}

TEST(Schools, SignatureKeepsTodaysFormAndAddsTheRulesThatDiffer) {
    const std::string birth = "calendar=solar&date=1990-06-04&time=04:55&gender=female&longitude=116.4";
    const std::string plain = read_chart_params(Q(birth)).signature;
    EXPECT_EQ(plain, "solar|1990-06-04|04:55||female|116.4");
    // The same rules are the same record, named or not.
    EXPECT_EQ(read_chart_params(Q(birth + "&year_boundary=lunar_newyear&sihua=quanshu")).signature, plain);
    EXPECT_EQ(read_chart_params(Q(birth + "&sihua=庚:太阳,武曲,太阴,天同")).signature, plain);
    // Other rules are another record, whatever way the same table is written.
    const std::string lichun = read_chart_params(Q(birth + "&year_boundary=lichun")).signature;
    EXPECT_EQ(lichun, plain +
                          "|year_boundary=lichun|midnight_rule=zi_zheng|leap_rule=next_month|sihua=quanshu"
                          "|solar_date=clock");
    const std::string a =
        read_chart_params(Q(birth + "&sihua=庚:太阳,武曲,天同,太阴;乙:天机,天梁,紫微,七杀")).signature;
    const std::string b =
        read_chart_params(Q(birth + "&sihua=乙：天机,天梁,紫微,七杀；庚:太阳,武曲,天同,太阴")).signature;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, plain +
                     "|year_boundary=lunar_newyear|midnight_rule=zi_zheng|leap_rule=next_month"
                     "|sihua=乙:天机,天梁,紫微,七杀;庚:太阳,武曲,天同,太阴|solar_date=clock");
    for (const char* rule : {"midnight_rule=zi_chu", "leap_rule=split", "leap_rule=same_month", "solar_date=true_solar",
                             "sihua=zhongzhou"}) {
        SCOPED_TRACE(rule);
        const std::string s = read_chart_params(Q(birth + "&" + rule)).signature;
        EXPECT_NE(s, plain);
        EXPECT_NE(s, lichun);
    }
}

TEST(Schools, TheLaterFiveRulesEndTheSignatureOnlyWhenOneDiffers) {
    const std::string birth = "calendar=solar&date=1990-06-04&time=04:55&gender=female&longitude=116.4";
    const std::string plain = read_chart_params(Q(birth)).signature;
    const std::string first_five =
        "|year_boundary=lunar_newyear|midnight_rule=zi_zheng|leap_rule=next_month|sihua=quanshu|solar_date=clock";
    // Named at their defaults they are the record of naming nothing; the
    // layers' boundary is at its default when it is the chart's.
    EXPECT_EQ(read_chart_params(Q(birth + "&star_rules=quanshu&pan=tian&age_rule=lunar_newyear"
                                          "&layer_year_boundary=lunar_newyear&kuiyue=niu_yang"))
                  .signature,
              plain);
    const std::string lichun = read_chart_params(Q(birth + "&year_boundary=lichun")).signature;
    EXPECT_EQ(read_chart_params(Q(birth + "&year_boundary=lichun&layer_year_boundary=lichun")).signature, lichun);
    // One of them not at its default: all ten, the first five as before, the
    // layers' boundary empty when it follows the chart's.
    EXPECT_EQ(read_chart_params(Q(birth + "&star_rules=zhongzhou")).signature,
              plain + first_five +
                  "|star_rules=zhongzhou|pan=tian|age_rule=lunar_newyear|layer_year_boundary=|kuiyue=niu_yang");
    EXPECT_EQ(read_chart_params(Q(birth + "&year_boundary=lichun&layer_year_boundary=lunar_newyear")).signature,
              lichun +
                  "|star_rules=quanshu|pan=tian|age_rule=lunar_newyear|layer_year_boundary=lunar_newyear"
                  "|kuiyue=niu_yang");
    std::set<std::string> seen = {plain, lichun};
    for (const char* rule : {"star_rules=zhongzhou", "pan=di", "pan=ren", "age_rule=birthday",
                             "layer_year_boundary=lichun", "kuiyue=ma_hu", "pan=di&kuiyue=ma_hu"}) {
        SCOPED_TRACE(rule);
        const ziwei::app::ChartRequest req = read_chart_params(Q(birth + "&" + rule));
        EXPECT_TRUE(req.rules_named);
        EXPECT_TRUE(seen.insert(req.signature).second);
    }
}

}  // namespace

// Tables read one after another, more of them than are kept between reads,
// each give their own canonical form every time they come round again.
TEST(Schools, TablesTakenInTurnEachKeepTheirOwnForm) {
    const std::vector<std::string> tables = {
        "庚:太阳,武曲,天府,天同",     "zhongzhou",
        "乙：天机，天梁，紫微，七杀", "quanshu",
        "戊:贪狼,太阴,太阳,天机",     "甲:廉贞,破军,武曲,太阴;乙:天机,天梁,紫微,七杀",
    };
    std::vector<std::string> forms;
    for (const std::string& t : tables)
        forms.push_back(t == "zhongzhou" || t == "quanshu"
                            ? t
                            : ziwei::core::sihua_table_name(ziwei::app::read_custom_sihua_table(t)));
    ASSERT_EQ(std::set<std::string>(forms.begin(), forms.end()).size(), tables.size());
    for (int round = 0; round < 3; ++round)
        for (std::size_t i = 0; i < tables.size(); ++i)
            EXPECT_EQ(read_chart_params(ParamMap{{"sihua", {tables[i]}}}).sihua, forms[i])
                << tables[i] << " round " << round;
}
