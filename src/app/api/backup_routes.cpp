#include "app/api/backup_routes.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/http/reply.hpp"
#include "app/http/streamed_reply.hpp"
#include "app/platform/data_dir.hpp"
#include "app/platform/paths.hpp"
#include "app/store/store.hpp"
#include "app/util/numbers.hpp"
#include "app/util/params.hpp"

namespace ziwei::app {

namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A backup being received. Its size is bounded well above any history the
// store takes (MAX_RECORDS of about 10 KB each).
constexpr std::size_t MAX_UPLOAD_BYTES = std::size_t{3} << 30;

// The parts received so far wait in a file of the data folder, not in
// memory: an upload nobody finishes must not hold the program's memory.
constexpr const char* UPLOAD_PREFIX = "import-upload-";

struct Upload {
    std::mutex lock;
    std::condition_variable changed;  // a begin: the sweeper has an upload to watch
    std::string key;                  // "" when none is open
    fs::path file;
    int fd = -1;
    std::size_t size = 0;
    Clock::time_point last;  // the begin or the last part
    unsigned long long made = 0;
    bool sweeping = false;
};

// Never destroyed: the sweeper may still wait on it while the program ends.
Upload& upload() {
    static Upload* u = new Upload;
    return *u;
}

// Forgets the open upload and removes its file. With the lock held.
void drop(Upload& u) {
    if (u.fd >= 0) ::close(u.fd);
    if (!u.file.empty()) ::unlink(u.file.c_str());
    u.fd = -1;
    u.file.clear();
    u.key.clear();
    u.size = 0;
}

// True when the open upload has had no part for UPLOAD_IDLE by `now`; it is
// then dropped. With the lock held.
bool drop_if_idle(Upload& u, Clock::time_point now) {
    if (u.key.empty() || now - u.last < UPLOAD_IDLE) return false;
    drop(u);
    return true;
}

// Drops an upload left idle even when no request comes to notice it.
void sweep() {
    Upload& u = upload();
    std::unique_lock<std::mutex> lock(u.lock);
    for (;;) {
        if (u.key.empty()) u.changed.wait(lock, [&u] { return !u.key.empty(); });
        u.changed.wait_until(lock, u.last + UPLOAD_IDLE + std::chrono::seconds(1));
        drop_if_idle(u, Clock::now());
    }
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

JsonReply error_reply(int status, const std::string& message) {
    return JsonReply{status, object_with("error", message)};
}

// The refusal of a part that cannot be kept: a full disk is said so.
JsonReply unwritable(int error) {
    if (error == ENOSPC || error == EDQUOT)
        return error_reply(507, "磁盘空间已满，无法暂存导入的文件；请腾出空间后重新导入");
    return error_reply(500, std::string("无法暂存导入的文件：") + std::strerror(error));
}

const char* const UNKNOWN_UPLOAD = "这次导入已失效（可能又开始了另一次导入，或一分钟没有收到数据），请重新选择文件导入";

bool write_all(int fd, std::string_view bytes, int& error) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A backup streamed from one read transaction, of the whole history or of
// the records of `ids`: a selection of any size leaves without being held
// whole, as the whole history does.
void send_backup(httplib::Response& res, const std::optional<std::vector<std::int64_t>>& ids, const char* file_name) {
    StreamSlot slot = StreamSlot::take();
    if (!slot) return send_busy(res);
    std::shared_ptr<store::BackupExport> reading;
    try {
        reading = std::make_shared<store::BackupExport>(ids);
    } catch (const std::exception& e) {
        return send_json_error(res, 500, std::string("导出失败：") + e.what());
    }
    res.status = 200;
    res.set_header("Content-Disposition",
                   "attachment; filename=\"" + std::string(file_name) + file_stamp() + ".json\"");
    res.set_header("Cache-Control", "no-store");
    send_streamed(res, std::move(slot), "application/json; charset=utf-8",
                  [reading](const PiecePut& put) { return reading->write(put); });
}

}  // namespace

namespace detail {

void drop_idle_upload(std::chrono::steady_clock::time_point now) {
    Upload& u = upload();
    std::lock_guard<std::mutex> lock(u.lock);
    drop_if_idle(u, now);
}

void remove_left_uploads() {
    std::error_code ec;
    const fs::path dir = data_dir();
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(UPLOAD_PREFIX)) ::unlink(it->path().c_str());
    }
}

}  // namespace detail

