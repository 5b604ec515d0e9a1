// The real `ziwei` and `ziwei-server` programs on real loopback sockets,
// with a temporary data folder and a stand-in xdg-open that records the URL
// it was asked to open.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ziwei::testing;
using Json = nlohmann::ordered_json;

// Runs the built programs as child processes and judges them by exit status, printed output and
// replies over loopback. Each test gets its own temporary folder, where SetUp puts a script named
// xdg-open and a data folder. options() puts that script first on the child's PATH, so a request
// to open a page becomes a line in the urls file. Tests of a running program wait for that line,
// or for the port, before they send requests, then signal the child and expect wait() to give 0.
// Tests of a refused start use run() and check that urls was never written.
class Launcher : public ::testing::Test {
protected:
    // Must stay the first member: urls and fakebin are initialised from it, and members are
    // initialised in the order of declaration.
    TempDir tmp{"ziwei-launcher"};
    fs::path urls = tmp / "opened-urls";
    fs::path fakebin = tmp / "bin";

    void SetUp() override {
        // The script appends, so a second opening would add a second line and break the exact
        // comparisons. The single quotes keep a path with spaces in one piece for the shell.
        write_file(fakebin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + urls.string() + "'\n", true);
        fs::create_directories(tmp / "data");
    }

    Child::Options options(std::vector<std::string> args, bool with_display = false) {
        Child::Options o;
        o.args = std::move(args);
        o.env["PATH"] = fakebin.string() + ":/usr/bin:/bin";
        o.env["ZIWEI_DATA_DIR"] = (tmp / "data").string();
        // With neither variable set, a program started from a desktop session has no display to
        // find, just as on a machine without one.
        if (!with_display) o.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
        return o;
    }

    // Starts `ziwei --browser --port P` and waits until the browser was asked to open the page.
    std::unique_ptr<Child> start_browser_mode(int port) {
        auto child = std::make_unique<Child>(
            options({program("ziwei").string(), "--browser", "--port", std::to_string(port)}));
        // EXPECT and not ASSERT, since ASSERT needs a function returning void. On a mismatch the
        // failure is recorded and the child is still handed back.
        EXPECT_EQ(wait_for_file(urls), "http://127.0.0.1:" + std::to_string(port) + "/index.html\n");
        return child;
    }
};

