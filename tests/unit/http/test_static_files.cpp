// The page and its files: which file a URL names, where the page lives, and
// how the running server gives them.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/http/static_files.hpp"
#include "app/platform/paths.hpp"
#include "support/app_server.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ziwei::app;
using namespace ziwei::testing;

// ============================================================ web directory

class WebDirTest : public ::testing::Test {
protected:
    TempDir tmp;
    // Built from tmp, so tmp must stay declared above it: members are initialised in declaration
    // order.
    fs::path web = tmp / "web";
    void SetUp() override {
        write_file(web / "index.html", "<p>page</p>");
        write_file(web / "css" / "style.css", "body{}");
        // Lies one level above web, so a path that climbs out of the web folder by a single ".."
        // would name it.
        write_file(tmp / "secret.txt", "SECRET");
    }
};

TEST_F(WebDirTest, StaticPathsStayInside) {
    // Results are compared in canonical form, because the temporary folder may itself be reached
    // through a link. fs::canonical throws on a missing path, so this relies on SetUp having made
    // web.
    fs::path root = fs::canonical(web);
    EXPECT_EQ(resolve_static_path(web, "/css/style.css"), root / "css" / "style.css");
    EXPECT_EQ(resolve_static_path(web, "/css/../index.html"), root / "index.html");
    EXPECT_EQ(resolve_static_path(web, "/css/%73tyle.css"), root / "css" / "style.css");
    // The "." and the empty segment between the two slashes drop out, and the query is cut at "?"
    // before the file is looked up.
    EXPECT_EQ(resolve_static_path(web, "/./css//style.css?v=1"), root / "css" / "style.css");
    EXPECT_EQ(resolve_static_path(web, "/"), root);
    // The escaped spellings decode to the plain ones: %2e and %2E are ".", %2f and %2F are "/".
    // The last two rows do not climb at all: one names no file, the other puts a NUL byte in front
    // of ".css".
    for (const char* evil : {"/../secret.txt", "/%2e%2e/secret.txt", "/%2E%2E%2Fsecret.txt", "/css/../../secret.txt",
                             "/..%2f..%2fsecret.txt", "/missing.css", "/index.html%00.css"}) {
        auto got = resolve_static_path(web, evil);
        // ".." never climbs above the web folder: the outside file is never reached.
        EXPECT_TRUE(!got || got->string().rfind(root.string(), 0) == 0) << evil;
        // An empty optional differs from every path, so a refusal passes here too.
        EXPECT_NE(got, fs::canonical(tmp / "secret.txt")) << evil;
    }
    // The loop also accepts a path inside the root; here one climbing path is pinned to an
    // outright refusal.
    EXPECT_EQ(resolve_static_path(web, "/../secret.txt"), std::nullopt);
}

TEST_F(WebDirTest, SymbolicLinksOutOfTheFolderAreRefused) {
    // By name both links lie inside web, and only following them shows that they lead out, so
    // comparing the text of the path would not be enough. The second link stands in the middle of
    // the requested path, not at its end.
    fs::create_symlink(tmp / "secret.txt", web / "link.txt");
    fs::create_directory_symlink(tmp.path(), web / "up");
    EXPECT_EQ(resolve_static_path(web, "/link.txt"), std::nullopt);
    EXPECT_EQ(resolve_static_path(web, "/up/secret.txt"), std::nullopt);
}

TEST_F(WebDirTest, DiscoveryPrefersAPageThenADirectory) {
    // missing is never created and empty gets no page, so each step of the choice can be reached
    // on its own.
    fs::path empty = tmp / "empty", missing = tmp / "missing", other = tmp / "x";
    fs::create_directories(empty);
    write_file(other / "index.html", "<x/>");
    EXPECT_EQ(choose_web_dir({missing, empty, web}), web);  // first with a page file
    EXPECT_EQ(choose_web_dir({other, web}), other);
    EXPECT_EQ(choose_web_dir({missing, empty}), empty);            // else first directory
    EXPECT_EQ(choose_web_dir({missing, tmp / "other"}), missing);  // else candidate 1
}

TEST(WebDir, CandidatesAreTheInstalledPageThenTheSourceTree) {
    auto c = web_dir_candidates();
    // Stops the test before c[0] and c[1] are read from a shorter list.
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0], installed_web_dir(executable_dir()));
    EXPECT_EQ(c[1], fs::path(ZIWEI_SOURCE_DIR) / "src" / "app" / "web");
    EXPECT_EQ(WEB_DIR, c[1]);  // a build tree: the source tree holds the page
}

// ============================================================ the running server

class ServerTest : public WebDirTest {
protected:
    // A member of the derived fixture, so it is destroyed before the base's tmp: the server goes
    // before the folder it serves.
    std::unique_ptr<LocalServer> server;
    int port = 0;
    void SetUp() override {
        WebDirTest::SetUp();
        server = ziwei::testing::start_app_server(web);
        port = server->port();
    }
    std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port); }
};

TEST_F(ServerTest, PageUnderBothNames) {
    std::string first;
    for (const char* path : {"/", "/index.html"}) {
        HttpReply r = http(port, "GET", path);
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_EQ(r.body, "<p>page</p>") << path;
        EXPECT_EQ(r.header("content-type"), "text/html; charset=utf-8") << path;
        EXPECT_EQ(r.header("cache-control"), "no-store") << path;
        EXPECT_EQ(r.header("content-length"), std::to_string(r.body.size())) << path;
        EXPECT_EQ(r.header("connection"), "close") << path;
    }
    // Read anew on each request: an edit shows at once.
    write_file(web / "index.html", "<p>edited</p>");
    EXPECT_EQ(http(port, "GET", "/").body, "<p>edited</p>");
}

TEST_F(ServerTest, MissingPageAnswers404NamingThePath) {
    // The old server goes before its page is removed, and port is read again below because the new
    // server need not get the same one.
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
    HttpReply dir = http(port, "GET", "/css?x=1");
    // A folder named without its closing slash is redirected to the name with it, and the query is
    // carried along.
    EXPECT_EQ(dir.status, 301);
    EXPECT_EQ(dir.header("location"), "/css/?x=1");
    HttpReply head = http(port, "HEAD", "/css/style.css");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    // HEAD sends no body but still tells the length GET would have: "body{}" is 6 bytes.
    EXPECT_EQ(head.header("content-length"), "6");
}

TEST_F(ServerTest, TraversalNeverLeavesTheWebFolder) {
    // The request line is put together by hand so that each spelling is kept as written.
    // "/css/%2E%2E/%2E%2E/secret.txt" decodes to "/css/../../secret.txt", one step above web; %5c
    // is a backslash.
    for (const char* evil : {"/../secret.txt", "/%2e%2e/secret.txt", "/%2e%2e%2fsecret.txt", "/css/../../secret.txt",
                             "/css/%2E%2E/%2E%2E/secret.txt", "/..%5csecret.txt", "//../secret.txt"}) {
        HttpReply r = raw_http(port, std::string("GET ") + evil + " HTTP/1.1\r\n" + host() + "\r\n\r\n");
        EXPECT_EQ(r.body.find("SECRET"), std::string::npos) << evil;
        EXPECT_EQ(r.status, 404) << evil;
    }
}

}  // namespace
