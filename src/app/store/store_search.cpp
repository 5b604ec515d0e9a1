// What lets the list scale: indexes in the orders the list shows, the
// records' counts per category kept by triggers, and a full-text index of
// what a user searches for.
//
// Triggers hold plain SQL only, so any program that writes the file (an
// older version of this one included) keeps the counts right and notes the
// rows whose searchable text changed in `search_pending`. The text itself is
// indexed here, in C++, because it goes through the program's own
// Traditional-to-Simplified conversion: a name typed in either script finds
// both. Every write of this program brings the index up to date before it
// commits; a search first catches up on what others wrote.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/store/store_db.hpp"
#include "app/util/chinese_script.hpp"
#include "app/util/text.hpp"
#include "base/utf8.hpp"

namespace ziwei::app::store {

namespace {

constexpr const char* LIST_INDEXES = R"SQL(
CREATE INDEX IF NOT EXISTS idx_charts_changed ON charts(updated_at);
CREATE INDEX IF NOT EXISTS idx_charts_cat_changed ON charts(category, updated_at);
CREATE INDEX IF NOT EXISTS idx_charts_cat_name ON charts(category, name);
CREATE INDEX IF NOT EXISTS idx_charts_born ON charts(solar_text);
CREATE INDEX IF NOT EXISTS idx_charts_cat_born ON charts(category, solar_text);
DROP INDEX IF EXISTS idx_charts_updated;
DROP INDEX IF EXISTS idx_charts_cat;
)SQL";

// Each index above ends in the rowid, so (updated_at) serves both
// directions of (updated_at, id), and (category, updated_at) a category's.
// The two dropped ones are what those cover: (updated_at DESC) alone cannot
// give ties in id order, and (category) is a prefix of (category, …).

constexpr const char* COUNTS = R"SQL(
DROP TRIGGER IF EXISTS charts_count_insert;
DROP TRIGGER IF EXISTS charts_count_delete;
DROP TRIGGER IF EXISTS charts_count_refile;
DROP TABLE IF EXISTS chart_counts;
CREATE TABLE chart_counts (
    category    TEXT PRIMARY KEY NOT NULL,
    n           INTEGER NOT NULL
) WITHOUT ROWID;
INSERT INTO chart_counts (category, n) SELECT category, COUNT(*) FROM charts GROUP BY category;
CREATE TRIGGER charts_count_insert AFTER INSERT ON charts BEGIN
    INSERT INTO chart_counts (category, n) VALUES (NEW.category, 1)
        ON CONFLICT(category) DO UPDATE SET n = n + 1;
END;
CREATE TRIGGER charts_count_delete AFTER DELETE ON charts BEGIN
    UPDATE chart_counts SET n = n - 1 WHERE category = OLD.category;
END;
CREATE TRIGGER charts_count_refile AFTER UPDATE OF category ON charts
WHEN OLD.category IS NOT NEW.category BEGIN
    UPDATE chart_counts SET n = n - 1 WHERE category = OLD.category;
    INSERT INTO chart_counts (category, n) VALUES (NEW.category, 1)
        ON CONFLICT(category) DO UPDATE SET n = n + 1;
END;
)SQL";

constexpr const char* SEARCH = R"SQL(
DROP TRIGGER IF EXISTS charts_search_insert;
DROP TRIGGER IF EXISTS charts_search_update;
DROP TRIGGER IF EXISTS charts_search_delete;
DROP TRIGGER IF EXISTS notes_search_insert;
DROP TRIGGER IF EXISTS notes_search_update;
DROP TRIGGER IF EXISTS notes_search_delete;
DROP TABLE IF EXISTS chart_search;
DROP TABLE IF EXISTS search_pending;
CREATE VIRTUAL TABLE chart_search USING fts5(
    name, city, note, category, birth, tokenize = 'unicode61 remove_diacritics 0');
