// The chart query through the real programs: GET /api/query on the real
// application, `ziwei-cast --query` with its exit status, and the batch's
// `query` member. The birth is the one of tests/unit/query (1990-05-12 08:30,
// male: 命宫 丑 with 太阳 化禄 and 太阴 化科, 迁移 未 empty, 夫妻 亥 天同 化忌;
// 流年 2026-01-03 at 巳, its 化忌 太阴).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/http/http_parse.hpp"
#include "support/application.hpp"
#include "support/process.hpp"

namespace {

using Json = nlohmann::ordered_json;
using namespace ziwei::testing;
using ziwei::app::percent_encode_segment;

const std::string BIRTH = "date=1990-05-12&time=08:30";
const std::vector<std::string> BIRTH_ARGS = {"--date", "1990-05-12", "--time", "08:30"};

class QueryRoute : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = std::make_unique<Application>(data_.path());
        ASSERT_TRUE(app_->started()) << app_->child().err();
    }
    std::pair<int, Json> ask(const std::string& params) {
        const HttpReply r = http(app_->port(), "GET", "/api/query?" + params);
        return {r.status, Json::parse(r.body, nullptr, false)};
    }
    static std::string q(const std::string& text) { return "&q=" + percent_encode_segment(text); }

    TempDir data_{"ziwei-query"};
    std::unique_ptr<Application> app_;
};

}  // namespace

TEST_F(QueryRoute, AnswersWithTheMatchAndItsEvidence) {
    auto [status, body] = ask(BIRTH + q("命宫 有 太阳,太阴 且 迁移 空"));
    ASSERT_EQ(status, 200) << body.dump();
    EXPECT_EQ(body.dump(), Json::parse(R"({"match": true, "evidence": [
        {"term": "命宫 有 太阳,太阴", "stars": [{"name": "太阳", "palace": "命宫", "branch": "丑"},
                                              {"name": "太阴", "palace": "命宫", "branch": "丑"}],
         "palaces": [{"name": "命宫", "branch": "丑"}]},
        {"term": "迁移 空", "stars": [], "palaces": [{"name": "迁移", "branch": "未"}]}]})")
                               .dump());

    std::tie(status, body) = ask(BIRTH + q("命宫 空"));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body.dump(), R"({"match":false,"evidence":[]})");

    // Borrowing, the layers at `at`, and the JSON form in `q`.
    EXPECT_EQ(ask(BIRTH + q("迁移 有 太阳")).second["match"], false);
    EXPECT_EQ(ask(BIRTH + q("迁移 有 太阳") + "&borrow=1").second["match"], true);
    EXPECT_EQ(ask(BIRTH + q("命宫 流年化忌") + "&at=2026-01-03").second["match"], true);
    EXPECT_EQ(ask(BIRTH + q(R"({"palace": "夫妻", "hua": "化忌"})")).second["match"], true);
}

TEST_F(QueryRoute, RefusalsNameTheirFieldTheBirthsFirst) {
    const struct {
        std::string params;
        std::string error;
    } cases[] = {
        {"date=1990-13-12" + q("命宫 有 紫薇"), "日期时间格式不正确：1990-13-12 12:00"},
        {BIRTH + q("命宫 有 紫薇"), "第 6 字：不认识的星名“紫薇”（是不是“紫微”？）"},
        {BIRTH, "查询（q）不能为空"},
        {BIRTH + q("流年命宫 有 天梁"), "查询用到了大限、小限、流年或流月，需要给出日期（at）"},
        {BIRTH + q("迁移 空") + "&borrow=2", "借对宫（borrow）应为 0 或 1：2"},
        {BIRTH + q("{\"palace\": 1}"), "查询 JSON 的 palace：应为文字"},
    };
    for (const auto& c : cases) {
        auto [status, body] = ask(c.params);
        EXPECT_EQ(status, 400) << c.params;
        EXPECT_EQ(body.value("error", ""), c.error) << c.params;
    }
}

