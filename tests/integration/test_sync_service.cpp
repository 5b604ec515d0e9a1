// `ziwei-sync` on a PostgreSQL of its own, driven by the desktop program's
// own cloud client (app/cloud) and by plain HTTP for what no client sends:
// the account's whole life with codes read from the mail, refusals of
// hostile input, the quota, the login limit, two instances over one
// database, and a kill -9 in the middle of uploads.
#include <signal.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/cloud/cloud.hpp"
#include "support/application.hpp"
#include "support/cloud_dev.hpp"
#include "support/process.hpp"
#include "support/sync_rig.hpp"

namespace fs = std::filesystem;
namespace cloud = ziwei::app::cloud;
using Json = nlohmann::ordered_json;
using namespace ziwei::testing;
using ::testing::HasSubstr;

namespace {

constexpr const char* PASSWORD = "Secret-pa55-紫微";

// The client's data folder: cloud.ini names the service the client talks to.
TempDir& data() {
    static TempDir dir("ziwei-sync-client");
    return dir;
}

class SyncService : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::setenv("ZIWEI_DATA_DIR", data().path().c_str(), 1);
        pg_ = std::make_unique<TempPostgres>();
        smtp_ = std::make_unique<FakeSmtp>();
    }
    static void TearDownTestSuite() {
        smtp_.reset();
        pg_.reset();
    }

    void SetUp() override {
        ASSERT_TRUE(pg_->started()) << pg_->problem();
        service_ = start(config());
        ASSERT_TRUE(service_->started()) << service_->log();
        point_at(*service_);
    }

    static std::string config(int quota = 5, int logins = 3) {
        return "[accounts]\nquota = " + std::to_string(quota) +
               "\n[mail]\nurl = smtp://127.0.0.1:" + std::to_string(smtp_->port()) +
               "\nfrom = sync@example.cn\nstarttls = no\n[limits]\nlogins_per_account = " + std::to_string(logins) +
               "\nlogins_per_client = 1000\ncodes_per_client = 1000\n";
    }
    static std::unique_ptr<SyncProcess> start(const std::string& extra) {
        return std::make_unique<SyncProcess>(pg_->url(), extra);
    }
    static void point_at(const SyncProcess& s) { write_cloud_ini(data().path(), s.base(), 10); }

    // A captcha's uuid and its right answer.
    // A captcha's key and its answer. Callers copy them into variables of
    // their own: clang 14 lets no lambda capture a structured binding.
    static std::pair<std::string, std::string> captcha() {
        const Json c = cloud::get_captcha()["data"];
        return {c["uuid"], read_captcha(c["img"])};
    }

    // A new account, activated with the mailed code; its login's token.
    static std::string new_account(const std::string& name, std::string email = "") {
        if (email.empty()) email = name + "@example.cn";
        std::string uuid, answer;
        std::tie(uuid, answer) = captcha();
        cloud::register_account(name, PASSWORD, email, answer, uuid);
        cloud::activate_by_code(email, smtp_->last_code(email));
        return login(name, PASSWORD);
    }
    static std::string login(const std::string& name, const std::string& password) {
        std::string uuid, answer;
        std::tie(uuid, answer) = captcha();
        return cloud::login(name, password, answer, uuid)["data"]["token"];
    }

    // The message of the refusal `op` meets ("" when it succeeds).
    template <class Op>
    static std::string refusal(Op op) {
        try {
            op();
        } catch (const cloud::CloudError& e) {
            return e.what();
        }
        return "";
    }

    static std::string chart(int n) { return R"({"birth": {"date": "1990-01-)" + std::to_string(10 + n) + R"("}})"; }

    static std::set<std::string> cloud_ids(const std::string& token) {
        std::set<std::string> ids;
        const Json list = cloud::list_cloud_charts(token, 1, 500);
        for (const auto& row : list["data"]["rows"]) ids.insert(row["clientChartId"]);
        return ids;
    }

    static inline std::unique_ptr<TempPostgres> pg_;
    static inline std::unique_ptr<FakeSmtp> smtp_;
    std::unique_ptr<SyncProcess> service_;
};