-- Not unique: an upsert's conflict policy would override the triggers' own.
CREATE TABLE search_pending (record_id INTEGER NOT NULL);
INSERT INTO search_pending (record_id) SELECT id FROM charts;
CREATE TRIGGER charts_search_insert AFTER INSERT ON charts BEGIN
    INSERT INTO search_pending (record_id) VALUES (NEW.id);
END;
CREATE TRIGGER charts_search_update
AFTER UPDATE OF id, name, city, category, birth_date, solar_text, lunar_text, zi_kind ON charts BEGIN
    INSERT INTO search_pending (record_id) VALUES (OLD.id);
    INSERT INTO search_pending (record_id) VALUES (NEW.id);
END;
CREATE TRIGGER charts_search_delete AFTER DELETE ON charts BEGIN
    INSERT INTO search_pending (record_id) VALUES (OLD.id);
END;
CREATE TRIGGER notes_search_insert AFTER INSERT ON chart_notes BEGIN
    INSERT INTO search_pending (record_id) VALUES (NEW.record_id);
END;
CREATE TRIGGER notes_search_update AFTER UPDATE ON chart_notes BEGIN
    INSERT INTO search_pending (record_id) VALUES (OLD.record_id);
    INSERT INTO search_pending (record_id) VALUES (NEW.record_id);
END;
CREATE TRIGGER notes_search_delete AFTER DELETE ON chart_notes BEGIN
    INSERT INTO search_pending (record_id) VALUES (OLD.record_id);
END;
)SQL";

// The triggers that keep the counts, and those that keep the full-text index.
constexpr std::array<const char*, 3> COUNT_TRIGGERS = {"charts_count_insert", "charts_count_delete",
                                                       "charts_count_refile"};
constexpr std::array<const char*, 6> SEARCH_TRIGGERS = {"charts_search_insert", "charts_search_update",
                                                        "charts_search_delete", "notes_search_insert",
                                                        "notes_search_update",  "notes_search_delete"};

// True when every named table, index and trigger is in the file.
bool has_all(SQLite::Database& db, std::span<const char* const> names) {
    SQLite::Statement q(db, "SELECT 1 FROM sqlite_master WHERE name = ? AND type IN ('table', 'index', 'trigger')");
    for (const char* name : names) {
        q.bind(1, name);
        const bool found = q.executeStep();
        q.reset();
        if (!found) return false;
    }
    return true;
}

// Text in the index's form: Simplified, and every character outside ASCII
// a word of its own, since Chinese is written without spaces and a search
// must find a name by any run of its characters.
std::string index_form(std::string_view text) {
    std::string simplified;
    try {
        simplified = to_simplified(text);
    } catch (const ScriptUnavailable&) {
        // Without the converter each script still finds itself.
        simplified = std::string(text);
    }
    std::string out;
    out.reserve(simplified.size() * 2);
    for (std::size_t i = 0; i < simplified.size();) {
        const auto lead = static_cast<unsigned char>(simplified[i]);
        if (lead < 0x80) {
            out.push_back(simplified[i++]);
            continue;
        }
        std::size_t n = 1;
        while (i + n < simplified.size() && (static_cast<unsigned char>(simplified[i + n]) & 0xC0) == 0x80) ++n;
        out.push_back(' ');
        out.append(simplified, i, n);
        out.push_back(' ');
        i += n;
    }
    return out;
}

// The words of a search, parted by white space, Unicode's included (the
// ideographic space of a Chinese keyboard), and by control characters, which
// the full-text query could not hold.
std::vector<std::string> words_of(std::string_view text) {
    const std::string valid = to_valid_utf8(text);
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < valid.size();) {
        const base::Utf8Step step = base::decode_utf8(valid, i);
        if (is_unicode_space(step.code_point) || step.code_point < 0x20 || step.code_point == 0x7F) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word.append(valid, i, step.length);
        }
        i += step.length;
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

}  // namespace