TEST(QueryCast, ExitStatusSaysMatchNoneOrRefused) {
    const struct {
        std::vector<std::string> extra;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{"--query", "夫妻 化忌"},
         0,
         R"({"match": true, "evidence": [{"term": "夫妻 化忌", "stars": [{"name": "天同", "palace": "夫妻", "branch": "亥"}], "palaces": [{"name": "夫妻", "branch": "亥"}]}]})"
         "\n",
         ""},
        {{"--query", "命宫 空"}, 1, "{\"match\": false, \"evidence\": []}\n", ""},
        {{"--query", "迁移 有 太阳", "--borrow"}, 0, "", ""},
        {{"--query", "流年命宫 有 天梁", "--at", "2026-01-03"}, 0, "", ""},
        {{"--query", "命宫 有 紫薇"}, 2, "", "第 6 字：不认识的星名“紫薇”（是不是“紫微”？）\n"},
        {{"--query", "流年命宫 有 天梁"}, 2, "", "查询用到了大限、小限、流年或流月，需要给出日期（at）\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = BIRTH_ARGS;
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult r = run_cast(args);
        EXPECT_EQ(r.status, c.status) << c.extra[1] << r.err;
        if (!c.out.empty()) {
            EXPECT_EQ(r.out, c.out) << c.extra[1];
        }
        if (c.status == 2) {
            EXPECT_EQ(r.out, "");
        }
        EXPECT_EQ(r.err, c.err) << c.extra[1];
    }
}

// Each answer line of a batch whose line has a `query` is the line's document
// with `match` after its own members; a line without one is its document as before.
TEST(QueryCast, BatchLinesGainMatch) {
    const std::string plain = R"({"date": "1990-05-12", "time": "08:30"})";
    const RunResult docs = run_cast({"--batch", "--jobs", "1"}, plain + "\n");
    ASSERT_EQ(docs.status, 0) << docs.err;
    const std::string document = docs.out.substr(0, docs.out.size() - 2);  // without "}\n"

    const std::string input =
        R"({"date": "1990-05-12", "time": "08:30", "query": "夫妻 化忌"})"
        "\n"
        R"({"date": "1990-05-12", "time": "08:30", "query": "命宫 空"})"
        "\n"
        R"({"date": "1990-05-12", "time": "08:30", "query": {"palace": "命宫", "scope": "对", "empty": true}})"
        "\n"
        R"({"date": "1990-05-12", "time": "08:30", "query": "迁移 有 太阳", "borrow": 1})"
        "\n"
        R"({"date": "1990-05-12", "time": "08:30", "query": "命宫 流年化忌", "at": "2026-01-03"})"
        "\n"
        R"({"date": "1990-05-12", "time": "08:30", "query": "命宫 有 紫薇"})"
        "\n"
        R"({"date": "1990-13-12", "query": "命宫 有 紫薇"})"
        "\n" +
        plain + "\n";
    const RunResult r = run_cast({"--batch", "--jobs", "2"}, input);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string yes = document + ", \"match\": true}\n";
    const std::string no = document + ", \"match\": false}\n";
    EXPECT_EQ(r.out, yes + no + yes + yes + yes +
                         "{\"error\": \"第 6 字：不认识的星名“紫薇”（是不是“紫微”？）\"}\n"
                         "{\"error\": \"日期时间格式不正确：1990-13-12 12:00\"}\n" +
                         docs.out);
}

