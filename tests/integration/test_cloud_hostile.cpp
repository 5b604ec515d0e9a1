// The cloud relay and the save route of the real `ziwei --browser` against
// services that misbehave: one that sends its reply a byte at a time, one
// that sends far more than any real reply, and one whose login reply holds
// no token the program could ever send.
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/application.hpp"
#include "support/canned_cloud.hpp"
#include "support/cloud_dev.hpp"
#include "support/hostile_cloud.hpp"
#include "support/process.hpp"
#include "support/sanitizer.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace ziwei::testing;
using Clock = std::chrono::steady_clock;

namespace {

// The client's environment switches, all unset: each test sets what it needs.
const std::map<std::string, std::optional<std::string>> NO_CLOUD_ENV = {{"ZIWEI_DEV", std::nullopt},
                                                                        {"ZIWEI_ENV", std::nullopt},
                                                                        {"ZIWEI_BASE", std::nullopt},
                                                                        {"SSL_CERT_FILE", std::nullopt},
                                                                        {"SSL_CERT_DIR", std::nullopt}};

constexpr int TIMEOUT = 3;  // cloud.ini's time-out, seconds
constexpr auto DRIP = std::chrono::milliseconds(200);

const Json TIMED_OUT = Json::parse(
    R"({"ok": false, "msg": "云端服务器响应超时", "unreachable": true, "timedOut": true, "data": {}})");
const Json BUSY = Json::parse(
    R"({"ok": false, "msg": "云端请求过多，请稍后再试", "unreachable": true, "busy": true, "data": {}})");

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

Json parsed(const HttpReply& r) { return Json::parse(r.body, nullptr, false); }

Json post_json(int port, const std::string& path, const Json& body) {
    return parsed(http(port, "POST", path, body.dump(), {"Content-Type: application/json"}));
}

// A successful login reply whose body is long enough that sending it a byte
// at a time takes far longer than the time-out.
std::string slow_login_body() {
    return R"({"code": 200, "msg": "登录成功", "data": {"token": "t-1", "userId": 1, "username": "amy", "note": ")" +
           std::string(300, 'n') + R"("}})";
}

const Json LOGIN_FORM = {{"username", "amy"}, {"password", "pw"}, {"code", "ABCD"}, {"uuid", "u"}};

// Resident memory of a process, bytes.
long resident_bytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) * 1024;
    return -1;
}

// `count` requests at once from threads of their own; the replies in order.
std::vector<HttpReply> at_once(int count, const std::function<HttpReply()>& call) {
    std::vector<HttpReply> replies(count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) threads.emplace_back([&, i] { replies[i] = call(); });
    for (auto& t : threads) t.join();
    return replies;
}

}  // namespace

// ---------------------------------------------------------------- a dripping service

struct DripCase {
    const char* label;
    std::size_t at_once;  // bytes of the reply sent before the dripping starts
    bool tls;
};

class DrippingService : public ::testing::TestWithParam<DripCase> {};

TEST_P(DrippingService, LoginEndsWithinTheTimeOutWhateverPartDrips) {
    const std::string reply = HostileCloud::json_reply(slow_login_body());
    const std::size_t head = reply.find("\r\n\r\n") + 4;
    std::size_t at_once = GetParam().at_once;
    if (at_once == static_cast<std::size_t>(-1)) at_once = head + 1;  // the body drips

    TestCertificate cert("IP:127.0.0.1");
    auto env = NO_CLOUD_ENV;
    std::optional<HostileCloud::Tls> tls;
    if (GetParam().tls) {
        ASSERT_TRUE(cert.ok) << cert.error;
        env["SSL_CERT_FILE"] = cert.cert().string();
        tls = HostileCloud::Tls{cert.cert(), cert.key()};
    }
    ScopedEnv scoped(env);
    HostileCloud service({reply, 0, at_once, DRIP}, tls);
    ASSERT_TRUE(service.started());
    TempDir data("ziwei-cloud-drip");
    write_cloud_ini(data / "data", service.base(), TIMEOUT);
    Application app(data / "data");
    ASSERT_TRUE(app.started());

    const auto start = Clock::now();
    const HttpReply r = http(app.port(), "POST", "/cloud/login", LOGIN_FORM.dump(), {"Content-Type: application/json"});
    const double took = seconds_since(start);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(parsed(r), TIMED_OUT) << r.body;
    EXPECT_LT(took, TIMEOUT + 2.0);  // the fault answered only when the whole reply had dripped in (a minute)
    EXPECT_FALSE(fs::exists(data / "data" / "auth.json"));
    EXPECT_EQ(service.connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(Parts, DrippingService,
                         ::testing::Values(DripCase{"status_line", 0, false},
                                           DripCase{"headers", 17, false},  // after "HTTP/1.1 200 OK\r\n"
                                           DripCase{"body", static_cast<std::size_t>(-1), false},
                                           DripCase{"body_over_tls", static_cast<std::size_t>(-1), true},
                                           DripCase{"status_line_over_tls", 0, true}),
                         [](const auto& tested) { return std::string(tested.param.label); });

// The save route uploads after storing and then asks the quota: both share
// the one time-out, and the save answers with its local id either way.
class SaveAgainstADrippingService : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service_.started());
        write_cloud_ini(data_ / "data", service_.base(), TIMEOUT);
        write_file(data_ / "data" / "auth.json", R"({"token": "t-1", "username": "amy"})");
        app_ = std::make_unique<Application>(data_ / "data");
        ASSERT_TRUE(app_->started());
    }

    // Saves a chart; the reply and how long it took.
    std::pair<Json, double> save() {
        const auto start = Clock::now();
        HttpReply r = http(app_->port(), "POST", "/api/charts", "date=1990-01-02",
                           {"Content-Type: application/x-www-form-urlencoded"});
        const double took = seconds_since(start);
        EXPECT_EQ(r.status, 200) << r.body;
        return {parsed(r), took};
    }

    ScopedEnv env_{NO_CLOUD_ENV};
    // Every path drips a reply that would take a minute.
    HostileCloud service_{{HostileCloud::json_reply(slow_login_body()), 0, 0, DRIP}};
    TempDir data_{"ziwei-cloud-drip-save"};
    std::unique_ptr<Application> app_;
};

