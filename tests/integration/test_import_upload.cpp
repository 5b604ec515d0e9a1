// The page's import upload through the real program: its parts wait in a
// private file of the data folder, a new begin or a restart removes an
// abandoned one, and a history that cannot take the records answers in
// Chinese JSON.
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/application.hpp"
#include "support/process.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace ziwei::testing;

namespace {

// Drives an import over HTTP in the order begin, part, finish, and holds the replies against what
// lies in the data folder. begin() yields the key that part() and the finish request carry in
// their query, while waiting() looks at the folder from outside the program. Each test starts its
// own Application on the fixture's folder, so that folder is all that links one run to the next.
const std::vector<std::string> TEXT = {"Content-Type: text/plain;charset=UTF-8"};

// The upload files in the data folder, with their sizes and modes.
struct Waiting {
    std::uintmax_t size;
    int mode;
};
// A folder that cannot be opened sets ec and gives an empty list instead of throwing.
std::vector<Waiting> waiting(const fs::path& data) {
    std::vector<Waiting> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(data, ec)) {
        if (!entry.path().filename().string().starts_with("import-upload-")) continue;
        struct stat st {};
        ::stat(entry.path().c_str(), &st);
        // The mask drops the file type bits: a regular file's 0100600 becomes 0600.
        out.push_back({static_cast<std::uintmax_t>(st.st_size), static_cast<int>(st.st_mode & 0777)});
    }
    return out;
}

// The status is checked with EXPECT because gtest's ASSERT macros return no value and cannot stand
// in a function that returns a string.
std::string begin(int port) {
    const HttpReply r = http(port, "POST", "/api/history/import/begin", "", TEXT);
    EXPECT_EQ(r.status, 200) << r.body;
    return Json::parse(r.body, nullptr, false).value("upload", "");
}

// The key goes into the query unescaped. The reply is handed back unchecked, since a caller may
// expect a refusal.
HttpReply part(int port, const std::string& key, const std::string& bytes) {
    return http(port, "POST", "/api/history/import/part?upload=" + key, bytes, TEXT);
}

class ImportUpload : public ::testing::Test {
protected:
    fs::path data() const { return dir_ / "data"; }
    TempDir dir_{"ziwei-import-upload"};
};

}  // namespace

TEST_F(ImportUpload, PartsWaitInAPrivateFileThatANewBeginRemoves) {
    Application app(data());
    ASSERT_TRUE(app.started()) << app.child().err();
    const std::string key = begin(app.port());
    const std::string piece(1000 * 1000, 'x');
    for (int i = 0; i < 3; ++i) ASSERT_EQ(part(app.port(), key, piece).status, 200);
    auto files = waiting(data());
    ASSERT_EQ(files.size(), 1u);
    // One file of 3,000,000 bytes shows that the parts were appended, not each written over the
    // last.
    EXPECT_EQ(files[0].size, 3u * piece.size());
    EXPECT_EQ(files[0].mode, 0600);

    const std::string next = begin(app.port());
    files = waiting(data());
    ASSERT_EQ(files.size(), 1u);
    // The new upload has its file from begin on, still empty before any part arrives.
    EXPECT_EQ(files[0].size, 0u);
    // The replaced key must be refused, or old bytes could mix with the new upload.
    EXPECT_EQ(part(app.port(), key, piece).status, 409);
    // Finishing takes the parts and removes their file.
    ASSERT_EQ(part(app.port(), next, R"({"format": "ziwei-history", "version": 1, "count": 0, "records": []})").status,
              200);
    const HttpReply done = http(app.port(), "POST", "/api/history/import/finish?upload=" + next, "", TEXT);
    EXPECT_EQ(done.status, 200) << done.body;
    EXPECT_TRUE(waiting(data()).empty());
}

TEST_F(ImportUpload, AnUploadAnEarlierRunLeftIsRemovedAtStartUp) {
    {
        Application app(data());
        ASSERT_TRUE(app.started()) << app.child().err();
        const std::string key = begin(app.port());
        ASSERT_EQ(part(app.port(), key, std::string(1000, 'x')).status, 200);
        ASSERT_EQ(waiting(data()).size(), 1u);
    }  // killed with its upload open
    // The file outlives its process, so only the second start can account for its absence below.
    ASSERT_EQ(waiting(data()).size(), 1u);
    Application again(data());
    ASSERT_TRUE(again.started()) << again.child().err();
    EXPECT_TRUE(waiting(data()).empty());
}

TEST_F(ImportUpload, AHistoryThatCannotTakeTheRecordsAnswersInChineseJson) {
    Application app(data());
    ASSERT_TRUE(app.started()) << app.child().err();
    // Overwritten after start-up, so the program starts normally and the failure shows at finish.
    write_file(data() / "charts.db", std::string(4096, 'z'));  // no database at all
    const std::string key = begin(app.port());
    // The extra braces around the record make "records" an array of one object, matching "count".
    const Json backup = {{"format", "ziwei-history"},
                         {"version", 1},
                         {"exported_at", "2024-05-01 08:30:00"},
                         {"count", 1},
                         {"records",
                          {{{"name", "甲"},
                            {"category", ""},
                            {"note", ""},
                            {"params", {{"date", "1990-05-12"}}},
                            {"created_at", "2024-05-01 08:30:00"},
                            {"updated_at", "2024-05-01 08:30:00"},
                            {"client_id", ""},
                            {"signature", "|1990-05-12||||"},
                            {"document", "{}"}}}}};
    ASSERT_EQ(part(app.port(), key, backup.dump()).status, 200);
    const HttpReply r = http(app.port(), "POST", "/api/history/import/finish?upload=" + key, "", TEXT);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
    // Parsing without exceptions turns a reply that is not JSON into a failed comparison that
    // prints the body.
    const Json body = Json::parse(r.body, nullptr, false);
    EXPECT_EQ(
        body,
        Json::parse(
            R"({"error": "导入失败：历史记录文件不是数据库，无法读取（SQLite：file is not a database）。历史记录没有任何改动。"})"))
        << r.body;
}
