// What an attacker can send the real application, byte for byte: bodies of
// no trustworthy length, redirects that would lead off the machine,
// requests from other sites and from other users of the machine. Each case
// checks the status, the body and that nothing was saved.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/application.hpp"
#include "support/process.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace ziwei::testing;
using namespace std::chrono_literals;

namespace {

class HostileRequests : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = std::make_unique<Application>(data_ / "data");
        ASSERT_TRUE(app_->started()) << app_->child().err();
    }
    std::string host() const { return "Host: 127.0.0.1:" + std::to_string(app_->port()) + "\r\n"; }
    std::int64_t saved() {
        HttpReply r = http(app_->port(), "GET", "/api/charts");
        return Json::parse(r.body)["total"].get<std::int64_t>();
    }

    TempDir data_{"ziwei-hostile"};
    std::unique_ptr<Application> app_;
};

constexpr const char* FORM = "date=1990-01-01&time=10:00";

TEST_F(HostileRequests, StateChangingRequestsActOnlyOnABodyReadInFull) {
    struct Case {
        const char* label;
        std::string head;  // after the request line and Host
        std::string body;
        int status;
        const char* error;  // the JSON error's text, or "" for no JSON check
    };
    const std::string form = FORM;
    const std::string form_type = "Content-Type: application/x-www-form-urlencoded\r\n";
    const std::vector<Case> cases = {
        {"chunked", form_type + "Transfer-Encoding: chunked\r\n", "1a\r\n" + form + "\r\n0\r\n\r\n", 411,
         "请求正文须给出长度（Content-Length），不接受分块传输"},
        {"negative", form_type + "Content-Length: -5\r\n", form, 400, "请求正文的长度无效"},
        {"hexadecimal", form_type + "Content-Length: 0x1a\r\n", form, 400, "请求正文的长度无效"},
        {"not_a_number", form_type + "Content-Length: abc\r\n", form, 400, "请求正文的长度无效"},
        {"twice_different", form_type + "Content-Length: 26\r\nContent-Length: 3\r\n", form, 400, "请求正文的长度无效"},
        // More bytes than stated, a few (still in the read buffer) or many
        // (still in the socket).
        {"shorter_than_the_body", form_type + "Content-Length: 3\r\n", form, 400, "请求正文的长度无效"},
        {"far_shorter_than_the_body", form_type + "Content-Length: 3\r\n", form + "&name=" + std::string(20000, 'x'),
         400, "请求正文的长度无效"},
        {"too_large", form_type + "Content-Length: 1048577\r\n", "", 413, "请求正文过大（上限 1 MiB）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        HttpReply r = raw_http(app_->port(), "POST /api/charts HTTP/1.1\r\n" + host() + c.head + "\r\n" + c.body);
        EXPECT_EQ(r.status, c.status) << r.body;
        Json body = Json::parse(r.body, nullptr, false);
        ASSERT_TRUE(body.is_object()) << r.body;
        EXPECT_EQ(body["error"], c.error);
        EXPECT_EQ(saved(), 0);
    }
    // The same body with its true length, twice stated alike, is saved; so is a
    // form far above the HTTP library's own small limit for forms.
    HttpReply good = raw_http(app_->port(), "POST /api/charts HTTP/1.1\r\n" + host() + form_type +
                                                "Content-Length: 26\r\nContent-Length: 26\r\n\r\n" + form);
    EXPECT_EQ(good.status, 200) << good.body;
    const std::string big = "pad=" + std::string(100000, 'a') + "&date=1991-01-01";
    EXPECT_EQ(http(app_->port(), "POST", "/api/charts", big, {form_type.substr(0, form_type.size() - 2)}).status, 200);
    EXPECT_EQ(saved(), 2);
    // Reading has nothing to lose: a malformed length is an empty body there.
    EXPECT_EQ(raw_http(app_->port(), "GET /api/chart HTTP/1.1\r\n" + host() + "Content-Length: abc\r\n\r\n").status,
              200);
}

TEST_F(HostileRequests, RedirectsNeverLeaveThisServer) {
    struct Case {
        const char* target;
        int status;
        const char* location;
    };
    const std::vector<Case> cases = {
        {"//evil.example/..%2fcss", 301, "/css/"},
        {"/\\evil.example/../css", 301, "/css/"},
        {"//evil.example/%2e%2e/css?x=1", 301, "/css/?x=1"},
        {"/css", 301, "/css/"},
        {"//evil.example", 404, ""},
        {"/%2F%2Fevil.example", 404, ""},
    };
    for (const auto& c : cases) {
        HttpReply r = raw_http(app_->port(), std::string("GET ") + c.target + " HTTP/1.1\r\n" + host() + "\r\n");
        EXPECT_EQ(r.status, c.status) << c.target;
        EXPECT_EQ(r.header("location"), c.location) << c.target;
    }
}

TEST_F(HostileRequests, BrowsersOnOtherSitesCannotChangeAnything) {
    for (const char* site : {"cross-site", "same-site", "CROSS-SITE"}) {
        for (const char* method : {"POST", "PUT", "DELETE"}) {
            HttpReply r = http(
                app_->port(), method, "/api/charts", FORM,
                {"Sec-Fetch-Site: " + std::string(site), "Content-Type: application/x-www-form-urlencoded"});
            EXPECT_EQ(r.status, 403) << site << " " << method;
        }
    }
    EXPECT_EQ(saved(), 0);
    // The page's own requests are same-origin; tools send none of it.
    EXPECT_EQ(http(app_->port(), "POST", "/api/charts", FORM,
                   {"Sec-Fetch-Site: same-origin", "Content-Type: application/x-www-form-urlencoded"})
                  .status,
              200);
}

// A page of another site may link to the program, but may not read or start
// anything: only the page's own files answer it.
TEST_F(HostileRequests, BrowsersOnOtherSitesGetThePageFilesOnly) {
    for (const char* site : {"cross-site", "same-site", "Same-Site"}) {
        for (const char* target : {"/api/chart?date=1990-05-17", "/api/history/export", "/api/charts?limit=-1",
                                   "/api/settings", "/cloud/status", "/api/charts/1"}) {
            const HttpReply r = http(app_->port(), "GET", target, "", {"Sec-Fetch-Site: " + std::string(site)});
            EXPECT_EQ(r.status, 403) << site << " " << target;
        }
        for (const char* target : {"/", "/index.html", "/css/style.css"})
            EXPECT_EQ(http(app_->port(), "GET", target, "", {"Sec-Fetch-Site: " + std::string(site)}).status, 200)
                << site << " " << target;
    }
    for (const char* site : {"same-origin", "none"})
        EXPECT_EQ(http(app_->port(), "GET", "/api/history/export", "", {"Sec-Fetch-Site: " + std::string(site)}).status,
                  200)
            << site;
}

TEST_F(HostileRequests, OutOfRangeNumbersAreNotReadAsZero) {
    for (const char* longitude : {"1e400", "-1e400", "1e308"}) {
        HttpReply r = http(app_->port(), "GET", std::string("/api/chart?longitude=") + longitude);
        EXPECT_EQ(r.status, 400) << longitude << " " << r.body;
    }
    HttpReply tiny = http(app_->port(), "GET", "/api/chart?longitude=1e-400");
    ASSERT_EQ(tiny.status, 200);
    EXPECT_EQ(Json::parse(tiny.body)["meta"]["longitude"], 0.0);
}

// Sends `bytes` one at a time, `gap` apart, and reads whatever comes back
// until the server closes. Stops sending once the server has closed.
struct SlowReply {
    HttpReply reply;
    std::chrono::milliseconds took{};
    std::size_t sent = 0;
};
SlowReply trickle(int port, const std::string& at_once, const std::string& bytes, std::chrono::milliseconds gap) {
    SlowReply out;
    const auto start = std::chrono::steady_clock::now();
    int fd = connect_loopback(port);
    if (fd < 0) return out;
    ::send(fd, at_once.data(), at_once.size(), MSG_NOSIGNAL);
    std::string data;
    char buf[4096];
    for (std::size_t i = 0;; ++i) {
        if (i < bytes.size()) {
            if (::send(fd, &bytes[i], 1, MSG_NOSIGNAL) != 1) break;
            ++out.sent;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(gap.count())) > 0) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            data.append(buf, static_cast<std::size_t>(n));
        }
        if (std::chrono::steady_clock::now() - start > 30s) break;
    }
    ::close(fd);
    out.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    out.reply = parse_http_reply(data);
    return out;
}

