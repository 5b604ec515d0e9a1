// How the cloud client sorts what comes back, through real sockets: the
// development service answering each way a service can fail, a service that
// is not there, proxies in the environment, TLS with a certificate made for
// the test, and where the client looks for the service.
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/application.hpp"
#include "support/cloud_dev.hpp"
#include "support/hostile_cloud.hpp"
#include "support/process.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace ziwei::testing;

namespace {

// The client's environment switches, all unset: each test sets what it needs.
const std::map<std::string, std::optional<std::string>> NO_CLOUD_ENV = {{"ZIWEI_DEV", std::nullopt},
                                                                        {"ZIWEI_ENV", std::nullopt},
                                                                        {"ZIWEI_BASE", std::nullopt},
                                                                        {"SSL_CERT_FILE", std::nullopt},
                                                                        {"SSL_CERT_DIR", std::nullopt}};

// A status other than 200 is recorded with the body but does not end the test. The last argument
// turns parse exceptions off, so a body that is not JSON comes back as a discarded value, which
// equals none of the expected objects.
Json get_json(int port, const std::string& path) {
    HttpReply r = http(port, "GET", path);
    EXPECT_EQ(r.status, 200) << r.body;
    return Json::parse(r.body, nullptr, false);
}

// `mode` goes to the development service as the value of --outcome and also becomes the suffix of
// the test's name, so it must be unique and hold only letters, digits and underscores.
struct OutcomeCase {
    const char* mode;
    const char* expected;  // the relay envelope of GET /cloud/captcha
};

class CloudOutcome : public ::testing::TestWithParam<OutcomeCase> {};

}  // namespace

TEST_P(CloudOutcome, EachWayOfAnsweringIsSortedIntoRefusalOrUnreachable) {
    // Declared first and so destroyed last: the environment is set before either program starts,
    // and the application is gone before its data folder, the service and the environment are.
    ScopedEnv env(NO_CLOUD_ENV);
    CloudDev dev({"--outcome", GetParam().mode});
    ASSERT_TRUE(dev.started()) << dev.console();
    TempDir data("ziwei-cloud-outcome");
    write_cloud_ini(data / "data", dev.base(), 2);  // "hang" waits the shortest time-out
    Application app(data / "data");
    ASSERT_TRUE(app.started());
    // The whole envelope is compared, so an extra or missing key fails too. Objects of
    // ordered_json also compare in key order, so the rows below must list their keys in the order
    // the relay writes them.
    EXPECT_EQ(get_json(app.port(), "/cloud/captcha"), Json::parse(GetParam().expected));
    EXPECT_EQ(dev.requests().size(), 1u);  // one attempt, never repeated
}

// A 500 or 401 row expects unreachable to be false, as the service did give an answer of its own;
// the 502, the unparsable reply and the time-out expect true. Only "hang" adds timedOut, and only
// "nocode401" expects something in data.
INSTANTIATE_TEST_SUITE_P(
    Rows, CloudOutcome,
    ::testing::Values(
        OutcomeCase{"code500", R"({"ok": false, "msg": "服务器内部错误", "unreachable": false, "data": {}})"},
        OutcomeCase{"json500", R"({"ok": false, "msg": "服务暂时不可用", "unreachable": false, "data": {}})"},
        OutcomeCase{"html502", R"({"ok": false, "msg": "服务器返回 502", "unreachable": true, "data": {}})"},
        OutcomeCase{"nocode401",
                    R"({"ok": false, "msg": "请求失败", "unreachable": false, "data": {"reason": "token expired"}})"},
        OutcomeCase{"notjson",
                    R"({"ok": false, "msg": "服务器返回了无法解析的内容", "unreachable": true, "data": {}})"},
        OutcomeCase{
            "hang",
            R"({"ok": false, "msg": "云端服务器响应超时", "unreachable": true, "timedOut": true, "data": {}})"}),
    [](const auto& tested) { return std::string(tested.param.mode); });

TEST(CloudTransport, NoServiceAtAllIsUnreachable) {
    ScopedEnv env(NO_CLOUD_ENV);
    TempDir data("ziwei-cloud-none");
    // The port was free a moment ago and nothing here listens on it, so the connection itself
    // fails.
    write_cloud_ini(data / "data", "http://127.0.0.1:" + std::to_string(free_port()));
    Application app(data / "data");
    ASSERT_TRUE(app.started());
    EXPECT_EQ(get_json(app.port(), "/cloud/interpret-config"),
              Json::parse(R"({"ok": false, "msg": "连接服务器失败，请检查网络", "unreachable": true, "data": {}})"));
}