void register_backup_routes(Router& router) {
    detail::remove_left_uploads();
    router.add("GET", "/api/history/export",
               [](const RouteRequest&, httplib::Response& res) { send_backup(res, std::nullopt, "ziwei-history-"); });

    // The records picked in the history, as a backup of their own: "ids" is
    // their ids, parted by commas (sent as a form, since thousands may be picked).
    router.add("POST", "/api/history/export/selection", [](const RouteRequest& req, httplib::Response& res) {
        std::vector<std::int64_t> ids;
        const std::string list = pick(req.form(), "ids");
        for (std::size_t at = 0; at <= list.size();) {
            const std::size_t comma = std::min(list.find(',', at), list.size());
            const std::optional<std::int64_t> id = read_integer(std::string_view(list).substr(at, comma - at),
                                                                OutOfRange::fail);
            if (!id) return send_json_error(res, 400, "参数 ids 的值无效：应为以逗号分隔的记录编号");
            ids.push_back(*id);
            at = comma + 1;
        }
        send_backup(res, ids, "ziwei-history-selection-");
    });

    router.add_json("POST", "/api/history/import/begin", [](const RouteRequest&) {
        Upload& u = upload();
        std::lock_guard<std::mutex> lock(u.lock);
        drop(u);
        const fs::path dir = data_dir();
        make_private_dir(dir);
        std::string name = (dir / UPLOAD_PREFIX).string() + "XXXXXX";
        // mkostemp makes it owner-only (0600).
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) return unwritable(errno);
        u.fd = fd;
        u.file = name;
        u.key = std::to_string(++u.made) + "-" + std::to_string(std::time(nullptr));
        u.last = Clock::now();
        if (!u.sweeping) {
            u.sweeping = true;
            std::thread(sweep).detach();
        }
        u.changed.notify_all();
        return JsonReply{200, object_with("upload", u.key)};
    });

    router.add_json("POST", "/api/history/import/part", [](const RouteRequest& req) {
        Upload& u = upload();
        std::lock_guard<std::mutex> lock(u.lock);
        drop_if_idle(u, Clock::now());
        if (u.key.empty() || pick(req.query, "upload") != u.key) return error_reply(409, UNKNOWN_UPLOAD);
        if (u.size + req.body.size() > MAX_UPLOAD_BYTES) {
            drop(u);
            return error_reply(413, "文件太大，不是本程序导出的历史记录备份");
        }
        int error = 0;
        if (!write_all(u.fd, req.body, error)) {
            drop(u);
            return unwritable(error);
        }
        u.size += req.body.size();
        u.last = Clock::now();
        u.changed.notify_all();
        return JsonReply{200, object_with("received", u.size)};
    });

    router.add_json("POST", "/api/history/import/finish", [](const RouteRequest& req) {
        // Read from the parts' file as it is imported: opened before the
        // upload is dropped, it stays readable once its name is gone.
        std::ifstream data;
        {
            Upload& u = upload();
            std::lock_guard<std::mutex> lock(u.lock);
            drop_if_idle(u, Clock::now());
            if (u.key.empty() || pick(req.query, "upload") != u.key) return error_reply(409, UNKNOWN_UPLOAD);
            errno = 0;
            data.open(u.file, std::ios::binary);
            const int error = errno ? errno : EIO;
            drop(u);
            if (!data) return error_reply(500, std::string("无法读取暂存的导入文件：") + std::strerror(error));
        }
        store::ImportResult result;
        try {
            result = store::import_backup_file(data);
        } catch (const std::exception& e) {
            // A database that cannot take the records (a full disk) changed nothing.
            return error_reply(500, std::string("导入失败：") + e.what() + "。历史记录没有任何改动。");
        }
        if (result.error) return error_reply(400, store::import_summary(result));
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
