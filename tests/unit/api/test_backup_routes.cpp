// The import upload's idle limit, in the test's own process: an upload
// without a part for a minute is dropped with its file.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/api/backup_routes.hpp"
#include "app/platform/data_dir.hpp"
#include "support/app_server.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ziwei::testing;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// Runs the server inside the test's process, so one test can upload over HTTP and also call the
// idle check with a time it chooses instead of waiting. The files left in the data directory and
// the replies to later requests show the outcome.
const std::vector<std::string> TEXT = {"Content-Type: text/plain;charset=UTF-8"};

// Counts by name prefix, each match adding 1, so other files in the directory do not matter.
std::size_t upload_files(const fs::path& dir) {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(dir))
        n += entry.path().filename().string().starts_with("import-upload-");
    return n;
}

TEST(ImportUpload, AnUploadIdleForAMinuteIsDroppedWithItsFile) {
    TempDir data, web;
    // Set before the server starts, so the upload's file lands in the directory counted below.
    ziwei::app::use_data_dir(data.path());
    auto server = start_app_server(web.path());
    const int port = server->port();
    const HttpReply begun = http(port, "POST", "/api/history/import/begin", "", TEXT);
    ASSERT_EQ(begun.status, 200);
    const std::string key = Json::parse(begun.body)["upload"];
    ASSERT_EQ(http(port, "POST", "/api/history/import/part?upload=" + key, "{", TEXT).status, 200);
    ASSERT_EQ(upload_files(data.path()), 1u);

    // Within the minute it stays.
    ziwei::app::detail::drop_idle_upload(Clock::now() + ziwei::app::UPLOAD_IDLE - std::chrono::seconds(5));
    // Holds while the part above arrived less than five seconds ago.
    EXPECT_EQ(upload_files(data.path()), 1u);
    ASSERT_EQ(http(port, "POST", "/api/history/import/part?upload=" + key, "}", TEXT).status, 200);

    // Counted from now, after the last part arrived, so the limit is passed however long the
    // requests took.
    ziwei::app::detail::drop_idle_upload(Clock::now() + ziwei::app::UPLOAD_IDLE + std::chrono::seconds(1));
    EXPECT_EQ(upload_files(data.path()), 0u);
    for (const char* step : {"part", "finish"}) {
        const HttpReply r = http(port, "POST", std::string("/api/history/import/") + step + "?upload=" + key, "x",
                                 TEXT);
        EXPECT_EQ(r.status, 409) << step;
        EXPECT_EQ(Json::parse(r.body)["error"],
                  "这次导入已失效（可能又开始了另一次导入，或一分钟没有收到数据），请重新选择文件导入");
    }
}

}  // namespace
