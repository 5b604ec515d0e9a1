// The settings routes through the real `ziwei --browser` on a loopback port,
// with its data folder in a temp dir: settings kept across a restart of the
// program, every member checked before anything is written; the rules' words
// served with the board; the history list naming a record's rules.
#include <memory>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/application.hpp"
#include "support/process.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace ziwei::testing;

namespace {

// Settings travel as a JSON object and chart saves as form fields, so each kind of request names
// its own content type.
const std::vector<std::string> JSON_HEADER = {"Content-Type: application/json"};
const std::vector<std::string> FORM_HEADER = {"Content-Type: application/x-www-form-urlencoded"};

// When the answer isn't JSON, body holds the parser's discarded value, which call() reports as a
// failure.
struct Reply {
    int status = 0;
    Json body;
};

// Each test has its own folder and its own running program. data_ is declared before app_, so app_
// is destroyed first, while the folder still exists.
class SettingsRoutes : public ::testing::Test {
protected:
    void SetUp() override { start(); }

    // Also called in mid-test to restart the program on the same folder. The reset() comes first
    // because the assignment alone would build the new Application before destroying the old one,
    // leaving two on one folder. A failed ASSERT_TRUE returns only from start(), not from the test
    // calling it.
    void start() {
        app_.reset();
        app_ = std::make_unique<Application>(data_ / "data");
        ASSERT_TRUE(app_->started()) << app_->child().err();
    }

    // The port is read anew for each request, as a restart replaces app_. Parsing with exceptions
    // off turns a non-JSON answer into a failed expectation that shows the raw text. Refusals pass
    // through here too, so they must also be JSON.
    Reply call(const std::string& method, const std::string& target, const std::string& body = "",
               const std::vector<std::string>& headers = {}) {
        HttpReply r = http(app_->port(), method, target, body, headers);
        Reply out{r.status, Json::parse(r.body, nullptr, false)};
        EXPECT_FALSE(out.body.is_discarded()) << method << " " << target << ": " << r.body;
        return out;
    }
    // The JSON header goes out even with a body that isn't JSON, so such a case tests how the body
    // is read, not the content type.
    Reply put(const std::string& body) { return call("PUT", "/api/settings", body, JSON_HEADER); }
    Json settings() {
        Reply r = call("GET", "/api/settings");
        EXPECT_EQ(r.status, 200);
        return r.body;
    }

    TempDir data_{"ziwei-settings"};
    std::unique_ptr<Application> app_;
};

}  // namespace

TEST_F(SettingsRoutes, SettingsOutliveTheProgram) {
    // With nothing stored the route gives an empty object, not a list of defaults.
    EXPECT_EQ(settings(), Json::object());
    Reply r = put(
        R"({"year_boundary": "lichun", "sihua": "戊：贪狼，太阴，太阳，天机；庚:太阳,武曲,天同,太阴", "bright": "five"})");
    ASSERT_EQ(r.status, 200) << r.body.dump();
    // A custom table is kept as the chart routes write it.
    const Json kept = {
        {"bright", "five"}, {"sihua", "戊:贪狼,太阴,太阳,天机;庚:太阳,武曲,天同,太阴"}, {"year_boundary", "lichun"}};
    // ordered_json compares members in order, so this also pins the order of the reply:
    // year_boundary was sent first but comes back last. The full-width colon, commas and semicolon
    // of the sent table come back as ASCII ones.
    EXPECT_EQ(r.body, kept);
    // After the restart the values can only come from the data folder.
    start();
    EXPECT_EQ(settings(), kept);
    // null takes a setting back to its default; the others stay.
    r = put(R"({"year_boundary": null, "solar_date": "true_solar", "rings": "hide", "lang": "zh-Hant"})");
    ASSERT_EQ(r.status, 200) << r.body.dump();
    EXPECT_EQ(r.body, Json({{"bright", "five"},
                            {"lang", "zh-Hant"},
                            {"rings", "hide"},
                            {"sihua", "戊:贪狼,太阴,太阳,天机;庚:太阳,武曲,天同,太阴"},
                            {"solar_date", "true_solar"}}));
    start();
    // The "" fallback makes a lost setting fail as a mismatch instead of throwing.
    EXPECT_EQ(settings().value("rings", ""), "hide");
    EXPECT_EQ(settings().value("lang", ""), "zh-Hant");
}