// The history list with a chart query: the records whose chart it is true
// of, paged as the list pages, beside the text search; a bad query is
// refused where it went wrong.
TEST_F(QueryRoute, TheHistoryListTakesAChartQuery) {
    const std::vector<std::string> FORM = {"Content-Type: application/x-www-form-urlencoded"};
    const auto save = [&](const std::string& fields) {
        const HttpReply r = http(app_->port(), "POST", "/api/charts", fields, FORM);
        EXPECT_EQ(r.status, 200) << r.body;
        return Json::parse(r.body).value("id", std::int64_t{-1});
    };
    // 命宫 丑 with 太阳 太阴, 迁移 empty; then two births whose 迁移 is not empty.
    const std::int64_t a = save("date=1990-05-12&time=08:30&name=" + percent_encode_segment("甲"));
    save("date=1984-02-02&time=12:00&name=" + percent_encode_segment("乙"));
    const std::int64_t c = save("date=1990-05-12&time=08:30&gender=female&name=" + percent_encode_segment("丙"));
    const auto list = [&](const std::string& params) {
        const HttpReply r = http(app_->port(), "GET", "/api/charts?" + params);
        return std::make_pair(r.status, Json::parse(r.body, nullptr, false));
    };
    auto [status, body] = list("query=" + percent_encode_segment("命宫 有 太阳,太阴"));
    ASSERT_EQ(status, 200) << body.dump();
    EXPECT_EQ(body["matched"], 2);
    ASSERT_EQ(body["items"].size(), 2U);
    EXPECT_EQ(body["items"][0]["id"], c);  // newest first, as the list goes
    EXPECT_EQ(body["items"][1]["id"], a);
    std::tie(status, body) = list("limit=1&query=" + percent_encode_segment("命宫 有 太阳,太阴"));
    EXPECT_EQ(body["items"].size(), 1U);
    std::tie(status, body) = list("limit=1&query=" + percent_encode_segment("命宫 有 太阳,太阴") +
                                  "&after=" + percent_encode_segment(body["next"].get<std::string>()));
    ASSERT_EQ(body["items"].size(), 1U);
    EXPECT_EQ(body["items"][0]["id"], a);
    std::tie(status, body) = list("q=" + percent_encode_segment("丙") +
                                  "&query=" + percent_encode_segment("命宫 有 太阳,太阴"));
    EXPECT_EQ(body["matched"], 1);

    std::tie(status, body) = list("query=" + percent_encode_segment("命宫 有 紫薇"));
    EXPECT_EQ(status, 400);
    EXPECT_EQ(body.value("error", ""), "第 6 字：不认识的星名“紫薇”（是不是“紫微”？）");
    std::tie(status, body) = list("query=" + percent_encode_segment("流年命宫 空"));
    EXPECT_EQ(status, 400);
    EXPECT_EQ(body.value("error", ""), "查询用到了大限、小限、流年或流月，需要给出日期（at）");
}

// The birth-moment search over the wire: the stream's match lines are the
// caster's, in order, with progress lines between them and the end line
// last; a refused search answers 400 at its field.
TEST_F(QueryRoute, FindStreamsTheMatchesWithProgress) {
    const std::string query = "命宫 空 且 命宫 对 有 太阳 且 夜生";
    const RunResult cast = run_cast({"--find", "--from", "1990-03-01", "--to", "1990-04-30", "--query", query});
    ASSERT_EQ(cast.status, 0) << cast.err;
    const std::vector<std::string> FORM = {"Content-Type: application/x-www-form-urlencoded"};
    const HttpReply r = http(app_->port(), "POST", "/api/find",
                             "from=1990-03-01&to=1990-04-30&q=" + percent_encode_segment(query), FORM);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("content-type"), "application/x-ndjson; charset=utf-8");
    std::string matches;
    int progress = 0;
    std::string last;
    for (std::size_t at = 0; at < r.body.size();) {
        const std::size_t end = r.body.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = r.body.substr(at, end - at + 1);
        at = end + 1;
        const Json j = Json::parse(line);
        if (j.contains("match")) matches += line;
        else if (j.contains("progress")) ++progress;
        last = line;
    }
    // The caster's lines are its matches and then its end line.
    EXPECT_EQ(matches + last, cast.out);
    EXPECT_EQ(progress, 4);  // 61 days in pieces of 16
    EXPECT_EQ(Json::parse(last)["end"]["charts"], 61 * 13 * 2);

    const HttpReply bad = http(app_->port(), "POST", "/api/find", "from=1990-03-01&to=1990-02-01&q=x", FORM);
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(Json::parse(bad.body).value("error", ""),
              "结束日期（to）早于起始日期（from）：1990-02-01 早于 1990-03-01");
}
