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
