// A history in a folder that cannot be written: the list, a record, the
// settings and both exports still read it; a change is refused in Chinese
// with SQLite's words after it. Run as root, the program runs as another
// user (root writes anywhere), who owns the folder but may not write it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/application.hpp"
#include "support/process.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace ziwei::testing;
using ::testing::HasSubstr;

namespace {

const std::vector<std::string> FORM = {"Content-Type: application/x-www-form-urlencoded"};
constexpr unsigned READER = 65534;  // nobody

// The fixture fills a history through the program while the folder is still writable, then takes
// the write permission away. Each test afterwards starts its own process through as_reader.
class ReadOnlyHistory : public ::testing::Test {
protected:
    // The order matters: records and settings go in first, then the database is edited directly,
    // then ownership changes, and the permissions come last. Any later write by the reader would
    // be refused.
    void SetUp() override {
        {
            Application app(data());
            ASSERT_TRUE(app.started()) << app.child().err();
            // The order fixes the ids used later: 甲 becomes record 1, which gets the note below,
            // and 乙 becomes record 2, saved without a category.
            for (const char* body : {"date=1990-05-12&time=08:30&name=甲&category=家人", "date=1988-02-01&name=乙"})
                ASSERT_EQ(http(app.port(), "POST", "/api/charts", body, FORM).status, 200);
            ASSERT_EQ(http(app.port(), "PUT", "/api/charts/1/note", "note=记着", FORM).status, 200);
            ASSERT_EQ(http(app.port(), "PUT", "/api/settings", R"({"rings": "hide"})").status, 200);
        }
        {
            // A record an older program saved has no cross-device key yet:
            // the export would make one, and must do without.
            SQLite::Database db((data() / "charts.db").string(), SQLite::OPEN_READWRITE);
            // Only record 2 loses its key, so the export test can tell a blank key (乙) from a
            // stored one (甲).
            db.exec("UPDATE charts SET client_id = '' WHERE id = 2");
        }
        if (::geteuid() == 0) {
            // Mode 0711 lets the reader pass through the parent to data() without listing it.
            fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
            // The iterator yields what lies inside data() but not data() itself, hence the
            // separate chown after the loop.
            for (const auto& entry : fs::recursive_directory_iterator(data()))
                ASSERT_EQ(::chown(entry.path().c_str(), READER, READER), 0);
            ASSERT_EQ(::chown(data().c_str(), READER, READER), 0);
        }
        fs::permissions(data() / "charts.db", fs::perms::owner_read);
        // Read and search stay so the database can be found and opened. Without write on the
        // folder, SQLite cannot create a journal beside it.
        fs::permissions(data(), fs::perms::owner_read | fs::perms::owner_exec);
        // as_reader puts bin_ first on PATH, so a lookup of xdg-open tries this do-nothing script
        // before a real one.
        write_file(bin_ / "xdg-open", "#!/bin/sh\n", true);
    }
    // gtest runs this before the fixture's members are destroyed; an ordinary user needs write
    // permission on the folder to delete what is in it.
    void TearDown() override {
        fs::permissions(data(), fs::perms::owner_all);
        fs::permissions(data() / "charts.db", fs::perms::owner_read | fs::perms::owner_write);
    }

    fs::path data() const { return dir_ / "data"; }

    // The program as the reader: as itself, or as `nobody` when the test runs as root.
    Child::Options as_reader(std::vector<std::string> args) {
        // setpriv goes in front and the original arguments follow it, so it changes identity and
        // then executes the program. Clearing the groups keeps root's supplementary groups from
        // granting access.
        if (::geteuid() == 0)
            args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(READER),
                                       "--regid=" + std::to_string(READER), "--clear-groups"});
        Child::Options o;
        o.args = std::move(args);
        const char* path = std::getenv("PATH");
        o.env = {{"ZIWEI_DATA_DIR", data().string()},
                 {"PATH", bin_.path().string() + ":" + (path ? path : "/usr/bin:/bin")}};
        o.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
        o.cwd = "/";
        return o;
    }

    struct Call {
        std::string method, target, body;
    };
    // The calls made from a process of the reader (the server serves its own
    // user alone): their statuses and bodies, in order.
    std::vector<HttpReply> calls_as_reader(int port, const std::vector<Call>& calls) {
        // Opened here: the reader may not write in the test's folders.
        const fs::path out = bin_ / "replies.json";
        // Permission is checked at open, so the forked child can still write through the inherited
        // descriptor after changing user. O_CLOEXEC does not matter to it, as it never calls exec.
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The group must change first: once the user id is given up, the process may no longer
            // change its group. Exit code 3 marks a failure here, 4 a failed write.
            if (::geteuid() == 0 &&
                (::setresgid(READER, READER, READER) != 0 || ::setresuid(READER, READER, READER) != 0))
                std::_Exit(3);
            Json replies = Json::array();
            for (const Call& c : calls) {
                const HttpReply r = http(port, c.method, c.target, c.body,
                                         c.body.empty() ? std::vector<std::string>{} : FORM);
                replies.push_back(Json{{"status", r.status}, {"body", r.body}});
            }
            const std::string text = replies.dump();
            const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            // _Exit ends the child without returning into the test or running exit handlers, so
            // only the parent carries on with gtest and the fixture's cleanup.
            std::_Exit(written ? 0 : 4);
        }
        ::close(fd);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        std::vector<HttpReply> replies;
        // With exceptions off, an empty or broken file parses to a discarded value, which is not
        // an array. The caller then gets an empty vector and must check its size before indexing.
        const Json read = Json::parse(read_file(out), nullptr, false);
        if (!read.is_array()) return replies;
        for (const Json& r : read) {
            HttpReply reply;
            reply.status = r["status"];
            reply.body = r["body"];
            replies.push_back(std::move(reply));
        }
        return replies;
    }

    TempDir dir_{"ziwei-read-only"};
    TempDir bin_{"ziwei-read-only-bin"};
};

}  // namespace

