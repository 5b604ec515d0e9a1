// Saves waiting for the cloud: the records whose upload could not reach the
// service, oldest first, until an upload goes through. The table is laid by
// the first record queued, so a history that never waited keeps its file as
// it was.
#include <filesystem>
#include <string>
#include <vector>

#include "app/store/store_db.hpp"

namespace ziwei::app::store {

using namespace detail;

namespace {

bool queue_laid(SQLite::Database& db) {
    SQLite::Statement q(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'cloud_queue'");
    return q.executeStep();
}

}  // namespace

void queue_upload(std::int64_t record_id, const std::string& account) {
    operation(Access::write, [&](SQLite::Database& db) {
        db.exec(
            "CREATE TABLE IF NOT EXISTS cloud_queue (record_id INTEGER PRIMARY KEY, account TEXT NOT NULL, "
            "queued_at TEXT NOT NULL)");
        SQLite::Statement q(db, "INSERT OR REPLACE INTO cloud_queue (record_id, account, queued_at) VALUES (?, ?, ?)");
        q.bind(1, record_id);
        q.bind(2, account);
        q.bind(3, now_text());
        q.exec();
    });
}

void unqueue_upload(std::int64_t record_id) {
    operation(Access::write, [&](SQLite::Database& db) {
        if (!queue_laid(db)) return;
        SQLite::Statement q(db, "DELETE FROM cloud_queue WHERE record_id = ?");
        q.bind(1, record_id);
        q.exec();
    });
}

std::vector<std::int64_t> queued_uploads(const std::string& account) {
    return operation(Access::write, [&](SQLite::Database& db) {
        std::vector<std::int64_t> out;
        if (!queue_laid(db)) return out;
        // A record deleted since it was queued has nothing left to upload.
        db.exec("DELETE FROM cloud_queue WHERE record_id NOT IN (SELECT id FROM charts)");
        SQLite::Statement q(db, "SELECT record_id FROM cloud_queue WHERE account = ? ORDER BY queued_at, record_id");
        q.bind(1, account);
        while (q.executeStep()) out.push_back(q.getColumn(0).getInt64());
        return out;
    });
}

std::int64_t queued_count(const std::string& account) {
    // Asking makes no history where there is none.
    std::error_code ec;
    if (!std::filesystem::exists(db_path(), ec)) return 0;
    return operation(Access::read, [&](SQLite::Database& db) -> std::int64_t {
        if (!queue_laid(db)) return 0;
        SQLite::Statement q(
            db, "SELECT count(*) FROM cloud_queue WHERE account = ? AND record_id IN (SELECT id FROM charts)");
        q.bind(1, account);
        q.executeStep();
        return q.getColumn(0).getInt64();
    });
}

}  // namespace ziwei::app::store
