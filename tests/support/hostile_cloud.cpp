/*
 * Serves scripted replies from raw sockets, so that a test controls each byte and its timing. One
 * thread accepts connections and starts a worker for each; the worker reads a request, picks the
 * reply for its path and sends it in two stages, a first burst and then single bytes with pauses.
 * The threads share the reply table, the open descriptors and the stop flag under one mutex, and
 * the destructor relies on that to wake and join them all.
 */
#include "support/hostile_cloud.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace ziwei::testing {

namespace {

// One accepted connection, plain or TLS.
class Wire {
public:
    // The descriptor stays with the caller; only the SSL object is owned here. A failed handshake
    // leaves the object in place for the destructor to free, with ok() false.
    Wire(int fd, SSL_CTX* ctx) : fd_(fd) {
        if (!ctx) return;
        ssl_ = SSL_new(ctx);
        SSL_set_fd(ssl_, fd);
        if (SSL_accept(ssl_) != 1) broken_ = true;
    }
    ~Wire() {
        if (ssl_) SSL_free(ssl_);
    }
    Wire(const Wire&) = delete;
    Wire& operator=(const Wire&) = delete;

    bool ok() const { return !broken_; }
    long read(char* buf, std::size_t n) {
        if (ssl_) return SSL_read(ssl_, buf, static_cast<int>(n));
        return ::recv(fd_, buf, n, 0);
    }
    bool write(const char* data, std::size_t n) {
        // One call may take only part of the data, so the loop goes on from where the last one
        // stopped.
        while (n > 0) {
            const long sent = ssl_ ? SSL_write(ssl_, data, static_cast<int>(n)) : ::send(fd_, data, n, MSG_NOSIGNAL);
            if (sent <= 0) return false;
            data += sent;
            n -= static_cast<std::size_t>(sent);
        }
        return true;
    }

private:
    int fd_;
    SSL* ssl_ = nullptr;
    bool broken_ = false;
};

// The request's path (without query), after reading its head and body; ""
// when the request did not come whole.
std::string read_request(Wire& wire) {
    std::string got;
    char buf[4096];
    std::size_t head_end;
    while ((head_end = got.find("\r\n\r\n")) == std::string::npos) {
        // The limit is tested before each read, so a head that never ends is given up soon after
        // 64 KiB.
        if (got.size() > (64u << 10)) return "";
        const long n = wire.read(buf, sizeof buf);
        if (n <= 0) return "";
        got.append(buf, static_cast<std::size_t>(n));
    }
    std::size_t length = 0;
    std::string head = got.substr(0, head_end);
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // Lowering the case keeps every offset, so a position found in the copy is valid in head. The
    // 17 skips the searched text itself: two bytes of line end, 14 of name and the colon.
    if (auto at = lower.find("\r\ncontent-length:"); at != std::string::npos)
        length = std::strtoull(head.c_str() + at + 17, nullptr, 10);
    // The first reads may already have brought part of the body; what lies past the head and its
    // four-byte blank line counts towards the length.
    while (got.size() - head_end - 4 < length) {
        const long n = wire.read(buf, sizeof buf);
        if (n <= 0) return "";
        got.append(buf, static_cast<std::size_t>(n));
    }
    const auto first = head.find(' ');
    if (first == std::string::npos) return "";
    // For "GET /a?b=1 HTTP/1.1" the space is at 3 and the question mark at 6, which leaves the two
    // characters "/a".
    const auto end = head.find_first_of(" ?", first + 1);
    return head.substr(first + 1, end == std::string::npos ? std::string::npos : end - first - 1);
}

std::filesystem::path openssl_tool() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    // Tries each folder of PATH in turn. For "/a:/b" the starts are 0 and 3, and the next one, 6,
    // is past the size of 5 and ends the loop.
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / "openssl";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "/usr/bin/openssl";
}

}  // namespace

TestCertificate::TestCertificate(const std::string& subject_alt_name) {
    Child::Options o;
    o.args = {openssl_tool().string(),
              "req",
              "-x509",
              "-newkey",
              "rsa:2048",
              "-nodes",
              "-days",
              "1",
              "-subj",
              "/CN=ziwei-test",
              "-addext",
              "subjectAltName=" + subject_alt_name,
              "-keyout",
              key().string(),
              "-out",
              cert().string()};
    RunResult r = run(std::move(o));
    ok = r.status == 0 && std::filesystem::exists(cert());
    error = r.err;
}

std::string HostileCloud::json_reply(const std::string& json) {
    // The length is the string's size in bytes, which is what the header must state even when the
    // text holds multi-byte characters.
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(json.size()) +
           "\r\nConnection: close\r\n\r\n" + json;
}