namespace detail {

namespace {

bool counts_laid(SQLite::Database& db) {
    return has_all(db, std::array{"chart_counts"}) && has_all(db, COUNT_TRIGGERS);
}

bool search_laid(SQLite::Database& db) {
    return has_all(db, std::array{"chart_search", "search_pending"}) && has_all(db, SEARCH_TRIGGERS);
}

}  // namespace

void lay_list_indexes(SQLite::Database& db) {
    db.exec(LIST_INDEXES);
    if (!counts_laid(db)) db.exec(COUNTS);
    if (!search_laid(db)) db.exec(SEARCH);
}

bool list_indexes_laid(SQLite::Database& db) {
    // The indexes LIST_INDEXES makes, and neither of the two it drops.
    SQLite::Statement old(db, "SELECT 1 FROM sqlite_master WHERE name IN ('idx_charts_updated', 'idx_charts_cat')");
    if (old.executeStep()) return false;
    return has_all(db, std::array{"idx_charts_changed", "idx_charts_cat_changed", "idx_charts_cat_name",
                                  "idx_charts_born", "idx_charts_cat_born"}) &&
           counts_laid(db) && search_laid(db) && !search_behind(db);
}

std::int64_t total_count(SQLite::Database& db) {
    SQLite::Statement q(db, "SELECT IFNULL(SUM(n), 0) FROM chart_counts");
    q.executeStep();
    return q.getColumn(0).getInt64();
}

std::int64_t category_count(SQLite::Database& db, const std::string& category) {
    SQLite::Statement q(db, "SELECT n FROM chart_counts WHERE category = ?");
    q.bind(1, category);
    return q.executeStep() ? q.getColumn(0).getInt64() : 0;
}

std::int64_t clear_charts(SQLite::Database& db) {
    // Without triggers SQLite drops the rows wholesale instead of visiting
    // each; the counts and the search index are then laid anew, empty.
    for (const auto& triggers :
         {std::span<const char* const>(COUNT_TRIGGERS), std::span<const char* const>(SEARCH_TRIGGERS)})
        for (const char* trigger : triggers) db.exec(std::string("DROP TRIGGER IF EXISTS ") + trigger);
    db.exec("DELETE FROM chart_notes");
    const std::int64_t deleted = db.exec("DELETE FROM charts");
    db.exec(COUNTS);
    db.exec(SEARCH);
    return deleted;
}

bool search_behind(SQLite::Database& db) {
    SQLite::Statement q(db, "SELECT EXISTS (SELECT 1 FROM search_pending)");
    q.executeStep();
    return q.getColumn(0).getInt() != 0;
}

void index_pending(SQLite::Database& db) {
    if (!search_behind(db)) return;
    SQLite::Statement drop(db, "DELETE FROM chart_search WHERE rowid = ?");
    SQLite::Statement add(db,
                          "INSERT INTO chart_search (rowid, name, city, note, category, birth) "
                          "VALUES (?, ?, ?, ?, ?, ?)");
    SQLite::Statement q(db,
                        "SELECT DISTINCT p.record_id, c.id, c.name, c.city, n.note, c.category, "
                        "c.birth_date || ' ' || c.solar_text || ' ' || c.lunar_text || ' ' || c.zi_kind "
                        "FROM search_pending p LEFT JOIN charts c ON c.id = p.record_id "
                        "LEFT JOIN chart_notes n ON n.record_id = p.record_id");
    while (q.executeStep()) {
        const std::int64_t id = q.getColumn(0).getInt64();
        drop.bind(1, id);
        drop.exec();
        drop.reset();
        if (q.getColumn(1).isNull()) continue;  // deleted
        add.bind(1, id);
        for (int c = 2; c <= 6; ++c) add.bind(c, index_form(q.getColumn(c).getString()));
        add.exec();
        add.reset();
    }
    db.exec("DELETE FROM search_pending");
}

std::string search_query(std::string_view find) {
    std::string query;
    for (const std::string& word : words_of(find)) {
        std::string phrase = "\"";
        for (char c : index_form(word)) {
            if (c == '"') phrase += "\"\"";
            else phrase += c;
        }
        phrase += "\"*";
        if (!query.empty()) query += ' ';
        query += phrase;
    }
    return query;
}

}  // namespace detail

}  // namespace ziwei::app::store