TEST_F(SaveAgainstADrippingService, AnUploadThatDripsTimesOut) {
    auto [reply, took] = save();
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["total"], 1);
    EXPECT_TRUE(reply["id"].is_number_integer()) << reply.dump();
    EXPECT_EQ(reply["cloud"], Json::parse(R"({"ok": false, "unreachable": true, "timedOut": true,
                                              "msg": "云端服务器响应超时；已保存到本机，并加入待同步（共 1 个），云端能连上时会自动上传",
                                              "queued": 1})"));
    EXPECT_LT(took, TIMEOUT + 1.0);
    EXPECT_EQ(service_.paths(), std::vector<std::string>{"/ziwei/chart"});  // no time was left for the quota
}

TEST_F(SaveAgainstADrippingService, TheUploadAndTheQuotaShareOneTimeOut) {
    // The upload is complete after about two seconds; the quota then drips.
    const std::string upload = HostileCloud::json_reply(R"({"code": 200, "msg": "已保存", "data": {"chartId": "9"}})");
    service_.answer("/ziwei/chart", {upload, 0, upload.size() - 10, DRIP});
    auto [reply, took] = save();
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["cloud"], Json::parse(R"({"ok": true, "synced": true, "msg": "已同步到云端"})"));  // no quota
    EXPECT_LT(took, TIMEOUT + 1.0);  // a time-out of its own for the quota would end it two seconds later
    EXPECT_EQ(service_.paths(), (std::vector<std::string>{"/ziwei/chart", "/ziwei/chart/quota"}));
}

// ---------------------------------------------------------------- requests in flight

TEST(CloudInFlight, AtMostEightRequestsReachTheServiceAtOnce) {
    ScopedEnv env(NO_CLOUD_ENV);
    HostileCloud service({HostileCloud::json_reply(slow_login_body()), 0, 0, DRIP});
    ASSERT_TRUE(service.started());
    TempDir data("ziwei-cloud-inflight");
    write_cloud_ini(data / "data", service.base(), TIMEOUT);
    Application app(data / "data");
    ASSERT_TRUE(app.started());

    constexpr int CALLS = 20;
    const auto start = Clock::now();
    const auto replies = at_once(CALLS, [&] { return http(app.port(), "GET", "/cloud/captcha"); });
    EXPECT_LT(seconds_since(start), TIMEOUT + 2.0);
    int timed_out = 0, busy = 0;
    for (const auto& r : replies) {
        EXPECT_EQ(r.status, 200);
        const Json j = parsed(r);
        if (j == TIMED_OUT) ++timed_out;
        else if (j == BUSY) ++busy;
        else ADD_FAILURE() << r.body;
    }
    EXPECT_EQ(timed_out, 8);
    EXPECT_EQ(busy, CALLS - 8);
    EXPECT_EQ(service.most_at_once(), 8);
    EXPECT_EQ(service.connections(), 8);  // a call turned away sent nothing

    // The places are free again once the calls are over.
    service.answer("/captchaImage", {HostileCloud::json_reply(R"({"code": 200, "uuid": "u", "img": "iVBOR"})")});
    const Json again = parsed(http(app.port(), "GET", "/cloud/captcha"));
    EXPECT_EQ(again["ok"], true) << again.dump();
}

// ---------------------------------------------------------------- replies far too large

