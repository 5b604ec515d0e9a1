#include "app/api/backup_routes.hpp"

#include <cstddef>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "app/http/reply.hpp"
#include "app/http/streamed_reply.hpp"
#include "app/store/store.hpp"
#include "app/util/params.hpp"

namespace ziwei::app {

namespace {

using Json = nlohmann::ordered_json;

// A backup being received. Its size is bounded well above any history the
// store takes (MAX_RECORDS of about 10 KB each).
constexpr std::size_t MAX_UPLOAD_BYTES = std::size_t{3} << 30;

struct Upload {
    std::mutex lock;
    std::string key;   // "" when none is open
    std::string data;
    unsigned long long made = 0;
};

Upload& upload() {
    static Upload u;
    return u;
}

std::string file_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

Json object_with(const char* key, Json value) {
    Json out = Json::object();
    out[key] = std::move(value);
    return out;
}

const char* const UNKNOWN_UPLOAD = "这次导入已失效（可能又开始了另一次导入），请重新选择文件导入";

}  // namespace

void register_backup_routes(Router& router) {
    // Streamed from one read transaction: a history of any size leaves
    // without being held whole.
    router.add("GET", "/api/history/export", [](const RouteRequest&, httplib::Response& res) {
        StreamSlot slot = StreamSlot::take();
        if (!slot) return send_busy(res);
        std::shared_ptr<store::BackupExport> reading;
        try {
            reading = std::make_shared<store::BackupExport>();
        } catch (const std::exception& e) {
            return send_json_error(res, 500, std::string("导出失败：") + e.what());
        }
        res.status = 200;
        res.set_header("Content-Disposition", "attachment; filename=\"ziwei-history-" + file_stamp() + ".json\"");
        res.set_header("Cache-Control", "no-store");
        send_streamed(res, std::move(slot), "application/json; charset=utf-8",
                      [reading](const PiecePut& put) { return reading->write(put); });
    });

    router.add_json("POST", "/api/history/import/begin", [](const RouteRequest&) {
        Upload& u = upload();
        std::lock_guard<std::mutex> lock(u.lock);
        u.key = std::to_string(++u.made) + "-" + std::to_string(std::time(nullptr));
        u.data.clear();
        u.data.shrink_to_fit();
        return JsonReply{200, object_with("upload", u.key)};
    });

    router.add_json("POST", "/api/history/import/part", [](const RouteRequest& req) {
        Upload& u = upload();
        std::lock_guard<std::mutex> lock(u.lock);
        if (u.key.empty() || pick(req.query, "upload") != u.key)
            return JsonReply{409, object_with("error", UNKNOWN_UPLOAD)};
        if (u.data.size() + req.body.size() > MAX_UPLOAD_BYTES) {
            u.key.clear();
            u.data.clear();
            u.data.shrink_to_fit();
            return JsonReply{413, object_with("error", "文件太大，不是本程序导出的历史记录备份")};
        }
        u.data.append(req.body);
        return JsonReply{200, object_with("received", u.data.size())};
    });

    router.add_json("POST", "/api/history/import/finish", [](const RouteRequest& req) {
        std::string data;
        {
            Upload& u = upload();
            std::lock_guard<std::mutex> lock(u.lock);
            if (u.key.empty() || pick(req.query, "upload") != u.key)
                return JsonReply{409, object_with("error", UNKNOWN_UPLOAD)};
            data.swap(u.data);
            u.key.clear();
        }
        const store::ImportResult result = store::import_backup(data);
        if (result.error) return JsonReply{400, object_with("error", store::import_summary(result))};
        Json body = Json::object();
        body["ok"] = true;
        body["added"] = result.added;
        body["present"] = result.present;
        body["recast"] = result.recast;
        body["refused"] = result.refused;
        body["reasons"] = result.reasons;
        body["message"] = store::import_summary(result);
        return JsonReply{200, std::move(body)};
    });
}

}  // namespace ziwei::app
