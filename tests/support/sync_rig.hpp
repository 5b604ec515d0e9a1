// What the sync service's tests run it with: a PostgreSQL of its own in a
// temporary folder (initdb and pg_ctl of the installed server, reached on a
// socket in that folder only), a mail server on 127.0.0.1 that keeps what it
// is sent, and `ziwei-sync` itself on a free port.
//
// initdb refuses to run as root: a root test runs the database as nobody,
// in a folder that user owns.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/process.hpp"

namespace ziwei::testing {

class TempPostgres {
public:
    TempPostgres();
    ~TempPostgres();
    TempPostgres(const TempPostgres&) = delete;
    TempPostgres& operator=(const TempPostgres&) = delete;
    bool started() const { return started_; }
    const std::string& problem() const { return problem_; }
    // A libpq connection string for the database `name` (created on first use).
    std::string url(const std::string& name = "sync");
    // Runs one SQL statement with psql; its output (rows unaligned, no header).
    std::string sql(const std::string& statement, const std::string& name = "sync");

private:
    RunResult as_owner(std::vector<std::string> args);
    TempDir dir_{"ziwei-pg"};
    bool started_ = false;
    std::string problem_;
    std::vector<std::string> created_;
};

// An SMTP server on 127.0.0.1 that takes every message and keeps it.
class FakeSmtp {
public:
    FakeSmtp();
    ~FakeSmtp();
    FakeSmtp(const FakeSmtp&) = delete;
    FakeSmtp& operator=(const FakeSmtp&) = delete;
    int port() const { return port_; }
    // The messages sent to `to` (RCPT), oldest first, their bodies decoded.
    std::vector<std::string> bodies_to(const std::string& to);
    // The last six-digit code mailed to `to`, "" when none came.
    std::string last_code(const std::string& to);

private:
    void serve(int fd);
    int listening_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex lock_;
    std::multimap<std::string, std::string> mail_;  // recipient -> decoded body
};

// `ziwei-sync --config FILE` with the lines given after a [server] port and
// [database] url of its own.
class SyncProcess {
public:
    SyncProcess(const std::string& database_url, const std::string& extra_config);
    bool started() const { return port_ > 0; }
    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string log() const { return child_->err(); }
    Child& child() { return *child_; }

private:
    TempDir dir_{"ziwei-sync"};
    std::unique_ptr<Child> child_;
    int port_ = 0;
};

// The answer a captcha picture (a data URI of the SVG) shows.
std::string read_captcha(const std::string& img);

}  // namespace ziwei::testing
