/*
 * Tests the local web server from its pure helpers outwards: text parsing through tables, then the
 * mapping of request paths to files on a temporary tree, then a live server over real loopback
 * sockets. WebDirTest builds a web folder with a secret file beside it, and ServerTest extends it
 * by serving that folder, so the base set-up has to run first. The port is known only once the
 * server has started, and the Host and Origin headers are built from it. Cases that depend on the
 * exact bytes of a request write it out by hand and send it raw.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "app/http/http_parse.hpp"
#include "app/http/server.hpp"
#include "app/platform/paths.hpp"
#include "app/http/static_files.hpp"
#include "core/error.hpp"
#include "support/app_server.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ziwei::app;
using namespace ziwei::testing;
using Json = nlohmann::ordered_json;

// The UTF-8 form of U+FFFD, the replacement character that stands in for bytes that do not decode.
const std::string FFFD = "\xEF\xBF\xBD";

// ============================================================ parsing

TEST(QueryParsing, Table) {
    // Each name maps to the list of its values, so "a=2&b=x&a=1" gives a = [2, 1] in order of
    // arrival. An empty value drops the pair, but an empty name does not. Decoding comes after
    // splitting: an escaped "&" or "=" is plain text in the value. "%E5%AD" is two bytes of a
    // three-byte character and becomes one replacement character, not two.
    struct Case {
        const char* what;
        std::string query;
        ParamMap expected;
    } cases[] = {
        {"plain pairs", "a=1&b=2", {{"a", {"1"}}, {"b", {"2"}}}},
        {"repeated names keep their order", "a=2&b=x&a=1", {{"a", {"2", "1"}}, {"b", {"x"}}}},
        {"pair without = dropped", "a&b=1", {{"b", {"1"}}}},
        {"empty value dropped", "a=&b=1&a=3", {{"a", {"3"}}, {"b", {"1"}}}},
        {"empty pairs skipped", "&&a=1&", {{"a", {"1"}}}},
        {"empty name kept", "=x", {{"", {"x"}}}},
        {"split at the first =", "a=b=c", {{"a", {"b=c"}}}},
        {"semicolon is no separator", "a=1;b=2", {{"a", {"1;b=2"}}}},
        {"plus is a blank", "name=a+b&c+d=e", {{"name", {"a b"}}, {"c d", {"e"}}}},
        {"escaped plus stays plus", "a=1%2B1", {{"a", {"1+1"}}}},
        {"UTF-8 escapes", "z=%E5%AD%90", {{"z", {"子"}}}},
        {"lower-case hex", "z=%e5%ad%90", {{"z", {"子"}}}},
        {"escaped name", "%6E%61me=x", {{"name", {"x"}}}},
        {"bad escapes stay as they are", "a=%zz%4&b=100%", {{"a", {"%zz%4"}}, {"b", {"100%"}}}},
        {"truncated UTF-8 escape", "a=%E5%AD", {{"a", {FFFD}}}},
        {"lone continuation byte", "a=x%80y", {{"a", {"x" + FFFD + "y"}}}},
        {"raw invalid byte", std::string("a=\xff"), {{"a", {FFFD}}}},
        {"escaped & and =", "a=%26%3D", {{"a", {"&="}}}},
        {"value of blanks is a value", "a=+", {{"a", {" "}}}},
        {"nothing", "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_query(c.query), c.expected) << c.what;
}

TEST(QueryParsing, FormBodyIsRepairedBeforeParsing) {
    // The three raw bytes of 子 are whole and survive; the single lead byte at the end has nothing
    // after it and is replaced.
    EXPECT_EQ(parse_form(std::string("name=\xE5\xAD\x90&city=\xE5")), (ParamMap{{"name", {"子"}}, {"city", {FFFD}}}));
    EXPECT_EQ(parse_form("date=2000-1-5&time=9%3A05"), (ParamMap{{"date", {"2000-1-5"}}, {"time", {"9:05"}}}));
}

TEST(QueryParsing, PercentDecodeLeavesBytesAlone) {
    EXPECT_EQ(percent_decode("%41+%42", false), "A+B");
    // The second argument decides whether "+" turns into a blank; escapes are decoded either way.
    EXPECT_EQ(percent_decode("%41+%42", true), "A B");
    // Built with a count, because a plain "\0" literal would make an empty string and the
    // comparison would miss the decoded zero byte.
    EXPECT_EQ(percent_decode("%00", false), std::string(1, '\0'));
    EXPECT_EQ(percent_decode("%E5", false), "\xE5");  // repair is the caller's business
}

TEST(QueryParsing, TargetParts) {
    // The fragment is cut off and the rest split at the first "?": "/a?x=1#frag" gives path "/a"
    // and query "x=1", while a second "?" stays inside the query.
    struct Case {
        const char* target;
        const char* path;
        const char* query;
    } cases[] = {
        {"/api/chart?date=1", "/api/chart", "date=1"},
        {"/api/chart", "/api/chart", ""},
        {"/a?b?c", "/a", "b?c"},
        {"/a#frag", "/a", ""},
        {"/a?x=1#frag", "/a", "x=1"},
        {"/%61pi", "/%61pi", ""},  // the path is compared undecoded
    };
    for (const auto& c : cases) {
        EXPECT_EQ(target_path(c.target), c.path) << c.target;
        EXPECT_EQ(target_query(c.target), c.query) << c.target;
    }
}

TEST(BodyParsing, ContentLengthTable) {
    // Surrounding blanks, a leading plus and leading zeros are accepted; "007" is decimal 7. A
    // number too large for size_t becomes SIZE_MAX and not nullopt, so the caller can tell "too
    // long" from "not a length". BodyLimits shows the two ending as 413 and 400.
    struct Case {
        const char* text;
        std::optional<std::size_t> value;
    } cases[] = {
        {"12", 12},      {" 12 ", 12},        {"+5", 5},          {"0", 0},
        {"-1", std::nullopt}, {"", std::nullopt}, {"abc", std::nullopt}, {"12abc", std::nullopt},
        {"1.5", std::nullopt}, {"0x10", std::nullopt}, {"1 2", std::nullopt}, {"007", 7},
        {"99999999999999999999999999", SIZE_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_content_length(c.text), c.value) << "'" << c.text << "'";
}

// Takes the values of all Content-Length headers of a request at once. They are compared as
// numbers, so "26" and " 26" agree. One unreadable or differing value makes the whole result
// nullopt, since nobody could say where the body ends.
TEST(BodyParsing, StatedLengthOfEveryContentLengthHeader) {
    using V = std::vector<std::string>;
    EXPECT_EQ(stated_body_length(V{}), 0u);  // none stated: no body
    EXPECT_EQ(stated_body_length(V{"0"}), 0u);
    EXPECT_EQ(stated_body_length(V{"26", " 26"}), 26u);  // stated twice alike
    EXPECT_EQ(stated_body_length(V{"26", "3"}), std::nullopt);
    EXPECT_EQ(stated_body_length(V{"26", "abc"}), std::nullopt);
    EXPECT_EQ(stated_body_length(V{"-5"}), std::nullopt);
    EXPECT_EQ(stated_body_length(V{"99999999999999999999"}), SIZE_MAX);
}

TEST(BodyParsing, JsonBodyIsAnObjectOrEmpty) {
    EXPECT_EQ(parse_json_object(R"({"token": "t", "id": 3})"), (Json{{"token", "t"}, {"id", 3}}));
    // Whatever is not a JSON object, broken text included, turns into an empty object, so a caller
    // can look up members without checking the type first.
    for (const char* text : {"", "[1, 2]", "\"text\"", "42", "null", "{broken", "{\"a\": 1} trailing", "NaN"})
        EXPECT_EQ(parse_json_object(text), Json::object()) << text;
    // The stray byte has to be replaced before parsing: the JSON parser rejects invalid UTF-8, and
    // the whole object would be lost over one character.
    EXPECT_EQ(parse_json_object(std::string("{\"a\": \"x\xff\"}")), (Json{{"a", "x" + FFFD}}));
}

// ============================================================ web directory

class WebDirTest : public ::testing::Test {
protected:
    TempDir tmp;
    // Initialised from `tmp`, so it must stay declared after it.
    fs::path web = tmp / "web";
    // secret.txt lies exactly one level above the web folder, so a single step upwards that got
    // through would reach it.
    void SetUp() override {
        write_file(web / "index.html", "<p>page</p>");
        write_file(web / "css" / "style.css", "body{}");
        write_file(tmp / "secret.txt", "SECRET");
    }
};

TEST_F(WebDirTest, StaticPathsStayInside) {
    // Results are compared with the canonical root, because the temporary folder's own path may
    // contain a symbolic link.
    fs::path root = fs::canonical(web);
    EXPECT_EQ(resolve_static_path(web, "/css/style.css"), root / "css" / "style.css");
    // ".." is allowed as long as the path stays within the folder: "/css/../index.html" ends at
    // the page.
    EXPECT_EQ(resolve_static_path(web, "/css/../index.html"), root / "index.html");
    EXPECT_EQ(resolve_static_path(web, "/css/%73tyle.css"), root / "css" / "style.css");
    EXPECT_EQ(resolve_static_path(web, "/./css//style.css?v=1"), root / "css" / "style.css");
    EXPECT_EQ(resolve_static_path(web, "/"), root);
    for (const char* evil : {"/../secret.txt", "/%2e%2e/secret.txt", "/%2E%2E%2Fsecret.txt", "/css/../../secret.txt",
                             "/..%2f..%2fsecret.txt", "/missing.css", "/index.html%00.css"}) {
        // Two outcomes are accepted for these paths: no result, or a path that still begins with
        // the root.
        auto got = resolve_static_path(web, evil);
        // ".." never climbs above the web folder: the outside file is never reached.
        EXPECT_TRUE(!got || got->string().rfind(root.string(), 0) == 0) << evil;
        EXPECT_NE(got, fs::canonical(tmp / "secret.txt")) << evil;
    }
    EXPECT_EQ(resolve_static_path(web, "/../secret.txt"), std::nullopt);
}

TEST_F(WebDirTest, SymbolicLinksOutOfTheFolderAreRefused) {
    fs::create_symlink(tmp / "secret.txt", web / "link.txt");
    // "/up/secret.txt" has no ".." in it and looks harmless as text. That it leads outside shows
    // only after the links are resolved, so a check of the text alone would let it through.
    fs::create_directory_symlink(tmp.path(), web / "up");
    EXPECT_EQ(resolve_static_path(web, "/link.txt"), std::nullopt);
    EXPECT_EQ(resolve_static_path(web, "/up/secret.txt"), std::nullopt);
}

TEST_F(WebDirTest, DiscoveryPrefersAPageThenADirectory) {
    // `empty` is a folder without a page and `missing` is never created. The variable `other` is
    // the folder "x", so the path tmp / "other" used in the last check does not exist either.
    fs::path empty = tmp / "empty", missing = tmp / "missing", other = tmp / "x";
    fs::create_directories(empty);
    write_file(other / "index.html", "<x/>");
    // A folder with index.html wins over an earlier one without it: `empty` comes first in the
    // list, yet `web` is chosen.
    EXPECT_EQ(choose_web_dir({missing, empty, web}), web);       // first with a page file
    EXPECT_EQ(choose_web_dir({other, web}), other);
    EXPECT_EQ(choose_web_dir({missing, empty}), empty);          // else first directory
    EXPECT_EQ(choose_web_dir({missing, tmp / "other"}), missing);  // else candidate 1
}

TEST(WebDir, CandidatesAreTheInstalledPageThenTheSourceTree) {
    auto c = web_dir_candidates();
    // Must stop the test here, as the lines below index both entries.
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0], installed_web_dir(executable_dir()));
    EXPECT_EQ(c[1], fs::path(ZIWEI_SOURCE_DIR) / "src" / "app" / "web");
    EXPECT_EQ(WEB_DIR, c[1]);  // a build tree: the source tree holds the page
}

// ============================================================ the running server

class ServerTest : public WebDirTest {
protected:
    // Belongs to the derived class, so it is destroyed before the base's temporary folder that it
    // serves.
    std::unique_ptr<LocalServer> server;
    int port = 0;
    // The base call comes first because it writes the page and files that the server is then
    // pointed at.
    void SetUp() override {
        WebDirTest::SetUp();
        server = ziwei::testing::start_app_server(web);
        port = server->port();
    }
    // One header line without its line end; the callers add "\r\n", or "\r\n\r\n" to close the
    // headers.
    std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port); }
};

TEST_F(ServerTest, PageUnderBothNames) {
    std::string first;
    for (const char* path : {"/", "/index.html"}) {
        HttpReply r = http(port, "GET", path);
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_EQ(r.body, "<p>page</p>") << path;
        EXPECT_EQ(r.header("content-type"), "text/html; charset=utf-8") << path;
        // Keeps the browser from showing a stored page after an edit, which the last check of this
        // test relies on in spirit.
        EXPECT_EQ(r.header("cache-control"), "no-store") << path;
        EXPECT_EQ(r.header("content-length"), std::to_string(r.body.size())) << path;
        EXPECT_EQ(r.header("connection"), "close") << path;
    }
    // Read anew on each request: an edit shows at once.
    write_file(web / "index.html", "<p>edited</p>");
    EXPECT_EQ(http(port, "GET", "/").body, "<p>edited</p>");
}

TEST_F(ServerTest, MissingPageAnswers404NamingThePath) {
    // The first server is stopped before its page is removed, and a second one starts with the
    // page already missing. The new server has its own port, so `port` must be read again or the
    // requests would go to the old one.
    server.reset();
    fs::remove(web / "index.html");
    server = ziwei::testing::start_app_server(web);
    port = server->port();
    for (const char* path : {"/", "/index.html"}) {
        HttpReply r = http(port, "GET", path);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_NE(r.body.find("page not found: " + (web / "index.html").string()), std::string::npos) << r.body;
    }
}

TEST_F(ServerTest, StaticFiles) {
    HttpReply css = http(port, "GET", "/css/style.css");
    EXPECT_EQ(css.status, 200);
    EXPECT_EQ(css.body, "body{}");
    EXPECT_EQ(css.header("content-type"), "text/css; charset=utf-8");
    EXPECT_FALSE(css.header("last-modified").empty());
    EXPECT_EQ(http(port, "GET", "/css/nothing.css").status, 404);
    // A folder asked for without its closing slash is redirected to the address with it, and the
    // query is carried along. Without the slash a browser would resolve relative links against the
    // parent folder.
    HttpReply dir = http(port, "GET", "/css?x=1");
    EXPECT_EQ(dir.status, 301);
    EXPECT_EQ(dir.header("location"), "/css/?x=1");
    HttpReply head = http(port, "HEAD", "/css/style.css");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    // HEAD states the length GET would send, 6 bytes for "body{}", while the body itself stays
    // away.
    EXPECT_EQ(head.header("content-length"), "6");
}

TEST_F(ServerTest, TraversalNeverLeavesTheWebFolder) {
    for (const char* evil : {"/../secret.txt", "/%2e%2e/secret.txt", "/%2e%2e%2fsecret.txt", "/css/../../secret.txt",
                             "/css/%2E%2E/%2E%2E/secret.txt", "/..%5csecret.txt", "//../secret.txt"}) {
        // The request line is written by hand so that dots, escapes and double slashes arrive as
        // listed. Status and body are both checked: the answer has to be a 404 and must not
        // contain the file's text.
        HttpReply r = raw_http(port, std::string("GET ") + evil + " HTTP/1.1\r\n" + host() + "\r\n\r\n");
        EXPECT_EQ(r.body.find("SECRET"), std::string::npos) << evil;
        EXPECT_EQ(r.status, 404) << evil;
    }
}

TEST_F(ServerTest, ChartRoute) {
    HttpReply ok = http(port, "GET", "/api/chart?date=2000-1-5&time=9:5&name=%E5%AD%90&city=a+b");
    ASSERT_EQ(ok.status, 200);
    EXPECT_EQ(ok.header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(ok.header("content-length"), std::to_string(ok.body.size()));
    EXPECT_EQ(ok.header("cache-control"), "");
    Json doc = Json::parse(ok.body);
    // The unpadded input "2000-1-5" and "9:5" comes back with two digits in every field after the
    // year.
    EXPECT_EQ(doc["meta"]["solar_input"], "2000-01-05 09:05");
    EXPECT_EQ(doc["meta"]["name"], "子");
    EXPECT_EQ(doc["meta"]["city"], "a b");
    EXPECT_NE(ok.body.find("\"name\": \"子\""), std::string::npos);  // unescaped, with ", " and ": "

    HttpReply bad = http(port, "GET", "/api/chart?date=2000-02-30&time=8:00");
    EXPECT_EQ(bad.status, 400);
    // The message repeats the input as it was typed, "8:00" and not "08:00", unlike the padded
    // form in a successful reply.
    EXPECT_EQ(bad.body, R"({"error": "日期时间格式不正确：2000-02-30 8:00"})");
    HttpReply lunar = http(port, "GET", "/api/chart?calendar=lunar&date=2000-5");
    EXPECT_EQ(lunar.status, 400);
    EXPECT_EQ(Json::parse(lunar.body)["error"].get<std::string>().rfind("农历日期无法转换：2000-5（", 0), 0u);

    // The trailing slash is another path: a static lookup, which finds nothing.
    EXPECT_EQ(http(port, "GET", "/api/chart/?date=2000-1-5").status, 404);
    // No defaults lost when the query is empty.
    EXPECT_EQ(Json::parse(http(port, "GET", "/api/chart").body)["meta"]["solar_input"], "2000-01-01 12:00");
}

TEST_F(ServerTest, UnknownRoutesAndMethods) {
    EXPECT_EQ(http(port, "POST", "/api/nothing", "a=1", {"Content-Type: application/x-www-form-urlencoded"}).status, 404);
    EXPECT_EQ(http(port, "GET", "/api/nothing").status, 404);
    EXPECT_EQ(http(port, "PUT", "/api/nothing").status, 404);
    EXPECT_EQ(http(port, "DELETE", "/api/nothing").status, 404);
    EXPECT_EQ(http(port, "GET", "/cloud/login").status, 404);
    // These methods are turned down as such with 501, even on a path that exists. POST, PUT and
    // DELETE above reach the route table and end in 404.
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
    for (const std::string& host : std::vector<std::string>{"evil.example", "evil.example:" + p, "127.0.0.1", "127.0.0.1:" + std::to_string(port + 1),
                             "localhost", "0.0.0.0:" + p})
        EXPECT_EQ(raw_http(port, req + "Host: " + host + "\r\n\r\n").status, 403) << host;
    EXPECT_EQ(raw_http(port, "GET /api/chart HTTP/1.0\r\n\r\n").status, 403);  // no Host at all
    // The check covers static files as well as the API: the page's text must not appear in the
    // refusal.
    EXPECT_EQ(raw_http(port, "GET /index.html HTTP/1.1\r\nHost: evil.example\r\n\r\n").body.find("page"), std::string::npos);
}

TEST_F(ServerTest, WritesFromAnotherOriginAreRefused) {
    std::string p = std::to_string(port);
    for (const char* method : {"POST", "PUT", "DELETE"}) {
        EXPECT_EQ(http(port, method, "/api/nothing", "", {"Origin: http://evil.example"}).status, 403) << method;
        // Browsers send "null" for pages without a usable origin, such as sandboxed frames, so it
        // counts as foreign.
        EXPECT_EQ(http(port, method, "/api/nothing", "", {"Origin: null"}).status, 403) << method;
        // The port is part of an origin: the same address one port higher is another site.
        EXPECT_EQ(http(port, method, "/api/nothing", "", {"Origin: http://127.0.0.1:" + std::to_string(port + 1)}).status, 403);
        // Its own origin passes and reaches the route table (no such route: 404).
        EXPECT_EQ(http(port, method, "/api/nothing", "", {"Origin: http://127.0.0.1:" + p}).status, 404) << method;
        EXPECT_EQ(http(port, method, "/api/nothing", "", {"Origin: http://localhost:" + p}).status, 404) << method;
    }
    // Reading is harmless: a GET from elsewhere is judged by its Host only.
    EXPECT_EQ(http(port, "GET", "/api/chart", "", {"Origin: http://evil.example"}).status, 200);
}

TEST_F(ServerTest, BodyLimits) {
    // Just the header announces the size; no such body is sent. The 413 therefore has to come from
    // the stated length alone, before anything is read.
    HttpReply big = http(port, "POST", "/api/charts", "", {"Content-Length: " + std::to_string(MAX_BODY_BYTES + 1)});
    EXPECT_EQ(big.status, 413);
    // These 23 digits do not fit 64 bits. The length is capped at SIZE_MAX and so ends as "too
    // large", not as malformed.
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
    // MSG_NOSIGNAL makes a closed connection an error return; without it SIGPIPE would end the
    // whole test program.
    ASSERT_EQ(::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL), ssize_t(raw.size()));
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, size_t(n));  // ends when the server closes
    ::close(fd);
    std::size_t replies = 0;
    // Counts the status lines in all that came back. The stylesheet does not contain this text, so
    // each match is one reply, and starting again at at + 1 keeps a match from being found twice.
    for (auto at = got.find("HTTP/1.1 "); at != std::string::npos; at = got.find("HTTP/1.1 ", at + 1)) ++replies;
    EXPECT_EQ(replies, 1u);
}

TEST_F(ServerTest, ASlowRequestDoesNotHoldUpAnother) {
    // A client that sends half a request and then waits keeps its own thread busy.
    int slow = connect_loopback(port);
    ASSERT_GE(slow, 0);
    // Ends after one header line and lacks the blank line that closes the headers, so the server
    // must go on waiting. Sending "\r\n" later completes it.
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
    // Without this check the later "does not answer" would prove nothing, as the server might not
    // have been reachable to begin with.
    ASSERT_TRUE(port_answers(port));
    server->shutdown();
    EXPECT_FALSE(port_answers(port));
    server->shutdown();  // twice is harmless
}

TEST(Server, BusyPortFailsWithTheReason) {
    // Any existing folder will do as the web folder, since the test is about the port alone.
    auto first = ziwei::testing::start_app_server(fs::temp_directory_path());
    try {
        ziwei::testing::start_app_server(fs::temp_directory_path(), first->port());
        // Reached only when the second start did not throw. The expected way out is the handler
        // below, which looks for the port number in the message.
        FAIL() << "a second server bound the same port";
    } catch (const ziwei::Error& e) {
        EXPECT_NE(std::string(e.what()).find(std::to_string(first->port())), std::string::npos) << e.what();
    }
    EXPECT_GT(first->port(), 0);
}

}  // namespace
