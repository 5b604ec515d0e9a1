#include "app/http/intake.hpp"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/http/http_parse.hpp"
#include "app/http/request_guard.hpp"
#include "app/util/text.hpp"

namespace ziwei::app {

namespace {

using Clock = std::chrono::steady_clock;

// A header line "Name: value" as wire.hpp reads it: the name runs to
// the first colon exactly, the value has its blanks trimmed.
bool header_named(std::string_view line, std::string_view name, std::string_view& value) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || lower_ascii(line.substr(0, colon)) != name) return false;
    value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    return true;
}

void close_socket(int fd) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

// A short reply to a socket that does not block: whatever fits is sent.
void send_now(int fd, const std::string& bytes) {
    if (!bytes.empty()) (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

std::optional<std::size_t> request_extent(std::string_view bytes, std::size_t max_body) {
    // The request line ends at the first line feed; the head at the first
    // line after it that is a bare CRLF, as wire.hpp reads it.
    const auto first = bytes.find('\n');
    if (first == std::string_view::npos) return std::nullopt;
    // A request line that does not end in CRLF is refused as it stands:
    // waiting for a head that ends as HTTP's do would wait for nothing.
    if (first == 0 || bytes[first - 1] != '\r') return first + 1;
    const auto blank = bytes.find("\n\r\n", first);
    if (blank == std::string_view::npos) return std::nullopt;
    const std::size_t head = blank + 3;

    const std::string_view line = bytes.substr(0, first);
    const std::string_view method = line.substr(0, line.find(' '));
    if (!is_state_changing(method)) return head;
    std::vector<std::string> lengths;
    std::size_t at = first + 1;
    while (at < blank + 1) {
        const auto end = bytes.find('\n', at);
        std::string_view header = bytes.substr(at, end - at);
        at = end + 1;
        if (!header.ends_with('\r')) continue;  // not a header line: skipped
        header.remove_suffix(1);
        std::string_view value;
        if (header_named(header, "transfer-encoding", value) || header_named(header, "expect", value)) return head;
        if (header_named(header, "content-length", value)) lengths.emplace_back(value);
    }
    const std::optional<std::size_t> length = stated_body_length(lengths);
    if (!length || *length > max_body) return head;
    return head + *length;
}

std::size_t waiting_cap(std::size_t descriptors) {
    const std::size_t left = descriptors > 300 ? descriptors - 300 : 0;
    return std::clamp<std::size_t>(left / 2, 16, 8192);
}

void raise_open_file_limit() {
    static std::once_flag once;
    std::call_once(once, [] {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
        limit.rlim_cur = limit.rlim_max;
        (void)::setrlimit(RLIMIT_NOFILE, &limit);
    });
}

struct Intake::Shared {
    IntakeOptions options;
    int epoll = -1;
    int wake = -1;   // an eventfd: a worker finished, or stop
    int spare = -1;  // held in reserve: closed to accept one connection when the table is full
    std::atomic<bool> stopping{false};
    std::atomic<int> busy{0};
    std::thread thread;

    struct Waiting {
        Clock::time_point deadline;
        std::uint64_t serial = 0;
        std::string bytes;
        std::size_t need = 0;  // bytes the request takes; 0 until its head is in
        bool watched = false;  // in the epoll set
    };
    std::unordered_map<int, Waiting> waiting;
    // Deadlines in the order of accepting, which is their order in time.
    struct Due {
        Clock::time_point at;
        int fd;
        std::uint64_t serial;
    };
    std::deque<Due> due;
    // Requests complete, waiting for a worker.
    std::deque<std::pair<int, Waiting>> ready;
    std::uint64_t next_serial = 0;
    bool accepting = true;  // false for a moment when the process has no descriptor left

    ~Shared() {
        if (spare >= 0) ::close(spare);
        if (wake >= 0) ::close(wake);
        if (epoll >= 0) ::close(epoll);
    }

    void signal() {
        const std::uint64_t one = 1;
        (void)!::write(wake, &one, sizeof one);
    }

    void run(const std::shared_ptr<Shared>& self) {
        std::vector<epoll_event> events(256);
        auto paused_until = Clock::time_point{};
        while (!stopping.load()) {
            const auto now = Clock::now();
            if (!accepting && now >= paused_until) resume_accepting();
            int timeout = -1;
            if (!due.empty())
                timeout = static_cast<int>(std::clamp<long long>(
                    std::chrono::ceil<std::chrono::milliseconds>(due.front().at - now).count(), 0, 60'000));
            if (!accepting) timeout = timeout < 0 ? 100 : std::min(timeout, 100);
            const int n = ::epoll_wait(epoll, events.data(), static_cast<int>(events.size()), timeout);
            if (n < 0 && errno != EINTR) break;
            for (int k = 0; k < n; ++k) {
                const int fd = events[static_cast<std::size_t>(k)].data.fd;
                if (fd == wake) {
                    std::uint64_t count;
                    (void)!::read(wake, &count, sizeof count);
                } else if (fd == options.listening) {
                    if (!accept_all()) paused_until = Clock::now() + std::chrono::milliseconds(100);
                } else {
                    read_from(fd);
                }
            }
            expire(Clock::now());
            hand_over(self);
        }
        ::close(options.listening);
        for (auto& [fd, w] : waiting) close_socket(fd);
        for (auto& [fd, w] : ready) close_socket(fd);
        waiting.clear();
        ready.clear();
    }

    // False when the process ran out of descriptors: accepting pauses.
    bool accept_all() {
        for (;;) {
            // The socket stays blocking for the worker; the intake reads it with MSG_DONTWAIT.
            const int fd = ::accept4(options.listening, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                const int err = errno;
                if ((err == EMFILE || err == ENFILE) && spare >= 0) {
                    if (turn_away_with_spare()) continue;
                    return true;  // nothing was pending after all
                }
                if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
                    // The listening socket stays readable: stop watching it
                    // for a moment instead of spinning on it.
                    ::epoll_ctl(epoll, EPOLL_CTL_DEL, options.listening, nullptr);
                    accepting = false;
                    return false;
                }
                return true;  // EAGAIN: all taken
            }
            // Beyond the cap nothing more waits: closing at once leaves the
            // descriptors to the connections already in.
            if (waiting.size() + ready.size() >= options.max_waiting || (options.admit && !options.admit(fd))) {
                close_socket(fd);
                continue;
            }
            Waiting w;
            w.deadline = Clock::now() + options.deadline;
            w.serial = ++next_serial;
            due.push_back({w.deadline, fd, w.serial});
            waiting.emplace(fd, std::move(w));
            // A client usually sends its request with the connect: often it is
            // whole already, and the connection never needs watching.
            if (!read_from(fd)) continue;
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = fd;
            if (::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev) != 0) {
                drop(fd);
                continue;
            }
            waiting[fd].watched = true;
        }
    }

    // The descriptor table is full: the spare makes room for one pending
    // connection, which is closed at once, and is taken back. False when
    // no connection was pending. Should the spare not come back, accepting
    // pauses as before until descriptors free up.
    bool turn_away_with_spare() {
        ::close(spare);
        const int fd = ::accept4(options.listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) close_socket(fd);
        spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        return fd >= 0;
    }

    void resume_accepting() {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = options.listening;
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, options.listening, &ev);
        accepting = true;
    }

    void drop(int fd) {
        auto it = waiting.find(fd);
        if (it != waiting.end()) {
            if (it->second.watched) ::epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
            waiting.erase(it);
        }
        close_socket(fd);
    }

    // Reads what has come; true while the connection still waits for more.
    bool read_from(int fd) {
        auto it = waiting.find(fd);
        if (it == waiting.end()) return false;
        Waiting& w = it->second;
        char buf[16384];
        for (;;) {
            const ssize_t got = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            if (got <= 0) {
                drop(fd);  // gone before its request was whole
                return false;
            }
            w.bytes.append(buf, static_cast<std::size_t>(got));
            if (w.need == 0) {
                // The head must end within MAX_HEAD_BYTES, however the bytes came in.
                const std::string_view head = std::string_view(w.bytes).substr(0, MAX_HEAD_BYTES);
                if (auto extent = request_extent(head, options.max_body)) {
                    w.need = *extent;
                } else if (w.bytes.size() >= MAX_HEAD_BYTES) {
                    send_now(fd, options.head_too_large_reply);
                    drop(fd);
                    return false;
                }
            }
            if (w.need != 0 && w.bytes.size() >= w.need) {
                if (w.watched) ::epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
                ready.emplace_back(fd, std::move(w));
                waiting.erase(it);
                return false;
            }
        }
    }

    void expire(Clock::time_point now) {
        while (!due.empty() && due.front().at <= now) {
            const Due d = due.front();
            due.pop_front();
            auto it = waiting.find(d.fd);
            if (it == waiting.end() || it->second.serial != d.serial) continue;  // served or gone
            if (!it->second.bytes.empty()) send_now(d.fd, options.late_reply);
            drop(d.fd);
        }
    }

    void hand_over(const std::shared_ptr<Shared>& self) {
        while (!ready.empty() && busy.load() < options.max_workers) {
            // Named, not a structured binding: clang 14 cannot capture one.
            auto next = std::move(ready.front());
            ready.pop_front();
            const int fd = next.first;
            ++busy;
            auto task = [self, fd, deadline = next.second.deadline, bytes = std::move(next.second.bytes)]() mutable {
                self->options.serve(fd, deadline, std::move(bytes));
                --self->busy;
                self->signal();
            };
            try {
                std::thread(std::move(task)).detach();
            } catch (const std::system_error&) {
                task();  // no thread to be had: serve it here rather than drop it
            }
        }
    }
};

Intake::Intake(IntakeOptions options) : shared_(std::make_shared<Shared>()) {
    Shared& s = *shared_;
    s.options = std::move(options);
    s.epoll = ::epoll_create1(EPOLL_CLOEXEC);
    s.wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    s.spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (s.epoll < 0 || s.wake < 0) throw std::system_error(errno, std::generic_category(), "epoll");
    const int flags = ::fcntl(s.options.listening, F_GETFL);
    ::fcntl(s.options.listening, F_SETFL, (flags < 0 ? 0 : flags) | O_NONBLOCK);
    for (int fd : {s.wake, s.options.listening}) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        if (::epoll_ctl(s.epoll, EPOLL_CTL_ADD, fd, &ev) != 0)
            throw std::system_error(errno, std::generic_category(), "epoll_ctl");
    }
    s.thread = std::thread([shared = shared_] { shared->run(shared); });
}

Intake::~Intake() { stop(); }

void Intake::stop() {
    if (!shared_->thread.joinable()) return;
    shared_->stopping = true;
    shared_->signal();
    shared_->thread.join();
}

}  // namespace ziwei::app
