// The user's categories: a dictionary of names beside the charts' own
// category column, kept in step with it.
#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "app/store/store_db.hpp"
#include "app/util/text.hpp"

namespace ziwei::app::store {

using namespace detail;

namespace {

constexpr const char* ERR_EMPTY_NAME = "分类名不能为空";
constexpr const char* ERR_EMPTY_OLD = "原分类名为空";
constexpr const char* ERR_EMPTY_NEW = "新分类名不能为空";
constexpr const char* ERR_EMPTY_DELETE = "分类名为空";

// The comparison is exact, so callers pass a name already put through category_name; " work "
// would not be found where "work" is kept.
bool category_exists(SQLite::Database& db, const std::string& name) {
    SQLite::Statement q(db, "SELECT 1 FROM categories WHERE name = ?");
    q.bind(1, name);
    return q.executeStep();
}

}  // namespace

namespace detail {

// Whatever enters or looks up the dictionary takes this form first, so " work " and "work" are one
// category.
std::string category_name(std::string_view name) { return trim(name); }

// Expects a trimmed name, since CAT_NONE is compared as it stands. An empty name passes: callers
// that need a name test for emptiness themselves, while set_category relies on it to uncategorise
// a chart.
std::optional<Refusal> reserved_name(std::string_view normalised) {
    if (normalised != CAT_NONE) return std::nullopt;
    return Refusal{"“" + std::string(CAT_NONE) + "”是保留名称，不能用作分类名"};
}

// Normalises again, so raw names from the charts table can be passed as they are. A name already
// kept is ignored by the INSERT and gives 0 changed rows, hence false; its updated_at stays as it
// was.
bool register_category(SQLite::Database& db, std::string_view name, const std::string& now) {
    std::string norm = category_name(name);
    if (norm.empty()) return false;
    SQLite::Statement q(db,
                        "INSERT OR IGNORE INTO categories (name, created_at, updated_at) "
                        "VALUES (?, ?, ?)");
    q.bind(1, norm);
    q.bind(2, now);
    q.bind(3, now);
    return q.exec() > 0;
}

void sync_categories(SQLite::Database& db, const std::string& now) {
    std::vector<std::string> used;
    {
        // The names are collected and the SELECT closed at the end of this block, so that no
        // insert runs while the query is still being stepped.
        SQLite::Statement q(db, "SELECT DISTINCT category FROM charts WHERE category <> ''");
        while (q.executeStep()) used.push_back(q.getColumn(0).getString());
    }
    for (const auto& name : used) register_category(db, name, now);
}

}  // namespace detail

namespace {

// Every category with its count, as kept while the records change; with
// `sync`, the names it finds that the dictionary lacks are registered (the
// synchronisation), else only listed. `missing` tells whether there were
// such names.
std::vector<CategoryCount> categories_in(SQLite::Database& db, bool sync, bool& missing) {
    // Keyed by the category as the charts spell it, with "" for uncategorised. The counts are
    // added up rather than assigned, so rows that read as the same string, such as NULL and '',
    // share one entry.
    std::map<std::string, std::int64_t> counts;
    {
        SQLite::Statement q(db, "SELECT category, n FROM chart_counts WHERE n > 0");
        while (q.executeStep()) counts[q.getColumn(0).getString()] += q.getColumn(1).getInt64();
    }
    std::set<std::string> dictionary;
    {
        SQLite::Statement q(db, "SELECT name FROM categories");
        while (q.executeStep()) dictionary.insert(q.getColumn(0).getString());
    }
    const std::string now = now_text();
    for (const auto& [name, n] : counts) {
        std::string norm = category_name(name);
        // Empty is not a category of its own here; its count is added at the end of the list.
        if (norm.empty() || dictionary.count(norm)) continue;
        missing = true;
        if (sync) register_category(db, norm, now);
        // Done in the read-only pass too, so that its list shows the unregistered name as well. It
        // also stops a second spelling that trims to the same name from being registered again.
        dictionary.insert(norm);
    }

    std::vector<CategoryCount> list;
    list.reserve(dictionary.size() + 1);
    for (const auto& name : dictionary) {
        auto it = counts.find(name);
        // A category in the dictionary that no chart uses is still listed, with 0.
        list.push_back({name, it == counts.end() ? 0 : it->second});
    }
    // std::string compares bytes, and UTF-8 byte order is code-point order.
    std::stable_sort(list.begin(), list.end(), [](const CategoryCount& a, const CategoryCount& b) {
        if (a.n != b.n) return a.n > b.n;
        return a.category < b.category;
    });
    // Appended after the sort, so the uncategorised entry stands last whatever its count, and is
    // there even when it is 0.
    auto none = counts.find("");
    list.push_back({"", none == counts.end() ? 0 : none->second});
    return list;
}

}  // namespace

std::vector<CategoryCount> list_categories() {
    // Read first: a dictionary that lacks nothing needs no write, so a
    // read-only history lists its categories too.
    bool missing = false;
    // Kept as the fallback for a database that cannot be written. The lock is let go after this
    // operation, so the write pass below reads counts and dictionary afresh instead of building on
    // this result.
    std::vector<CategoryCount> read = operation(
        Access::read, [&](SQLite::Database& db) { return categories_in(db, false, missing); });
    if (!missing) return read;
    try {
        return operation(Access::write, [&](SQLite::Database& db) { return categories_in(db, true, missing); });
    } catch (const SQLite::Exception& e) {
        // operation rewords SQLite's failures but keeps the error code, which is what this test
        // goes by. A busy or full database is thrown on.
        if (!is_read_only(e)) throw;
        return read;
    }
}

Outcome<CategoryAdded> add_category(std::string_view name) {
    const std::string norm = category_name(name);
    if (norm.empty()) return Refusal{ERR_EMPTY_NAME};
    if (auto refusal = reserved_name(norm)) return *refusal;
    // A name that exists is no refusal: the result reports it as a duplicate and the kept row is
    // left untouched. Check and insert share one write transaction, so no other writer can come
    // between them.
    const bool dup = operation(Access::write, [&](SQLite::Database& db) {
        if (category_exists(db, norm)) return true;
        register_category(db, norm, now_text());
        return false;
    });
    return CategoryAdded{norm, dup};
}

// Moves the charts of one category to another name, which merges the two when the new name is
// already in the dictionary. Renaming "A" with 3 charts to an existing "B" gives 3 changed and
// merged true. When both names trim to the same text the database is not opened, and the result is
// 0 and false.
Outcome<CategoryRenamed> rename_category(std::string_view old_name, std::string_view new_name) {
    const std::string from = category_name(old_name);
    const std::string to = category_name(new_name);
    if (from.empty()) return Refusal{ERR_EMPTY_OLD};
    if (to.empty()) return Refusal{ERR_EMPTY_NEW};
    if (auto refusal = reserved_name(to)) return *refusal;
    std::int64_t changed = 0;
    bool merged = false;
    if (from != to) {
        std::tie(changed, merged) = operation(Access::write, [&](SQLite::Database& db) {
            const std::string now = now_text();
            // Must be asked before register_category below, after which the name would always be
            // found and every rename would look like a merge.
            const bool existed = category_exists(db, to);
            SQLite::Statement move(db, "UPDATE charts SET category = ?, updated_at = ? WHERE category = ?");
            move.bind(1, to);
            move.bind(2, now);
            move.bind(3, from);
            const std::int64_t moved = move.exec();
            SQLite::Statement drop(db, "DELETE FROM categories WHERE name = ?");
            drop.bind(1, from);
            drop.exec();
            register_category(db, to, now);
            // register_category leaves an existing row as it is, so a merge has to set the
            // target's time itself.
            if (existed) {
                SQLite::Statement touch(db, "UPDATE categories SET updated_at = ? WHERE name = ?");
                touch.bind(1, now);
                touch.bind(2, to);
                touch.exec();
            }
            sync_categories(db, now);
            return std::make_pair(moved, existed);
        });
    }
    return CategoryRenamed{to, changed, merged};
}

// Any mode other than "purge" keeps the charts and makes them uncategorised; "purge" deletes them
// with their notes. The dictionary entry goes in both cases.
Outcome<CategoryDeleted> delete_category(std::string_view name, std::string_view mode) {
    const std::string norm = category_name(name);
    if (norm.empty()) return Refusal{ERR_EMPTY_DELETE};
    const bool purge = mode == "purge";
    const std::int64_t affected = operation(Access::write, [&](SQLite::Database& db) {
        std::int64_t n = 0;
        if (purge) {
            // Notes go first because the subquery finds them through the charts' category; once
            // the charts were deleted it would select no ids and the notes would stay behind.
            SQLite::Statement notes(
                db, "DELETE FROM chart_notes WHERE record_id IN (SELECT id FROM charts WHERE category = ?)");
            notes.bind(1, norm);
            notes.exec();
            SQLite::Statement q(db, "DELETE FROM charts WHERE category = ?");
            q.bind(1, norm);
            n = q.exec();
        } else {
            SQLite::Statement q(db, "UPDATE charts SET category = '', updated_at = ? WHERE category = ?");
            q.bind(1, now_text());
            q.bind(2, norm);
            n = q.exec();
        }
        SQLite::Statement drop(db, "DELETE FROM categories WHERE name = ?");
        drop.bind(1, norm);
        drop.exec();
        return n;
    });
    // One of the two counts is always 0: for 4 charts the pair is (4, 0) when they were kept and
    // (0, 4) when they were purged.
    return CategoryDeleted{norm, purge ? 0 : affected, purge ? affected : 0};
}

// An empty category is accepted and makes the chart uncategorised: reserved_name lets it pass and
// register_category ignores it. The result is false when no record has that id.
Outcome<bool> set_category(std::int64_t record_id, std::string_view category) {
    const std::string norm = category_name(category);
    if (auto refusal = reserved_name(norm)) return *refusal;
    return operation(Access::write, [&](SQLite::Database& db) {
        const std::string now = now_text();
        register_category(db, norm, now);
        SQLite::Statement q(db, "UPDATE charts SET category = ?, updated_at = ? WHERE id = ?");
        q.bind(1, norm);
        q.bind(2, now);
        q.bind(3, record_id);
        return q.exec() > 0;
    });
}

}  // namespace ziwei::app::store