TEST_F(SyncService, AnAccountLivesFromRegistrationToAPasswordReset) {
    const std::string email = "amy@example.cn";
    std::string uuid, answer;
    std::tie(uuid, answer) = captcha();
    cloud::register_account("amy", PASSWORD, email, answer, uuid, "艾米");
    EXPECT_THAT(refusal([] { login("amy", PASSWORD); }), HasSubstr("未激活"));
    const std::string code = smtp_->last_code(email);
    ASSERT_EQ(code.size(), 6u) << service_->log();
    EXPECT_EQ(refusal([&] { cloud::activate_by_code(email, "000000" == code ? "111111" : "000000"); }), "激活码不正确");
    cloud::activate_by_code(email, code);

    const std::string token = login("amy", PASSWORD);
    const Json me = cloud::whoami(token)["data"];
    EXPECT_EQ(me["username"], "amy");
    EXPECT_EQ(me["nickname"], "艾米");
    EXPECT_EQ(me["email"], email);

    // Upload, upload again under the same id (no second chart), list, delete.
    const Json first = cloud::sync_chart(token, "c-1", "甲", chart(1))["data"];
    const Json again = cloud::sync_chart(token, "c-1", "甲改", chart(2))["data"];
    EXPECT_EQ(first["chartId"], again["chartId"]);
    cloud::sync_charts(token, Json::array({{{"clientChartId", "c-2"}, {"title", "乙"}, {"chartJson", chart(3)}}}));
    const Json quota = cloud::chart_quota(token)["data"];
    EXPECT_EQ(quota["used"], 2);
    EXPECT_EQ(quota["limit"], 5);
    const Json list = cloud::list_cloud_charts(token)["data"];
    ASSERT_EQ(list["total"], 2);
    EXPECT_EQ(list["rows"][0]["clientChartId"], "c-2");  // newest change first
    EXPECT_EQ(list["rows"][1]["title"], "甲改");
    cloud::delete_cloud_chart(token, first["chartId"].get<std::string>());
    EXPECT_EQ(cloud_ids(token), std::set<std::string>{"c-2"});
    EXPECT_EQ(refusal([&] { cloud::delete_cloud_chart(token, first["chartId"].get<std::string>()); }), "命盘不存在");

    // Logout revokes the token.
    cloud::logout(token);
    EXPECT_THAT(refusal([&] { cloud::whoami(token); }), HasSubstr("登录已过期"));

    // Reset by the mailed code: the old password and the old logins end.
    const std::string other = login("amy@example.cn", PASSWORD);
    std::tie(uuid, answer) = captcha();
    cloud::forgot_password(email, answer, uuid);
    const std::string reset = smtp_->last_code(email);
    ASSERT_NE(reset, code);
    const auto reset_with = [&](const std::string& with) {
        return http(service_->port(), "POST", "/ziwei/auth/reset-password",
                    Json{{"email", email}, {"code", with}, {"password", "New-pa55"}}.dump());
    };
    EXPECT_EQ(Json::parse(reset_with(reset).body)["code"], 200);
    EXPECT_EQ(Json::parse(reset_with(reset).body)["msg"], "重置码不正确");  // used up
    EXPECT_THAT(refusal([&] { cloud::whoami(other); }), HasSubstr("登录已过期"));
    EXPECT_EQ(refusal([] { login("amy", PASSWORD); }), "用户名或密码错误");
    EXPECT_FALSE(login("amy", "New-pa55").empty());
    // Nothing secret is in the database as it was given.
    EXPECT_EQ(pg_->sql("SELECT count(*) FROM accounts WHERE password_hash LIKE '$argon2id$%'"), "1\n");
}

