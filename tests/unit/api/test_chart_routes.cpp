// GET /api/chart on the running server.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/app_server.hpp"
#include "support/process.hpp"

namespace {

using namespace ziwei::testing;
using Json = nlohmann::ordered_json;

// Members are built in the order they are declared, so the folder exists before the server starts
// and is removed only after the server has gone.
class ChartRoute : public ::testing::Test {
protected:
    TempDir web;
    std::unique_ptr<ziwei::app::LocalServer> server = start_app_server(web.path());
    int port = server->port();
};

TEST_F(ChartRoute, DocumentOrTheReason) {
    // The query mixes forms that the reply must show normalised: single digits come back padded,
    // %E5%AD%90 is 子 in UTF-8, and + stands for a space.
    HttpReply ok = http(port, "GET", "/api/chart?date=2000-1-5&time=9:5&name=%E5%AD%90&city=a+b");
    ASSERT_EQ(ok.status, 200);
    EXPECT_EQ(ok.header("content-type"), "application/json; charset=utf-8");
    // size() counts bytes, as Content-Length does, so a Chinese character counts as three.
    EXPECT_EQ(ok.header("content-length"), std::to_string(ok.body.size()));
    EXPECT_EQ(ok.header("cache-control"), "");
    Json doc = Json::parse(ok.body);
    EXPECT_EQ(doc["meta"]["solar_input"], "2000-01-05 09:05");
    EXPECT_EQ(doc["meta"]["name"], "子");
    EXPECT_EQ(doc["meta"]["city"], "a b");
    EXPECT_NE(ok.body.find("\"name\": \"子\""), std::string::npos);  // unescaped, with ", " and ": "

    HttpReply bad = http(port, "GET", "/api/chart?date=2000-02-30&time=8:00");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body, R"({"error": "日期时间格式不正确：2000-02-30 8:00"})");
    HttpReply lunar = http(port, "GET", "/api/chart?calendar=lunar&date=2000-5");
    EXPECT_EQ(lunar.status, 400);
    // rfind from position 0 returns 0 only if the text begins with the phrase, so the detail after
    // the bracket is left open.
    EXPECT_EQ(Json::parse(lunar.body)["error"].get<std::string>().rfind("农历日期无法转换：2000-5（", 0), 0u);

    // The trailing slash is another path: a static lookup, which finds nothing.
    EXPECT_EQ(http(port, "GET", "/api/chart/?date=2000-1-5").status, 404);
    // No defaults lost when the query is empty.
    EXPECT_EQ(Json::parse(http(port, "GET", "/api/chart").body)["meta"]["solar_input"], "2000-01-01 12:00");
}

}  // namespace
