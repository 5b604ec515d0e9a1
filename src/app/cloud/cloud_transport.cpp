#include "app/cloud/cloud_transport.hpp"
#include "app/util/numbers.hpp"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include <httplib.h>

#include "app/cloud/cloud_config.hpp"
#include "app/util/json.hpp"
#include "app/util/text.hpp"

namespace ziwei::app::cloud {

namespace {

// ------------------------------------------------------------ reply classification

Json member_object(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_object() ? *it : Json::object();
}

[[noreturn]] void refuse(const Json& envelope, std::int64_t code) {
    std::string msg = member_text(envelope, "msg");
    if (msg.empty()) msg = MSG_REQUEST_FAILED;
    throw CloudError(msg, code, member_object(envelope, "data"));
}

// ------------------------------------------------------------ transport

struct Target {
    bool tls = false;
    std::string host;
    int port = 0;
    std::string path;
};

bool host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// "http[s]://host[:port]/path?query" split for the client; nullopt when the
// URL has another scheme, credentials, or a host or port that cannot be used.
std::optional<Target> parse_url(std::string_view url) {
    Target t;
    const auto sep = url.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    const std::string scheme = lower_ascii(url.substr(0, sep));
    if (scheme == "https") t.tls = true;
    else if (scheme != "http") return std::nullopt;
    std::string_view rest = url.substr(sep + 3);
    const auto end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    t.path = end == std::string_view::npos ? "/" : std::string(rest.substr(end));
    if (!t.path.empty() && t.path.front() != '/') t.path.insert(0, "/");
    std::string_view host = authority, port;
    if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    for (char c : host)
        if (!host_char(c)) return std::nullopt;
    t.host = std::string(host);
    t.port = t.tls ? 443 : 80;
    if (!port.empty()) {
        auto n = read_integer(port, OutOfRange::fail);
        if (!n || *n < 1 || *n > 65535 || port.front() == '+' || port.front() == '-') return std::nullopt;
        t.port = static_cast<int>(*n);
    }
    return t;
}

// Header values go out as they are: a line break or other control character
// would end the header early, so such a value cannot be sent.
bool header_safe(std::string_view value) {
    for (char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

// A peer that closes a TLS connection mid-write raises SIGPIPE in the writing
// thread; the request thread keeps it blocked for the request's duration and
// drops one that arrived, so the failure shows as a failed write instead of
// ending the process.
class BlockSigpipe {
public:
    BlockSigpipe() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~BlockSigpipe() {
        sigset_t set, pending;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const timespec zero{0, 0};
            sigtimedwait(&set, nullptr, &zero);
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    BlockSigpipe(const BlockSigpipe&) = delete;
    BlockSigpipe& operator=(const BlockSigpipe&) = delete;

private:
    sigset_t old_;
};

// ------------------------------------------------------------ one deadline

using Clock = Deadline::Clock;

// The moment of the Deadline that lives on this thread, if any.
thread_local std::optional<Clock::time_point> thread_deadline;

// The configured time-out from now. The clamp only keeps the arithmetic of
// the clock and the library from overflowing.
Clock::time_point deadline_from_now(std::int64_t configured) {
    constexpr std::int64_t MAX = 1'000'000;
    return Clock::now() + std::chrono::seconds(configured > MAX ? MAX : configured);
}

// A time span as the library takes it: whole seconds and microseconds.
struct Span {
    std::time_t sec;
    std::time_t usec;
};

Span span_of(Clock::duration d) {
    if (d < Clock::duration::zero()) d = Clock::duration::zero();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    return {static_cast<std::time_t>(us / 1'000'000), static_cast<std::time_t>(us % 1'000'000)};
}

// ------------------------------------------------------------ requests in flight

std::atomic<int> requests_in_flight{0};

// One of the MAX_IN_FLIGHT places, held for the whole of one request; none
// is taken when all are held.
class InFlight {
public:
    InFlight() {
        // Counted only when below the bound: a call turned away never makes
        // the count look fuller to another one meanwhile.
        int held = requests_in_flight.load();
        while (held < MAX_IN_FLIGHT && !requests_in_flight.compare_exchange_weak(held, held + 1)) {
        }
        taken_ = held < MAX_IN_FLIGHT;
    }
    ~InFlight() {
        if (taken_) requests_in_flight.fetch_sub(1);
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    bool taken() const { return taken_; }

private:
    bool taken_ = false;
};

// ------------------------------------------------------------ the watchdog

// Ends an exchange that is still running at its deadline by shutting its
// socket down: whatever the client waits on then (connecting, the TLS
// handshake, writing, reading) fails at once. The library's own time-outs
// only bound each single wait, so a service that sends a byte now and then
// would otherwise hold the exchange for ever.
//
// The socket is watched through a duplicate of its descriptor, closed only
// when the exchange is over: the number cannot come to name another socket
// of the process while the watchdog may still act on it.
class Watchdog {
public:
    explicit Watchdog(Clock::time_point at) : thread_([this, at] { watch(at); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        changed_.notify_one();
        thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // The socket the client made (one per address it tries; the latest counts).
    void watch_socket(int fd) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (fd_ >= 0) ::close(fd_);
        fd_ = ::dup(fd);
        if (fired_ && fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    }
    bool fired() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return fired_;
    }

private:
    void watch(Clock::time_point at) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (changed_.wait_until(lock, at, [this] { return done_; })) return;
        fired_ = true;
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    bool fired_ = false;
    int fd_ = -1;
    std::thread thread_;  // last: starts once the members above are made
};

// ------------------------------------------------------------ one exchange

// Gives memory back to the system once a large reply has been let go. The
// allocator keeps what a thread freed for later use, and the threads that
// read large replies are gone by then: without this, a few large replies
// at once would stay resident for the life of the process.
class TrimAfterLarge {
public:
    TrimAfterLarge() = default;
    ~TrimAfterLarge() {
#if defined(__GLIBC__)
        if (large) ::malloc_trim(0);
#endif
    }
    TrimAfterLarge(const TrimAfterLarge&) = delete;
    TrimAfterLarge& operator=(const TrimAfterLarge&) = delete;
    bool large = false;
};

// Replies at least this large are followed by a trim.
constexpr std::size_t LARGE_REPLY = 256u << 10;

enum class Failure { none, connection, timed_out, too_large };

struct Exchange {
    Failure failure = Failure::none;
    int status = 0;
    std::string body;
};

// One exchange on a fresh connection, over by `deadline`.
Exchange exchange(const Target& target, Clock::time_point deadline, std::string_view method,
                  const std::optional<std::string>& body, std::string_view token, TrimAfterLarge& trim) {
    Exchange out;
    Watchdog watchdog(deadline);  // outlives the client and its socket
    BlockSigpipe quiet;           // first in, last out: the client's own teardown writes too
    std::unique_ptr<httplib::ClientImpl> client;
    if (target.tls) {
        auto tls = std::make_unique<httplib::SSLClient>(target.host, target.port);
        tls->enable_server_certificate_verification(true);
        client = std::move(tls);
    } else {
        client = std::make_unique<httplib::ClientImpl>(target.host, target.port);
    }
    // The watchdog ends the exchange at the deadline; the library's own
    // waits are a little longer, so that it is always the watchdog that
    // does, and the outcome says so.
    const Span wait = span_of(deadline - Clock::now() + std::chrono::seconds(1));
    client->set_connection_timeout(wait.sec, wait.usec);
    client->set_read_timeout(wait.sec, wait.usec);
    client->set_write_timeout(wait.sec, wait.usec);
    client->set_keep_alive(false);
    client->set_follow_location(false);
    client->set_socket_options([&watchdog](socket_t sock) { watchdog.watch_socket(sock); });

    httplib::Request req;
    req.method = std::string(method);
    req.path = target.path;
    req.set_header("Accept", "application/json");
    if (body) {
        req.body = *body;
        req.set_header("Content-Type", "application/json");
    }
    if (!token.empty()) req.set_header("Authorization", "Bearer " + std::string(token));

    bool too_large = false;
    // A stated length beyond the limit ends the exchange before the body.
    req.response_handler = [&](const httplib::Response& res) {
        if (!res.has_header("Content-Length")) return true;
        const auto length = read_integer(res.get_header_value("Content-Length"), OutOfRange::fail);
        if (length && *length >= 0 && static_cast<std::uint64_t>(*length) <= MAX_REPLY_BYTES) {
            out.body.reserve(static_cast<std::size_t>(*length));
            return true;
        }
        too_large = length && *length > 0;
        return !too_large;
    };
    req.content_receiver = [&](const char* data, std::size_t n, std::uint64_t, std::uint64_t) {
        if (out.body.size() + n > MAX_REPLY_BYTES) {
            too_large = true;
            return false;
        }
        out.body.append(data, n);
        return true;
    };
    httplib::Response res;
    httplib::Error error = httplib::Error::Success;
    const bool sent = client->send(req, res, error);
    trim.large = too_large || out.body.capacity() >= LARGE_REPLY;
    if (sent) {
        out.status = res.status;
        return out;
    }
    out.body = std::string();
    if (too_large) out.failure = Failure::too_large;
    else if (watchdog.fired() || Clock::now() >= deadline) out.failure = Failure::timed_out;
    else out.failure = Failure::connection;
    return out;
}

}  // namespace

std::string value_text(const Json& value) {
    if (value.is_null()) return "";
    if (value.is_string()) return value.get<std::string>();
    return to_json_text(value);
}

std::string member_text(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? std::string() : value_text(*it);
}

std::optional<std::int64_t> whole_number(const Json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    if (value.is_string()) return read_integer(value.get_ref<const std::string&>(), OutOfRange::fail);
    return std::nullopt;
}

namespace detail {

Json classify_reply(int status, std::string_view raw_body) {
    const std::string body = to_valid_utf8(raw_body);
    // A reply nested too deep reads as no JSON at all, like any other text.
    Json envelope = read_json(body).value_or(Json());
    const bool is_object = envelope.is_object();
    std::int64_t code = 0;
    if (is_object)
        if (auto it = envelope.find("code"); it != envelope.end()) code = whole_number(*it).value_or(0);
    if (status < 200 || status > 299) {
        if (!is_object) throw CloudUnreachable("服务器返回 " + std::to_string(status));
        refuse(envelope, code != 0 ? code : status);
    }
    if (!is_object) throw CloudUnreachable(std::string(MSG_UNPARSABLE));
    if (code != 200) refuse(envelope, code);
    envelope["msg"] = member_text(envelope, "msg");
    envelope["data"] = member_object(envelope, "data");
    return envelope;
}

}  // namespace detail

Deadline::Deadline() : owner_(!thread_deadline) {
    if (owner_) thread_deadline = deadline_from_now(load_config().timeout);
    at_ = *thread_deadline;
}

Deadline::~Deadline() {
    if (owner_) thread_deadline.reset();
}

bool Deadline::passed() const { return Clock::now() >= at_; }

Json request(std::string_view path, const std::optional<Json>& payload, std::string_view token,
             std::string_view method) {
    const CloudConfig config = load_config();
    const auto target = parse_url(config.base + std::string(path));
    if (!target || !header_safe(token)) throw CloudUnreachable(std::string(MSG_NO_CONNECTION));
    Clock::time_point deadline = deadline_from_now(config.timeout);
    if (thread_deadline && *thread_deadline < deadline) deadline = *thread_deadline;
    if (Clock::now() >= deadline) throw CloudTimedOut();
    const InFlight place;
    if (!place.taken()) throw CloudBusy();

    std::optional<std::string> body;
    if (payload) body = to_json_text(*payload);
    TrimAfterLarge trim;  // made before the reply, so it acts once the reply is let go
    Exchange done;
    try {
        done = exchange(*target, deadline, method, body, token, trim);
    } catch (const std::exception&) {
        done = Exchange{Failure::connection, 0, {}};
    }
    switch (done.failure) {
        case Failure::none: break;
        case Failure::timed_out: throw CloudTimedOut();
        case Failure::too_large: throw CloudUnreachable(std::string(MSG_TOO_LARGE));
        case Failure::connection: throw CloudUnreachable(std::string(MSG_NO_CONNECTION));
    }
    return detail::classify_reply(done.status, done.body);
}

Json post(std::string_view path, const std::optional<Json>& payload, std::string_view token) {
    return request(path, payload, token, "POST");
}

}  // namespace ziwei::app::cloud