TEST_F(SyncService, HostileInputIsRefusedOrKeptAsText) {
    // SQL-looking text is a name like any other.
    const std::string name = "x'); DROP TABLE accounts; --";
    const std::string token = new_account(name, "sql@example.cn");
    EXPECT_EQ(cloud::whoami(token)["data"]["username"], name);
    cloud::sync_chart(token, "' OR '1'='1", "'; DELETE FROM charts; --", chart(1));
    EXPECT_EQ(cloud_ids(token), std::set<std::string>{"' OR '1'='1"});

    // Tokens that are not a login's.
    for (const std::string& header :
         std::vector<std::string>{"", "Bearer", "Bearer ' OR 1=1 --", "Bearer " + std::string(64, 'a'),
                                  "Basic " + token, "Bearer " + token + "x"}) {
        HttpReply r = http(
            service_->port(), "GET", "/ziwei/auth/me", "",
            header.empty() ? std::vector<std::string>{} : std::vector<std::string>{"Authorization: " + header});
        EXPECT_EQ(Json::parse(r.body)["code"], 401) << header;
    }

    // A captcha answers once, rightly or not.
    std::string uuid, answer;
    std::tie(uuid, answer) = captcha();
    EXPECT_EQ(refusal([&] { cloud::login(name, "wrong", "ZZZZ", uuid); }), "验证码错误");
    EXPECT_EQ(refusal([&] { cloud::login(name, PASSWORD, answer, uuid); }), "验证码已失效");

    // An activation code answers once.
    const std::string email = "replay@example.cn";
    std::tie(uuid, answer) = captcha();
    cloud::register_account("replay", PASSWORD, email, answer, uuid);
    const std::string code = smtp_->last_code(email);
    cloud::activate_by_code(email, code);
    std::tie(uuid, answer) = captcha();
    EXPECT_EQ(refusal([&] { cloud::resend_activation(email, answer, uuid); }), "账号已激活，无需重复激活");

    // Five wrong tries void a code: the right one no longer works.
    std::tie(uuid, answer) = captcha();
    cloud::forgot_password(email, answer, uuid);
    const std::string reset = smtp_->last_code(email);
    for (int k = 0; k < 5; ++k)
        http(service_->port(), "POST", "/ziwei/auth/reset-password",
             Json{{"email", email}, {"code", reset == "123456" ? "654321" : "123456"}, {"password", "x"}}.dump());
    HttpReply late = http(service_->port(), "POST", "/ziwei/auth/reset-password",
                          Json{{"email", email}, {"code", reset}, {"password", "x"}}.dump());
    EXPECT_EQ(Json::parse(late.body)["msg"], "重置码不正确");

    // A body beyond the limit is refused before it is read; a chart that is
    // no JSON, or no id, is refused.
    HttpReply huge = raw_http(service_->port(),
                              "POST /ziwei/chart HTTP/1.1\r\nHost: x\r\nContent-Length: 999999999\r\n\r\n");
    EXPECT_EQ(huge.status, 413);
    EXPECT_EQ(refusal([&] { cloud::sync_chart(token, "c", "t", "{not json"); }), "chartJson 不是有效的 JSON");
    EXPECT_EQ(refusal([&] { cloud::sync_chart(token, "", "t", chart(1)); }), "clientChartId 不能为空");
    HttpReply unknown = http(service_->port(), "GET", "/ziwei/../../etc/passwd");
    EXPECT_EQ(Json::parse(unknown.body)["code"], 404);

    // Every table is still there.
    EXPECT_EQ(pg_->sql("SELECT count(*) FROM pg_tables WHERE tablename IN ('accounts', 'charts', 'sessions')"), "3\n");
}

TEST_F(SyncService, TheQuotaHoldsAndAReuploadNeedsNoRoom) {
    const std::string token = new_account("quota");
    for (int n = 0; n < 5; ++n) cloud::sync_chart(token, "q-" + std::to_string(n), "t", chart(n));
    try {
        cloud::sync_chart(token, "q-5", "t", chart(5));
        FAIL() << "the sixth chart was taken";
    } catch (const cloud::CloudError& e) {
        EXPECT_EQ(e.code(), 403);
        EXPECT_EQ(std::string(e.what()), "云端命盘已达上限（5 个）");
        EXPECT_EQ(e.data()["remaining"], 0);
    }
    cloud::sync_chart(token, "q-0", "改", chart(9));
    // A batch stores what fits and counts the rest as skipped.
    const Json batch = cloud::sync_charts(
        token, Json::array({{{"clientChartId", "q-1"}, {"title", "b"}, {"chartJson", chart(1)}},
                            {{"clientChartId", "q-6"}, {"title", "b"}, {"chartJson", chart(1)}}}))["data"];
    EXPECT_EQ(batch["synced"], 1);
    EXPECT_EQ(batch["skipped"], 1);
    EXPECT_EQ(cloud_ids(token).size(), 5u);
}

TEST_F(SyncService, FailedLoginsPastTheLimitLockTheAccountForAWhile) {
    new_account("brute");
    for (int k = 0; k < 3; ++k) EXPECT_EQ(refusal([] { login("brute", "guess"); }), "用户名或密码错误");
    // Now even the right password is refused, without a captcha used up.
    std::string uuid, answer;
    std::tie(uuid, answer) = captcha();
    EXPECT_THAT(refusal([&] { cloud::login("brute", PASSWORD, answer, uuid); }), HasSubstr("登录失败次数过多"));
    // The count is the database's: another instance refuses too.
    SyncProcess second(pg_->url(), config());
    ASSERT_TRUE(second.started()) << second.log();
    point_at(second);
    EXPECT_THAT(refusal([] { login("brute", PASSWORD); }), HasSubstr("登录失败次数过多"));
}

