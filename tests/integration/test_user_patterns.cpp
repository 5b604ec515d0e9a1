// The user's own 格局 through the real application on a loopback port, with
// its data folder in a temp dir: kept, refused at their field, listed,
// rewritten and deleted; found by /api/patterns and the text chart's 格局
// section beside the built-in ones (the caster, which has no history, keeps
// to the built-ins); carried by the history's backup. The birth is
// 1990-05-12 08:30, male: 疾厄 申 holds 廉贞 and 禄存, 命宫 丑 holds 太阳 太阴
// and no 紫微.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/application.hpp"
#include "support/process.hpp"

namespace {

using Json = nlohmann::ordered_json;
using namespace ziwei::testing;

const std::string BIRTH = "date=1990-05-12&time=08:30";
const std::vector<std::string> JSON_HEADER = {"Content-Type: application/json"};
const std::vector<std::string> TEXT = {"Content-Type: text/plain;charset=UTF-8"};

struct Reply {
    int status = 0;
    Json body;
};

Reply call(int port, const std::string& method, const std::string& target, const std::string& body = "") {
    const HttpReply r = http(port, method, target, body, JSON_HEADER);
    Reply out{r.status, Json::parse(r.body, nullptr, false)};
    EXPECT_FALSE(out.body.is_discarded()) << method << " " << target << ": " << r.body;
    return out;
}

Reply save(int port, const Json& pattern) { return call(port, "PUT", "/api/user-patterns", pattern.dump()); }

Json listed(int port) {
    const Reply r = call(port, "GET", "/api/user-patterns");
    EXPECT_EQ(r.status, 200);
    return r.body["patterns"];
}

class UserPatterns : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    void start() {
        app_.reset();
        app_ = std::make_unique<Application>(data_.path() / "data");
        ASSERT_TRUE(app_->started()) << app_->child().err();
    }
    int port() const { return app_->port(); }

    TempDir data_{"ziwei-user-patterns"};
    std::unique_ptr<Application> app_;
};

}  // namespace

TEST_F(UserPatterns, KeptRefusedAtTheirFieldRewrittenAndDeleted) {
    EXPECT_EQ(listed(port()), Json::array());
    Reply r = save(port(), {{"name", "廉贞禄存"}, {"query", "疾厄 有 廉贞,禄存"}});
    ASSERT_EQ(r.status, 200) << r.body.dump();
    EXPECT_EQ(r.body["patterns"], Json::parse(R"([{"name": "廉贞禄存", "query": "疾厄 有 廉贞,禄存"}])"));

    struct Case {
        Json body;
        std::string field;
        std::string error;  // the message, or a part of it
    };
    const std::vector<Case> refusals = {
        {{{"name", ""}, {"query", "命宫 有 紫微"}}, "name", "格局名称不能为空"},
        {{{"name", "  "}, {"query", "命宫 有 紫微"}}, "name", "格局名称不能为空"},
        {{{"name", "一二三四五六七八九十一二三四五六七八九十一"}, {"query", "命宫 有 紫微"}},
         "name",
         "格局名称最多 20 个字，这个有 21 个字"},
        {{{"name", "日月同宫"}, {"query", "命宫 有 紫微"}}, "name", "已有内置格局“日月同宫”，请换一个名称"},
        {{{"name", "廉贞禄存"}, {"query", "命宫 有 紫微"}}, "name", "已有自定格局“廉贞禄存”，请换一个名称"},
        {{{"name", "紫微坐命"}, {"query", ""}}, "query", "格局条件不能为空"},
        {{{"name", "紫微坐命"}, {"query", "命宫 有 紫薇"}}, "query", "第 6 字"},
        {{{"name", 7}, {"query", "命宫 有 紫微"}}, "name", "格局名称应为文字"},
    };
    for (const Case& c : refusals) {
        r = save(port(), c.body);
        EXPECT_EQ(r.status, 400) << c.body.dump();
        EXPECT_EQ(r.body["field"], c.field) << c.body.dump();
        EXPECT_NE(r.body["error"].get<std::string>().find(c.error), std::string::npos)
            << c.body.dump() << " → " << r.body.dump();
    }
    EXPECT_EQ(listed(port()).size(), 1U);

    // Rewritten under its old name, in its place; a second one after it; kept across a restart.
    r = save(port(), {{"name", "廉贞同禄"}, {"query", "疾厄 有 廉贞 且 疾厄 有 禄存"}, {"old_name", "廉贞禄存"}});
    ASSERT_EQ(r.status, 200) << r.body.dump();
    ASSERT_EQ(save(port(), {{"name", "紫微坐命"}, {"query", "命宫 有 紫微"}}).status, 200);
    // Its own name is no duplicate of itself.
    ASSERT_EQ(save(port(), {{"name", "紫微坐命"}, {"query", "命宫 有 紫微,天府"}, {"old_name", "紫微坐命"}}).status,
              200);
    start();
    EXPECT_EQ(listed(port()), Json::parse(R"([{"name": "廉贞同禄", "query": "疾厄 有 廉贞 且 疾厄 有 禄存"},
                                             {"name": "紫微坐命", "query": "命宫 有 紫微,天府"}])"));

    r = call(port(), "DELETE", "/api/user-patterns?name=%E5%BB%89%E8%B4%9E%E5%90%8C%E7%A6%84");  // 廉贞同禄
    ASSERT_EQ(r.status, 200) << r.body.dump();
    EXPECT_EQ(r.body["patterns"], Json::parse(R"([{"name": "紫微坐命", "query": "命宫 有 紫微,天府"}])"));
    r = call(port(), "DELETE", "/api/user-patterns?name=%E5%BB%89%E8%B4%9E%E5%90%8C%E7%A6%84");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body["error"], "没有名为“廉贞同禄”的自定格局");
}