// Every early return leaves port_ at 0 and the acceptor unstarted, so started() reports the
// failure and the destructor frees whatever was made so far.
HostileCloud::HostileCloud(Reply reply, std::optional<Tls> tls) : default_reply_(std::move(reply)) {
    ::signal(SIGPIPE, SIG_IGN);  // a TLS write to a client that left must not end the test
    if (tls) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx || SSL_CTX_use_certificate_file(ctx, tls->cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, tls->key.c_str(), SSL_FILETYPE_PEM) != 1) {
            if (ctx) SSL_CTX_free(ctx);
            return;
        }
        tls_ = ctx;
    }
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in addr is still 0, so the system chooses a free one at bind and getsockname reads
    // it back.
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 512) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return;
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

HostileCloud::~HostileCloud() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        // Shutting down the open connections wakes workers blocked in a read or a write; their
        // descriptors are closed by the workers themselves.
        for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    stopping_cv_.notify_all();
    if (listen_fd_ >= 0) ::shutdown(listen_fd_, SHUT_RDWR);
    // The acceptor is joined first, so that no worker can be added after the list is taken. The
    // workers are then joined without the lock, because each needs it to finish.
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard guard(lock_);
        workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (tls_) SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
}

std::string HostileCloud::base() const {
    return (tls_ ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(port_);
}

void HostileCloud::answer(const std::string& path, Reply reply) {
    std::lock_guard guard(lock_);
    replies_[path] = std::move(reply);
}

std::vector<std::string> HostileCloud::paths() const {
    std::lock_guard guard(lock_);
    return paths_;
}

void HostileCloud::accept_loop() {
    for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // Taken before the stop flag is read and held until the connection is registered: either
        // the destructor finds the descriptor in open_, or this loop sees the flag and closes it.
        std::lock_guard guard(lock_);
        if (stopping_) {
            if (fd >= 0) ::close(fd);
            return;
        }
        if (fd < 0) continue;
        open_.insert(fd);
        ++connections_;
        const int now = ++at_once_;
        int most = most_at_once_.load();
        // A failed exchange reloads most, so the loop ends once the stored peak is at least now.
        while (now > most && !most_at_once_.compare_exchange_weak(most, now)) {
        }
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

// The inner block ends the Wire, and with it the SSL object, before the descriptor below it is
// closed.
void HostileCloud::serve(int fd) {
    {
        Wire wire(fd, static_cast<SSL_CTX*>(tls_));
        const std::string path = wire.ok() ? read_request(wire) : "";
        Reply reply;
        {
            std::lock_guard guard(lock_);
            if (!path.empty()) paths_.push_back(path);
            auto it = replies_.find(path);
            // Copied, so that the slow sending below runs without the lock and a later answer()
            // does not change a reply under way.
            reply = it != replies_.end() ? it->second : default_reply_;
        }
        if (!path.empty()) {
            // The reply as bytes to come: `bytes`, then the filler.
            const std::size_t total = reply.bytes.size() + reply.filler;
            const std::string filler_block(64u << 10, 'x');
            std::size_t sent = 0;
            bool going = true;
            auto send_range = [&](std::size_t upto) {  // sends [sent, upto)
                // With 10 bytes and a filler of 100000, sending everything takes writes of 10,
                // 65536 and 34464 if none fails.
                while (going && sent < upto) {
                    if (sent < reply.bytes.size()) {
                        const std::size_t n = std::min(upto, reply.bytes.size()) - sent;
                        going = wire.write(reply.bytes.data() + sent, n);
                        sent += n;
                    } else {
                        const std::size_t n = std::min(upto - sent, filler_block.size());
                        going = wire.write(filler_block.data(), n);
                        sent += n;
                    }
                }
            };
            // The default at_once is the largest size_t, so the minimum is the whole reply and the
            // paced loop is skipped. With at_once 3 and a total of 10, seven bytes are left to go
            // one by one.
            send_range(std::min(total, reply.at_once));
            while (going && sent < total) {
                std::unique_lock guard(lock_);
                // Waiting on the condition instead of sleeping lets the destructor cut a long
                // pause short. The lock is released before the write, which could block.
                if (stopping_cv_.wait_for(guard, reply.every, [this] { return stopping_; })) break;
                guard.unlock();
                send_range(sent + 1);
            }
        }
    }
    // Held to the end of the function, so the descriptor leaves open_ and is closed in one step;
    // otherwise the destructor could shut down a number already reused.
    std::lock_guard guard(lock_);
    open_.erase(fd);
    --at_once_;
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

}  // namespace ziwei::testing
