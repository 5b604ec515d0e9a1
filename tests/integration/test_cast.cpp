// `ziwei-cast`: the text drawing, the JSON document and the batch mode,
// checked against the library it is built from.
#include <gtest/gtest.h>

#include <sstream>

#include "app/doc/document.hpp"
#include "app/util/json.hpp"
#include "core/chart.hpp"
#include "core/render.hpp"
#include "support/process.hpp"

namespace {

using namespace ziwei::testing;
using Json = nlohmann::ordered_json;
using ziwei::app::ParamMap;

// Splits as getline does: the closing line feed of an output adds no empty last element, an empty
// line in the middle is kept, and a last line without its line feed still counts. An output of
// "a", an empty line and "b" gives three elements.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(Cast, TextDrawingIsTheDefault) {
    RunResult r = run_cast({"--date", "1990-8-16", "--time", "8:30", "--gender", "female"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto req = ziwei::app::read_chart_params({{"date", {"1990-8-16"}}, {"time", {"8:30"}}, {"gender", {"female"}}});
    // The expected drawing is built in this process from the same three values, so what is
    // compared is how the caster passes them on; the line feed at the end is added by the caster
    // and is not part of the drawing.
    EXPECT_EQ(r.out, ziwei::core::render_text(ziwei::core::build_chart(req.input)) + "\n");
    EXPECT_EQ(run_cast({"--format", "text", "--date", "1990-8-16", "--time", "8:30", "--gender", "female"}).out, r.out);
    // The comparisons above would hold for a drawing of any height, so the height is pinned here.
    EXPECT_EQ(lines_of(r.out).size(), 17u);
}

TEST(Cast, JsonIsTheChartDocument) {
    RunResult r = run_cast({"--format", "json", "--date", "2020-4-10", "--calendar", "lunar", "--leap", "1", "--name",
                            "张三", "--city", "北京", "--longitude", "116.4", "--bright", "five"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The same values as the options above, without --format, which selects the output and is no
    // chart parameter.
    ParamMap params = {{"date", {"2020-4-10"}}, {"calendar", {"lunar"}},  {"leap", {"1"}},     {"name", {"张三"}},
                       {"city", {"北京"}},      {"longitude", {"116.4"}}, {"bright", {"five"}}};
    EXPECT_EQ(r.out, ziwei::app::to_json_text(ziwei::app::build_from_params(params)) + "\n");
    // Defaults are the route's defaults.
    EXPECT_EQ(run_cast({"--format", "json"}).out, ziwei::app::to_json_text(ziwei::app::build_from_params({})) + "\n");
    // An empty option is an absent one, as in a query.
    EXPECT_EQ(run_cast({"--format", "json", "--name", ""}).out, run_cast({"--format", "json"}).out);
}

TEST(Cast, FailuresPrintTheRouteMessageAndExit1) {
    struct Case {
        std::vector<std::string> args;
        // The beginning of standard error. The lunar case stops at its opening bracket, so the
        // detail that follows it is left open.
        std::string message_start;
    } cases[] = {
        {{"--date", "2000-13-01"}, "日期时间格式不正确：2000-13-01 12:00\n"},
        {{"--format", "json", "--time", "12:00:00"}, "日期时间格式不正确：2000-01-01 12:00:00\n"},
        {{"--calendar", "lunar", "--date", "2000-5"}, "农历日期无法转换：2000-5（"},
        {{"--longitude", "99999"}, "经度（longitude）应在 -180 到 180 之间：99999\n"},
        {{"--format", "json", "--longitude", "-180.5"}, "经度（longitude）应在 -180 到 180 之间：-180.5\n"},
    };
    for (const auto& c : cases) {
        RunResult r = run_cast(c.args);
        EXPECT_EQ(r.status, 1);
        // With position 0, rfind can match at the very start and nowhere else, so a result of 0
        // means "starts with".
        EXPECT_EQ(r.err.rfind(c.message_start, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(Cast, BadOptionsAreUsageErrors) {
    // The loop takes its element type from the first entry, which is why that one is spelled out;
    // the bare braces after it have no type of their own.
    for (std::vector<std::string> args : {std::vector<std::string>{"--format", "xml"}, {"--nope"}, {"stray"}}) {
        RunResult r = run_cast(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_NE(r.err.find("Usage"), std::string::npos);
    }
}

TEST(Cast, BatchAnswersEveryLineInOrder) {
    // Nine lines, answered as out[0] to out[8]. The blank sixth line gets an error and is not
    // skipped, which keeps answer i paired with line i.
    std::string input =
        "{\"date\": \"1990-8-16\", \"time\": \"8:30\"}\n"
        "not json at all\n"
        "{\"time\": \"25:00\"}\n"
        "[1, 2]\n"
        "{}\n"
        "\n"
        "{\"date\": \"2000-1-5\", \"longitude\": 116.5, \"leap\": 1, \"name\": null}\n"
        "{\"calendar\": \"lunar\", \"date\": \"2000-5\"}\n"
        "{\"date\": \"2001-3-3\"";  // last line without its line feed, and broken
    RunResult r = run_cast({"--batch"}, input);
    ASSERT_EQ(r.status, 0) << r.err;
    auto out = lines_of(r.out);
    // Fatal on a wrong count, because the checks below index up to out[8].
    ASSERT_EQ(out.size(), 9u) << r.out;
    auto doc = [](ParamMap p) { return ziwei::app::to_json_text(ziwei::app::build_from_params(p)); };
    EXPECT_EQ(out[0], doc({{"date", {"1990-8-16"}}, {"time", {"8:30"}}}));
    EXPECT_TRUE(Json::parse(out[1]).contains("error"));
    // The line gives no date, so the message shows the default 2000-01-01 before the time that
    // failed.
    EXPECT_EQ(out[2], R"({"error": "日期时间格式不正确：2000-01-01 25:00"})");
    EXPECT_TRUE(Json::parse(out[3]).contains("error"));
    EXPECT_EQ(out[4], doc({}));
    EXPECT_TRUE(Json::parse(out[5]).contains("error"));
    // Numbers are taken as their text: longitude 116.5, leap "1".
    EXPECT_EQ(out[6], doc({{"date", {"2000-1-5"}}, {"longitude", {"116.5"}}, {"leap", {"1"}}}));
    EXPECT_EQ(Json::parse(out[7])["error"].get<std::string>().rfind("农历日期无法转换：2000-5（", 0), 0u);
    EXPECT_TRUE(Json::parse(out[8]).contains("error"));
    // An error answer has "error" as its single member, with no part of a document beside it.
    for (std::size_t i : {1u, 3u, 5u, 8u}) EXPECT_EQ(Json::parse(out[i]).size(), 1u);
}

// A line nested far too deep gets its own error and the lines around it
// their documents: nothing already written is lost.
TEST(Cast, BatchSurvivesALineNestedTooDeep) {
    // The brackets balance, so the line is well-formed JSON and its depth of 50000 is the one
    // reason to refuse it.
    const std::string deep = "{\"name\": " + std::string(50000, '[') + std::string(50000, ']') + "}";
    const std::string nested_ok = "{\"date\": \"1991-2-3\", \"name\": [1, {\"a\": null}]}";
    std::string input = "{\"date\": \"1990-8-16\"}\n" + deep + "\n" + nested_ok + "\n{\"date\": \"1992-4-5\"}\n";
    RunResult r = run_cast({"--batch"}, input);
    ASSERT_EQ(r.status, 0) << r.err;
    auto out = lines_of(r.out);
    ASSERT_EQ(out.size(), 4u) << r.out.substr(0, 300);
    auto doc = [](ParamMap p) { return ziwei::app::to_json_text(ziwei::app::build_from_params(p)); };
    EXPECT_EQ(out[0], doc({{"date", {"1990-8-16"}}}));
    EXPECT_EQ(out[1], R"({"error": "输入行嵌套过深"})");
    // Shallow nesting is still read: the value's JSON text is the parameter.
    EXPECT_EQ(out[2], doc({{"date", {"1991-2-3"}}, {"name", {R"([1, {"a": null}])"}}}));
    EXPECT_EQ(out[3], doc({{"date", {"1992-4-5"}}}));
}

}  // namespace
