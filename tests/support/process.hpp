// Helpers for tests that run the real programs: temporary folders, child
// processes with their own environment and captured output, free ports and
// plain HTTP over loopback sockets.
//
// Waits take a generous limit only so that a broken program fails the test
// instead of hanging it; no test asserts how fast anything is.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ziwei::testing {

using namespace std::chrono_literals;

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "ziwei-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& file);  // "" when missing
void write_file(const std::filesystem::path& file, const std::string& text, bool executable = false);

// The build folder's programs ("ziwei", "ziwei-cast", ...).
std::filesystem::path build_dir();
std::filesystem::path program(const std::string& name);
std::filesystem::path source_dir();

// A child process. Standard output and error go to files in a private temp
// folder; standard input comes from `stdin_text` (empty: /dev/null).
class Child {
public:
    struct Options {
        std::vector<std::string> args;           // args[0] is the program path
        std::map<std::string, std::string> env;  // set on top of the current environment
        std::vector<std::string> unset_env;      // removed from it
        std::string stdin_text;
        std::optional<std::filesystem::path> cwd;
    };
    explicit Child(Options options);
    ~Child();  // kills the child if it still runs
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    void signal(int sig);
    // Exit status (0-255), or 128 + signal number when killed; nullopt when
    // it has not ended within `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit = 30s);
    std::string out() const;
    std::string err() const;

private:
    std::optional<int> reap(bool block);
    pid_t pid_ = -1;
    std::optional<int> status_;
    TempDir io_{"ziwei-child"};
};

// Runs to completion (limit as a safety net): {status, stdout, stderr}.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};
RunResult run(Child::Options options, std::chrono::milliseconds limit = 60s);
// `ziwei-cast` of this build with `args`, `input` on its standard input.
RunResult run_cast(std::vector<std::string> args, const std::string& input = "");

// A port that was free a moment ago on 127.0.0.1.
int free_port();
// A connected socket to 127.0.0.1:port, or -1.
int connect_loopback(int port);
// True once something accepts connections on 127.0.0.1:port.
bool port_answers(int port);
bool wait_for_port(int port, std::chrono::milliseconds limit = 20s);
// Polls until `file` exists with non-empty content; returns its content ("" on timeout).
std::string wait_for_file(const std::filesystem::path& file, std::chrono::milliseconds limit = 20s);

// One HTTP exchange over a fresh loopback connection.
struct HttpReply {
    int status = 0;                                   // 0: no reply
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string header(const std::string& lower_name) const;  // first value or ""
};
// Sends `raw` bytes as they are and reads until the server closes.
HttpReply raw_http(int port, const std::string& raw, std::chrono::milliseconds limit = 20s);
// A well-formed request with Host 127.0.0.1:port; `headers` are extra lines ("Name: value").
HttpReply http(int port, const std::string& method, const std::string& target, const std::string& body = "",
               const std::vector<std::string>& headers = {});
HttpReply parse_http_reply(const std::string& raw);

}  // namespace ziwei::testing
