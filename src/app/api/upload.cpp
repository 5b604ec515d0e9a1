#include "app/api/upload.hpp"

#include <exception>
#include <string>

#include "app/api/history_json.hpp"
#include "app/cloud/cloud.hpp"
#include "app/store/store.hpp"

namespace ziwei::app {

using cloud::CloudError;
using cloud::CloudUnreachable;
using Json = nlohmann::ordered_json;

Json upload_saved_record(std::int64_t record_id, std::string_view page_token) {
    try {
        const std::string token = cloud::token_or_saved(page_token);
        if (token.empty()) return nullptr;
        const auto item = store::cloud_payload(record_id);
        if (!item) return nullptr;
        cloud::sync_chart(token, item->client_chart_id, item->title, chart_json_text(*item), "");
        Json out = Json::object();
        out["ok"] = true;
        out["synced"] = true;
        out["msg"] = "已同步到云端";
        // The chart is uploaded; a quota that cannot be had is simply not shown.
        if (Json quota = cloud::chart_quota_or_null(token); !quota.is_null()) out["quota"] = std::move(quota);
        return out;
    } catch (const CloudUnreachable&) {
        Json out = Json::object();
        out["ok"] = false;
        out["unreachable"] = true;
        out["msg"] = "已保存到本机；联网后重新保存即可同步到云端";
        return out;
    } catch (const CloudError& e) {
        Json out = Json::object();
        out["ok"] = false;
        out["unreachable"] = false;
        const std::string msg = e.what();
        out["msg"] = msg.empty() ? "云端保存失败" : msg;
        out["data"] = e.data();
        return out;
    } catch (const std::exception& e) {
        Json out = Json::object();
        out["ok"] = false;
        out["unreachable"] = false;
        out["msg"] = e.what();
        return out;
    }
}

}  // namespace ziwei::app
