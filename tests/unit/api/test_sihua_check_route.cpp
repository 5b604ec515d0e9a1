// "/api/sihua/check" through the real server on 127.0.0.1: a 四化 table read
// as the chart routes read it, its canonical form or the refusal with where
// it lies, and each row's choices that would be refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/http/server.hpp"
#include "app/util/percent.hpp"
#include "support/app_server.hpp"
#include "support/process.hpp"

namespace {

using namespace ziwei::app;
using namespace ziwei::testing;
using Json = nlohmann::ordered_json;

class SihuaCheckRoute : public ::testing::Test {
protected:
    TempDir web{"ziwei-sihua-check-web"};
    std::unique_ptr<LocalServer> server = ziwei::testing::start_app_server(web.path());

    Json check(const std::string& sihua, int status = 200) {
        const HttpReply r = http(server->port(), "GET", "/api/sihua/check?sihua=" + percent_encode_segment(sihua));
        EXPECT_EQ(r.status, status) << sihua << " " << r.body;
        return Json::parse(r.body);
    }
    // The canonical form a cast under `sihua` reports in its document.
    std::string cast_name(const std::string& sihua) {
        const HttpReply r = http(server->port(), "GET",
                                 "/api/chart?date=1990-06-04&time=04:55&sihua=" + percent_encode_segment(sihua));
        EXPECT_EQ(r.status, 200) << r.body;
        return Json::parse(r.body)["meta"].value("sihua", "");
    }
};

}  // namespace

// Taken tables answer the form a cast reports: a preset by its name, rows
// like 全书's left out, full-width separators and Traditional names read.
TEST_F(SihuaCheckRoute, TakenTablesAnswerTheirCanonicalForm) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"zhongzhou", "zhongzhou"},
        {"庚:太阳,武曲,天同,太阴", "庚:太阳,武曲,天同,太阴"},
        {"甲:廉贞,破军,武曲,太阳;庚：太阳，武曲，天同，太阴", "庚:太阳,武曲,天同,太阴"},
        {"戊:贪狼,太陰,天机,右弼", "戊:贪狼,太阴,天机,右弼"},
    };
    for (const auto& [given, canonical] : cases) {
        const Json reply = check(given);
        EXPECT_EQ(reply["sihua"], canonical) << given;
        EXPECT_TRUE(reply["error"].is_null()) << given;
        ASSERT_EQ(reply["table"].size(), 10u) << given;
        EXPECT_EQ(reply["table"][6].size(), 4u) << given;
    }
    EXPECT_EQ(check("庚:太阳,武曲,天同,太阴")["table"][6], (Json{"太阳", "武曲", "天同", "太阴"}));
    EXPECT_EQ(check("zhongzhou")["rows"], Json::array());
}

// A refused table answers the chart routes' own message and where it lies.
TEST_F(SihuaCheckRoute, RefusalsNameTheirPlace) {
    struct Case {
        std::string given;
        Json stem, mark, repeated;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"庚:太阳,武曲,太阳,太阴", "庚", 2, "太阳", "“庚”行中“太阳”出现了两次"},
        {"甲:廉贞,破军,武曲,太阳;戊:贪狼,太阴,右弼,北斗", "戊", 3, nullptr, "“北斗”不是可化之星"},
        {"子:太阳,武曲,天同,太阴", "子", nullptr, nullptr, "“子”不是天干"},
        {"庚:太阳,武曲", "庚", nullptr, nullptr, "实得 2 项"},
        {"quan", nullptr, nullptr, nullptr, "不正确：quan"},
    };
    for (const Case& c : cases) {
        const Json reply = check(c.given);
        EXPECT_TRUE(reply["sihua"].is_null()) << c.given;
        EXPECT_EQ(reply["stem"], c.stem) << c.given;
        EXPECT_EQ(reply["mark"], c.mark) << c.given;
        EXPECT_EQ(reply["repeated"], c.repeated) << c.given;
        const std::string said = reply.value("error", "");
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        // The very refusal a cast answers.
        const HttpReply cast = http(server->port(), "GET", "/api/chart?sihua=" + percent_encode_segment(c.given));
        EXPECT_EQ(cast.status, 400);
        EXPECT_EQ(Json::parse(cast.body)["error"], said) << c.given;
    }
    EXPECT_EQ(check("", 400)["error"], "请给出要检查的四化表（sihua）");
}

// Each row is read alone, a refused one among taken ones, and lists for
// each mark exactly the stars that would have it refused there.
TEST_F(SihuaCheckRoute, RowsAreReadAloneWithTheirRefusedChoices) {
    const Json reply = check("戊:贪狼,太阴,右弼,天机;庚:太阳,武曲,天同,天同");
    EXPECT_EQ(reply["stem"], "庚");
    const Json& rows = reply["rows"];
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["stem"], "戊");
    EXPECT_TRUE(rows[0]["error"].is_null());
    EXPECT_EQ(rows[1]["stem"], "庚");
    EXPECT_EQ(rows[1]["repeated"], "天同");
    EXPECT_EQ(rows[1]["mark"], 3);
    // In a taken row, a mark is refused the other three marks' stars.
    const std::vector<std::vector<std::string>> others = {
        {"太阴", "右弼", "天机"}, {"贪狼", "右弼", "天机"}, {"贪狼", "太阴", "天机"}, {"贪狼", "太阴", "右弼"}};
    for (std::size_t k = 0; k < 4; ++k) {
        std::vector<std::string> stars;
        for (const auto& [star, refusal] : rows[0]["choices"][k].items()) {
            stars.push_back(star);
            EXPECT_EQ(refusal["repeated"], star);
            EXPECT_EQ(refusal["stem"], "戊");
        }
        std::sort(stars.begin(), stars.end());
        std::vector<std::string> want = others[k];
        std::sort(want.begin(), want.end());
        EXPECT_EQ(stars, want) << k;
    }
    // The refused row: only 太阴 back in the last place, or a fourth star
    // there, takes it; every other choice there keeps it refused.
    const Json& last = rows[1]["choices"][3];
    EXPECT_FALSE(last.contains("太阴"));
    EXPECT_TRUE(last.contains("天同"));
    EXPECT_TRUE(last.contains("太阳"));
    EXPECT_TRUE(rows[1]["choices"][0].contains("紫微"));  // 天同 stays twice
    EXPECT_EQ(cast_name("戊:贪狼,太阴,右弼,天机;庚:太阳,武曲,天同,太阴"),
              check("戊:贪狼,太阴,右弼,天机;庚:太阳,武曲,天同,太阴")["sihua"]);
}
