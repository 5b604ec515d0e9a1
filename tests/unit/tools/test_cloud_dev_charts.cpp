// The development service's chart rules, without HTTP: the quota per
// account, an upload of a known client id as an update, the refusals, the
// batch's counts, the list newest change first in pages, and removal.
#include <gtest/gtest.h>

#include <string>

#include "cloud_dev_charts.hpp"

namespace {

using ziwei::tools::DevAccount;
using ziwei::tools::DevCharts;
using ziwei::tools::Json;

Json chart(const std::string& client_id, const std::string& title = "t") {
    return {{"clientChartId", client_id}, {"title", title}, {"chartJson", "{\"meta\": {}}"}, {"engineVersion", "1"}};
}

TEST(DevCharts, AnAccountHoldsItsQuotaAndUpdatesWhatItHas) {
    DevCharts charts(2);
    DevAccount a;
    const Json first = charts.upload(&a, chart("c1"));
    EXPECT_EQ(first["msg"], "已保存到云端");
    EXPECT_EQ(first["data"], (Json{{"chartId", "1"}, {"clientChartId", "c1"}, {"created", true}}));
    EXPECT_EQ(charts.upload(&a, chart("c2"))["data"]["chartId"], "2");
    const Json full = charts.upload(&a, chart("c3"));
    EXPECT_EQ(full["code"], 403);
    EXPECT_EQ(full["msg"], "云端命盘已达上限（2 个）");
    EXPECT_EQ(full["data"], (Json{{"used", 2}, {"limit", 2}, {"remaining", 0}}));
    // A chart already there is updated in place, full or not.
    const Json again = charts.upload(&a, chart("c1", "new title"));
    EXPECT_EQ(again["msg"], "已更新云端命盘");
    EXPECT_EQ(again["data"], (Json{{"chartId", "1"}, {"clientChartId", "c1"}, {"created", false}}));
    EXPECT_EQ(a.charts.at("c1").title, "new title");
    EXPECT_EQ(charts.quota(&a)["data"], (Json{{"used", 2}, {"limit", 2}, {"remaining", 0}}));
    // The quota is each account's own.
    DevAccount b;
    EXPECT_EQ(charts.upload(&b, chart("c1"))["data"]["created"], true);
}

TEST(DevCharts, RefusesAChartWithoutItsIdOrJsonAndAnyoneNotLoggedIn) {
    DevCharts charts(20);
    DevAccount a;
    Json no_id = chart("");
    Json bad_json = chart("c");
    bad_json["chartJson"] = "{not json";
    Json number_id = chart("c");
    number_id["clientChartId"] = 7;
    for (const auto& [body, msg] :
         {std::pair{no_id, "clientChartId 不能为空"}, std::pair{number_id, "clientChartId 不能为空"},
          std::pair{bad_json, "chartJson 不是有效的 JSON"}}) {
        const Json reply = charts.upload(&a, body);
        EXPECT_EQ(reply["code"], 500);
        EXPECT_EQ(reply["msg"], msg);
    }
    EXPECT_TRUE(a.charts.empty());

    const Json replies[] = {charts.quota(nullptr), charts.upload(nullptr, chart("c")),
                            charts.upload_many(nullptr, {{"charts", Json::array()}}), charts.list(nullptr, "", ""),
                            charts.remove(nullptr, "1")};
    for (const Json& reply : replies) {
        EXPECT_EQ(reply["code"], 401);
        EXPECT_EQ(reply["msg"], "登录已过期，请重新登录");
    }
}

TEST(DevCharts, ABatchCountsWhatItStoredAndSkipped) {
    DevCharts charts(3);
    DevAccount a;
    const Json body = {
        {"charts", Json::array({chart("a"), chart(""), 5, chart("b"), chart("c"), chart("d"), chart("a")})}};
    const Json reply = charts.upload_many(&a, body);
    EXPECT_EQ(reply["msg"], "已同步 4 个命盘，跳过 3 个");  // a, b, c, a again; the empty id, 5, d over the quota
    EXPECT_EQ(reply["data"], (Json{{"synced", 4}, {"skipped", 3}}));
    for (const Json& bad : {Json::object(), Json{{"charts", "a"}}, Json{{"charts", Json::object()}}})
        EXPECT_EQ(charts.upload_many(&a, bad)["msg"], "charts 必须是数组");
}

TEST(DevCharts, ListsNewestChangeFirstInPages) {
    DevCharts charts(20);
    DevAccount a;
    for (const char* id : {"a", "b", "c", "d", "e"}) charts.upload(&a, chart(id));
    charts.upload(&a, chart("b"));  // b is the newest change now
    struct Case {
        const char* page;
        const char* size;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {"", "", {"b", "e", "d", "c", "a"}},
        {"1", "2", {"b", "e"}},
        {"2", "2", {"d", "c"}},
        {"3", "2", {"a"}},
        {"4", "2", {}},
        {"0", "-3", {"b"}},       // below 1 counts as 1
        {"x", "2x", {"b", "e"}},  // a number with a tail reads as its number, no number as the default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + "/" + c.size);
        const Json reply = charts.list(&a, c.page, c.size);
        EXPECT_EQ(reply["data"]["total"], 5);
        std::vector<std::string> ids;
        for (const Json& row : reply["data"]["rows"]) ids.push_back(row["clientChartId"]);
        EXPECT_EQ(ids, c.ids);
    }
    const Json row = charts.list(&a, "1", "1")["data"]["rows"][0];
    std::vector<std::string> keys;
    for (const auto& item : row.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"chartId", "clientChartId", "title", "engineVersion", "updatedAt"}));
}

TEST(DevCharts, RemovesByTheServicesId) {
    DevCharts charts(20);
    DevAccount a;
    charts.upload(&a, chart("a"));
    charts.upload(&a, chart("b"));
    EXPECT_EQ(charts.remove(&a, "a")["code"], 404);  // the client's id is not the service's
    EXPECT_EQ(charts.remove(&a, std::nullopt)["code"], 404);
    const Json removed = charts.remove(&a, "2");
    EXPECT_EQ(removed["msg"], "已删除");
    EXPECT_EQ(charts.remove(&a, "2")["msg"], "命盘不存在");
    ASSERT_EQ(a.charts.size(), 1u);
    EXPECT_EQ(a.charts.begin()->first, "a");
    // Ids are not given twice.
    EXPECT_EQ(charts.upload(&a, chart("b"))["data"]["chartId"], "3");
}

}  // namespace
