// GET /api/text, the text the page copies, and `ziwei-cast --layer`: the same
// bytes for the same chart and layer, built from the caster's own pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/http/server.hpp"
#include "support/app_server.hpp"
#include "support/process.hpp"

namespace {

using namespace ziwei::app;
using namespace ziwei::testing;

struct Case {
    std::vector<std::string> args;  // the caster's options
    std::string query;              // the route's query
};

const std::vector<Case> CASES = {
    // The natal chart alone: the drawing, then the rings (as --extras prints them).
    {{"--date", "1990-06-04", "--time", "04:55", "--gender", "female", "--extras"},
     "date=1990-06-04&time=04:55&gender=female"},
    {{"--date", "1975-9-1", "--calendar", "lunar", "--shichen", "晚子", "--extras"},
     "date=1975-9-1&calendar=lunar&shichen=%E6%99%9A%E5%AD%90"},
    // Rules that are not the defaults: their note under the drawing.
    {{"--date", "1984-02-04", "--time", "23:30", "--year-boundary", "lichun", "--sihua", "zhongzhou", "--extras"},
     "date=1984-02-04&time=23:30&year_boundary=lichun&sihua=zhongzhou"},
    // A layer.
    {{"--date", "1990-06-04", "--time", "04:55", "--gender", "female", "--layer", "decade", "--at", "2025-06-01"},
     "date=1990-06-04&time=04:55&gender=female&layer=decade&at=2025-06-01"},
    {{"--date", "1990-06-04", "--time", "04:55", "--gender", "female", "--layer", "year", "--at", "2025-06-01"},
     "date=1990-06-04&time=04:55&gender=female&layer=year&at=2025-06-01"},
    // A moment with its clock time, as the layer route takes it.
    {{"--date", "1990-06-04", "--time", "04:55", "--gender", "female", "--layer", "year", "--at", "2025-06-01T09:30"},
     "date=1990-06-04&time=04:55&gender=female&layer=year&at=2025-06-01T09:30"},
    {{"--date", "2001-12-07", "--time", "18:20", "--tz", "America/Vancouver", "--longitude", "-123.1", "--layer",
      "year", "--at", "2030-01-15"},
     "date=2001-12-07&time=18:20&tz=America/Vancouver&longitude=-123.1&layer=year&at=2030-01-15"},
    // The childhood limit, and a decade after the last one.
    {{"--date", "2020-03-01", "--time", "08:00", "--layer", "decade", "--at", "2021-05-01"},
     "date=2020-03-01&time=08:00&layer=decade&at=2021-05-01"},
    {{"--date", "1900-03-01", "--time", "08:00", "--layer", "decade", "--at", "2040-05-01"},
     "date=1900-03-01&time=08:00&layer=decade&at=2040-05-01"},
    {{"--date", "1984-02-04", "--time", "23:30", "--year-boundary", "lichun", "--layer", "year", "--at", "2024-02-04"},
     "date=1984-02-04&time=23:30&year_boundary=lichun&layer=year&at=2024-02-04"},
};

}  // namespace

TEST(ShareText, RouteGivesTheCastersBytes) {
    TempDir web{"ziwei-share-text-web"};
    std::unique_ptr<LocalServer> server = start_app_server(web.path());
    for (const Case& c : CASES) {
        const HttpReply reply = http(server->port(), "GET", "/api/text?" + c.query);
        ASSERT_EQ(reply.status, 200) << c.query << " " << reply.body;
        EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8");
        const RunResult cast = run_cast(c.args);
        ASSERT_EQ(cast.status, 0) << cast.err;
        EXPECT_EQ(reply.body, cast.out) << c.query;
    }
}

