// Connections held open against the real application: idle ones, ones that
// send their request a little at a time, and ones of another user of the
// machine. None of them may keep the owner's own requests waiting.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/application.hpp"
#include "support/process.hpp"

using namespace ziwei::testing;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// Closes every socket it holds.
struct Sockets {
    std::vector<int> fds;
    ~Sockets() {
        for (int fd : fds) ::close(fd);
    }
};

std::chrono::milliseconds time_of(const std::function<void()>& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

bool enough_descriptors(rlim_t wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur >= wanted) return true;
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, wanted);
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= wanted;
}

class HeldConnections : public ::testing::Test {
protected:
    void SetUp() override {
        if (!enough_descriptors(4000)) GTEST_SKIP() << "cannot open enough sockets";
        app_ = std::make_unique<Application>(data_ / "data");
        ASSERT_TRUE(app_->started()) << app_->child().err();
    }
    std::string host() const { return "Host: 127.0.0.1:" + std::to_string(app_->port()) + "\r\n"; }

    TempDir data_{"ziwei-held"};
    std::unique_ptr<Application> app_;
};

// Descriptors open in process `pid`.
std::size_t open_descriptors(pid_t pid) {
    std::size_t n = 0;
    DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!dir) return 0;
    while (const dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.') ++n;
    ::closedir(dir);
    return n;
}

// With its descriptor table full the program still closes a new connection
// at once instead of leaving it in the backlog, never serves it, and serves
// again once the held connections go.
TEST_F(HeldConnections, AFullDescriptorTableTurnsNewConnectionsAway) {
    const int port = app_->port();
    const pid_t pid = app_->child().pid();
    // Connections taken up first, then the table closed on them.
    Sockets held;
    for (int k = 0; k < 40; ++k) {
        const int fd = connect_loopback(port);
        ASSERT_GE(fd, 0);
        held.fds.push_back(fd);
    }
    std::this_thread::sleep_for(300ms);
    // A little below what is open, so that no descriptor freed meanwhile
    // leaves room.
    const rlim_t full = open_descriptors(pid) - 4;
    const rlimit low{full, full};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &low, nullptr), 0);
    const auto took = time_of([&] {
        const HttpReply turned = raw_http(port, "GET /api/chart?date=1990-05-17 HTTP/1.1\r\n" + host() + "\r\n", 5s);
        // Closed, with the refusal when a descriptor was left to write it.
        EXPECT_TRUE(turned.status == 0 || turned.status == 403) << turned.status;
    });
    EXPECT_LT(took, 3s) << "the connection was left waiting";
    for (int fd : held.fds) ::close(fd);
    held.fds.clear();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(http(port, "GET", "/api/chart?date=1990-05-17&time=08:30").status, 200);
}

// A connection with a small receive window that sends one GET and reads nothing.
int non_reading_get(int port, const std::string& target) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    const std::string get = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    (void)::send(fd, get.data(), get.size(), MSG_NOSIGNAL);
    return fd;
}

// Everything a socket still gives until it is closed (or `limit` passes
// without a byte); `closed` says which.
std::string drain(int fd, std::chrono::milliseconds limit, bool& closed) {
    std::string got;
    char buf[65536];
    closed = false;
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, int(limit.count())) > 0) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            closed = true;
            break;
        }
        got.append(buf, size_t(n));
    }
    return got;
}

