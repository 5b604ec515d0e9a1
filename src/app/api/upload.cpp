#include "app/api/upload.hpp"

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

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

// A login and whose saves wait for it: the saved login's account, or the
// one login the page holds in memory (sent as `page_token`).
struct Login {
    std::string token;
    std::string account;
};

Login login_of(std::string_view page_token) {
    if (!page_token.empty()) return {std::string(page_token), "page"};
    const auto auth = cloud::load_auth();
    if (!auth) return {};
    return {auth->at("token").get<std::string>(), "saved:" + cloud::member_text(*auth, "username")};
}

// The outcome of an upload the service did not take in: the record waits in
// the queue. {"ok": false, "unreachable": true, `flag`: true when given,
// "msg", "queued": how many wait}.
Json not_uploaded(std::int64_t record_id, const std::string& account, const std::string& why,
                  const char* flag = nullptr) {
    store::queue_upload(record_id, account);
    const std::int64_t waiting = store::queued_count(account);
    Json out = Json::object();
    out["ok"] = false;
    out["unreachable"] = true;
    if (flag) out[flag] = true;
    out["msg"] = why + "已保存到本机，并加入待同步（共 " + std::to_string(waiting) + " 个），云端能连上时会自动上传";
    out["queued"] = waiting;
    return out;
}

// How often the queue is tried while the program runs, at most.
constexpr auto RETRY_EVERY = std::chrono::minutes(3);

std::atomic<bool> flushing{false};

}  // namespace

std::int64_t upload_queued(std::string_view page_token) {
    Login login;
    try {
        login = login_of(page_token);
        // Nothing waits (or no history at all, which asking does not make).
        if (login.token.empty() || store::queued_count(login.account) == 0) return 0;
    } catch (...) {
        return 0;
    }
    const std::string& token = login.token;
    if (flushing.exchange(true)) return 0;
    std::int64_t sent = 0;
    try {
        for (std::int64_t id : store::queued_uploads(login.account)) {
            const auto item = store::cloud_payload(id);
            if (!item) continue;
            try {
                cloud::sync_chart(token, item->client_chart_id, item->title, chart_json_text(*item), "");
                store::unqueue_upload(id);
                ++sent;
            } catch (const CloudUnreachable&) {
                break;  // gone again: the rest wait for the next try
            } catch (const CloudError&) {
                // Refused (the quota full, say): it waits, the others go on.
            }
        }
    } catch (...) {
        // The history could not be read: the next try reads it again.
    }
    flushing = false;
    return sent;
}

std::int64_t queued_for(std::string_view page_token) {
    const Login login = login_of(page_token);
    return login.token.empty() ? 0 : store::queued_count(login.account);
}

void upload_queued_later(std::string page_token) {
    if (flushing.load()) return;
    try {
        if (queued_for(page_token) == 0) return;
        std::thread([token = std::move(page_token)] { upload_queued(token); }).detach();
    } catch (...) {
        // No thread or no history now: the next cloud call tries again.
    }
}

void start_queue_retries() {
    static std::once_flag started;
    std::call_once(started, [] {
        std::thread([] {
            for (;;) {
                std::this_thread::sleep_for(RETRY_EVERY);
                try {
                    upload_queued("");
                } catch (...) {
                    // Tried again at the next round.
                }
            }
        }).detach();
    });
}

namespace {

// not_uploaded, or, when the queue cannot be written, the plain outcome.
Json queued_or_failed(std::int64_t record_id, std::string_view page_token, const std::string& why,
                      const char* flag = nullptr) {
    try {
        return not_uploaded(record_id, login_of(page_token).account, why, flag);
    } catch (const std::exception&) {
        Json out = Json::object();
        out["ok"] = false;
        out["unreachable"] = true;
        if (flag) out[flag] = true;
        out["msg"] = why + "已保存到本机，联网后重新保存即可同步到云端";
        return out;
    }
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
        // Saved again while it waited: it has gone now. The service answers
        // again, so whatever else waits goes too.
        store::unqueue_upload(record_id);
        upload_queued_later(std::string(page_token));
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
        return queued_or_failed(record_id, page_token, std::string(cloud::MSG_TIMED_OUT) + "；", "timedOut");
    } catch (const CloudBusy&) {
        return queued_or_failed(record_id, page_token, std::string(cloud::MSG_BUSY) + "；", "busy");
    } catch (const CloudUnreachable&) {
        return queued_or_failed(record_id, page_token, "云端暂时连不上；");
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