TEST_F(Launcher, BrowserModeServesThePageAndTheChartRoute) {
    int port = free_port();
    auto app = start_browser_mode(port);
    ASSERT_TRUE(port_answers(port));

    std::string page = read_file(source_dir() / "src" / "app" / "web" / "index.html");
    for (const char* path : {"/", "/index.html"}) {
        HttpReply r = http(port, "GET", path);
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_EQ(r.body, page) << path;
        EXPECT_EQ(r.header("content-type"), "text/html; charset=utf-8");
        EXPECT_EQ(r.header("cache-control"), "no-store");
    }
    HttpReply js = http(port, "GET", "/js/main.js");
    EXPECT_EQ(js.status, 200);
    EXPECT_EQ(js.header("content-type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(js.body, read_file(source_dir() / "src" / "app" / "web" / "js" / "main.js"));
    EXPECT_EQ(http(port, "GET", "/css/style.css").status, 200);

    // Month, day and hour lack their leading zeros on purpose: 1990-8-16 and 8:30 must come back
    // as 1990-08-16 08:30.
    HttpReply chart = http(port, "GET", "/api/chart?date=1990-8-16&time=8:30&gender=female&bright=full");
    ASSERT_EQ(chart.status, 200);
    Json doc = Json::parse(chart.body);
    EXPECT_EQ(doc["meta"]["solar_input"], "1990-08-16 08:30");
    EXPECT_EQ(doc["meta"]["gender"], "female");
    EXPECT_EQ(doc["palaces"].size(), 12u);

    // Only a time is given, and its seconds make it malformed. The message shows the date that was
    // filled in, 2000-01-01.
    HttpReply bad = http(port, "GET", "/api/chart?time=12:00:00");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(Json::parse(bad.body), (Json{{"error", "日期时间格式不正确：2000-01-01 12:00:00"}}));

    app->signal(SIGINT);
    EXPECT_EQ(app->wait(), 0);
    EXPECT_EQ(app->out(), "");  // --browser prints nothing
    EXPECT_FALSE(port_answers(port));
}

TEST_F(Launcher, RefusalsAndErrorPages) {
    int port = free_port();
    auto app = start_browser_mode(port);
    std::string p = std::to_string(port);
    // Outside the web folder, encoded or not.
    for (const char* evil : {"/../../../CMakeLists.txt", "/%2e%2e/%2e%2e/%2e%2e/CMakeLists.txt",
                             "/js/..%2f..%2f..%2f..%2fCMakeLists.txt"}) {
        // %2e is a dot and %2f a slash. From src/app/web three steps up reach the source root, and
        // from its js folder four, so each path would name the real CMakeLists.txt if it were
        // followed.
        HttpReply r = raw_http(port, std::string("GET ") + evil + " HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n\r\n");
        EXPECT_EQ(r.status, 404) << evil;
        EXPECT_EQ(r.body.find("cmake_minimum_required"), std::string::npos) << evil;
    }
    // The connection itself comes over loopback, so the 403 has to come from the Host header; in
    // the next request it comes from Origin.
    EXPECT_EQ(raw_http(port, "GET /api/chart HTTP/1.1\r\nHost: attacker.example:" + p + "\r\n\r\n").status, 403);
    EXPECT_EQ(http(port, "POST", "/api/charts", "date=2000-1-1", {"Origin: http://attacker.example"}).status, 403);
    // The body passed is empty while the header declares 5,000,000 bytes, so the 413 rests on the
    // declared length, not on bytes received.
    EXPECT_EQ(http(port, "POST", "/api/charts", "", {"Content-Length: 5000000"}).status, 413);
    EXPECT_EQ(http(port, "PATCH", "/api/charts").status, 501);
    EXPECT_EQ(http(port, "POST", "/api/unknown").status, 404);
    EXPECT_EQ(http(port, "GET", "/no/such/file.js").status, 404);
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait(), 0);
}

TEST_F(Launcher, TwoRequestsAtOnceDoNotWaitForEachOther) {
    int port = free_port();
    auto app = start_browser_mode(port);
    // The first connection sends only part of its request and then stalls.
    int stalled = connect_loopback(port);
    ASSERT_GE(stalled, 0);
    // Ends after the Host line without the blank line that closes the headers, so the server can't
    // take the request as complete.
    std::string half = "GET /api/chart?date=2000-1-1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    // MSG_NOSIGNAL turns a send to a closed connection into an error return. Without it SIGPIPE
    // could end the whole test program.
    ASSERT_GT(::send(stalled, half.data(), half.size(), MSG_NOSIGNAL), 0);
    // The second is answered while the first still waits.
    std::vector<std::thread> others;
    // Sized before the threads start: each thread writes its own element and the vector never
    // reallocates. The results are read only after all the joins.
    std::vector<int> statuses(4, 0);
    for (int i = 0; i < 4; ++i)
        others.emplace_back(
            [&, i] { statuses[i] = http(port, "GET", "/api/chart?date=2001-2-" + std::to_string(i + 1)).status; });
    for (auto& t : others) t.join();
    for (int s : statuses) EXPECT_EQ(s, 200);
    ::close(stalled);
    app->signal(SIGINT);
    EXPECT_EQ(app->wait(), 0);
}

TEST_F(Launcher, BadCommandLinesEndWithStatus2BeforeAnythingStarts) {
    int port = free_port();
    std::string p = std::to_string(port);
    // The last line has a valid port followed by a stray word, so the whole line must be checked
    // before the port is used.
    std::vector<std::vector<std::string>> lines = {
        {"--port", "abc"}, {"--port", "1.5"}, {"--port"}, {"--unknown"}, {"positional"}, {"--port", p, "extra"},
    };
    // Taken by copy because the program's path is inserted in front; args[1] is then the first
    // word of the case.
    for (auto args : lines) {
        args.insert(args.begin(), program("ziwei").string());
        RunResult r = run(options(args));
        EXPECT_EQ(r.status, 2) << args[1];
        EXPECT_NE(r.err.find("Usage"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << args[1];
    }
    EXPECT_FALSE(fs::exists(urls));  // no browser was ever asked
    EXPECT_FALSE(port_answers(port));
}

TEST_F(Launcher, HelpNamesTheBrowserOption) {
    RunResult r = run(options({program("ziwei").string(), "--help"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--browser"), std::string::npos);
    EXPECT_NE(r.out.find("用系统浏览器打开"), std::string::npos);
    EXPECT_NE(r.out.find("--port"), std::string::npos);
}

TEST_F(Launcher, BusyPortFailsBeforeAnyWindowOrBrowser) {
    int port = free_port();
    auto first = start_browser_mode(port);
    // The first program's own start wrote this file. It is removed so that its absence at the end
    // speaks only of the two refused starts.
    fs::remove(urls);
    // Without --browser and without a display the program would print its fallback message, so the
    // empty output shows that the port is tried first.
    for (bool browser : {true, false}) {
        std::vector<std::string> args = {program("ziwei").string(), "--port", std::to_string(port)};
        if (browser) args.push_back("--browser");
        RunResult r = run(options(args));
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(std::to_string(port)), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");  // no fallback message: no window was tried
    }
    EXPECT_FALSE(fs::exists(urls));
    first->signal(SIGINT);
    EXPECT_EQ(first->wait(), 0);
}

TEST_F(Launcher, NoDisplayFallsBackToTheBrowserWithTheMessage) {
    Child app(options({program("ziwei").string()}));  // port 0: the system picks one
    std::string url = wait_for_file(urls);
    // Has to come before pop_back, which is undefined on an empty string. The character dropped is
    // the newline added by the script.
    ASSERT_FALSE(url.empty());
    url.pop_back();
    const std::string prefix = "http://127.0.0.1:";
    // rfind from position 0 can match only at the start, so this is a prefix test.
    ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
    int port = std::stoi(url.substr(prefix.size()));
    // stoi stops at the first character that is not a digit: 45123/index.html gives 45123.
    // Rebuilding the whole URL checks what follows the number.
    EXPECT_EQ(url, prefix + std::to_string(port) + "/index.html");
    EXPECT_EQ(http(port, "GET", "/index.html").status, 200);
    std::string out = app.out();
    EXPECT_EQ(out.rfind("[提示] 原生窗口不可用（", 0), 0u) << out;
    EXPECT_TRUE(out.ends_with("），已改用浏览器：" + url + "\n")) << out;
    // The literal is the message with empty brackets and no URL. Being longer than that plus the
    // URL means some text stands in the brackets; both sides count UTF-8 bytes.
    EXPECT_GT(out.size(), std::string("[提示] 原生窗口不可用（），已改用浏览器：\n").size() + url.size());  // a reason
    app.signal(SIGINT);
    EXPECT_EQ(app.wait(), 0);
    EXPECT_FALSE(port_answers(port));
}

TEST_F(Launcher, MissingWindowModuleFallsBackNamingIt) {
    // The launcher alone, without the window module beside it.
    fs::path lonely = tmp / "lonely" / "ziwei";
    fs::create_directories(lonely.parent_path());
    fs::copy_file(program("ziwei"), lonely);
    fs::permissions(lonely, fs::perms::owner_all);
    int port = free_port();
    // The display variables are left alone so that the missing module, and not a removed display,
    // is the reason given.
    Child app(options({lonely.string(), "--port", std::to_string(port)}, /*with_display=*/true));
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/index.html";
    EXPECT_EQ(wait_for_file(urls), url + "\n");
    std::string out = app.out();
    EXPECT_EQ(out.rfind("[提示] 原生窗口不可用（", 0), 0u) << out;
    EXPECT_NE(out.find("libziwei-window.so"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("已改用浏览器：" + url + "\n")) << out;
    EXPECT_EQ(http(port, "GET", "/api/chart").status, 200);
    app.signal(SIGINT);
    EXPECT_EQ(app.wait(), 0);
}

TEST_F(Launcher, BrowserThatCannotStartIsNotFatal) {
    int port = free_port();
    auto o = options({program("ziwei").string(), "--browser", "--port", std::to_string(port)});
    o.env["PATH"] = (tmp / "nothing-here").string();  // no xdg-open anywhere
    Child app(o);
    ASSERT_TRUE(wait_for_port(port));
    EXPECT_EQ(http(port, "GET", "/api/chart").status, 200);
    EXPECT_TRUE(app.running());
    app.signal(SIGINT);
    EXPECT_EQ(app.wait(), 0);
}

TEST_F(Launcher, ServerProgramHasItsOwnFallbackMessage) {
    Child app(options({program("ziwei-server").string()}));
    std::string url = wait_for_file(urls);
    ASSERT_FALSE(url.empty());
    url.pop_back();
    // Compared whole: unlike the message of ziwei, this one has no tag in front and gives no
    // reason.
    EXPECT_EQ(app.out(), "原生窗口不可用，改用浏览器打开：" + url + "\n");
    int port = std::stoi(url.substr(std::string("http://127.0.0.1:").size()));
    EXPECT_EQ(http(port, "GET", "/api/chart").status, 200);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(), 0);
    EXPECT_FALSE(port_answers(port));
}

}  // namespace
