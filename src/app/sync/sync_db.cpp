/*
 * Brings the PostgreSQL schema up to date and lends pooled connections to transactions. migrate()
 * uses a connection of its own, outside the pool, and has to run before work that needs the
 * tables. transact() matches each successful take() with one give_back(), whether the work
 * succeeds or throws, which keeps open_ equal to the connections idle, lent out or being opened.
 * idle_ and open_ are shared between threads and touched only under lock_, while connecting and
 * SQL run without it.
 */
#include "app/sync/sync_db.hpp"

#include <array>
#include <string_view>

namespace ziwei::app::sync {

namespace {

// The schema, one step a version. A step once released is never edited: a
// change is a new step.
constexpr std::array<std::string_view, 1> MIGRATIONS = {
    R"sql(
CREATE TABLE accounts (
    id            BIGSERIAL PRIMARY KEY,
    username      TEXT NOT NULL UNIQUE,
    email         TEXT NOT NULL UNIQUE,
    nickname      TEXT NOT NULL,
    password_hash TEXT NOT NULL,
    active        BOOLEAN NOT NULL DEFAULT FALSE,
    created_at    TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE TABLE sessions (
    token_hash TEXT PRIMARY KEY,
    account_id BIGINT NOT NULL REFERENCES accounts ON DELETE CASCADE,
    expires_at TIMESTAMPTZ NOT NULL
);
CREATE INDEX sessions_by_account ON sessions (account_id);
CREATE TABLE captchas (
    id         TEXT PRIMARY KEY,
    answer     TEXT NOT NULL,
    expires_at TIMESTAMPTZ NOT NULL
);
CREATE TABLE codes (
    account_id BIGINT NOT NULL REFERENCES accounts ON DELETE CASCADE,
    purpose    TEXT NOT NULL,
    code_hash  TEXT NOT NULL,
    expires_at TIMESTAMPTZ NOT NULL,
    failures   INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (account_id, purpose)
);
CREATE TABLE rate_events (
    kind    TEXT NOT NULL,
    subject TEXT NOT NULL,
    at      TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX rate_events_by_subject ON rate_events (kind, subject, at);
CREATE TABLE charts (
    id              BIGSERIAL PRIMARY KEY,
    account_id      BIGINT NOT NULL REFERENCES accounts ON DELETE CASCADE,
    client_chart_id TEXT NOT NULL,
    title           TEXT NOT NULL,
    chart_json      TEXT NOT NULL,
    engine_version  TEXT NOT NULL,
    updated_at      TIMESTAMPTZ NOT NULL DEFAULT clock_timestamp(),
    UNIQUE (account_id, client_chart_id)
);
CREATE INDEX charts_newest_first ON charts (account_id, updated_at DESC, id DESC);
)sql",
};

// The advisory lock the migrations hold (any number the service alone uses).
constexpr long long MIGRATION_LOCK = 0x7a6977656931LL;

}  // namespace

Database::Database(std::string url, int size) : url_(std::move(url)), size_(static_cast<std::size_t>(size)) {}

int Database::migrate() {
    pqxx::connection conn(url_);
    int version = 0;
    {
        // One transaction spans the lock, the version check and the steps, so a failing step
        // undoes those before it in this run.
        pqxx::work w(conn);
        // The lock lasts until the transaction ends. A second instance waits here and then reads
        // the version the first one committed.
        w.exec_params("SELECT pg_advisory_xact_lock($1)", MIGRATION_LOCK);
        w.exec(
            "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, "
            "applied_at TIMESTAMPTZ NOT NULL DEFAULT now())");
        version = w.exec("SELECT coalesce(max(version), 0) FROM schema_migrations")[0][0].as<int>();
        // Step k leads from version k to k + 1: an empty database has version 0, runs
        // MIGRATIONS[0] and records 1.
        for (std::size_t k = static_cast<std::size_t>(version); k < MIGRATIONS.size(); ++k) {
            w.exec(std::string(MIGRATIONS[k]));
            w.exec_params("INSERT INTO schema_migrations (version) VALUES ($1)", static_cast<int>(k + 1));
            version = static_cast<int>(k + 1);
        }
        w.commit();
    }
    return version;
}

std::unique_ptr<pqxx::connection> Database::take() {
    std::unique_lock held(lock_);
    returned_.wait(held, [this] { return !idle_.empty() || open_ < size_; });
    if (!idle_.empty()) {
        auto conn = std::move(idle_.back());
        idle_.pop_back();
        return conn;
    }
    // The slot is counted before the lock is released, so threads connecting at the same time
    // cannot exceed size_.
    ++open_;
    held.unlock();
    try {
        return std::make_unique<pqxx::connection>(url_);
    } catch (...) {
        // Frees the slot again and wakes a waiter, which may then try to connect itself.
        give_back(nullptr);
        throw;
    }
}

void Database::give_back(std::unique_ptr<pqxx::connection> conn) {
    {
        std::lock_guard held(lock_);
        // A null or closed connection is not kept; lowering open_ lets a later take() open a fresh
        // one.
        if (conn && conn->is_open()) idle_.push_back(std::move(conn));
        else --open_;
    }
    returned_.notify_one();
}

void Database::transact(const std::function<void(pqxx::work&)>& work) {
    std::unique_ptr<pqxx::connection> conn = take();
    try {
        // w is destroyed before any handler below runs, so the connection goes back without an
        // open transaction.
        pqxx::work w(*conn);
        work(w);
        w.commit();
    } catch (const pqxx::broken_connection&) {
        give_back(nullptr);
        throw;
    } catch (...) {
        give_back(std::move(conn));
        throw;
    }
    give_back(std::move(conn));
}

}  // namespace ziwei::app::sync