TEST_F(UserPatterns, FoundOnTheChartWhereTheyHoldAndMarkedAsTheUsers) {
    const HttpReply before = http(port(), "GET", "/api/patterns?" + BIRTH);
    ASSERT_EQ(before.status, 200);
    ASSERT_EQ(save(port(), {{"name", "廉贞禄存"}, {"query", "疾厄 有 廉贞,禄存"}}).status, 200);
    ASSERT_EQ(save(port(), {{"name", "紫微坐命"}, {"query", "命宫 有 紫微"}}).status, 200);

    const HttpReply after = http(port(), "GET", "/api/patterns?" + BIRTH);
    ASSERT_EQ(after.status, 200) << after.body;
    Json patterns = Json::parse(after.body)["patterns"];
    // The built-in ones as before, unmarked; the user's that holds after them; the one that fails nowhere.
    ASSERT_FALSE(patterns.empty());
    const Json own = patterns.back();
    patterns.erase(patterns.size() - 1);
    EXPECT_EQ(Json({{"patterns", patterns}}).dump(), Json::parse(before.body).dump());
    EXPECT_EQ(own.dump(), Json::parse(R"({"name": "廉贞禄存", "user": true, "variant": null, "layer": "本命",
        "palace": "全盘", "broken": false, "broken_by": [], "evidence": [
        {"term": "疾厄 有 廉贞,禄存", "stars": [{"name": "廉贞", "palace": "疾厄", "branch": "申"},
                                              {"name": "禄存", "palace": "疾厄", "branch": "申"}],
         "palaces": [{"name": "疾厄", "branch": "申"}]}]})")
                              .dump());

    // Re-read on the decade and the year as the built-in ones are.
    const Json dated = Json::parse(http(port(), "GET", "/api/patterns?" + BIRTH + "&at=2026-01-03").body);
    for (const Json& p : dated["patterns"])
        EXPECT_EQ(p.contains("user"), p["name"] == "廉贞禄存" || p["name"] == "紫微坐命") << p.dump();

    // The text chart's 格局 section names it as the user's; without the section the text is as before.
    const HttpReply text = http(port(), "GET", "/api/text?" + BIRTH + "&patterns=1");
    ASSERT_EQ(text.status, 200) << text.body;
    EXPECT_NE(text.body.find("\n  廉贞禄存（全盘，自定）：廉贞 疾厄申、禄存 疾厄申\n"), std::string::npos) << text.body;
    EXPECT_EQ(text.body.find("紫微坐命"), std::string::npos);
    EXPECT_EQ(http(port(), "GET", "/api/text?" + BIRTH).body.find("廉贞禄存"), std::string::npos);

    // The caster has no history: it gives the built-in ones only.
    const RunResult cast = run_cast({"--date", "1990-05-12", "--time", "08:30", "--patterns"});
    ASSERT_EQ(cast.status, 0) << cast.err;
    EXPECT_EQ(cast.out, before.body + "\n");
}

TEST_F(UserPatterns, TheBackupCarriesThemAndAnOlderBackupImportsAsBefore) {
    const HttpReply plain = http(port(), "GET", "/api/history/export");
    ASSERT_EQ(plain.status, 200);
    EXPECT_FALSE(Json::parse(plain.body).contains("patterns"));
    ASSERT_EQ(save(port(), {{"name", "廉贞禄存"}, {"query", "疾厄 有 廉贞,禄存"}}).status, 200);
    ASSERT_EQ(save(port(), {{"name", "紫微坐命"}, {"query", "命宫 有 紫微"}}).status, 200);
    const HttpReply exported = http(port(), "GET", "/api/history/export");
    ASSERT_EQ(exported.status, 200);
    EXPECT_EQ(Json::parse(exported.body)["patterns"], listed(port()));

    TempDir other{"ziwei-user-patterns-to"};
    Application to(other.path() / "data");
    ASSERT_TRUE(to.started()) << to.child().err();
    // A name the user has already keeps the user's own query.
    ASSERT_EQ(save(to.port(), {{"name", "紫微坐命"}, {"query", "命宫 有 紫微,天相"}}).status, 200);
    const auto import = [&](const std::string& file) {
        const HttpReply begin = http(to.port(), "POST", "/api/history/import/begin", "", TEXT);
        EXPECT_EQ(begin.status, 200) << begin.body;
        const std::string key = Json::parse(begin.body)["upload"];
        EXPECT_EQ(http(to.port(), "POST", "/api/history/import/part?upload=" + key, file, TEXT).status, 200);
        return http(to.port(), "POST", "/api/history/import/finish?upload=" + key, "", TEXT);
    };
    // A backup without patterns (as older programs write) imports as before and changes none.
    HttpReply done = import(plain.body);
    ASSERT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(listed(to.port()), Json::parse(R"([{"name": "紫微坐命", "query": "命宫 有 紫微,天相"}])"));
    done = import(exported.body);
    ASSERT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(listed(to.port()), Json::parse(R"([{"name": "紫微坐命", "query": "命宫 有 紫微,天相"},
                                                 {"name": "廉贞禄存", "query": "疾厄 有 廉贞,禄存"}])"));
}
