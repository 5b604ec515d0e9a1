// No answered save is ever lost: the real application is killed with SIGKILL
// in the middle of a burst of saves from several clients, several times over
// on the same data folder. After every kill the database opens, passes
// SQLite's integrity check and holds every save that was answered; the next
// start carries on with it.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/application.hpp"
#include "support/process.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace ziwei::testing;

namespace {

struct Answered {
    std::int64_t id;
    std::string name;
};

std::string two(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v % 100);
    return buf;
}

// A save whose signature no other save of the test shares.
std::string save_body(int n, std::string& name) {
    name = "n" + std::to_string(n);
    return "date=" + std::to_string(1900 + n % 100) + "-" + two(1 + n / 100 % 12) + "-" + two(1 + n / 1200 % 28) +
           "&time=" + two(n / 33600 % 24) + ":" + two(n % 60) + "&name=" + name + "&category=c" + std::to_string(n % 3);
}

}  // namespace

TEST(StoreCrash, SigkillDuringABurstOfSavesLosesNoAnsweredSave) {
    TempDir data{"ziwei-crash-data"};
    const fs::path data_dir = data / "data";
    std::vector<Answered> answered;
    std::mutex answered_lock;
    std::atomic<int> next{0};

    // Kill after a different number of answers each round, so the kill lands
    // at different points of a save.
    for (int kill_after : {15, 40, 90}) {
        Application app(data_dir);
        ASSERT_TRUE(app.started()) << app.child().err();
        std::atomic<bool> stop{false};
        std::atomic<int> this_round{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < 4; ++c)
            clients.emplace_back([&] {
                while (!stop.load()) {
                    std::string name;
                    const std::string body = save_body(next++, name);
                    HttpReply r = http(app.port(), "POST", "/api/charts", body,
                                       {"Content-Type: application/x-www-form-urlencoded"});
                    if (r.status != 200) continue;  // cut off by the kill: not answered
                    Json reply = Json::parse(r.body, nullptr, false);
                    if (reply.is_discarded() || !reply.contains("id")) continue;
                    std::lock_guard<std::mutex> lock(answered_lock);
                    answered.push_back({reply["id"].get<std::int64_t>(), name});
                    ++this_round;
                }
            });
        while (this_round.load() < kill_after && app.child().running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        app.child().signal(SIGKILL);
        ASSERT_TRUE(app.child().wait().has_value());
        stop = true;
        for (auto& t : clients) t.join();

        // The file opens (a hot journal is rolled back) and is whole.
        SQLite::Database db((data_dir / "charts.db").string(), SQLite::OPEN_READWRITE, 8000);
        SQLite::Statement check(db, "PRAGMA integrity_check");
        ASSERT_TRUE(check.executeStep());
        EXPECT_EQ(check.getColumn(0).getString(), "ok") << "after killing at " << kill_after;
        std::lock_guard<std::mutex> lock(answered_lock);
        for (const auto& a : answered) {
            SQLite::Statement q(db, "SELECT name FROM charts WHERE id = ?");
            q.bind(1, a.id);
            ASSERT_TRUE(q.executeStep()) << "answered save " << a.id << " is missing";
            EXPECT_EQ(q.getColumn(0).getString(), a.name);
        }
    }
    ASSERT_GE(answered.size(), 15u + 40u + 90u);

    // A fresh start carries on with everything: the list and its counts agree.
    Application app(data_dir);
    ASSERT_TRUE(app.started());
    HttpReply r = http(app.port(), "GET", "/api/charts?limit=-1");
    ASSERT_EQ(r.status, 200);
    Json list = Json::parse(r.body);
    EXPECT_GE(list["total"].get<std::size_t>(), answered.size());
    EXPECT_EQ(list["items"].size(), list["total"].get<std::size_t>());
    std::int64_t in_categories = 0;
    for (const auto& c : list["categories"]) in_categories += c["n"].get<std::int64_t>();
    EXPECT_EQ(in_categories, list["total"].get<std::int64_t>());
    HttpReply more = http(app.port(), "POST", "/api/charts", "date=2001-02-03",
                          {"Content-Type: application/x-www-form-urlencoded"});
    EXPECT_EQ(more.status, 200);
}