// A body with one member not taken writes nothing, not even its good members.
TEST_F(SettingsRoutes, AnyMemberNotTakenIsRefusedByNameAndNothingIsWritten) {
    // One stored setting gives the refusals something to damage: a lost, changed or added member
    // would all show against it.
    ASSERT_EQ(put(R"({"leap_rule": "split"})").status, 200);
    const Json before = settings();
    struct Case {
        const char* body;
        // Searched for inside the error, so it may be the whole message or just the part that
        // matters, such as the name of the wrong star.
        const char* words;
    };
    const Case cases[] = {
        {R"({"midnight_rule": "zi_chu", "year_boundary": "spring"})",
         "年界（year_boundary）不正确：spring（应为 lunar_newyear 或 lichun）"},
        {R"({"midnight_rule": "zi"})", "子时（midnight_rule）不正确：zi（应为 zi_zheng 或 zi_chu）"},
        {R"({"leap_rule": "Split"})", "闰月（leap_rule）不正确：Split（应为 next_month、same_month 或 split）"},
        {R"({"solar_date": "true"})", "solar_date"},
        {R"({"sihua": "庚:太阳,武曲,天同"})", "sihua"},
        {R"({"sihua": "庚:太阳,武曲,天同,火星"})", "火星"},
        {R"({"bright": "seven"})", "亮度显示（bright）不正确：seven（应为 hengyao、full 或 five）"},
        {R"({"rings": "off", "bright": "full"})", "宫位十二神显示（rings）不正确：off（应为 show 或 hide）"},
        {R"({"solar_date": "clock", "theme": "dark"})", "未知的设置项：theme"},
        {R"({"pan": "Di"})", "盘（pan）不正确：Di（应为 tian、di 或 ren）"},
        {R"({"layer_year_boundary": "follow"})",
         "流年换年（layer_year_boundary）不正确：follow（应为 lunar_newyear 或 lichun）"},
        {R"({"lang": "zh-TW"})", "界面语言（lang）不正确：zh-TW（应为 zh-Hans 或 zh-Hant）"},
        {R"({"lang": "zh-Hans\u0000<b>"})", "界面语言（lang）不正确：zh-Hans\u2400<b>（应为 zh-Hans 或 zh-Hant）"},
        {R"({"year_boundary": 1})", "设置项 year_boundary 应为文字"},
        {R"({"sihua": ""})", "设置项 sihua 不能为空"},
        {R"(["year_boundary"])", "JSON 对象"},
        {"year_boundary=lichun", "JSON 对象"},
    };
    for (const Case& c : cases) {
        Reply r = put(c.body);
        EXPECT_EQ(r.status, 400) << c.body;
        EXPECT_NE(r.body.value("error", "").find(c.words), std::string::npos) << c.body << " → " << r.body.dump();
    }
    // Tens of thousands of members are refused before the object is built.
    std::string many = "{";
    for (int i = 0; i < 50000; ++i) many += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": null";
    many += "}";
    Reply crowded = put(many);
    EXPECT_EQ(crowded.status, 400);
    // None of the names k0, k1 and so on is a setting, yet the error speaks of the limit of 32, so
    // the count is checked before the names.
    EXPECT_EQ(crowded.body.value("error", ""),
              "设置一次最多 32 项，收到的更多；可设 year_boundary、midnight_rule、leap_rule、"
              "solar_date、sihua、star_rules、pan、age_rule、layer_year_boundary、kuiyue、bright、rings、lang");
    EXPECT_EQ(settings(), before);
    SQLite::Database db((data_ / "data" / "charts.db").string(), SQLite::OPEN_READONLY);
    // Reads the table itself, past the route. All rows are joined into one string, so a stray
    // midnight_rule row would add ",midnight_rule=zi_chu" or the like and break the exact match
    // below.
    SQLite::Statement q(db, "SELECT group_concat(key || '=' || value) FROM settings");
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getString(), "leap_rule=split");
}