TEST_F(ReadOnlyHistory, TheCommandLineExportRescuesEveryRecord) {
    const RunResult r = run(as_reader({program("ziwei").string(), "history", "export", "-"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const Json backup = Json::parse(r.out);
    EXPECT_EQ(backup["count"], 2);
    // The later save comes first, so index 0 is record 2 and index 1 is record 1.
    EXPECT_EQ(backup["records"][0]["name"], "乙");
    EXPECT_EQ(backup["records"][0]["client_id"], "");  // none could be stored
    EXPECT_EQ(backup["records"][1]["note"], "记着");
    EXPECT_EQ(backup["records"][1]["client_id"].get<std::string>().size(), 32u);
}

TEST_F(ReadOnlyHistory, ReadsAnswerAndChangesAreRefusedInWords) {
    const int port = free_port();
    Child app(as_reader({program("ziwei").string(), "--browser", "--port", std::to_string(port)}));
    ASSERT_TRUE(wait_for_port(port)) << app.err();

    // The checks below go by position: 0 to 4 are reads, 5 to 7 are changes, and 8 lists again
    // after them. Inserting a call means moving those indices.
    const std::vector<Call> calls = {
        {"GET", "/api/charts", ""},
        {"GET", "/api/charts/1", ""},
        {"GET", "/api/charts/1/note", ""},
        {"GET", "/api/settings", ""},
        {"GET", "/api/history/export", ""},
        {"POST", "/api/charts", "date=2001-01-01"},
        {"PUT", "/api/charts/1/name", "name=丙"},
        {"DELETE", "/api/charts/2", "x=1"},
        {"GET", "/api/charts", ""},
    };
    const std::vector<HttpReply> r = calls_as_reader(port, calls);
    ASSERT_EQ(r.size(), calls.size());
    ASSERT_EQ(r[0].status, 200) << r[0].body;
    const Json listed = Json::parse(r[0].body);
    EXPECT_EQ(listed["total"], 2);
    // The empty category counts 乙. With ordered_json the order of keys matters in a comparison, as
    // does the order of the array.
    EXPECT_EQ(listed["categories"], Json::parse(R"([{"category": "家人", "n": 1}, {"category": "", "n": 1}])"));
    EXPECT_EQ(r[1].status, 200) << r[1].body;
    // Compared as raw text, so spacing counts too.
    EXPECT_EQ(r[2].body, R"({"note": "记着"})");
    EXPECT_EQ(r[3].status, 200) << r[3].body;
    EXPECT_EQ(r[3].body, R"({"rings": "hide"})");
    ASSERT_EQ(r[4].status, 200) << r[4].body;
    EXPECT_EQ(Json::parse(r[4].body)["count"], 2);
    for (std::size_t i = 5; i < 8; ++i) {
        SCOPED_TRACE(calls[i].method + " " + calls[i].target);
        EXPECT_GE(r[i].status, 400);
        const Json body = Json::parse(r[i].body, nullptr, false);
        ASSERT_TRUE(body.is_object()) << r[i].body;
        const std::string error = body.value("error", "");
        EXPECT_THAT(error, HasSubstr("（SQLite："));
        // Either opening is accepted, so the test does not depend on which step meets the refusal.
        EXPECT_TRUE(error.starts_with("历史记录只能读取") || error.starts_with("无法打开或写入历史记录文件")) << error;
    }
    // A save alone would have made the total 3, a delete alone 1.
    EXPECT_EQ(Json::parse(r[8].body, nullptr, false).value("total", -1), 2);
}
