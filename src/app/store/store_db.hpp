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

#include "app/store/store.hpp"
#include "core/models.hpp"

namespace ziwei::app::store::detail {

inline constexpr int BUSY_TIMEOUT_MS = 8000;

// The module lock: one store operation at a time in this process.
std::mutex& module_lock();

enum class Access { read, write };

// One connection for one operation: committed when `op` returns, rolled back
// (by the transaction's destructor) when it throws, closed in both cases.
// Writers start with BEGIN IMMEDIATE so that another process holding the file
// makes them wait the busy timeout up front instead of failing on upgrade.
template <class Op>
auto in_connection(Access access, Op&& op) {
    SQLite::Database db(db_path().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, BUSY_TIMEOUT_MS);
    SQLite::Transaction tx(db, access == Access::write ? SQLite::TransactionBehavior::IMMEDIATE
                                                       : SQLite::TransactionBehavior::DEFERRED);
    if constexpr (std::is_void_v<std::invoke_result_t<Op, SQLite::Database&>>) {
        op(db);
        tx.commit();
    } else {
        auto result = op(db);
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

// The skeleton of every public operation: the lock around the schema check
// and a connection scope (taken before the connection opens, released after
// it closes).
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
auto operation(Access access, Op&& op) {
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
    return in_connection(access, std::forward<Op>(op));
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
std::vector<SqlValue> row_values(const ChartRequest& req, const core::Chart& chart, std::string_view document);

// INSERT of a whole row: created_at, updated_at, client_id, then row_values.
const std::string& insert_sql();

}  // namespace ziwei::app::store::detail