// The words of the rules come with the board, the same words the text chart
// uses, so the page has none of its own.
TEST_F(SettingsRoutes, TheBoardServesTheRulesInWords) {
    Reply r = call("GET", "/api/board");
    ASSERT_EQ(r.status, 200);
    const Json& schools = r.body.at("schools");
    std::vector<std::string> lines;
    for (const Json& rule : schools.at("rules")) {
        std::string line = rule.at("param").get<std::string>() + " " + rule.at("label").get<std::string>() + ":";
        for (const Json& c : rule.at("choices"))
            line += " " + c.at("value").get<std::string>() + "=" + c.at("label").get<std::string>();
        // Pushed before the check, so lines.size() is the rule's place counted from 1: star_rules,
        // the sixth, is the first that must have a note.
        lines.push_back(line);
        // The last five say in a line what they change; the first five's words say it.
        EXPECT_EQ(rule.contains("note"), lines.size() > 5) << line;
    }
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "year_boundary 年界: lunar_newyear=正月初一 lichun=立春",
                         "midnight_rule 子时: zi_zheng=晚子时不换日 zi_chu=晚子时换日",
                         "leap_rule 闰月: next_month=作下月 same_month=作本月 split=十五日分界",
                         "solar_date 真太阳时跨日: clock=按钟表日期 true_solar=按真太阳时日期",
                         "sihua 四化: quanshu=全书 zhongzhou=中州",
                         "star_rules 安星: quanshu=全书 zhongzhou=中州",
                         "pan 盘: tian=天盘 di=地盘 ren=人盘",
                         "age_rule 虚岁: lunar_newyear=正月初一加岁 birthday=生日加岁",
                         "layer_year_boundary 流年换年: =同年界 lunar_newyear=正月初一 lichun=立春",
                         "kuiyue 庚年魁钺: niu_yang=丑未 ma_hu=午寅",
                     }));
    EXPECT_EQ(schools.at("sihua_custom_label"), "自定义");
    EXPECT_EQ(schools.at("stars").size(), 18u);
    // Row 6, counted from 甲 as 0, is 庚. The two schools differ there only in the third star, 天府
    // against 太阴.
    EXPECT_EQ(schools.at("tables").at("zhongzhou").at(6), Json({"太阳", "武曲", "天府", "天同"}));
    EXPECT_EQ(schools.at("tables").at("quanshu").at(6), Json({"太阳", "武曲", "太阴", "天同"}));
    EXPECT_EQ(schools.at("solar_date_note").at("before"), "真太阳时为前一日 {time}，按出生当日排盘");
    EXPECT_EQ(schools.at("solar_date_note").at("after"), "真太阳时为后一日 {time}，按出生当日排盘");
    EXPECT_NE(schools.at("solar_date_note").at("hint").get<std::string>().find("真太阳时跨日：按真太阳时日期"),
              std::string::npos);
}

TEST_F(SettingsRoutes, TheHistoryListNamesTheRulesOfARecordNotCastWithTheDefaults) {
    // This day lies after 立春 (February 4) but before 正月初一 (February 10), so the year boundary
    // really changes the year of the birth.
    const std::string birth = "date=2024-02-05&time=12:00&longitude=120";
    ASSERT_EQ(call("POST", "/api/charts", birth, FORM_HEADER).status, 200);
    Reply saved = call("POST", "/api/charts", birth + "&year_boundary=lichun&sihua=zhongzhou", FORM_HEADER);
    ASSERT_EQ(saved.status, 200) << saved.body.dump();
    Reply list = call("GET", "/api/charts");
    ASSERT_EQ(list.status, 200);
    // The same birth under other rules is a second record, not an update of the first.
    ASSERT_EQ(list.body.at("items").size(), 2u);
    for (const Json& item : list.body.at("items")) {
        // Records are matched by id, so the order of the list doesn't matter. The default record
        // must lack the rules member altogether; an empty one would fail.
        if (item.at("id") == saved.body.at("id"))
            EXPECT_EQ(item.at("rules"), Json({{"year_boundary", "lichun"}, {"sihua", "zhongzhou"}})) << item.dump();
        else EXPECT_FALSE(item.contains("rules")) << item.dump();
    }
}
