// Kept pairs (合盘): two record ids and a note in a table of their own, so
// that the charts table, its indexes and what the cloud receives stay as
// they were. A pair whose record is gone is passed over wherever pairs are
// read, and cleared when the schema is next laid.
#include <string>

#include "app/store/store_db.hpp"
#include "app/util/text.hpp"

namespace ziwei::app::store {

using namespace detail;

// Keeps a pair or, when it is kept already, replaces its note, and returns the row's id either
// way. The order of the two ids counts: saving (3, 7) again updates its row, while (7, 3) is a row
// of its own.
Outcome<std::int64_t> save_pair(std::int64_t a_id, std::int64_t b_id, std::string_view note) {
    const std::string text = trim(note);
    if (std::optional<Refusal> refusal = note_refusal(text)) return *refusal;
    return operation(Access::write, [&](SQLite::Database& db) -> Outcome<std::int64_t> {
        // Checked inside the write transaction, so neither record can vanish between the check and
        // the insert. The refusal names the first id that is missing and leaves nothing written.
        for (std::int64_t id : {a_id, b_id})
            if (!record_exists(db, id)) return Refusal{"记录不存在：" + std::to_string(id)};
        const std::string now = now_text();
        SQLite::Statement kept(db, "SELECT id FROM chart_pairs WHERE a_id = ? AND b_id = ?");
        kept.bind(1, a_id);
        kept.bind(2, b_id);
        if (kept.executeStep()) {
            const std::int64_t id = kept.getColumn(0).getInt64();
            // created_at is left alone; only the note and the time of change move, which brings
            // the pair to the front of list_pairs.
            SQLite::Statement u(db, "UPDATE chart_pairs SET note = ?, updated_at = ? WHERE id = ?");
            u.bind(1, text);
            u.bind(2, now);
            u.bind(3, id);
            u.exec();
            return id;
        }
        SQLite::Statement q(
            db, "INSERT INTO chart_pairs (a_id, b_id, note, created_at, updated_at) VALUES (?, ?, ?, ?, ?)");
        q.bind(1, a_id);
        q.bind(2, b_id);
        q.bind(3, text);
        q.bind(4, now);
        q.bind(5, now);
        q.exec();
        // Names the latest insert on this connection, so it has to be read before anything else is
        // inserted.
        return db.getLastInsertRowid();
    });
}

std::vector<SavedPair> list_pairs() {
    return operation(Access::read, [](SQLite::Database& db) {
        // The inner joins drop a pair when either record is gone. The id breaks ties between pairs
        // changed within the same second, as now_text goes no finer. The column numbers read below
        // follow this SELECT's order.
        SQLite::Statement q(db,
                            "SELECT p.id, p.a_id, p.b_id, a.name, b.name, p.note, p.created_at, p.updated_at "
                            "FROM chart_pairs p JOIN charts a ON a.id = p.a_id JOIN charts b ON b.id = p.b_id "
                            "ORDER BY p.updated_at DESC, p.id DESC");
        std::vector<SavedPair> out;
        while (q.executeStep()) {
            SavedPair p;
            p.id = q.getColumn(0).getInt64();
            p.a_id = q.getColumn(1).getInt64();
            p.b_id = q.getColumn(2).getInt64();
            p.a_name = q.getColumn(3).getString();
            p.b_name = q.getColumn(4).getString();
            p.note = q.getColumn(5).getString();
            p.created_at = q.getColumn(6).getString();
            p.updated_at = q.getColumn(7).getString();
            out.push_back(std::move(p));
        }
        return out;
    });
}

bool delete_pair(std::int64_t pair_id) {
    return operation(Access::write, [&](SQLite::Database& db) {
        SQLite::Statement q(db, "DELETE FROM chart_pairs WHERE id = ?");
        q.bind(1, pair_id);
        return q.exec() > 0;
    });
}

namespace detail {

// Reads pairs in the order add_backup_pairs expects, newest change first. The comparison with ''
// also leaves out records whose key is NULL, since NULL <> '' is not true.
std::vector<BackupPair> backup_pairs(SQLite::Database& db, const std::optional<std::string>& chosen_ids) {
    std::string sql =
        "SELECT a.client_id, b.client_id, p.note, p.created_at, p.updated_at FROM chart_pairs p "
        "JOIN charts a ON a.id = p.a_id JOIN charts b ON b.id = p.b_id WHERE a.client_id <> '' AND b.client_id <> ''";
    // Both records must be chosen: with [1, 2] the pair (1, 2) is taken and (1, 3) is not. ?1
    // stands twice but is one parameter, so it is bound once.
    if (chosen_ids)
        sql += " AND a.id IN (SELECT value FROM json_each(?1)) AND b.id IN (SELECT value FROM json_each(?1))";
    sql += " ORDER BY p.updated_at DESC, p.id DESC";
    SQLite::Statement q(db, sql);
    if (chosen_ids) q.bind(1, *chosen_ids);
    std::vector<BackupPair> out;
    while (q.executeStep())
        out.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString(),
                       q.getColumn(3).getString(), q.getColumn(4).getString()});
    return out;
}

void add_backup_pairs(SQLite::Database& db, const std::vector<BackupPair>& pairs) {
    // The three statements are prepared once and reset for each pair. Should several charts share
    // a key, the one with the lowest id is taken.
    SQLite::Statement by_key(db, "SELECT id FROM charts WHERE client_id = ? ORDER BY id LIMIT 1");
    SQLite::Statement kept(db, "SELECT 1 FROM chart_pairs WHERE a_id = ? AND b_id = ?");
    SQLite::Statement insert(
        db, "INSERT INTO chart_pairs (a_id, b_id, note, created_at, updated_at) VALUES (?, ?, ?, ?, ?)");
    // The reset comes first because SQLite refuses a new binding on a statement that is still
    // standing on a row.
    const auto id_of = [&by_key](const std::string& key) -> std::optional<std::int64_t> {
        by_key.reset();
        by_key.bind(1, key);
        // The empty key is turned away before the query, as it would otherwise match some chart
        // that has no key yet.
        if (key.empty() || !by_key.executeStep()) return std::nullopt;
        return by_key.getColumn(0).getInt64();
    };
    // Oldest first, so that ids keep the order of the pairs' changes.
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
        const BackupPair& p = *it;
        const std::string note = trim(p.note);
        // A note that is too long drops the whole pair; it is not cut to fit.
        if (note_refusal(note)) continue;
        const std::optional<std::int64_t> a = id_of(p.a);
        const std::optional<std::int64_t> b = id_of(p.b);
        if (!a || !b) continue;
        kept.reset();
        kept.bind(1, *a);
        kept.bind(2, *b);
        // A kept pair keeps its own note and times. The check also sees rows inserted earlier in
        // this loop, so a pair listed twice in the file is added once.
        if (kept.executeStep()) continue;
        insert.reset();
        insert.bind(1, *a);
        insert.bind(2, *b);
        insert.bind(3, note);
        // A file that gives no time gets the present one, so neither time column is stored empty.
        insert.bind(4, p.created_at.empty() ? now_text() : p.created_at);
        insert.bind(5, p.updated_at.empty() ? now_text() : p.updated_at);
        insert.exec();
    }
}

}  // namespace detail

}  // namespace ziwei::app::store