TEST(CloudLargeReplies, EightHugeRepliesAtOnceAreRefusedAndTheirMemoryGivenBack) {
    ScopedEnv env(NO_CLOUD_ENV);
    const std::string small = HostileCloud::json_reply(R"({"code": 200, "uuid": "u", "img": "iVBOR"})");
    HostileCloud service({small});
    ASSERT_TRUE(service.started());
    TempDir data("ziwei-cloud-huge");
    write_cloud_ini(data / "data", service.base(), 8);
    Application app(data / "data");
    ASSERT_TRUE(app.started());
    ASSERT_EQ(parsed(http(app.port(), "GET", "/cloud/captcha"))["ok"],
              true);  // everything a relay call needs is loaded
    const long idle = resident_bytes(app.child().pid());
    ASSERT_GT(idle, 0);

    constexpr std::size_t FIFTY_MB = 50u << 20;
    const std::string with_length = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                    std::to_string(FIFTY_MB + 2) + "\r\n\r\n\"";
    const std::string without_length =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n\"";
    const Json TOO_LARGE = Json::parse(
        R"({"ok": false, "msg": "云端服务器返回的内容过大，已放弃读取", "unreachable": true, "data": {}})");
    for (const std::string& head : {with_length, without_length}) {
        SCOPED_TRACE(head);
        service.answer("/captchaImage", {head, FIFTY_MB});
        for (const auto& r : at_once(8, [&] { return http(app.port(), "GET", "/cloud/captcha"); }))
            EXPECT_EQ(parsed(r), TOO_LARGE) << r.body.substr(0, 200);
        const long after = resident_bytes(app.child().pid());
        if (!UNDER_ADDRESS_SANITIZER) {
            EXPECT_LT(after - idle, 50l << 20) << "idle " << idle << " B, after " << after << " B";
        }
    }
}

// ---------------------------------------------------------------- login replies without a usable token

struct TokenCase {
    const char* label;
    std::string reply;     // the service's login reply (status 200)
    std::string expected;  // the relay's envelope
};

TEST(CloudLoginToken, OnlyATokenThatCanBeSentMakesALogin) {
    ScopedEnv env(NO_CLOUD_ENV);
    CannedCloud service;
    ASSERT_TRUE(service.started());
    TempDir data("ziwei-cloud-token");
    write_cloud_ini(data / "data", service.base(), 8);
    const fs::path auth = data / "data" / "auth.json";
    Application app(data / "data");
    ASSERT_TRUE(app.started());

    auto with_token = [](const Json& token) {
        Json reply = {
            {"code", 200}, {"msg", "登录成功"}, {"data", {{"token", token}, {"userId", 1}, {"username", "amy"}}}};
        return reply.dump();
    };
    auto failed = [](const std::string& msg) {
        return Json({{"ok", false}, {"msg", msg}, {"unreachable", false}, {"data", Json::object()}}).dump();
    };
    const std::string INVALID = "云端返回的登录结果无效";
    const std::string BAD_BYTES = INVALID + "：登录凭据含有空格、控制字符或非 ASCII 字符";
    const std::vector<TokenCase> cases = {
        {"line_break", with_token("abc\r\nX-Evil: 1"), failed(BAD_BYTES)},
        {"control_character", with_token(std::string("abc\x01", 4) + "def"), failed(BAD_BYTES)},
        {"tab", with_token("abc\tdef"), failed(BAD_BYTES)},
        {"blank", with_token("abc def"), failed(BAD_BYTES)},
        {"not_ascii", with_token("令牌"), failed(BAD_BYTES)},
        {"delete_character", with_token("abc\x7f"), failed(BAD_BYTES)},
        {"one_byte_too_long", with_token(std::string(4097, 'a')), failed(INVALID + "：登录凭据超过 4096 字节")},
        {"ten_mib", with_token(std::string(10u << 20, 'a')),
         R"({"ok": false, "msg": "云端服务器返回的内容过大，已放弃读取", "unreachable": true, "data": {}})"},
        {"number", with_token(12345), failed(INVALID)},
        {"object", with_token(Json{{"value", "t-1"}}), failed(INVALID)},
        {"data_a_list", R"({"code": 200, "msg": "登录成功", "data": [{"token": "t-1"}]})", failed(INVALID)},
        {"no_token", R"({"code": 200, "msg": "登录成功", "data": {"userId": 1}})", failed(INVALID)},
        {"empty_token", with_token(""), failed(INVALID)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        write_file(auth, R"({"token": "earlier"})");
        service.answer("/ziwei/auth/login", c.reply);
        EXPECT_EQ(post_json(app.port(), "/cloud/login", LOGIN_FORM), Json::parse(c.expected));
        EXPECT_EQ(read_file(auth), R"({"token": "earlier"})");  // nothing written
    }

    // The longest token that may be, of every byte that may be in one.
    std::string longest;
    while (longest.size() < 4096) longest += static_cast<char>(0x21 + longest.size() % (0x7F - 0x21));
    service.answer("/ziwei/auth/login", with_token(longest));
    const Json ok = post_json(app.port(), "/cloud/login", LOGIN_FORM);
    EXPECT_EQ(ok["ok"], true) << ok.dump();
    EXPECT_EQ(Json::parse(read_file(auth))["token"], longest);
}