// Large replies to clients that read nothing: a few are streamed at once and
// the rest are told to come back (503), the streamed ones are cut at the
// reply's deadline, and the owner's requests are answered all along.
TEST_F(HeldConnections, ClientsThatReadNothingAreCutAtTheReplysDeadline) {
    const int port = app_->port();
    // A history whose export is several times what the sockets buffer.
    for (int k = 0; k < 700; ++k) {
        const std::string body = "date=19" + std::to_string(30 + k % 60) + "-0" + std::to_string(1 + k % 9) + "-1" +
                                 std::to_string(k % 10) + "&time=0" + std::to_string(k % 10) + ":" +
                                 std::to_string(10 + k % 50) + "&name=n" + std::to_string(k);
        ASSERT_EQ(http(port, "POST", "/api/charts", body, {"Content-Type: application/x-www-form-urlencoded"}).status,
                  200);
    }
    Sockets held;
    for (int k = 0; k < 8; ++k) {
        const int fd = non_reading_get(port, k % 2 ? "/api/charts?limit=-1" : "/api/history/export");
        ASSERT_GE(fd, 0);
        held.fds.push_back(fd);
    }
    std::this_thread::sleep_for(500ms);
    HttpReply reply;
    const auto took = time_of([&] { reply = http(port, "GET", "/api/chart?date=1990-05-17&time=08:30"); });
    EXPECT_EQ(reply.status, 200);
    EXPECT_LT(took, 3s) << "the non-reading clients kept the owner waiting";
    // A save meanwhile waits for the streams to end rather than failing.
    HttpReply saved;
    std::thread saver([&] {
        saved = http(port, "POST", "/api/charts", "date=1999-01-02&time=03:04",
                     {"Content-Type: application/x-www-form-urlencoded"});
    });
    // Read nothing for longer than the deadline, then see what each got.
    std::this_thread::sleep_for(11s);
    saver.join();
    EXPECT_EQ(saved.status, 200) << saved.body;
    int busy = 0, cut = 0;
    for (int fd : held.fds) {
        bool closed = false;
        const HttpReply got = parse_http_reply(drain(fd, 5s, closed));
        EXPECT_TRUE(closed) << "a reply nobody reads was never cut";
        if (got.status == 503) {
            ++busy;
            EXPECT_FALSE(Json::parse(got.body, nullptr, false).value("error", "").empty()) << got.body;
        } else {
            EXPECT_EQ(got.status, 200) << got.body.substr(0, 300);
            ++cut;
        }
    }
    EXPECT_EQ(cut, 4);
    EXPECT_EQ(busy, 4);
    // The places are free again: an export that is read goes out whole.
    const HttpReply whole = http(port, "GET", "/api/history/export");
    ASSERT_EQ(whole.status, 200);
    EXPECT_EQ(Json::parse(whole.body, nullptr, false).value("count", 0), 701);
}

// Far more held connections than there are workers: the owner's request is
// still answered at once, long before any held one reaches its deadline.
TEST_F(HeldConnections, TheOwnerIsServedWhileManyConnectionsAreHeld) {
    const int port = app_->port();
    const std::string post = "POST /api/charts HTTP/1.1\r\n" + host() +
                             "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 26\r\n\r\n";
    struct Kind {
        const char* label;
        int count;
        std::string sent;  // all a connection of this kind ever sends
    };
    const std::vector<Kind> kinds = {
        {"idle", 1000, ""},
        {"half_a_head", 200, "GET /api/chart HTTP/1.1\r\n" + host() + "X-Slow: aaaa"},
        {"half_a_body", 100, post + "date=1990"},
    };
    Sockets held;
    for (const Kind& kind : kinds) {
        for (int k = 0; k < kind.count; ++k) {
            const int fd = connect_loopback(port);
            ASSERT_GE(fd, 0) << kind.label << " " << k;
            held.fds.push_back(fd);
            if (!kind.sent.empty()) {
                ASSERT_EQ(::send(fd, kind.sent.data(), kind.sent.size(), MSG_NOSIGNAL), ssize_t(kind.sent.size()));
            }
        }
    }
    std::this_thread::sleep_for(300ms);  // let the server take them all up
    HttpReply reply;
    const auto took = time_of([&] { reply = http(port, "GET", "/api/chart?date=1990-05-17&time=08:30"); });
    EXPECT_EQ(reply.status, 200);
    EXPECT_LT(took, 3s) << "the held connections kept the owner waiting";
    // A whole request sent on one of the idle connections is served too.
    const std::string get = "GET /api/chart HTTP/1.1\r\n" + host() + "\r\n";
    const int idle = held.fds.front();
    ASSERT_EQ(::send(idle, get.data(), get.size(), MSG_NOSIGNAL), ssize_t(get.size()));
    std::string got;
    char buf[4096];
    pollfd p{idle, POLLIN, 0};
    while (::poll(&p, 1, 5000) > 0) {
        const ssize_t n = ::recv(idle, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, size_t(n));
    }
    EXPECT_EQ(parse_http_reply(got).status, 200);
}

