// GET /api/board: the palaces' relations the page highlights.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/app_server.hpp"
#include "support/process.hpp"

namespace {

using namespace ziwei::testing;
using Json = nlohmann::ordered_json;

TEST(BoardRoute, SanfangOfEveryBranch) {
    TempDir web;
    auto server = start_app_server(web.path());
    HttpReply r = http(server->port(), "GET", "/api/board");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
    const Json board = Json::parse(r.body);
    const Json sanfang = board.at("sanfang");
    // The twelve branches in order, each with itself, its trine partners and its opposite.
    const char* branches[] = {"子", "丑", "寅", "卯", "辰", "巳", "午", "未", "申", "酉", "戌", "亥"};
    ASSERT_EQ(sanfang.size(), 12u);
    std::size_t k = 0;
    for (auto it = sanfang.begin(); it != sanfang.end(); ++it, ++k) EXPECT_EQ(it.key(), branches[k]);
    EXPECT_EQ(sanfang["子"], Json({"子", "辰", "申", "午"}));
    EXPECT_EQ(sanfang["巳"], Json({"巳", "酉", "丑", "亥"}));
    EXPECT_EQ(sanfang["戌"], Json({"戌", "寅", "午", "辰"}));
    EXPECT_EQ(sanfang["亥"], Json({"亥", "卯", "未", "巳"}));
    // The same twelve in their order, by which the layer replies list palaces.
    EXPECT_EQ(board.at("branches"), Json(branches));
}

}  // namespace
