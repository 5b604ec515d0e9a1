// A fake cloud service on 127.0.0.1 that misbehaves below HTTP's level: it
// sends its reply a byte at a time with a pause before each (the status
// line, the headers or the body, as the test chooses), or sends a reply far
// larger than any real one, with or without saying its length. Over plain
// HTTP, or over TLS with a certificate and key given. It counts the
// connections it took and how many were open at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/process.hpp"

namespace ziwei::testing {

// A self-signed certificate for `subject_alt_name` ("IP:127.0.0.1,DNS:…"),
// made with the openssl tool into a folder of its own.
struct TestCertificate {
    explicit TestCertificate(const std::string& subject_alt_name);
    std::filesystem::path cert() const { return dir / "cert.pem"; }
    std::filesystem::path key() const { return dir / "key.pem"; }
    TempDir dir{"ziwei-cert"};
    bool ok = false;
    std::string error;
};

class HostileCloud {
public:
    struct Reply {
        std::string bytes;       // sent first: status line, headers and maybe a body
        std::size_t filler = 0;  // then this many bytes of 'x' (made as they go out)
        // The first `at_once` bytes go out at once; each later one after a
        // pause of `every`.
        std::size_t at_once = static_cast<std::size_t>(-1);
        std::chrono::milliseconds every{0};
    };

    struct Tls {
        std::filesystem::path cert;
        std::filesystem::path key;
    };

    // Binds a free port and serves on a thread of its own; every path gets
    // `reply` unless answer() sets another for it.
    explicit HostileCloud(Reply reply, std::optional<Tls> tls = std::nullopt);
    ~HostileCloud();
    HostileCloud(const HostileCloud&) = delete;
    HostileCloud& operator=(const HostileCloud&) = delete;

    bool started() const { return port_ > 0; }
    std::string base() const;
    // From now on a request for `path` (without its query) gets `reply`.
    void answer(const std::string& path, Reply reply);

    int connections() const { return connections_.load(); }
    int most_at_once() const { return most_at_once_.load(); }
    // Paths asked for, in order of arrival.
    std::vector<std::string> paths() const;

    // A complete reply: status 200, Content-Length and `json` as the body.
    static std::string json_reply(const std::string& json);

private:
    void accept_loop();
    void serve(int fd);

    int listen_fd_ = -1;
    int port_ = 0;
    void* tls_ = nullptr;  // SSL_CTX*
    std::thread acceptor_;

    mutable std::mutex lock_;
    std::condition_variable stopping_cv_;
    bool stopping_ = false;
    Reply default_reply_;
    std::map<std::string, Reply> replies_;
    std::vector<std::string> paths_;
    std::set<int> open_;
    std::vector<std::thread> workers_;

    std::atomic<int> connections_{0};
    std::atomic<int> at_once_{0};
    std::atomic<int> most_at_once_{0};
};

}  // namespace ziwei::testing