TEST_F(SyncService, CodesAreSentWithinTheirLimitsPerAddressAndPerClient) {
    // Five codes an hour to one address: the registration's and four more.
    const std::string email = "often@example.cn";
    std::string uuid, answer;
    std::tie(uuid, answer) = captcha();
    cloud::register_account("often", PASSWORD, email, answer, uuid);
    for (int k = 0; k < 4; ++k) {
        std::tie(uuid, answer) = captcha();
        cloud::resend_activation(email, answer, uuid);
    }
    EXPECT_EQ(smtp_->bodies_to(email).size(), 5u);
    std::tie(uuid, answer) = captcha();
    EXPECT_THAT(refusal([&] { cloud::resend_activation(email, answer, uuid); }), HasSubstr("验证码发送过于频繁"));
    EXPECT_EQ(smtp_->bodies_to(email).size(), 5u);

    // From one client address, at most codes_per_client to any addresses.
    SyncProcess strict(pg_->url(), config() + "codes_per_client = 2\n");
    ASSERT_TRUE(strict.started()) << strict.log();
    point_at(strict);
    pg_->sql("DELETE FROM rate_events WHERE kind = 'code-client'");
    for (int k = 0; k < 2; ++k) {
        std::tie(uuid, answer) = captcha();
        cloud::register_account("client" + std::to_string(k), PASSWORD, "client" + std::to_string(k) + "@example.cn",
                                answer, uuid);
    }
    std::tie(uuid, answer) = captcha();
    EXPECT_THAT(refusal([&] { cloud::register_account("client2", PASSWORD, "client2@example.cn", answer, uuid); }),
                HasSubstr("验证码发送过于频繁"));
    // Refused whole: no account was made without its code.
    EXPECT_EQ(pg_->sql("SELECT count(*) FROM accounts WHERE username = 'client2'"), "0\n");
}

TEST_F(SyncService, TwoInstancesOverOneDatabaseAreOneService) {
    SyncProcess second(pg_->url(), config());
    ASSERT_TRUE(second.started()) << second.log();
    // A captcha from one is answered on the other, a login of one is good on the other.
    std::string uuid, answer;
    std::tie(uuid, answer) = captcha();
    point_at(second);
    cloud::register_account("twin", PASSWORD, "twin@example.cn", answer, uuid);
    cloud::activate_by_code("twin@example.cn", smtp_->last_code("twin@example.cn"));
    const std::string token = login("twin", PASSWORD);
    cloud::sync_chart(token, "on-second", "t", chart(1));
    point_at(*service_);
    cloud::sync_chart(token, "on-first", "t", chart(2));
    EXPECT_EQ(cloud_ids(token), (std::set<std::string>{"on-first", "on-second"}));
    // Uploads racing from both instances still stop at the quota.
    std::atomic<int> taken{0};
    std::vector<std::thread> racers;
    for (int k = 0; k < 6; ++k)
        racers.emplace_back([&, k] {
            const int port = k % 2 ? second.port() : service_->port();
            HttpReply r = http(
                port, "POST", "/ziwei/chart",
                Json{{"clientChartId", "race-" + std::to_string(k)}, {"title", "t"}, {"chartJson", chart(k)}}.dump(),
                {"Authorization: Bearer " + token, "Content-Type: application/json"});
            if (Json::parse(r.body)["code"] == 200) ++taken;
        });
    for (auto& t : racers) t.join();
    EXPECT_EQ(taken.load(), 3);
    EXPECT_EQ(cloud::chart_quota(token)["data"]["used"], 5);
}