// The layer's lines carry what the layer route says of it: its 四化 and the
// palace name of every branch; the year layer's rings come with the year.
TEST(ShareText, LayerIsTheLuckRoutesLayer) {
    TempDir web{"ziwei-share-text-web"};
    std::unique_ptr<LocalServer> server = start_app_server(web.path());
    const std::string birth = "date=1990-06-04&time=04:55&gender=female&at=2025-06-01";
    const HttpReply luck = http(server->port(), "GET", "/api/luck?" + birth);
    ASSERT_EQ(luck.status, 200) << luck.body;
    const auto layers = nlohmann::json::parse(luck.body);
    static const char* BRANCHES[] = {"子", "丑", "寅", "卯", "辰", "巳", "午", "未", "申", "酉", "戌", "亥"};
    for (const std::string layer : {"decade", "year"}) {
        const HttpReply text = http(server->port(), "GET", "/api/text?" + birth + "&layer=" + layer);
        ASSERT_EQ(text.status, 200) << text.body;
        const auto& l = layers[layer];
        std::string names = "\n    ";
        for (int b = 0; b < 12; ++b)
            names += std::string(b ? "  " : "") + BRANCHES[b] + " " + l["palace_names"][b].get<std::string>();
        EXPECT_NE(text.body.find(names + "\n"), std::string::npos) << layer << "\n" << text.body;
        std::string sihua = "  化禄 " + l["sihua"]["禄"].get<std::string>() + "  化权 " +
                            l["sihua"]["权"].get<std::string>();
        EXPECT_NE(text.body.find(sihua), std::string::npos) << layer << " " << sihua << "\n" << text.body;
        EXPECT_EQ(text.body.find("流年岁前") != std::string::npos, layer == "year") << text.body;
    }
}

TEST(ShareText, ErrorsAreTheChartRoutes) {
    TempDir web{"ziwei-share-text-web"};
    std::unique_ptr<LocalServer> server = start_app_server(web.path());
    for (const std::string query : {"date=1990-13-40", "date=1990-06-04&longitude=200", "date=1990-06-04&time=25:00"}) {
        const HttpReply chart = http(server->port(), "GET", "/api/chart?" + query);
        const HttpReply text = http(server->port(), "GET", "/api/text?" + query);
        ASSERT_EQ(chart.status, 400);
        EXPECT_EQ(text.status, 400);
        EXPECT_EQ(text.body, chart.body) << query;
    }
    const HttpReply layer = http(server->port(), "GET", "/api/text?date=1990-06-04&layer=month");
    EXPECT_EQ(layer.status, 400);
    EXPECT_EQ(nlohmann::json::parse(layer.body)["error"], "时间层次（layer）不正确：month（应为 decade 或 year）");
    const HttpReply at = http(server->port(), "GET", "/api/text?date=1990-06-04&layer=year&at=2025/06/01");
    EXPECT_EQ(at.status, 400);
    EXPECT_EQ(nlohmann::json::parse(at.body)["error"], "流年日期格式不正确：2025/06/01");
}

