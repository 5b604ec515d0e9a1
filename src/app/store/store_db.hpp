// What the store's files share: the skeleton of every operation (schema
// first, the module lock, one connection committed or rolled back) and a few
// small steps used inside such a connection. Not for use outside the store.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "app/store/store.hpp"
#include "core/models.hpp"

namespace ziwei::app::store::detail {

// A kept pair as the backup file holds it: its records by their
// cross-device keys.
struct BackupPair {
    std::string a, b;  // client_id of each record
    std::string note, created_at, updated_at;
};

// The kept pairs of which both records are among `chosen_ids` (a JSON array
// of ids; every record when absent) and have a key, newest change first.
std::vector<BackupPair> backup_pairs(SQLite::Database& db, const std::optional<std::string>& chosen_ids);

// Keeps each pair (`pairs` newest first, as the file lists them) whose two
// keys name records of the history now (as imported, or held before) and
// that the history does not keep already; passes over the others, and a
// note save_pair would refuse.
void add_backup_pairs(SQLite::Database& db, const std::vector<BackupPair>& pairs);

// The user's patterns as the backup file lists them, read in `db`.
std::vector<query::UserPattern> user_patterns(SQLite::Database& db);

// Keeps each of a file's patterns that check_user_pattern takes beside the
// ones kept (a name the user has already keeps the user's own query).
void add_backup_patterns(SQLite::Database& db, const std::vector<query::UserPattern>& patterns);

// The refusal of a note (trimmed) longer than NOTE_MAX_CHARS, as set_note says it.
std::optional<Refusal> note_refusal(std::string_view note);

inline constexpr int BUSY_TIMEOUT_MS = 8000;

// The module lock: one store operation at a time in this process.
std::mutex& module_lock();

enum class Access { read, write };

// The list's indexes, the counts kept per category and the full-text index
// with the triggers that keep them, each laid again whole when a part of it
// is missing (the full-text index then takes every record anew). Run by the
// schema step, inside its transaction.
void lay_list_indexes(SQLite::Database& db);

// True when all that lay_list_indexes makes is in the file and the
// full-text index has no record waiting: nothing to write. Only reads.
bool list_indexes_laid(SQLite::Database& db);

// Whether a record of that id is in the history (notes and pairs refer to one).
bool record_exists(SQLite::Database& db, std::int64_t record_id);

// How many records the history holds, and how many of them are filed under
// `category` ("" = uncategorised), from the counts kept as records change.
std::int64_t total_count(SQLite::Database& db);
std::int64_t category_count(SQLite::Database& db, const std::string& category);

// Deletes every chart and note, the kept counts and search index with them;
// the number of charts deleted.
std::int64_t clear_charts(SQLite::Database& db);

// True when rows changed since the full-text index last took them.
bool search_behind(SQLite::Database& db);

// Brings the full-text index up to date; every write runs it before it
// commits.
void index_pending(SQLite::Database& db);

// The full-text query for what a user typed: every word must begin a word of
// the record, a Chinese one character for character, in either script.
// Empty when nothing but white space was typed.
std::string search_query(std::string_view find);

// True once use_read_only was called.
bool read_only();

// One connection for one operation: committed when `op` returns, rolled back
// (by the transaction's destructor) when it throws, closed in both cases.
// Writers start with BEGIN IMMEDIATE so that another process holding the file
// makes them wait the busy timeout up front instead of failing on upgrade.
// `setup` (SQL, may be null) is run on the connection before its
// transaction begins, for settings that a transaction fixes when it starts.
template <class Op>
auto in_connection(Access access, Op&& op, const char* setup = nullptr) {
    if (access == Access::write && read_only())
        throw SQLite::Exception("attempt to write a readonly database", SQLITE_READONLY);
    SQLite::Database db(db_path().string(),
                        read_only() ? SQLite::OPEN_READONLY : SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE,
                        BUSY_TIMEOUT_MS);
    if (setup != nullptr) db.exec(setup);
    SQLite::Transaction tx(
        db, access == Access::write ? SQLite::TransactionBehavior::IMMEDIATE : SQLite::TransactionBehavior::DEFERRED);
    if constexpr (std::is_void_v<std::invoke_result_t<Op, SQLite::Database&>>) {
        op(db);
        if (access == Access::write) index_pending(db);
        tx.commit();
    } else {
        auto result = op(db);
        if (access == Access::write) index_pending(db);
        tx.commit();
        return result;
    }
}

// Lays the schema (and migrates it) unless the file is as this process last
// left it: the same file (device and inode), of the same size and time of
// change. A file removed, emptied, replaced or changed by someone else while
// the program runs is checked again and gets whatever it lacks (laying the
// schema changes nothing in a file that has it), created owner-only (0600)
// when it is missing. Called with the module lock held.
void ensure_schema();

// Notes the file as an operation leaves it. Called with the module lock held.
void note_file();

// SQLite's failure said for the user: what it means in Chinese, SQLite's own
// text after it ("磁盘空间已满，历史记录无法写入（SQLite：database or disk is
// full）"). The error code stays.
SQLite::Exception in_words(const SQLite::Exception& e);

// The skeleton of every public operation: the lock around the schema check
// and a connection scope (taken before the connection opens, released after
// it closes). SQLite's failures leave it said in words (in_words).
// Read snapshots open (ReadSnapshot) and writers waiting for them to end,
// guarded by the module lock. SQLite would make a writer wait for a
// snapshot only as long as the busy timeout and then fail it; a streamed
// reply may take longer (its client reads slowly), so writers of this
// process wait here instead, and new snapshots wait for waiting writers.
struct SnapshotGate {
    std::condition_variable changed;
    int open = 0;
    int writers_waiting = 0;
};
SnapshotGate& snapshot_gate();

template <class Op>
auto operation(Access access, Op&& op, const char* setup = nullptr) {
    try {
        std::unique_lock<std::mutex> lock(module_lock());
        if (access == Access::write) {
            SnapshotGate& gate = snapshot_gate();
            ++gate.writers_waiting;
            gate.changed.wait(lock, [&gate] { return gate.open == 0; });
            --gate.writers_waiting;
            gate.changed.notify_all();  // snapshots held back for it go once it is done
        }
        ensure_schema();
        struct Note {
            ~Note() { note_file(); }
        } note;
        return in_connection(access, std::forward<Op>(op), setup);
    } catch (const SQLite::Exception& e) {
        throw in_words(e);
    }
}

// True for a failure to write a database that can only be read: a file or
// folder without write permission, a read-only disk. Readers that would
// write something on the side (a missing key, a category to register) do
// without it then.
inline bool is_read_only(const SQLite::Exception& e) {
    const int code = e.getErrorCode();
    return code == SQLITE_READONLY || code == SQLITE_CANTOPEN || code == SQLITE_PERM;
}

// A read transaction that outlives the module lock, for a large reply read
// row by row while it is written out: the schema is checked and the
// transaction's shared lock taken under the lock, which is then let go, so
// that a slow reader never stops the store's reads. SQLite keeps what it
// reads consistent; a writer of this process waits for it to end (SnapshotGate).
struct ReadSnapshot {
    // Counts the snapshot open in the gate from before the connection opens
    // until after it has closed (it is made first, so it goes last).
    struct Ticket {
        Ticket();
        ~Ticket();
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
    } ticket;
    std::unique_lock<std::mutex> hold;  // until the snapshot is taken
    SQLite::Database db;
    SQLite::Transaction tx;
    ReadSnapshot();
};

// Forgets that the schema was checked (a new database file was chosen).
// Called with the module lock held.
void forget_schema();

// Local time as the tables keep it, "2024-05-01 08:30:00".
std::string now_text();

// A new cross-device key: 32 lowercase hex digits of a random UUID.
std::string new_client_id();

// "a, b, c" with `suffix` after each name.
std::string join(const char* const* names, std::size_t n, const char* suffix, const char* separator);

// A category name as the store keeps it: trimmed of Unicode white space.
std::string category_name(std::string_view name);

// The refusal of a normalised category name that cannot be one: CAT_NONE,
// which the list's filter reads as "no category". Absent for any other name.
std::optional<Refusal> reserved_name(std::string_view normalised);

// Enters a category name (normalised) into the dictionary unless it is empty
// or already there; true when it was added.
bool register_category(SQLite::Database& db, std::string_view name, const std::string& now);

// Enters every category that a chart uses into the dictionary.
void sync_categories(SQLite::Database& db, const std::string& now);

// A value bound to a statement's parameter.
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string>;
void bind_value(SQLite::Statement& q, int index, const SqlValue& value);

// What a save writes of a cast chart, one value per column after the three
// insert_sql starts with; the category second (see store_records).
std::vector<SqlValue> row_values(const BirthEntry& entry, std::string_view signature, const core::Chart& chart,
                                 std::string_view document);

// INSERT of a whole row: created_at, updated_at, client_id, then row_values.
const std::string& insert_sql();

}  // namespace ziwei::app::store::detail
