// 合盘 through the real programs: GET /api/pair of `ziwei --browser` on a
// loopback port and `ziwei-cast --pair` give the same bytes for the same two
// births, whether given as options, as JSON on standard input or as saved
// records; kept pairs through /api/pairs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/application.hpp"
#include "support/process.hpp"

namespace {

using namespace ziwei::testing;
using Json = nlohmann::ordered_json;

// Casts one pair of births by every way in and expects the same bytes: query parameters, command
// options, JSON on standard input and ids of saved records. QUERY, OPTIONS and STDIN describe the
// same two people, so a change to one must be made in all three. Each test starts its own
// application on a new data folder, talks to it through get and post, and sets the replies beside
// the output of run_cast.
const std::vector<std::string> FORM = {"Content-Type: application/x-www-form-urlencoded"};

// 甲 she, 乙 he; he under the 立春 year boundary.
const std::string QUERY =
    "a.date=1990-06-04&a.time=04:55&a.gender=female&b.date=1988-11-20&b.time=14:10&b.gender=male"
    "&b.year_boundary=lichun&from=2026&to=2030";
// The parameter names in option form: b.year_boundary becomes --b-year-boundary.
const std::vector<std::string> OPTIONS = {
    "--pair",   "--a-date",   "1990-06-04", "--a-time", "04:55",      "--a-gender", "female",
    "--b-date", "1988-11-20", "--b-time",   "14:10",    "--b-gender", "male",       "--b-year-boundary",
    "lichun",   "--from",     "2026",       "--to",     "2030"};
// One object a line, 甲 first and 乙 second. The years are not in it, so callers pass --from and
// --to as options.
const std::string STDIN =
    "{\"date\": \"1990-06-04\", \"time\": \"04:55\", \"gender\": \"female\"}\n"
    "{\"date\": \"1988-11-20\", \"time\": \"14:10\", \"gender\": \"male\", \"year_boundary\": \"lichun\"}\n";

class Pair : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = std::make_unique<Application>(data_.path() / "data");
        // A fatal failure in SetUp keeps the test body from running, so no request goes to an
        // application that did not start.
        ASSERT_TRUE(app_->started()) << app_->child().err();
    }
    HttpReply get(const std::string& target) { return http(app_->port(), "GET", target); }
    // Drops the HTTP status, so callers tell a refusal by the error member of the reply.
    Json post(const std::string& target, const std::string& body) {
        return Json::parse(http(app_->port(), "POST", target, body, FORM).body);
    }

    // Declared before app_ so that it is destroyed after it: the application is gone before its
    // folder is.
    TempDir data_{"ziwei-pair"};
    std::unique_ptr<Application> app_;
};

}  // namespace

TEST_F(Pair, RouteAndCasterGiveTheSameBytes) {
    for (const bool text : {false, true}) {
        const HttpReply reply = get("/api/pair?" + QUERY + (text ? "&format=text" : ""));
        ASSERT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.header("content-type"), text ? "text/plain; charset=utf-8" : "application/json; charset=utf-8");
        std::vector<std::string> args = OPTIONS;
        args.insert(args.end(), {"--format", text ? "text" : "json"});
        const RunResult options = run_cast(args);
        ASSERT_EQ(options.status, 0) << options.err;
        // The caster ends its JSON with a newline that the HTTP body lacks; the text form is the
        // same on both sides.
        EXPECT_EQ(options.out, reply.body + (text ? "" : "\n"));
        args = {"--pair", "--from", "2026", "--to", "2030", "--format", text ? "text" : "json"};
        const RunResult input = run_cast(args, STDIN);
        ASSERT_EQ(input.status, 0) << input.err;
        EXPECT_EQ(input.out, options.out);
    }
    const RunResult hant = run_cast({"--pair", "--lang", "zh-Hant", "--from", "2026"}, STDIN);
    EXPECT_NE(hant.out.find("流年對照"), std::string::npos) << hant.out;
    // Only the first 200 bytes are compared, as the caster was given --from without --to while
    // QUERY ends at 2030. A character cut in half at that point is cut alike on both sides.
    EXPECT_EQ(get("/api/pair?" + QUERY + "&format=text&lang=zh-Hant").body.substr(0, 200), hant.out.substr(0, 200));
}

