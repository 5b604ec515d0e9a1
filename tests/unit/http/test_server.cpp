// The local service: who may ask, bodies and their limits, one request per
// connection, slow clients, shutting down, binding.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "app/http/request_guard.hpp"
#include "app/http/server.hpp"
#include "base/error.hpp"
#include "support/app_server.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ziwei::app;
using namespace ziwei::testing;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

class ServerTest : public ::testing::Test {
protected:
    TempDir tmp;
    fs::path web = tmp / "web";
    std::unique_ptr<LocalServer> server;
    int port = 0;
    void SetUp() override {
        write_file(web / "index.html", "<p>page</p>");
        server = start_app_server(web);
        port = server->port();
    }
    std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port); }
};

// What the kernel is made to answer about the client's socket.
SocketLookup told_lookup = SocketLookup::found;
uid_t told_uid = 0;
SocketLookup told_owner(int, int, LoopbackSocket& out) {
    out.uid = told_uid;
    return told_lookup;
}

// A connection is served only when the kernel shows it is this user's: one
// it cannot vouch for (no descriptor left to ask with, no such socket) is
// refused like another user's, before its request is read.
TEST_F(ServerTest, AConnectionNoOneVouchesForIsNotServed) {
    struct Restore {
        ~Restore() { detail::set_owner_lookup(nullptr); }
    } restore;
    detail::set_owner_lookup(told_owner);
    struct Case {
        SocketLookup answer;
        uid_t uid;
        bool served;
    };
    for (const Case& c :
         {Case{SocketLookup::found, ::geteuid(), true}, Case{SocketLookup::found, ::geteuid() + 1, false},
          Case{SocketLookup::unsupported, ::geteuid(), false}, Case{SocketLookup::not_found, ::geteuid(), false}}) {
        told_lookup = c.answer;
        told_uid = c.uid;
        const HttpReply r = http(port, "GET", "/api/chart?date=1990-05-17&time=08:30");
        EXPECT_EQ(r.status, c.served ? 200 : 403) << int(c.answer) << " " << c.uid;
        EXPECT_EQ(r.body.find("four_pillars") != std::string::npos, c.served) << int(c.answer);
    }
}

// What the server refuses before any route sees the request says why in
// JSON, as every route does, and at once.
TEST_F(ServerTest, RequestsNoRouteCanReadAreRefusedInJsonAtOnce) {
    struct Case {
        const char* label;
        std::string raw;
        int status;
    };
    const std::string h = host() + "\r\n";
    const std::vector<Case> cases = {
        {"unknown_method", "BREW /api/chart HTTP/1.1\r\n" + h + "\r\n", 400},
        {"no_version", "GET /api/chart\r\n" + h + "\r\n", 400},
        {"garbage", "\x01\x02 junk\r\n\r\n", 400},
        {"bare_line_feeds", "GET /api/chart HTTP/1.1\n" + host() + "\n\n", 400},
        {"bare_line_feed_then_nothing", "GET /api/chart HTTP/1.1\n", 400},
        {"line_too_long", "GET /api/chart?q=" + std::string(9000, 'a') + " HTTP/1.1\r\n" + h + "\r\n", 414},
    };
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const HttpReply r = raw_http(port, c.raw, 8s);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << c.label << ": not answered at once";
        EXPECT_EQ(r.status, c.status) << c.label;
        EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8") << c.label;
        const Json body = Json::parse(r.body, nullptr, false);
        ASSERT_TRUE(body.is_object()) << c.label << ": " << r.body;
        EXPECT_FALSE(body.value("error", "").empty()) << c.label << ": " << r.body;
        EXPECT_EQ(r.header("x-frame-options"), "DENY") << c.label;
    }
}

// A client that waits before it sends its body is told to go on with the
// headers every reply carries, and its request is then served.
TEST_F(ServerTest, TheInterimContinueCarriesTheFramingHeaders) {
    const int fd = connect_loopback(port);
    ASSERT_GE(fd, 0);
    const std::string head = "POST /api/nothing HTTP/1.1\r\n" + host() +
                             "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n"
                             "Expect: 100-continue\r\n\r\n";
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), ssize_t(head.size()));
    std::string got;
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    while (got.find("\r\n\r\n") == std::string::npos && ::poll(&p, 1, 3000) > 0) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, size_t(n));
    }
    const std::string interim = got.substr(0, got.find("\r\n\r\n") + 4);
    EXPECT_EQ(interim.rfind("HTTP/1.1 100 Continue\r\n", 0), 0u) << got;
    EXPECT_NE(interim.find("\r\nX-Frame-Options: DENY\r\n"), std::string::npos) << interim;
    EXPECT_NE(interim.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos) << interim;
    EXPECT_NE(interim.find("frame-ancestors 'none'"), std::string::npos) << interim;
    ASSERT_EQ(::send(fd, "a=1", 3, MSG_NOSIGNAL), 3);
    while (::poll(&p, 1, 3000) > 0) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, size_t(n));
    }
    ::close(fd);
    EXPECT_EQ(parse_http_reply(got.substr(interim.size())).status, 404) << got;
}

TEST_F(ServerTest, UnknownRoutesAndMethods) {
    EXPECT_EQ(http(port, "POST", "/api/nothing", "a=1", {"Content-Type: application/x-www-form-urlencoded"}).status,
              404);
    EXPECT_EQ(http(port, "GET", "/api/nothing").status, 404);
    EXPECT_EQ(http(port, "PUT", "/api/nothing").status, 404);
    EXPECT_EQ(http(port, "DELETE", "/api/nothing").status, 404);
    EXPECT_EQ(http(port, "GET", "/cloud/login").status, 404);
    for (const char* method : {"PATCH", "OPTIONS", "TRACE"}) {
        HttpReply r = http(port, method, "/");
        EXPECT_EQ(r.status, 501) << method;
        EXPECT_EQ(r.header("content-type"), "text/html; charset=utf-8") << method;
    }
}

