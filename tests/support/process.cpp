/*
 * Lets tests run real programs and talk to them on 127.0.0.1. A Child puts its input in a file in
 * its own temp folder, forks, and has the program write to two more files there, which out() and
 * err() read back, even while it still runs. reap() is the one place that calls waitpid; wait(),
 * running() and the destructor go through it and share the cached status. On the HTTP side http()
 * builds a request, raw_http() sends it and gathers the answer, and parse_http_reply() splits that
 * into status, headers and body.
 */
#include "support/process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace ziwei::testing {

// ------------------------------------------------------------ files

TempDir::TempDir(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp overwrites the X's in place, so it needs a writable buffer, and `pattern` holds the
    // real folder name only after the call.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload reports failure without throwing; an exception leaving a destructor
    // would end the test program.
    fs::remove_all(path_, ec);
}

std::string read_file(const fs::path& file) {
    // A missing file gives a failed stream and thus "", the same as an empty file. wait_for_file()
    // relies on this to poll for a file that does not exist yet.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const fs::path& file, const std::string& text, bool executable) {
    fs::create_directories(file.parent_path());
    {
        // The inner block closes the stream, so the whole text is on file before the mode makes it
        // executable.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
    }
    if (executable)
        fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
}

fs::path build_dir() {
#ifdef ZIWEI_BUILD_DIR
    return ZIWEI_BUILD_DIR;
#else
    // Without the macro the programs are looked for in the working directory, so the tests must
    // then be started from the build folder.
    return fs::current_path();
#endif
}

fs::path program(const std::string& name) { return build_dir() / name; }

fs::path source_dir() {
#ifdef ZIWEI_SOURCE_DIR
    return ZIWEI_SOURCE_DIR;
#else
    return fs::current_path();
#endif
}

// ------------------------------------------------------------ processes

Child::Child(Options options) {
    if (options.args.empty()) throw std::invalid_argument("Child: no program");
    // Environment: the current one, changed as asked.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        // Split at the first '=' only: "A=b=c" becomes A with the value "b=c".
        if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    // Removal comes before setting, so a name given in both lists ends up with its value from
    // `env`.
    for (const auto& name : options.unset_env) env.erase(name);
    for (const auto& [k, v] : options.env) env[k] = v;
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp, argv;
    // These pointers reach into env_strings and options.args, so neither may change before execve.
    // Everything that allocates is done ahead of the fork, because another thread could hold the
    // allocator's lock at that moment and the child would wait for it forever.
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    for (auto& s : options.args) argv.push_back(s.data());
    argv.push_back(nullptr);

    fs::path in_file = io_ / "stdin";
    // A file, unlike a pipe, needs nobody to feed it while the child runs. Empty text makes an
    // empty file, which reads as end of input at once.
    write_file(in_file, options.stdin_text);
    std::string out_path = (io_ / "stdout").string(), err_path = (io_ / "stderr").string();
    std::string in_path = in_file.string();
    std::string cwd = options.cwd ? options.cwd->string() : std::string{};

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Child: only async-signal-safe calls from here on.
        ::setpgid(0, 0);  // its own group, so stray grandchildren can be ended with it
        int in = ::open(in_path.c_str(), O_RDONLY);
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Setup that fails and an execve that fails both end in status 127, so to the parent they
        // look like a program that could not be started.
        if (in < 0 || out < 0 || err < 0) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // Blocked and ignored signals survive execve. Without this reset the program would inherit
        // the test's mask and might not react to signal().
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGPIPE, SIG_DFL);
        // The folder changes before execve, so a relative args[0] is resolved against `cwd`, not
        // against the test's own folder.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
}

Child::~Child() {
    // With no status yet the pid has not been reaped and cannot have been reused. The second kill
    // covers a child that has not reached setpgid, when its group does not exist yet. The blocking
    // reap then leaves no zombie, and io_ is removed only after this body, when the child is dead.
    if (!status_) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        reap(true);
    } else {
        ::kill(-pid_, SIGKILL);  // helpers it left behind, if any
    }
}

std::optional<int> Child::reap(bool block) {
    // waitpid hands out a child's status only once, so later calls must answer from the cached
    // value.
    if (status_) return status_;
    int st = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &st, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid_) {
        // Exit code 3 is kept as 3; death by SIGKILL, signal 9, becomes 128 + 9 = 137. With
        // WNOHANG a running child makes waitpid return 0, and status_ stays empty.
        if (WIFEXITED(st)) status_ = WEXITSTATUS(st);
        else if (WIFSIGNALED(st)) status_ = 128 + WTERMSIG(st);
        else status_ = -1;
    }
    return status_;
}

bool Child::running() { return !reap(false).has_value(); }

void Child::signal(int sig) {
    // Once the child is reaped its pid may belong to another process, so nothing is sent.
    if (!status_) ::kill(pid_, sig);
}