TEST_F(Pair, RefusalsNameTheField) {
    const HttpReply r = get("/api/pair?a.longitude=500");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(Json::parse(r.body)["error"], "甲：经度（a.longitude）应在 -180 到 180 之间：500");
    // The message uses the parameter name b.leap_rule although the value came in as --b-leap-rule,
    // so both programs name a field the same way.
    const RunResult cast = run_cast({"--pair", "--b-leap-rule", "x"});
    EXPECT_EQ(cast.status, 1);
    EXPECT_EQ(cast.err, "乙：闰月（b.leap_rule）不正确：x（应为 next_month、same_month 或 split）\n");
    // The second line is valid JSON but an array, so the refusal is about its shape and names 乙.
    const RunResult input = run_cast({"--pair"}, "{\"date\": \"1990-06-04\"}\n[1]\n");
    EXPECT_EQ(input.status, 1);
    EXPECT_EQ(input.err, "标准输入的乙的出生资料应为 JSON 对象\n");
}

TEST_F(Pair, SavedRecordsAreCastWithTheirOwnRules) {
    const Json a = post("/api/charts", "date=1990-06-04&time=04:55&gender=female&name=%E5%A5%B9");
    const Json b = post("/api/charts", "date=1988-11-20&time=14:10&gender=male&year_boundary=lichun");
    // Only ids and years are sent. The lichun boundary of 乙 has to come from the saved record for
    // the bytes to match.
    const std::string ids = "a.id=" + a["id"].dump() + "&b.id=" + b["id"].dump() + "&from=2026&to=2030";
    const HttpReply by_ids = get("/api/pair?" + ids);
    ASSERT_EQ(by_ids.status, 200) << by_ids.body;
    // The saved 甲 has a name, which QUERY lacks, so it is added here to make the replies equal.
    HttpReply by_params = get("/api/pair?" + QUERY + "&a.name=%E5%A5%B9");
    EXPECT_EQ(by_ids.body, by_params.body);
    EXPECT_EQ(get("/api/pair?" + ids + "&format=text").body,
              get("/api/pair?" + QUERY + "&a.name=%E5%A5%B9&format=text").body);
    struct Case {
        std::string query;
        std::string error;
    };
    // An id that is well formed but not stored, one that is not a number, and an id given together
    // with a birth field. All three answer 400, even the record that is not found.
    const std::vector<Case> cases = {
        {"a.id=999", "甲：找不到记录（a.id）：999"},
        {"b.id=x", "乙：记录编号（b.id）不正确：x"},
        {"a.id=1&a.date=2000-01-01", "甲：给了记录（a.id）就不能再给其他 a. 参数"},
    };
    for (const Case& c : cases) {
        const HttpReply r = get("/api/pair?" + c.query);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(Json::parse(r.body)["error"], c.error);
    }

    // Kept: the pair of ids with a note, listed and deleted.
    const Json kept = post("/api/pairs", "a_id=" + a["id"].dump() + "&b_id=" + b["id"].dump() + "&note=%E6%88%91");
    ASSERT_TRUE(kept["ok"]) << kept.dump();
    const Json list = Json::parse(get("/api/pairs").body);
    ASSERT_EQ(list["items"].size(), 1u);
    // Only ids were posted, so the name was looked up from the record of 甲.
    EXPECT_EQ(list["items"][0]["a_name"], "她");
    EXPECT_EQ(list["items"][0]["note"], "我");
    // Counts on record 1 being there, so that 99 is the one reported. An id of 0 is refused as
    // malformed, not as missing.
    EXPECT_EQ(post("/api/pairs", "a_id=1&b_id=99")["error"], "记录不存在：99");
    EXPECT_EQ(post("/api/pairs", "a_id=0&b_id=1")["error"], "记录编号（a_id）不正确：0");
    const std::string one = "/api/pairs/" + kept["id"].dump();
    EXPECT_EQ(http(app_->port(), "DELETE", one).status, 200);
    EXPECT_EQ(http(app_->port(), "DELETE", one).status, 404);
    // Also shows that the two refused posts above kept nothing.
    EXPECT_TRUE(Json::parse(get("/api/pairs").body)["items"].empty());
}
