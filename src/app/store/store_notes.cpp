// Notes: a few lines the user keeps with a record, in a table of their own
// keyed by the record's id, so that the charts table, its indexes and what
// the cloud receives stay as they were.
#include <string>

#include "app/store/store_db.hpp"
#include "app/util/text.hpp"

namespace ziwei::app::store {

using namespace detail;

bool detail::record_exists(SQLite::Database& db, std::int64_t record_id) {
    SQLite::Statement q(db, "SELECT 1 FROM charts WHERE id = ?");
    q.bind(1, record_id);
    return q.executeStep();
}

namespace {

std::optional<std::string> note_of(SQLite::Database& db, std::int64_t record_id) {
    SQLite::Statement q(db, "SELECT note FROM chart_notes WHERE record_id = ?");
    q.bind(1, record_id);
    if (!q.executeStep()) return std::nullopt;
    return q.getColumn(0).getString();
}

}  // namespace

std::optional<Refusal> detail::note_refusal(std::string_view note) {
    if (const std::size_t n = char_count(note); n > NOTE_MAX_CHARS)
        return Refusal{"备注最多 " + std::to_string(NOTE_MAX_CHARS) + " 个字，这段有 " + std::to_string(n) + " 个字"};
    return std::nullopt;
}

std::optional<std::string> get_note(std::int64_t record_id) {
    return operation(Access::read, [&](SQLite::Database& db) { return note_of(db, record_id); });
}

Outcome<bool> set_note(std::int64_t record_id, std::string_view note) {
    const std::string text = trim(note);  // valid UTF-8 from here on
    if (std::optional<Refusal> refusal = note_refusal(text)) return *refusal;
    return operation(Access::write, [&](SQLite::Database& db) {
        if (!record_exists(db, record_id)) return false;
        if (text.empty()) {
            SQLite::Statement q(db, "DELETE FROM chart_notes WHERE record_id = ?");
            q.bind(1, record_id);
            q.exec();
            return true;
        }
        SQLite::Statement q(db,
                            "INSERT INTO chart_notes (record_id, note, updated_at) VALUES (?, ?, ?) "
                            "ON CONFLICT(record_id) DO UPDATE SET note = excluded.note, "
                            "updated_at = excluded.updated_at");
        q.bind(1, record_id);
        q.bind(2, text);
        q.bind(3, now_text());
        q.exec();
        return true;
    });
}

}  // namespace ziwei::app::store