// However slowly its bytes come, a request's head and body must be in ten
// seconds after the connection is taken up; a slow client then gets 408 and
// its thread is free again. Others are served meanwhile.
TEST_F(HostileRequests, SlowRequestsEndAtTheDeadline) {
    const int port = app_->port();
    const std::string post = "POST /api/charts HTTP/1.1\r\n" + host() +
                             "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 26\r\n\r\n";
    struct Case {
        const char* label;
        std::string at_once;
        std::string slowly;
        int status;  // 0: closed without a reply
    };
    const std::vector<Case> cases = {
        {"request_line", "", "GET /api/chart HTTP/1.1\r\n", 408},
        {"headers", "GET /api/chart HTTP/1.1\r\n", host() + "X-Slow: " + std::string(60, 'a') + "\r\n\r\n", 408},
        {"body", post, FORM, 408},
        {"silent", "", "", 0},
    };
    std::vector<SlowReply> replies(cases.size());
    std::vector<std::thread> clients;
    for (std::size_t k = 0; k < cases.size(); ++k)
        clients.emplace_back([&, k] { replies[k] = trickle(port, cases[k].at_once, cases[k].slowly, 1000ms); });
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(http(port, "GET", "/api/chart").status, 200);  // not held up by the slow ones
    for (auto& t : clients) t.join();
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].label);
        const SlowReply& r = replies[k];
        EXPECT_EQ(r.reply.status, cases[k].status) << r.reply.body;
        EXPECT_GE(r.took, 9s);
        EXPECT_LT(r.took, 20s);
        if (!cases[k].slowly.empty()) {
            EXPECT_LT(r.sent, cases[k].slowly.size());  // cut off before the request was whole
        }
        if (cases[k].status == 408) {
            EXPECT_EQ(Json::parse(r.reply.body, nullptr, false)["error"], "请求超时：10 秒内未收到完整的请求");
        }
    }
    EXPECT_EQ(saved(), 0);
}