TEST(CloudTransport, ProxyVariablesAreIgnored) {
    // Each proxy variable names a port without a listener. Were one of them honoured, the request
    // would end there and ok would not be true.
    const std::string dead = "http://127.0.0.1:" + std::to_string(free_port());
    auto vars = NO_CLOUD_ENV;
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        vars[name] = dead;
    vars["no_proxy"] = std::nullopt;
    vars["NO_PROXY"] = std::nullopt;
    ScopedEnv env(vars);
    CloudDev dev;
    ASSERT_TRUE(dev.started());
    TempDir data("ziwei-cloud-proxy");
    write_cloud_ini(data / "data", dev.base());
    Application app(data / "data");
    ASSERT_TRUE(app.started());
    EXPECT_EQ(get_json(app.port(), "/cloud/captcha")["ok"], true);
    EXPECT_EQ(dev.requests().size(), 1u);
}

// ---------------------------------------------------------------- where the service is

TEST(CloudConfiguration, EnvironmentGivesTheDefaultBaseAndCloudIniWins) {
    // Each block below uses its own subfolder and ends its application before the next environment
    // is set, so neither a file nor a variable carries over.
    TempDir data("ziwei-cloud-config");
    {
        ScopedEnv env(NO_CLOUD_ENV);
        Application app(data / "plain");
        ASSERT_TRUE(app.started());
        // Only the scheme is fixed here, so the default host may change without touching this
        // test.
        EXPECT_THAT(get_json(app.port(), "/cloud/status")["base"].get<std::string>(),
                    ::testing::MatchesRegex("https://.*"));
    }
    {
        auto vars = NO_CLOUD_ENV;
        vars["ZIWEI_DEV"] = "1";
        ScopedEnv env(vars);
        Application app(data / "dev");
        ASSERT_TRUE(app.started());
        EXPECT_EQ(get_json(app.port(), "/cloud/status")["base"], "http://127.0.0.1:8080");
    }
    {
        auto vars = NO_CLOUD_ENV;
        vars["ZIWEI_ENV"] = "dev";
        vars["ZIWEI_BASE"] = "http://base.example/api/";  // used as it is, in either mode
        ScopedEnv env(vars);
        Application app(data / "base");
        ASSERT_TRUE(app.started());
        EXPECT_EQ(get_json(app.port(), "/cloud/status")["base"], "http://base.example/api/");
        write_file(data / "base" / "cloud.ini", "base = http://ignored\n[Server]\nBASE = http://file.example//\n");
        EXPECT_EQ(get_json(app.port(), "/cloud/status")["base"], "http://file.example");  // read anew, file wins
    }
}

// ---------------------------------------------------------------- TLS

namespace {

using Certificate = TestCertificate;

// Starts a new service and a new application for each call, with `extra` laid over the unset
// switches. The checks inside are EXPECT because ASSERT needs a function that returns void.
Json captcha_over_tls(const Certificate& cert, const std::map<std::string, std::optional<std::string>>& extra) {
    auto vars = NO_CLOUD_ENV;
    for (const auto& [k, v] : extra) vars[k] = v;
    ScopedEnv env(vars);
    CloudDev dev({"--tls-cert", cert.cert().string(), "--tls-key", cert.key().string()});
    EXPECT_TRUE(dev.started()) << dev.console() << dev.child().err();
    TempDir data("ziwei-cloud-tls");
    write_cloud_ini(data / "data", dev.base());
    Application app(data / "data");
    EXPECT_TRUE(app.started());
    return get_json(app.port(), "/cloud/captcha");
}

// The same envelope as for a service that is not there: a failed handshake is not told apart from
// a refused connection.
const Json UNREACHABLE = Json::parse(
    R"({"ok": false, "msg": "连接服务器失败，请检查网络", "unreachable": true, "data": {}})");

}  // namespace

// Both calls use one certificate and differ only in SSL_CERT_FILE, so trust alone accounts for the
// change of result.
TEST(CloudTls, ASelfSignedCertificateIsUnreachableUntilTrusted) {
    Certificate cert("IP:127.0.0.1,DNS:localhost");
    ASSERT_TRUE(cert.ok) << cert.error;
    EXPECT_EQ(captcha_over_tls(cert, {}), UNREACHABLE);

    Json trusted = captcha_over_tls(cert, {{"SSL_CERT_FILE", cert.cert().string()}});
    EXPECT_EQ(trusted["ok"], true) << trusted.dump();
    EXPECT_THAT(trusted["data"]["img"].get<std::string>(), ::testing::StartsWith("data:image/svg+xml"));
}

// The certificate is trusted this time, which leaves the host name as the only reason to fail: it
// names other.example, while the service is on this machine.
TEST(CloudTls, ATrustedCertificateForAnotherHostIsUnreachable) {
    Certificate cert("DNS:other.example");
    ASSERT_TRUE(cert.ok) << cert.error;
    EXPECT_EQ(captcha_over_tls(cert, {{"SSL_CERT_FILE", cert.cert().string()}}), UNREACHABLE);
}