TEST_F(SyncService, AKillDuringUploadsLosesNoAcknowledgedChart) {
    const std::string token = new_account("crash");
    SyncProcess wide(pg_->url(), config(100000));
    ASSERT_TRUE(wide.started()) << wide.log();
    std::vector<std::string> acknowledged;
    std::atomic<bool> stop{false};
    std::thread uploader([&] {
        for (int n = 0; !stop; ++n) {
            const std::string id = "k-" + std::to_string(n);
            HttpReply r = http(wide.port(), "POST", "/ziwei/chart",
                               Json{{"clientChartId", id}, {"title", "t"}, {"chartJson", chart(n % 10)}}.dump(),
                               {"Authorization: Bearer " + token, "Content-Type: application/json"});
            if (r.status == 0) return;  // the service is gone
            if (Json::parse(r.body, nullptr, false).value("code", 0) == 200) acknowledged.push_back(id);
        }
    });
    while (acknowledged.size() < 30) std::this_thread::sleep_for(5ms);
    wide.child().signal(SIGKILL);
    stop = true;
    uploader.join();
    // The first instance, over the same database, holds every one.
    const std::set<std::string> stored = cloud_ids(token);
    for (const auto& id : acknowledged) EXPECT_TRUE(stored.count(id)) << id;
}

TEST_F(SyncService, TheInterpretationOfferIsOffUnlessConfigured) {
    EXPECT_EQ(cloud::get_interpret_config()["data"]["enabled"], false);
    SyncProcess offered(pg_->url(), config() + "[interpret]\nqr_url = /qr.png\ndaily_limit = 3\nresponse_hours = 24\n");
    ASSERT_TRUE(offered.started()) << offered.log();
    point_at(offered);
    const Json offer = cloud::get_interpret_config()["data"];
    EXPECT_EQ(offer["enabled"], true);
    EXPECT_EQ(offer["qrUrl"], offered.base() + "/qr.png");
    EXPECT_EQ(offer["dailyLimit"], 3);
}

TEST_F(SyncService, WithoutAMailServerCodesGoToTheLogAndTheStartSaysSo) {
    SyncProcess logging(pg_->url(), "[limits]\ncodes_per_client = 1000\n");
    ASSERT_TRUE(logging.started()) << logging.log();
    EXPECT_THAT(logging.log(), HasSubstr("no mail server configured"));
    point_at(logging);
    std::string uuid, answer;
    std::tie(uuid, answer) = captcha();
    cloud::register_account("nomail", PASSWORD, "nomail@example.cn", answer, uuid);
    EXPECT_THAT(logging.log(), ::testing::ContainsRegex("activation code for nomail@example.cn: [0-9]{6}"));
    EXPECT_TRUE(smtp_->bodies_to("nomail@example.cn").empty());
    EXPECT_THAT(logging.log(), ::testing::Not(HasSubstr(PASSWORD)));
}

// One machine: the program on a data folder of its own, pointed at the service.
struct Machine {
    Machine(const SyncProcess& service, const std::string& user) {
        write_cloud_ini(dir.path(), service.base(), 10);
        app = std::make_unique<Application>(dir.path());
        if (user.empty()) return;
        const Json c = relay_get("/cloud/captcha")["data"];
        const Json in = relay(
            "/cloud/login",
            {{"username", user}, {"password", PASSWORD}, {"code", read_captcha(c["img"])}, {"uuid", c["uuid"]}});
        logged = in["ok"] == true;
    }
    Json relay(const std::string& path, const Json& body = Json::object()) {
        return Json::parse(http(app->port(), "POST", path, body.dump(), {"Content-Type: application/json"}).body);
    }
    Json relay_get(const std::string& path) { return Json::parse(http(app->port(), "GET", path).body); }
    Json save(const std::string& form) {
        return Json::parse(
            http(app->port(), "POST", "/api/charts", form, {"Content-Type: application/x-www-form-urlencoded"}).body);
    }
    // The program stopped and started again on the same data.
    void restart() {
        app.reset();
        app = std::make_unique<Application>(dir.path());
    }
    std::int64_t queued() { return relay_get("/cloud/status").value("queued", 0); }
    // The history's records: name -> birth date.
    std::multimap<std::string, std::string> history() {
        std::multimap<std::string, std::string> out;
        const Json list = Json::parse(http(app->port(), "GET", "/api/charts").body);
        for (const auto& item : list["items"]) out.emplace(item["name"], item["birth_date"]);
        return out;
    }
    TempDir dir{"ziwei-machine"};
    std::unique_ptr<Application> app;
    bool logged = false;
};

}  // namespace

