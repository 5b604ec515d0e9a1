// The sync service's PostgreSQL: a small pool of connections and the schema,
// brought up to date at start by numbered migrations. Every statement binds
// its values as parameters; nothing from a request is ever part of SQL text.
// All the service's state lives here, so several instances over one
// database agree on everything (accounts, sessions, captchas, codes, rate
// limits, charts).
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <pqxx/pqxx>

namespace ziwei::app::sync {

class Database {
public:
    // Connects lazily; `size` connections at most, shared by every request.
    Database(std::string url, int size);

    // Applies every migration the database lacks, each in its own
    // transaction, under an advisory lock so that instances starting at once
    // do not race. Returns the schema version reached. Throws on failure.
    int migrate();

    // Runs `work` in one transaction on a pooled connection, committing when
    // it returns and rolling back when it throws (the exception goes on). A
    // connection that broke is dropped and the next call opens a new one.
    void transact(const std::function<void(pqxx::work&)>& work);

private:
    std::unique_ptr<pqxx::connection> take();
    void give_back(std::unique_ptr<pqxx::connection> conn);

    std::string url_;
    std::size_t size_;
    std::mutex lock_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<pqxx::connection>> idle_;
    std::size_t open_ = 0;
};

}  // namespace ziwei::app::sync
