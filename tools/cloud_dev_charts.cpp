/*
 * Stores charts inside the account that each call is handed and builds the replies about them.
 * upload and upload_many both write through store_chart, the one place where a chart is checked,
 * counted against the quota and numbered; list, fetch and remove work on the same map. The id
 * counter and the change counter are shared by all accounts.
 */
#include "cloud_dev_charts.hpp"

#include <algorithm>
#include <vector>

#include "app/util/local_time.hpp"

namespace ziwei::tools {

Json DevCharts::quota_of(const DevAccount& a) const {
    Json q = Json::object();
    q["used"] = a.charts.size();
    q["limit"] = quota_;
    // The subtraction is signed so that max can lift a negative result to 0; with 20 allowed and 5
    // used it gives 15.
    q["remaining"] = std::max<std::int64_t>(0, quota_ - static_cast<std::int64_t>(a.charts.size()));
    return q;
}

// Stores one chart item; a refusal's envelope, or nullopt when stored.
std::optional<Json> DevCharts::store_chart(DevAccount& a, const Json& item, bool* created) {
    const std::string client_id = text(item, "clientChartId");
    const std::string chart_json = text(item, "chartJson");
    if (client_id.empty()) return envelope(500, "clientChartId 不能为空");
    // With false the parser returns a discarded value instead of throwing; an empty text is
    // refused here too. All checks come before the first write, so a refusal leaves the account as
    // it was.
    if (Json::parse(chart_json, nullptr, false).is_discarded()) return envelope(500, "chartJson 不是有效的 JSON");
    auto it = a.charts.find(client_id);
    *created = it == a.charts.end();
    // An update passes even at the limit: with 20 of 20 stored, a known clientChartId is
    // overwritten and a new one gets 403.
    if (*created && static_cast<std::int64_t>(a.charts.size()) >= quota_)
        return envelope(403, "云端命盘已达上限（" + std::to_string(quota_) + " 个）", quota_of(a));
    DevChart& c = a.charts[client_id];
    // Given once, so the id survives later updates.
    if (*created) c.chart_id = std::to_string(next_chart_++);
    c.client_chart_id = client_id;
    c.title = text(item, "title");
    c.chart_json = chart_json;
    c.engine_version = text(item, "engineVersion");
    c.updated_at = app::local_now_text("%Y-%m-%d %H:%M:%S");
    // The list sorts by this number, since updated_at cannot order two changes within one second.
    c.serial = ++serial_;
    return std::nullopt;
}

Json DevCharts::quota(const DevAccount* a) const {
    if (!a) return not_logged_in();
    return envelope(200, "操作成功", quota_of(*a));
}

Json DevCharts::upload(DevAccount* a, const Json& b) {
    if (!a) return not_logged_in();
    bool created = false;
    if (auto refusal = store_chart(*a, b, &created)) return *refusal;
    const DevChart& c = a->charts[text(b, "clientChartId")];
    Json data = Json::object();
    data["chartId"] = c.chart_id;
    data["clientChartId"] = c.client_chart_id;
    data["created"] = created;
    return envelope(200, created ? "已保存到云端" : "已更新云端命盘", std::move(data));
}

Json DevCharts::upload_many(DevAccount* a, const Json& b) {
    if (!a) return not_logged_in();
    auto charts = b.find("charts");
    if (charts == b.end() || !charts->is_array()) return envelope(500, "charts 必须是数组");
    int synced = 0, skipped = 0;
    for (const auto& item : *charts) {
        bool created = false;
        // A refused item neither stops nor undoes the others. With a quota of 2 and an empty
        // account, three new valid charts give synced 2 and skipped 1.
        if (item.is_object() && !store_chart(*a, item, &created)) ++synced;
        else ++skipped;
    }
    Json data = Json::object();
    data["synced"] = synced;
    data["skipped"] = skipped;
    return envelope(200, "已同步 " + std::to_string(synced) + " 个命盘，跳过 " + std::to_string(skipped) + " 个",
                    std::move(data));
}

Json DevCharts::list(const DevAccount* a, const std::string& page_text, const std::string& size_text) const {
    if (!a) return not_logged_in();
    auto number = [](const std::string& value, long fallback) {
        try {
            // "0" and "-5" become 1, for the size as well; the fallback serves text that stol
            // rejects, such as an empty one.
            return std::max(1L, std::stol(value));
        } catch (...) {
            return fallback;
        }
    };
    const long page = number(page_text, 1), size = number(size_text, 10);
    std::vector<const DevChart*> all;
    for (const auto& [id, c] : a->charts) all.push_back(&c);
    std::sort(all.begin(), all.end(), [](const DevChart* x, const DevChart* y) { return x->serial > y->serial; });
    Json rows = Json::array();
    // Page 3 of size 10 starts at index 20 and, with 25 charts, gives five rows. Page 4 gives
    // none, while the total stays 25.
    for (std::size_t i = static_cast<std::size_t>((page - 1) * size);
         i < all.size() && rows.size() < static_cast<std::size_t>(size); ++i) {
        Json row = Json::object();
        row["chartId"] = all[i]->chart_id;
        row["clientChartId"] = all[i]->client_chart_id;
        row["title"] = all[i]->title;
        row["engineVersion"] = all[i]->engine_version;
        row["updatedAt"] = all[i]->updated_at;
        rows.push_back(std::move(row));
    }
    Json data = Json::object();
    data["total"] = all.size();
    data["rows"] = std::move(rows);
    return envelope(200, "操作成功", std::move(data));
}

Json DevCharts::fetch(const DevAccount* a, const std::optional<std::string>& chart_id) const {
    if (!a) return not_logged_in();
    for (const auto& [key, c] : a->charts) {
        // The map is keyed by the client's id, so the service's id is searched for one by one, and
        // only among this account's charts: another account's id ends in 404.
        if (!chart_id || c.chart_id != *chart_id) continue;
        Json data = Json::object();
        data["chartId"] = c.chart_id;
        data["clientChartId"] = c.client_chart_id;
        data["title"] = c.title;
        data["chartJson"] = c.chart_json;
        data["engineVersion"] = c.engine_version;
        data["updatedAt"] = c.updated_at;
        return envelope(200, "操作成功", std::move(data));
    }
    return envelope(404, "命盘不存在");
}

Json DevCharts::remove(DevAccount* a, const std::optional<std::string>& chart_id) {
    if (!a) return not_logged_in();
    if (chart_id) {
        for (auto it = a->charts.begin(); it != a->charts.end(); ++it) {
            if (it->second.chart_id != *chart_id) continue;
            // The erase invalidates `it`, so the loop must end here.
            a->charts.erase(it);
            return envelope(200, "已删除");
        }
    }
    return envelope(404, "命盘不存在");
}

}  // namespace ziwei::tools