// Whatever the reply, no page of another site may frame it or read it as
// another type than it says; the page and its files open their policy to
// what the page loads, every other reply loads nothing.
TEST_F(HostileRequests, EveryReplyForbidsFramingAndSniffing) {
    const int port = app_->port();
    const std::string closed = "default-src 'none'; frame-ancestors 'none'";
    // A request line cut off: its 408 comes at the deadline, meanwhile the rest.
    SlowReply late;
    std::thread slow([&] { late = trickle(port, "GET /api/chart HTTP/1.1\r\n", "", 1000ms); });
    struct Case {
        const char* label;
        HttpReply reply;
        int status;
        bool page;  // the page's policy rather than the closed one
    };
    std::vector<Case> cases = {
        {"page", http(port, "GET", "/"), 200, true},
        {"static_file", http(port, "GET", "/css/style.css"), 200, true},
        {"json", http(port, "GET", "/api/chart"), 200, false},
        {"json_error", http(port, "GET", "/api/chart?date=1990-02-30"), 400, false},
        {"not_found", http(port, "GET", "/no/such/file"), 404, false},
        {"foreign_host", raw_http(port, "GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n"), 403, false},
        {"chunked",
         raw_http(port, "POST /api/charts HTTP/1.1\r\n" + host() + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n"), 411,
         false},
        {"unknown_method", http(port, "PATCH", "/"), 501, false},
        {"head_too_large",
         raw_http(port, "GET / HTTP/1.1\r\n" + host() + "X-Big: " + std::string(70000, 'a') + "\r\n\r\n"), 431, false},
    };
    slow.join();
    cases.push_back({"timed_out", late.reply, 408, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.reply.status, c.status) << c.reply.body;
        EXPECT_EQ(c.reply.header("x-frame-options"), "DENY");
        EXPECT_EQ(c.reply.header("x-content-type-options"), "nosniff");
        EXPECT_EQ(c.reply.headers.count("content-security-policy"), 1u);
        const std::string policy = c.reply.header("content-security-policy");
        if (!c.page) {
            EXPECT_EQ(policy, closed);
            continue;
        }
        EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
        EXPECT_NE(policy.find("default-src 'self'"), std::string::npos) << policy;
        EXPECT_EQ(policy.find("unsafe-"), std::string::npos) << policy;
    }
}

// The test runs as root; another user's connection comes from `nobody`.
TEST_F(HostileRequests, OtherUsersOfTheMachineAreRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    const char* runuser = "/usr/sbin/runuser";
    if (::access(runuser, X_OK) != 0) GTEST_SKIP() << "runuser is missing";
    const std::string url = "http://127.0.0.1:" + std::to_string(app_->port());
    auto as_nobody = [&](const std::string& method, const std::string& path) {
        Child::Options o;
        o.args = {runuser,     "-u", "nobody",       "--", "curl", "-s",      "-o",
                  "/dev/null", "-w", "%{http_code}", "-X", method, url + path};
        return run(o);
    };
    RunResult probe = as_nobody("GET", "/index.html");
    if (probe.status != 0) GTEST_SKIP() << "cannot run curl as nobody: " << probe.err;
    EXPECT_EQ(probe.out, "403");
    EXPECT_EQ(as_nobody("GET", "/api/charts").out, "403");
    http(app_->port(), "POST", "/api/charts", FORM, {"Content-Type: application/x-www-form-urlencoded"});
    EXPECT_EQ(as_nobody("DELETE", "/api/charts").out, "403");
    EXPECT_EQ(saved(), 1);
    // The owner is served as ever.
    EXPECT_EQ(http(app_->port(), "GET", "/index.html").status, 200);
}

TEST(DataFolder, CreatedPrivateWithPrivateFiles) {
    TempDir root{"ziwei-modes"};
    const fs::path data = root / "nested" / "data";
    const mode_t old = ::umask(022);
    {
        Application app(data);
        ASSERT_TRUE(app.started()) << app.child().err();
        EXPECT_EQ(
            http(app.port(), "POST", "/api/charts", FORM, {"Content-Type: application/x-www-form-urlencoded"}).status,
            200);
    }
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(data.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((data / "charts.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const auto& entry : fs::directory_iterator(data)) {
        ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u) << entry.path();
    }
}

}  // namespace