// A reader of Traditional Chinese gets the same text in the other script:
// the route and the caster agree byte for byte, every line keeps its
// length (the drawing keeps its columns), the name stays as it was typed,
// and no request without `lang` changes.
TEST(ShareText, TraditionalTextFromTheRouteAndTheCaster) {
    TempDir web{"ziwei-share-text-web"};
    std::unique_ptr<LocalServer> server = start_app_server(web.path());
    auto code_points = [](const std::string& line) {
        std::size_t n = 0;
        for (unsigned char c : line) n += (c & 0xC0) != 0x80;
        return n;
    };
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::size_t pos = 0;
        for (std::size_t nl; (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1)
            out.push_back(text.substr(pos, nl - pos));
        return out;
    };
    const std::string named = "&name=%E5%BC%A0%E4%B8%89";  // 张三
    for (const Case& c : {CASES[0], CASES[2], CASES[5]}) {
        const HttpReply simplified = http(server->port(), "GET", "/api/text?" + c.query + named);
        const HttpReply traditional = http(server->port(), "GET", "/api/text?" + c.query + named + "&lang=zh-Hant");
        ASSERT_EQ(traditional.status, 200) << c.query << " " << traditional.body;
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--name", "张三", "--lang", "zh-Hant"});
        const RunResult cast = run_cast(args);
        ASSERT_EQ(cast.status, 0) << cast.err;
        EXPECT_EQ(traditional.body, cast.out) << c.query;

        EXPECT_NE(traditional.body, simplified.body);
        const auto t = lines(traditional.body), s = lines(simplified.body);
        ASSERT_EQ(t.size(), s.size());
        for (std::size_t i = 0; i < t.size(); ++i) EXPECT_EQ(code_points(t[i]), code_points(s[i])) << t[i];
        for (const char* word : {"命宮", "農曆", "真太陽時", "张三"})
            EXPECT_NE(traditional.body.find(word), std::string::npos) << word << " in " << c.query;
        for (const char* word : {"命宫", "农历", "張三", "醜"})
            EXPECT_EQ(traditional.body.find(word), std::string::npos) << word << " in " << c.query;
    }
    // zh-Hans is the default, named or not.
    const HttpReply plain = http(server->port(), "GET", "/api/text?" + CASES[0].query);
    EXPECT_EQ(http(server->port(), "GET", "/api/text?" + CASES[0].query + "&lang=zh-Hans").body, plain.body);
    // Refusals come in the reader's script; an unknown script is refused by name.
    const HttpReply bad = http(server->port(), "GET", "/api/text?date=1990-13-40&lang=zh-Hant");
    EXPECT_EQ(bad.status, 400);
    EXPECT_NE(nlohmann::json::parse(bad.body)["error"].get<std::string>().find("不正確"), std::string::npos)
        << bad.body;
    const HttpReply unknown = http(server->port(), "GET", "/api/text?date=1990-06-04&lang=zh-TW");
    EXPECT_EQ(unknown.status, 400);
    EXPECT_EQ(nlohmann::json::parse(unknown.body)["error"], "界面语言（lang）不正确：zh-TW（应为 zh-Hans 或 zh-Hant）");
    // A NUL in the value is shown, and what follows it too.
    const HttpReply nul = http(server->port(), "GET", "/api/text?date=1990-06-04&lang=zh%00Hant");
    EXPECT_EQ(nul.status, 400);
    EXPECT_EQ(nlohmann::json::parse(nul.body)["error"],
              "界面语言（lang）不正确：zh\u2400Hant（应为 zh-Hans 或 zh-Hant）");
    // The caster's documents stay as they are; its message follows the script.
    EXPECT_EQ(run_cast({"--date", "1990-06-04", "--format", "json", "--lang", "zh-Hant"}).out,
              run_cast({"--date", "1990-06-04", "--format", "json"}).out);
    const RunResult refused = run_cast({"--date", "1990-13-40", "--lang", "zh-Hant"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("不正確"), std::string::npos) << refused.err;
}

// The page's own texts through "/api/convert", both ways, and its refusals.
TEST(ShareText, ConvertRouteBothWaysAndItsRefusals) {
    TempDir web{"ziwei-share-text-web"};
    std::unique_ptr<LocalServer> server = start_app_server(web.path());
    const std::vector<std::string> json_header = {"Content-Type: application/json"};
    auto post = [&](const std::string& body) {
        return http(server->port(), "POST", "/api/convert", body, json_header);
    };
    HttpReply r = post(
        R"({"to": "zh-Hant", "texts": ["命宫 天机 化禄", "斗君 卯", "台辅 三台", "命宫丑", "", "OK 1"]})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(nlohmann::json::parse(r.body),
              nlohmann::json({{"texts", {"命宮 天機 化祿", "斗君 卯", "台輔 三台", "命宮丑", "", "OK 1"}}}));
    r = post(R"({"to": "zh-Hans", "texts": ["臺北", "廣州", "广州"]})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(nlohmann::json::parse(r.body), nlohmann::json({{"texts", {"台北", "广州", "广州"}}}));

    std::string many = R"({"to": "zh-Hant", "texts": [)";
    for (int i = 0; i < 5001; ++i) many += std::string(i ? "," : "") + "\"命\"";
    many += "]}";
    struct Refusal {
        std::string body;
        const char* words;
    };
    const Refusal refusals[] = {
        {R"({"to": "zh-TW", "texts": ["命宫"]})", "目标文字（to）不正确：zh-TW（应为 zh-Hans 或 zh-Hant）"},
        {R"({"texts": ["命宫"]})", "目标文字（to）不正确：null"},
        {R"({"to": "zh-Hant", "texts": "命宫"})", "texts 应为文字的数组"},
        {R"({"to": "zh-Hant", "texts": ["命宫", 3]})", "texts 应为文字的数组：3"},
        {R"(["命宫"])", "转换请求应为一个 JSON 对象"},
        {many, "一次最多转换 5000 段文字，收到 5001 段"},
    };
    for (const Refusal& c : refusals) {
        r = post(c.body);
        EXPECT_EQ(r.status, 400) << c.body.substr(0, 80);
        EXPECT_NE(r.body.find(c.words), std::string::npos) << r.body.substr(0, 200);
    }
}