std::optional<int> Child::wait(std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    // The child is checked before the clock, so even a zero limit looks once. Running out of time
    // does not stop the child; that is left to the destructor.
    while (!reap(false)) {
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
    return status_;
}

std::string Child::out() const { return read_file(io_.path() / "stdout"); }
std::string Child::err() const { return read_file(io_.path() / "stderr"); }

RunResult run_cast(std::vector<std::string> args, const std::string& input) {
    args.insert(args.begin(), program("ziwei-cast").string());
    Child::Options o;
    o.args = std::move(args);
    o.stdin_text = input;
    return run(std::move(o));
}

RunResult run(Child::Options options, std::chrono::milliseconds limit) {
    Child child(std::move(options));
    RunResult r;
    auto status = child.wait(limit);
    // On a timeout the status is -1 and the output is whatever was written so far. The child is
    // killed when `child` goes out of scope, after its output has been copied.
    r.status = status.value_or(-1);
    r.out = child.out();
    r.err = child.err();
    return r;
}

// ------------------------------------------------------------ sockets

int connect_loopback(int port) {
    // SOCK_CLOEXEC keeps programs started later by Child from inheriting the socket and holding
    // the connection open.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

namespace {

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back. The socket is closed
    // before returning, so callers should use the number soon.
    addr.sin_port = 0;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("free_port: bind failed");
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

bool port_answers(int port) {
    int fd = connect_loopback(port);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool wait_for_port(int port, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    // The clock is checked first, so a zero limit makes no attempt. Each probe is a real
    // connection that the server sees opened and closed.
    while (std::chrono::steady_clock::now() < until) {
        if (port_answers(port)) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

std::string wait_for_file(const fs::path& file, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        std::string text = read_file(file);
        if (!text.empty()) return text;
        std::this_thread::sleep_for(5ms);
    }
    return {};
}

std::string HttpReply::header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? std::string{} : it->second;
}

HttpReply parse_http_reply(const std::string& raw) {
    HttpReply reply;
    auto head_end = raw.find("\r\n\r\n");
    // Without a complete head the reply keeps status 0, even if some bytes arrived.
    if (head_end == std::string::npos) return reply;
    std::istringstream head(raw.substr(0, head_end));
    std::string line;
    std::getline(head, line);
    // "HTTP/1.1 200 OK"
    auto sp = line.find(' ');
    // In the line above the space is at index 8, and atoi reads "200" and stops at the next space.
    if (sp != std::string::npos) reply.status = std::atoi(line.c_str() + sp + 1);
    while (std::getline(head, line)) {
        // getline cuts at the newline only, so the carriage return is still on the line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        reply.headers.emplace(lower(line.substr(0, colon)), value);
    }
    reply.body = raw.substr(head_end + 4);
    if (lower(reply.header("transfer-encoding")) == "chunked") {
        // Chunks as a client joins them: "SIZE\r\nBYTES\r\n" up to the empty one.
        std::string joined;
        std::size_t at = 0;
        for (;;) {
            const std::size_t eol = reply.body.find("\r\n", at);
            if (eol == std::string::npos) break;
            // The size is hexadecimal, "1a" being 26, and parsing stops at the first other
            // character, so an extension after ';' is ignored.
            const std::size_t size = std::stoul(reply.body.substr(at, eol - at), nullptr, 16);
            // A chunk that runs past the received bytes ends the loop; the chunks before it are
            // kept.
            if (size == 0 || eol + 2 + size > reply.body.size()) break;
            joined.append(reply.body, eol + 2, size);
            // For "4\r\nWiki\r\n0\r\n\r\n" eol is 1 and size 4, so the bytes start at 3 and `at`
            // becomes 1 + 2 + 4 + 2 = 9, the "0" that ends the loop.
            at = eol + 2 + size + 2;
        }
        reply.body = std::move(joined);
    }
    return reply;
}

HttpReply raw_http(int port, const std::string& raw, std::chrono::milliseconds limit) {
    int fd = connect_loopback(port);
    if (fd < 0) return {};
    std::size_t sent = 0;
    while (sent < raw.size()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error where SIGPIPE would end the test. After an error the reply is still read,
        // since the server may have answered before closing.
        ssize_t n = ::send(fd, raw.data() + sent, raw.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string data;
    auto until = std::chrono::steady_clock::now() + limit;
    char buf[16384];
    for (;;) {
        // The remaining time is worked out anew each round, so the limit covers the whole reply
        // and not each read. It starts once sending is over; on expiry the bytes received so far
        // are parsed.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return parse_http_reply(data);
}

HttpReply http(int port, const std::string& method, const std::string& target, const std::string& body,
               const std::vector<std::string>& headers) {
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    bool has_length = false;
    for (const auto& h : headers) {
        req += h + "\r\n";
        // A caller's own Content-Length wins, even one that does not match the body.
        if (lower(h).rfind("content-length:", 0) == 0) has_length = true;
    }
    // A POST with no body still announces "Content-Length: 0", while a GET without one sends no
    // length.
    if (!has_length && (!body.empty() || method == "POST" || method == "PUT" || method == "DELETE"))
        req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // raw_http() reads until the server closes; on a connection kept alive it would sit out its
    // whole time limit.
    req += "Connection: close\r\n\r\n" + body;
    return raw_http(port, req);
}

}  // namespace ziwei::testing
