// 格局 and 四化 chains through the real programs: GET /api/patterns and
// /api/chains on the real application, `ziwei-cast --patterns` / `--chains`
// and the batch's `patterns` member. The birth is 1990-05-12 08:30, male:
// 命宫 丑 with 太阳 太阴 (日月同宫), 天魁 there and 天钺 opposite in 迁移
// (坐贵向贵), 禄存 and 天马 together in 申 (禄马交驰).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "support/application.hpp"
#include "support/process.hpp"

namespace {

using Json = nlohmann::ordered_json;
using namespace ziwei::testing;

// Reads the patterns and chains of one fixed birth through the HTTP routes and through the caster,
// and holds the two outputs together byte for byte. BIRTH and BIRTH_ARGS are the same birth in two
// spellings, so they must change together, and the expected stars and palaces with them. The route
// tests start an application on a temporary folder in SetUp; the batch test runs only the caster
// and needs none. A date in `at` adds patterns of later layers to those of 本命.
const std::string BIRTH = "date=1990-05-12&time=08:30";
const std::vector<std::string> BIRTH_ARGS = {"--date", "1990-05-12", "--time", "08:30"};

class PatternRoutes : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = std::make_unique<Application>(data_.path());
        // Stops the test here when the application did not start, with what it wrote to its error
        // stream as the message.
        ASSERT_TRUE(app_->started()) << app_->child().err();
    }
    HttpReply get(const std::string& path) { return http(app_->port(), "GET", path); }

    // Declared before app_, so the folder outlives the application that works in it.
    TempDir data_{"ziwei-patterns"};
    std::unique_ptr<Application> app_;
};

}  // namespace

TEST_F(PatternRoutes, PatternsAnswerWhatFormsWithItsEvidenceAndTheCasterAgrees) {
    const HttpReply r = get("/api/patterns?" + BIRTH);
    ASSERT_EQ(r.status, 200) << r.body;
    const Json body = Json::parse(r.body);
    std::vector<std::string> names;
    for (const Json& p : body["patterns"]) {
        names.push_back(p["name"].get<std::string>());
        EXPECT_EQ(p["layer"], "本命");
        EXPECT_FALSE(p["evidence"].empty());
    }
    // Compares the whole list, so an extra pattern or another order fails as well as a missing
    // one.
    EXPECT_EQ(names, (std::vector<std::string>{"日月同宫", "禄马交驰", "坐贵向贵"}));
    // Parsing and dumping the literal takes out its line breaks and spaces. Since ordered_json
    // keeps members in order, the string comparison also fixes the order of the members.
    EXPECT_EQ(body["patterns"][0].dump(), Json::parse(R"({"name": "日月同宫", "variant": null, "layer": "本命",
        "palace": "命宫", "broken": false, "broken_by": [], "evidence": [
        {"term": "命宫 在 丑,未", "stars": [], "palaces": [{"name": "命宫", "branch": "丑"}]},
        {"term": "命宫 有 太阳,太阴", "stars": [{"name": "太阳", "palace": "命宫", "branch": "丑"},
                                              {"name": "太阴", "palace": "命宫", "branch": "丑"}],
         "palaces": [{"name": "命宫", "branch": "丑"}]}]})")
                                              .dump());
    // No word of judgement anywhere in the reply.
    for (const char* verdict : {"吉", "凶", "good", "bad"}) EXPECT_EQ(r.body.find(verdict), std::string::npos);

    std::vector<std::string> args = BIRTH_ARGS;
    args.insert(args.end(), {"--patterns", "--at", "2026-01-03"});
    const RunResult cast = run_cast(args);
    ASSERT_EQ(cast.status, 0) << cast.err;
    const HttpReply dated = get("/api/patterns?" + BIRTH + "&at=2026-01-03");
    // The caster adds one newline after the JSON; the rest must be identical.
    EXPECT_EQ(cast.out, dated.body + "\n");
    bool decade = false;
    const Json layered = Json::parse(dated.body);
    // One pattern of the 大限 layer is enough. The reply without a date held 本命 alone, so this shows
    // that `at` has an effect.
    for (const Json& p : layered["patterns"]) decade = decade || p["layer"] == "大限";
    EXPECT_TRUE(decade);
}

TEST_F(PatternRoutes, ChainsAreTheCastersAndRefusalsNameTheirField) {
    const HttpReply r = get("/api/chains?" + BIRTH + "&at=2026-01-03");
    ASSERT_EQ(r.status, 200) << r.body;
    std::vector<std::string> args = BIRTH_ARGS;
    args.insert(args.end(), {"--chains", "--at", "2026-01-03"});
    const RunResult cast = run_cast(args);
    ASSERT_EQ(cast.status, 0) << cast.err;
    EXPECT_EQ(cast.out, r.body + "\n");

    // Month 13 is refused with the time filled in as 12:00, since none was given. The last case
    // has a valid birth, but its date falls in 1980, before the birth year 1990.
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {"/api/patterns?date=1990-13-12", "日期时间格式不正确：1990-13-12 12:00"},
        {"/api/chains?date=1990-13-12", "日期时间格式不正确：1990-13-12 12:00"},
        {"/api/patterns?" + BIRTH + "&at=1980-01-01", "流年日期早于出生年份"},
    };
    for (const auto& c : cases) {
        const HttpReply bad = get(c.path);
        EXPECT_EQ(bad.status, 400) << c.path;
        // value() gives an empty string when there is no error member, so such a reply fails the
        // comparison with its path shown.
        EXPECT_EQ(Json::parse(bad.body).value("error", ""), c.error) << c.path;
    }
}