TEST_F(ServerTest, OnlyItsOwnHostIsServed) {
    std::string req = "GET /api/chart HTTP/1.1\r\n";
    std::string p = std::to_string(port);
    EXPECT_EQ(raw_http(port, req + "Host: localhost:" + p + "\r\n\r\n").status, 200);
    EXPECT_EQ(raw_http(port, req + "Host: LOCALHOST:" + p + "\r\n\r\n").status, 200);
    for (const std::string& host :
         std::vector<std::string>{"evil.example", "evil.example:" + p, "127.0.0.1",
                                  "127.0.0.1:" + std::to_string(port + 1), "localhost", "0.0.0.0:" + p})
        EXPECT_EQ(raw_http(port, req + "Host: " + host + "\r\n\r\n").status, 403) << host;
    EXPECT_EQ(raw_http(port, "GET /api/chart HTTP/1.0\r\n\r\n").status, 403);  // no Host at all
    EXPECT_EQ(raw_http(port, "GET /index.html HTTP/1.1\r\nHost: evil.example\r\n\r\n").body.find("page"),
              std::string::npos);
}

TEST_F(ServerTest, WritesFromAnotherOriginAreRefused) {
    std::string p = std::to_string(port);
    for (const char* method : {"POST", "PUT", "DELETE"}) {
        EXPECT_EQ(http(port, method, "/api/nothing", "", {"Origin: http://evil.example"}).status, 403) << method;
        EXPECT_EQ(http(port, method, "/api/nothing", "", {"Origin: null"}).status, 403) << method;
        EXPECT_EQ(
            http(port, method, "/api/nothing", "", {"Origin: http://127.0.0.1:" + std::to_string(port + 1)}).status,
            403);
        // Its own origin passes and reaches the route table (no such route: 404).
        EXPECT_EQ(http(port, method, "/api/nothing", "", {"Origin: http://127.0.0.1:" + p}).status, 404) << method;
        EXPECT_EQ(http(port, method, "/api/nothing", "", {"Origin: http://localhost:" + p}).status, 404) << method;
    }
    // Reading is harmless: a GET from elsewhere is judged by its Host only.
    EXPECT_EQ(http(port, "GET", "/api/chart", "", {"Origin: http://evil.example"}).status, 200);
}

TEST_F(ServerTest, BodyLimits) {
    HttpReply big = http(port, "POST", "/api/charts", "", {"Content-Length: " + std::to_string(MAX_BODY_BYTES + 1)});
    EXPECT_EQ(big.status, 413);
    HttpReply absurd = http(port, "POST", "/api/charts", "", {"Content-Length: 99999999999999999999999"});
    EXPECT_EQ(absurd.status, 413);
    // A request that changes something never goes on with a length it cannot trust.
    HttpReply junk = raw_http(port, "POST /api/nothing HTTP/1.1\r\n" + host() + "\r\nContent-Length: abc\r\n\r\n");
    EXPECT_EQ(junk.status, 400);
    // Without any length the body is empty, and the request goes on (to the 404 of an unknown route).
    HttpReply none = raw_http(port, "POST /api/nothing HTTP/1.1\r\n" + host() + "\r\n\r\n");
    EXPECT_EQ(none.status, 404);
}

TEST_F(ServerTest, OneRequestPerConnection) {
    std::string one = "GET /css/style.css HTTP/1.1\r\n" + host() + "\r\n\r\n";
    std::string raw = one + one;  // two pipelined requests
    int fd = connect_loopback(port);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL), ssize_t(raw.size()));
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, size_t(n));  // ends when the server closes
    ::close(fd);
    std::size_t replies = 0;
    for (auto at = got.find("HTTP/1.1 "); at != std::string::npos; at = got.find("HTTP/1.1 ", at + 1)) ++replies;
    EXPECT_EQ(replies, 1u);
}

TEST_F(ServerTest, ASlowRequestDoesNotHoldUpAnother) {
    // A client that sends half a request and then waits keeps its own thread busy.
    int slow = connect_loopback(port);
    ASSERT_GE(slow, 0);
    std::string half = "GET /api/chart HTTP/1.1\r\n" + host() + "\r\n";
    ASSERT_GT(::send(slow, half.data(), half.size(), MSG_NOSIGNAL), 0);
    // Meanwhile a whole request is answered.
    HttpReply r = http(port, "GET", "/api/chart?date=1990-8-16");
    EXPECT_EQ(r.status, 200);
    // The slow one is still served once it completes.
    std::string rest = "\r\n";
    ::send(slow, rest.data(), rest.size(), MSG_NOSIGNAL);
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(slow, buf, sizeof buf, 0)) > 0) got.append(buf, size_t(n));
    ::close(slow);
    EXPECT_EQ(parse_http_reply(got).status, 200);
}

TEST_F(ServerTest, ShutdownStopsAnswering) {
    ASSERT_TRUE(port_answers(port));
    server->shutdown();
    EXPECT_FALSE(port_answers(port));
    server->shutdown();  // twice is harmless
}

TEST(Server, BusyPortFailsWithTheReason) {
    auto first = ziwei::testing::start_app_server(fs::temp_directory_path());
    try {
        ziwei::testing::start_app_server(fs::temp_directory_path(), first->port());
        FAIL() << "a second server bound the same port";
    } catch (const ziwei::Error& e) {
        EXPECT_NE(std::string(e.what()).find(std::to_string(first->port())), std::string::npos) << e.what();
    }
    EXPECT_GT(first->port(), 0);
}

}  // namespace