TEST_F(SyncService, SavesMadeWhileTheServiceIsAwayGoUpOnceWhenItAnswersAgain) {
    const std::string token = new_account("away");
    auto away = start(config(50));
    ASSERT_TRUE(away->started()) << away->log();
    Machine laptop(*away, "away");
    ASSERT_TRUE(laptop.logged);
    away.reset();  // the service stops
    for (const std::string form : {"name=甲&date=1991-01-01", "name=乙&date=1992-02-02"}) {
        const Json saved = laptop.save(form);
        ASSERT_EQ(saved["ok"], true);
        EXPECT_EQ(saved["cloud"]["unreachable"], true) << saved.dump();
        EXPECT_THAT(saved["cloud"]["msg"].get<std::string>(), HasSubstr("并加入待同步"));
    }
    EXPECT_EQ(laptop.queued(), 2);
    // The queue outlives the program.
    laptop.restart();
    EXPECT_EQ(laptop.queued(), 2);

    // The service answers again (at another address): the next cloud call
    // sends what waits, and the header's count falls to nothing.
    write_cloud_ini(laptop.dir.path(), service_->base(), 10);
    EXPECT_EQ(laptop.relay("/cloud/chart/quota")["ok"], true);
    for (int k = 0; k < 400 && laptop.queued() > 0; ++k) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(laptop.queued(), 0);
    EXPECT_EQ(cloud_ids(token).size(), 2u);
    // Nothing goes up twice: later calls upload nothing more.
    const std::string stamps = pg_->sql("SELECT string_agg(updated_at::text, ',' ORDER BY id) FROM charts");
    laptop.relay("/cloud/chart/quota");
    laptop.save("name=丙&date=1993-03-03");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(cloud_ids(token).size(), 3u);
    EXPECT_THAT(pg_->sql("SELECT string_agg(updated_at::text, ',' ORDER BY id) FROM charts"),
                ::testing::StartsWith(stamps.substr(0, stamps.size() - 1)));
}

TEST_F(SyncService, ASecondMachineBringsBackTheChartsItLacks) {
    new_account("two");
    Machine office(*service_, "two");
    ASSERT_TRUE(office.logged);
    // Twins (one birth, two names) and a third chart, each uploaded as it is saved.
    for (const std::string form : {"name=甲&date=1990-06-04&time=04:55&gender=female",
                                   "name=乙&date=1990-06-04&time=04:55&gender=female&on_duplicate=new",
                                   "name=丙&date=1985-01-20&time=12:00&gender=male&city=北京"}) {
        const Json saved = office.save(form);
        ASSERT_EQ(saved["cloud"]["ok"], true) << saved.dump();
    }
    Machine home(*service_, "two");
    ASSERT_TRUE(home.logged);
    home.save("name=丁&date=2000-02-02&time=08:00&gender=male");  // home's own, uploaded too

    Json missing = home.relay("/cloud/chart/missing");
    ASSERT_EQ(missing["ok"], true) << missing.dump();
    EXPECT_EQ(missing["data"]["total"], 4);
    EXPECT_EQ(missing["data"]["missing"], 3);
    std::map<std::string, Json> by_title;
    for (const auto& row : missing["data"]["rows"]) by_title[row["title"]] = row;
    ASSERT_EQ(by_title.size(), 3u);
    EXPECT_THAT(by_title["丙"]["birth"].get<std::string>(), HasSubstr("1985-01-20 12:00"));
    EXPECT_THAT(by_title["丙"]["birth"].get<std::string>(), HasSubstr("北京"));

    // The twins come back as two records; the third stays in the cloud.
    Json restored = home.relay("/cloud/chart/restore",
                               {{"chartIds", {by_title["甲"]["chartId"], by_title["乙"]["chartId"]}}});
    ASSERT_EQ(restored["ok"], true) << restored.dump();
    EXPECT_EQ(restored["data"]["added"], 2);
    EXPECT_EQ(home.history(), (std::multimap<std::string, std::string>{
                                  {"丁", "2000-02-02"}, {"乙", "1990-06-04"}, {"甲", "1990-06-04"}}));
    missing = home.relay("/cloud/chart/missing");
    ASSERT_EQ(missing["data"]["missing"], 1) << missing.dump();
    EXPECT_EQ(missing["data"]["rows"][0]["title"], "丙");

    // Brought back under their cloud keys: uploading everything from home
    // adds nothing to the cloud.
    Json all = home.relay("/cloud/chart/sync-all");
    ASSERT_EQ(all["ok"], true) << all.dump();
    EXPECT_EQ(home.relay("/cloud/chart/quota")["data"]["used"], 4);
    // Nothing chosen is refused at its field.
    EXPECT_EQ(home.relay("/cloud/chart/restore", {{"chartIds", Json::array()}})["msg"], "请选择要恢复的命盘");
}