// The text chart gains its 格局 section only when asked; the caster's
// --layer text with --patterns is the same text.
TEST_F(PatternRoutes, TheTextChartGainsItsPatternSectionWhenAsked) {
    const HttpReply plain = get("/api/text?" + BIRTH);
    const HttpReply asked = get("/api/text?" + BIRTH + "&patterns=1");
    ASSERT_EQ(asked.status, 200) << asked.body;
    // An explicit 0 must answer exactly as if the parameter were absent.
    EXPECT_EQ(get("/api/text?" + BIRTH + "&patterns=0").body, plain.body);
    // The plain text ends in a newline, which is cut off here. The two newlines that follow then
    // end its last line and leave one blank line before the heading. 禄马交驰 is listed under 全盘 where
    // the other two name a palace.
    EXPECT_EQ(asked.body, plain.body.substr(0, plain.body.size() - 1) +
                              "\n\n格局\n本命\n"
                              "  日月同宫（命宫）：太阳 命宫丑、太阴 命宫丑\n"
                              "  禄马交驰（全盘）：禄存 疾厄申、天马 疾厄申\n"
                              "  坐贵向贵（命宫）：天魁 命宫丑、天钺 迁移未\n");
    // Any number but 0 might have been read as yes; 2 is refused instead.
    const HttpReply bad = get("/api/text?" + BIRTH + "&patterns=2");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(Json::parse(bad.body).value("error", ""), "格局（patterns）应为 0 或 1：2");

    const HttpReply layered = get("/api/text?" + BIRTH + "&layer=decade&at=2026-01-03&patterns=1");
    ASSERT_EQ(layered.status, 200);
    // The two spaces after the heading require at least one indented entry below it, not just an
    // empty section.
    EXPECT_NE(layered.body.find("\n大限\n  "), std::string::npos);
    std::vector<std::string> args = BIRTH_ARGS;
    args.insert(args.end(), {"--layer", "decade", "--at", "2026-01-03", "--patterns"});
    const RunResult cast = run_cast(args);
    ASSERT_EQ(cast.status, 0) << cast.err;
    // No newline is added here, unlike the JSON comparisons: the text is the same on both sides,
    // its end included.
    EXPECT_EQ(cast.out, layered.body);
}

// A batch line with `"patterns": true` is its document with `patterns` after
// its members (after `match` when it asks a query too); false answers the plain document.
TEST(PatternCast, BatchLinesGainPatterns) {
    const std::string plain = R"({"date": "1990-05-12", "time": "08:30"})";
    const RunResult docs = run_cast({"--batch", "--jobs", "1"}, plain + "\n");
    ASSERT_EQ(docs.status, 0) << docs.err;
    const RunResult found = run_cast({"--patterns", "--date", "1990-05-12", "--time", "08:30"});
    // The list from a single cast is the measure for the batch lines below.
    const Json patterns = Json::parse(found.out)["patterns"];

    // Four lines for one birth: patterns on, off, on together with a query, and a value of the
    // wrong type.
    const std::string input = R"({"date": "1990-05-12", "time": "08:30", "patterns": true})"
                              "\n"
                              R"({"date": "1990-05-12", "time": "08:30", "patterns": false})"
                              "\n"
                              R"({"date": "1990-05-12", "time": "08:30", "patterns": true, "query": "夫妻 化忌"})"
                              "\n"
                              R"({"date": "1990-05-12", "time": "08:30", "patterns": "yes"})"
                              "\n";
    const RunResult r = run_cast({"--batch", "--jobs", "1"}, input);
    // The status is 0 although the fourth line is refused; its error takes the place of its
    // document in the output.
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    // The condition sets `end` before the body uses it. For "a\nb\n" the pieces are "a" and "b",
    // and the search from position 4 finds nothing and ends the loop. Text after the last newline
    // would not be counted as a line.
    for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(r.out.substr(at, end - at));
    // Must hold before the lines are indexed below.
    ASSERT_EQ(lines.size(), 4U);
    Json first = Json::parse(lines[0]);
    EXPECT_EQ(first["patterns"], patterns);
    first.erase("patterns");
    // With patterns taken out, the line must equal the plain document, so nothing else was added
    // or changed.
    EXPECT_EQ(first, Json::parse(docs.out));
    // The split removed the newline, so it is put back for a comparison of raw bytes.
    EXPECT_EQ(lines[1] + "\n", docs.out);
    const Json both = Json::parse(lines[2]);
    EXPECT_EQ(both["match"], true);
    EXPECT_EQ(both["patterns"], patterns);
    EXPECT_EQ(lines[3], R"({"error": "格局（patterns）应为 true 或 false：yes"})");
}