// The test runs as root; another user's sockets are made by a child that
// has become `nobody`. They are turned away the moment they are accepted,
// with the 403 page and without waiting for a request, and the owner's
// request meanwhile is answered at once.
TEST_F(HeldConnections, AnotherUsersConnectionsAreClosedAtOnce) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    constexpr int COUNT = 600;
    const int port = app_->port();
    int to_parent[2], to_child[2];
    ASSERT_EQ(::pipe(to_parent), 0);
    ASSERT_EQ(::pipe(to_child), 0);
    // The child's outcome: sockets connected, closed by the server within
    // three seconds, and of those, the ones that got a 403 with the headers
    // every reply carries.
    struct Outcome {
        int connected = 0, closed = 0, refused = 0;
    };
    static char replies[COUNT][2048];  // laid out before the fork: the child allocates nothing
    static int fds[COUNT];
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(to_parent[0]);
        ::close(to_child[1]);
        Outcome out;
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            for (int k = 0; k < COUNT; ++k) {
                fds[k] = connect_loopback(port);
                if (fds[k] >= 0) ++out.connected;
            }
        }
        (void)!::write(to_parent[1], "c", 1);
        const auto until = std::chrono::steady_clock::now() + 3s;
        for (int k = 0; k < COUNT; ++k) {
            if (fds[k] < 0) continue;
            std::size_t have = 0;
            for (;;) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(until -
                                                                               std::chrono::steady_clock::now());
                pollfd p{fds[k], POLLIN, 0};
                if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) break;
                const ssize_t n = ::recv(fds[k], replies[k] + have, sizeof replies[k] - 1 - have, 0);
                if (n <= 0) {
                    ++out.closed;
                    replies[k][have] = '\0';
                    if (std::strncmp(replies[k], "HTTP/1.1 403 ", 13) == 0 &&
                        std::strstr(replies[k], "X-Frame-Options: DENY\r\n") &&
                        std::strstr(replies[k], "frame-ancestors 'none'"))
                        ++out.refused;
                    break;
                }
                have += size_t(n);
                if (have >= sizeof replies[k] - 1) break;
            }
        }
        // The sockets are held until the parent's request is done.
        char done;
        (void)!::read(to_child[0], &done, 1);
        (void)!::write(to_parent[1], &out, sizeof out);
        ::_exit(0);
    }
    ::close(to_parent[1]);
    ::close(to_child[0]);
    char connected = 0;
    ASSERT_EQ(::read(to_parent[0], &connected, 1), 1);
    HttpReply reply;
    const auto took = time_of([&] { reply = http(port, "GET", "/api/chart?date=1990-05-17&time=08:30"); });
    (void)!::write(to_child[1], "d", 1);
    Outcome out;
    const ssize_t n = ::read(to_parent[0], &out, sizeof out);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(to_parent[0]);
    ::close(to_child[1]);
    ASSERT_EQ(n, ssize_t(sizeof out));
    if (out.connected == 0) GTEST_SKIP() << "cannot connect as nobody";
    EXPECT_EQ(out.connected, COUNT);
    EXPECT_EQ(out.closed, out.connected) << "connections of another user left open";
    EXPECT_EQ(out.refused, out.closed);
    EXPECT_EQ(reply.status, 200);
    EXPECT_LT(took, 3s) << "another user's connections kept the owner waiting";
}

}  // namespace
