#include "app/api/upload.hpp"

#include <exception>
#include <string>

#include "app/api/history_json.hpp"
#include "app/cloud/cloud.hpp"
#include "app/store/store.hpp"

namespace ziwei::app {

using cloud::CloudBusy;
using cloud::CloudError;
using cloud::CloudTimedOut;
using cloud::CloudUnreachable;
using Json = nlohmann::ordered_json;

namespace {

constexpr const char* LATER = "；已保存到本机，稍后重新保存即可同步到云端";

// The outcome of an upload the service did not take in: {"ok": false,
// "unreachable": true, `flag`: true when given, "msg"}.
Json not_uploaded(const std::string& msg, const char* flag = nullptr) {
    Json out = Json::object();
    out["ok"] = false;
    out["unreachable"] = true;
    if (flag) out[flag] = true;
    out["msg"] = msg;
    return out;
}

}  // namespace

Json upload_saved_record(std::int64_t record_id, std::string_view page_token) {
    try {
        const std::string token = cloud::token_or_saved(page_token);
        if (token.empty()) return nullptr;
        const auto item = store::cloud_payload(record_id);
        if (!item) return nullptr;
        // The upload and the quota after it share one time-out: the save
        // answers within it, however the service behaves.
        const cloud::Deadline deadline;
        cloud::sync_chart(token, item->client_chart_id, item->title, chart_json_text(*item), "");
        Json out = Json::object();
        out["ok"] = true;
        out["synced"] = true;
        out["msg"] = "已同步到云端";
        // The chart is uploaded; a quota that cannot be had (or no time
        // left to ask for it) is simply not shown.
        if (!deadline.passed())
            if (Json quota = cloud::chart_quota_or_null(token); !quota.is_null()) out["quota"] = std::move(quota);
        return out;
    } catch (const CloudTimedOut&) {
        return not_uploaded(std::string(cloud::MSG_TIMED_OUT) + LATER, "timedOut");
    } catch (const CloudBusy&) {
        return not_uploaded(std::string(cloud::MSG_BUSY) + LATER, "busy");
    } catch (const CloudUnreachable&) {
        return not_uploaded("已保存到本机；联网后重新保存即可同步到云端");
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
