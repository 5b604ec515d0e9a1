/*
 * Runs ziwei-sync against a private PostgreSQL and a mail server that only stores. TempPostgres
 * creates and starts its server in the constructor and notes a failure in problem_; the string
 * from url() goes to SyncProcess, which writes a config file, starts the program and waits until
 * it reports that it listens. FakeSmtp serves clients on a thread of its own and files decoded
 * messages under a lock, where bodies_to() and last_code() find them. The database should outlive
 * the SyncProcess that uses it, as its destructor stops the server at once.
 */
#include "support/sync_rig.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

namespace ziwei::testing {

namespace fs = std::filesystem;

namespace {

const fs::path PG_BIN = "/usr/lib/postgresql/15/bin";

std::string base64_decode(const std::string& text) {
    std::string clean;
    for (char c : text)
        if (c != '\r' && c != '\n') clean += c;
    // Every four characters decode to three bytes, with a little room to spare. For "TWE=" the
    // call returns 3, and dropping one byte for the one '=' leaves "Ma".
    std::string out(clean.size() / 4 * 3 + 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
    // Malformed input, such as a length that is no multiple of four, yields an empty string.
    if (n < 0) return {};
    out.resize(static_cast<std::size_t>(n));
    while (!clean.empty() && clean.back() == '=') {  // EVP_DecodeBlock counts the padding as bytes
        clean.pop_back();
        out.pop_back();
    }
    return out;
}

bool send_all(int fd, const std::string& text) {
    // A partial send counts as failure; the replies here are single short lines.
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

}  // namespace

// ------------------------------------------------------------ PostgreSQL

RunResult TempPostgres::as_owner(std::vector<std::string> args) {
    // Only root needs the switch of user; for others the command runs as it is. The working
    // directory is the database folder because nobody may have no access to the caller's.
    if (::geteuid() == 0)
        args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    Child::Options o;
    o.args = std::move(args);
    o.cwd = dir_.path();
    return run(std::move(o), 120s);
}

TempPostgres::TempPostgres() {
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        // mkdtemp creates the folder for its owner alone, so nobody could not even enter it before
        // this chown.
        if (!nobody || ::chown(dir_.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            problem_ = "cannot give the folder to nobody";
            return;
        }
    }
    const std::string data = (dir_.path() / "data").string();
    // The superuser is named "sync", the name url() and sql() connect with, and trust
    // authentication lets them in without a password.
    RunResult init = as_owner({(PG_BIN / "initdb").string(), "-D", data, "-U", "sync", "--auth=trust", "-E", "UTF8",
                               "--no-locale", "--no-sync"});
    if (init.status != 0) {
        problem_ = "initdb: " + init.out + init.err;
        return;
    }
    // With -w pg_ctl returns only when the server is ready or has failed, so status 0 means it can
    // be used. The empty listen_addresses turns TCP off, leaving the socket that -k puts in the
    // folder.
    RunResult start = as_owner({(PG_BIN / "pg_ctl").string(), "-D", data, "-l", (dir_.path() / "log").string(), "-w",
                                "-o", "-k " + dir_.path().string() + " -c listen_addresses='' -c fsync=on", "start"});
    started_ = start.status == 0;
    // The server writes its own reason for failing to the log file, not to pg_ctl's output, so
    // both are kept.
    if (!started_) problem_ = "pg_ctl: " + start.out + start.err + read_file(dir_.path() / "log");
}

TempPostgres::~TempPostgres() {
    // Immediate mode skips the orderly shutdown, as the data is about to be deleted. The stop must
    // come here, before the member dir_ removes the folder under a running server.
    if (started_)
        as_owner(
            {(PG_BIN / "pg_ctl").string(), "-D", (dir_.path() / "data").string(), "-m", "immediate", "-w", "stop"});
}

std::string TempPostgres::url(const std::string& name) {
    // The statement runs in "postgres", a database initdb makes, since a connection needs one that
    // exists. The name goes in unquoted and PostgreSQL folds it to lower case, while dbname= is
    // taken literally, so use plain lower-case names.
    if (std::find(created_.begin(), created_.end(), name) == created_.end()) {
        sql("CREATE DATABASE " + name, "postgres");
        created_.push_back(name);
    }
    return "host=" + dir_.path().string() + " user=sync dbname=" + name;
}

std::string TempPostgres::sql(const std::string& statement, const std::string& name) {
    Child::Options o;
    // -X ignores the user's psqlrc, and the other switches strip headers and padding: "SELECT 1"
    // returns "1\n". Only standard output is returned, so the text of an SQL error is not in the
    // result.
    o.args = {(PG_BIN / "psql").string(),
              "-X",
              "-q",
              "-A",
              "-t",
              "-h",
              dir_.path().string(),
              "-U",
              "sync",
              "-d",
              name,
              "-c",
              statement};
    return run(std::move(o)).out;
}

// ------------------------------------------------------------ SMTP

FakeSmtp::FakeSmtp() {
    listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // On failure port_ stays 0 and no thread starts. Listening before the thread exists lets a
    // client connect as soon as the constructor returns; it waits in the backlog until accept.
    if (::bind(listening_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listening_, 16) != 0 ||
        ::getsockname(listening_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
        for (;;) {
            const int fd = ::accept(listening_, nullptr, nullptr);
            // accept fails once the destructor has shut the socket down, and that ends the thread.
            if (fd < 0) return;
            serve(fd);
            ::close(fd);
        }
    });
}

// The shutdown wakes a thread blocked in accept, which close alone does not do on Linux. The join
// also waits for a session in progress, so clients must have closed their connections or sent
// QUIT.
FakeSmtp::~FakeSmtp() {
    ::shutdown(listening_, SHUT_RDWR);
    ::close(listening_);
    if (thread_.joinable()) thread_.join();
}

// One SMTP session, one message at a time, as far as a client needs.
void FakeSmtp::serve(int fd) {
    std::string pending, recipient;
    auto next_line = [&](std::string& line) {
        char buf[4096];
        for (;;) {
            // One recv may bring several lines or half of one. What follows the first line end
            // stays in `pending` for the next call.
            const std::size_t end = pending.find("\r\n");
            if (end != std::string::npos) {
                line = pending.substr(0, end);
                pending.erase(0, end + 2);
                return true;
            }
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            pending.append(buf, static_cast<std::size_t>(n));
        }
    };
    if (!send_all(fd, "220 fake ESMTP\r\n")) return;
    std::string line;
    while (next_line(line)) {
        const std::string verb = line.substr(0, 4);
        if (verb == "EHLO" || verb == "HELO") {
            send_all(fd, "250 fake\r\n");
        } else if (verb == "RCPT") {
            static const std::regex TO("<([^>]*)>");
            std::smatch m;
            // "RCPT TO:<x>" gives "x". A further RCPT replaces it, so a message is filed under the
            // last recipient named.
            if (std::regex_search(line, m, TO)) recipient = m[1];
            send_all(fd, "250 ok\r\n");
        } else if (verb == "DATA") {
            send_all(fd, "354 go on\r\n");
            std::string message;
            while (next_line(line) && line != ".") message += line + "\r\n";
            // The body starts after the first blank line and is decoded as a single base64 text;
            // one that is not base64 is stored as "".
            const std::size_t body = message.find("\r\n\r\n");
            // The message is stored before "250 queued" goes out, so a client that has seen this
            // reply can count on bodies_to() finding it.
            std::lock_guard held(lock_);
            mail_.emplace(recipient, base64_decode(body == std::string::npos ? "" : message.substr(body + 4)));
            send_all(fd, "250 queued\r\n");
        } else if (verb == "QUIT") {
            send_all(fd, "221 bye\r\n");
            return;
        } else {
            send_all(fd, "250 ok\r\n");
        }
    }
}

std::vector<std::string> FakeSmtp::bodies_to(const std::string& to) {
    std::lock_guard held(lock_);
    std::vector<std::string> out;
    // A multimap keeps equal keys in the order they were inserted, so the last element is the
    // newest message, as last_code() needs.
    for (auto [it, end] = mail_.equal_range(to); it != end; ++it) out.push_back(it->second);
    return out;
}

std::string FakeSmtp::last_code(const std::string& to) {
    static const std::regex CODE("(\\d{6})");
    const auto bodies = bodies_to(to);
    std::smatch m;
    // Only the newest message is searched, and its first six digits in a row are taken; an older
    // code is not used in its place.
    if (bodies.empty() || !std::regex_search(bodies.back(), m, CODE)) return {};
    return m[1];
}

// ------------------------------------------------------------ the service

SyncProcess::SyncProcess(const std::string& database_url, const std::string& extra_config) {
    const int port = free_port();
    const fs::path config = dir_ / "ziwei-sync.ini";
    // extra_config follows the [database] lines, so settings in it belong to that section until it
    // opens another.
    write_file(config, "[server]\nport = " + std::to_string(port) + "\n[database]\nurl = " + database_url +
                           "\npool = 4\n" + extra_config);
    Child::Options o;
    o.args = {program("ziwei-sync").string(), "--config", config.string()};
    child_ = std::make_unique<Child>(std::move(o));
    const auto until = std::chrono::steady_clock::now() + 30s;
    // The loop also ends when the program exits. In that case, or after 30 seconds, port_ stays 0,
    // started() is false and log() shows what the program said.
    while (std::chrono::steady_clock::now() < until && child_->running()) {
        if (child_->err().find("listening on") != std::string::npos) {
            port_ = port;
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
}

std::string read_captcha(const std::string& img) {
    const std::string prefix = "data:image/svg+xml;base64,";
    if (img.rfind(prefix, 0) != 0) return {};
    const std::string svg = base64_decode(img.substr(prefix.size()));
    // Matches a text element whose whole content is one capital or digit. Matches are joined in
    // document order, so ">K</text>" followed by ">7</text>" gives "K7".
    static const std::regex LETTER(">([A-Z0-9])</text>");
    std::string answer;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), LETTER); it != std::sregex_iterator(); ++it)
        answer += (*it)[1];
    return answer;
}

}  // namespace ziwei::testing
