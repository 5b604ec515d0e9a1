// The cloud relay routes and the save route's upload through the real
// `ziwei --browser`, against the development cloud service on a free port:
// envelopes, the saved login (auth.json) and what reaches the service.
#include <sys/stat.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/application.hpp"
#include "support/cloud_dev.hpp"
#include "support/process.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace ziwei::testing;
using ::testing::HasSubstr;

namespace {

// The non-ASCII tail makes the password travel as UTF-8 through JSON. The same text is later
// searched for in console output and saved files, so it must stay distinctive enough not to turn
// up there by chance.
constexpr const char* PASSWORD = "Secret-pa55-紫微";
constexpr const char* EMAIL = "amy@example.cn";

// Member names in document order. Json is the ordered variant, so this checks the order of the
// members as well as their presence; comparing two whole Json objects with EXPECT_EQ is
// order-sensitive too.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

// Requests the dev service saw whose target starts with `prefix`.
Json seen(CloudDev& dev, const std::string& prefix) {
    // Starts as an array, so no match gives size 0 and empty() true instead of a null. Callers
    // that go on to back() need at least one match.
    Json out = Json::array();
    // rfind with position 0 can match only at the very start, which makes it a prefix test.
    // "/ziwei/chart" therefore also picks up "/ziwei/chart/quota", and "/" picks up any path.
    for (const auto& r : dev.requests())
        if (r["target"].get<std::string>().rfind(prefix, 0) == 0) out.push_back(r);
    return out;
}

class CloudRoutes : public ::testing::Test {
protected:
    // The order matters: the service must be up before its base address can go into cloud.ini, and
    // the ini is in place before the application starts. A failed ASSERT here keeps the test body
    // from running.
    void SetUp() override {
        dev_ = std::make_unique<CloudDev>(dev_args());
        ASSERT_TRUE(dev_->started()) << dev_->console();
        write_cloud_ini(data_dir(), dev_->base());
        app_ = std::make_unique<Application>(data_dir());
        ASSERT_TRUE(app_->started()) << app_->child().err();
    }

    // Extra command line arguments for the dev service. SetUp calls this rather than a
    // constructor, so an override in a derived fixture takes effect.
    virtual std::vector<std::string> dev_args() { return {}; }

    fs::path data_dir() const { return data_ / "data"; }
    fs::path auth_file() const { return data_dir() / "auth.json"; }

    // Without a body argument this sends "{}", an empty JSON object, so such calls carry no token
    // of their own.
    Json post(const std::string& path, const Json& body = Json::object()) { return post_raw(path, body.dump()); }
    // Takes the body as raw text so that tests can send something that is not JSON. Status 200 is
    // expected even for refusals, because the relay reports those through "ok" and "msg" in the
    // envelope.
    Json post_raw(const std::string& path, const std::string& body) {
        HttpReply r = http(app_->port(), "POST", path, body, {"Content-Type: application/json"});
        EXPECT_EQ(r.status, 200) << path << ": " << r.body;
        // With exceptions turned off, a malformed reply becomes a discarded value that the next
        // line reports, instead of a throw that ends the test without showing the body.
        Json j = Json::parse(r.body, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << r.body;
        return j;
    }
    Json get(const std::string& path) {
        HttpReply r = http(app_->port(), "GET", path);
        EXPECT_EQ(r.status, 200) << path << ": " << r.body;
        return Json::parse(r.body, nullptr, false);
    }
    // Saves a chart; a non-empty `token` goes along as the page sends the
    // token of a login it holds in memory only.
    Json save_chart(const std::string& date, const std::string& token = "") {
        // This route takes a form, unlike the cloud routes, which take JSON. The date goes in
        // unescaped, which suits the digits and hyphens used here.
        std::string form = "date=" + date;
        if (!token.empty()) form += "&token=" + token;  // the service's tokens need no escaping
        HttpReply r = http(app_->port(), "POST", "/api/charts", form,
                           {"Content-Type: application/x-www-form-urlencoded"});
        EXPECT_EQ(r.status, 200) << r.body;
        return Json::parse(r.body, nullptr, false);
    }

    // A fresh captcha through the relay, with its answer from the console.
    std::pair<std::string, std::string> captcha() {
        Json c = get("/cloud/captcha");
        // The uuid links the picture to its answer: the service is asked for the answer under this
        // uuid, and the same uuid must go back with the code.
        const std::string uuid = c["data"]["uuid"];
        return {uuid, dev_->captcha_answer(uuid)};
    }

    // Leaves the account "amy" active but not logged in. It returns void because ASSERT_* needs
    // that; a failed ASSERT leaves this helper only, and the calling test carries on.
    void register_and_activate() {
        auto [uuid, answer] = captcha();
        Json r = post("/cloud/register", {{"username", "amy"},
                                          {"password", PASSWORD},
                                          {"email", EMAIL},
                                          {"code", answer},
                                          {"uuid", uuid},
                                          {"nickname", "阿美"}});
        ASSERT_EQ(r["ok"], true) << r.dump();
        // The activation code is looked up by email, so the address must be the one used to
        // register.
        Json a = post("/cloud/activate-code", {{"email", EMAIL}, {"code", dev_->activation_code(EMAIL)}});
        ASSERT_EQ(a["ok"], true) << a.dump();
    }

    // Logs in through the relay; `remember` is put into the body as given.
    Json login(const std::optional<Json>& remember = std::nullopt) {
        // An optional Json keeps "member absent" apart from any value, including false: nullopt
        // leaves "remember" out of the body, while Json(false) puts a real JSON false in it.
        auto [uuid, answer] = captcha();
        Json body = {{"username", "amy"}, {"password", PASSWORD}, {"code", answer}, {"uuid", uuid}};
        if (remember) body["remember"] = *remember;
        return post("/cloud/login", body);
    }

    // Ends with a valid token in auth.json, since login() without "remember" is saved. Tests that
    // need an empty disk call register_and_activate() and login(Json(false)) instead.
    void logged_in() {
        register_and_activate();
        ASSERT_EQ(login()["ok"], true);
        ASSERT_TRUE(fs::exists(auth_file()));
    }

    // Members are destroyed in reverse order, so the application goes first, then the service, and
    // the folder both depend on goes last. Keep this order when adding members.
    TempDir data_{"ziwei-cloud"};
    std::unique_ptr<CloudDev> dev_;
    std::unique_ptr<Application> app_;
};

}  // namespace

// ---------------------------------------------------------------- status and captcha

TEST_F(CloudRoutes, StatusAnswersFromDiskAlone) {
    // No auth.json exists yet, so "auth" must be an empty object rather than null or absent.
    Json s = get("/cloud/status");
    EXPECT_EQ(s, Json::parse(R"({"ok": true, "logged": false, "auth": {}, "base": ")" + dev_->base() + R"("})"));

    // A file without a usable token is no login.
    write_file(auth_file(), R"(["token"])");
    EXPECT_EQ(get("/cloud/status")["logged"], false);
    // An empty token voids the whole file: the username beside it must not show up in "auth"
    // either.
    write_file(auth_file(), R"({"token": "", "username": "x"})");
    EXPECT_EQ(get("/cloud/status")["auth"], Json::object());

    // Members the application has no use for, such as "extra", must come back unchanged, because
    // the file's object is passed through as a whole.
    write_file(auth_file(), R"({"token": "t-1", "username": "amy", "extra": [1]})");
    s = get("/cloud/status");
    EXPECT_EQ(s["logged"], true);
    EXPECT_EQ(s["auth"], Json::parse(R"({"token": "t-1", "username": "amy", "extra": [1]})"));
    EXPECT_TRUE(seen(*dev_, "/").empty());  // nothing was asked of the service
}

TEST_F(CloudRoutes, CaptchaAndInterpretSettingsRelayTheirData) {
    Json c = get("/cloud/captcha");
    EXPECT_EQ(keys_of(c), (std::vector<std::string>{"ok", "msg", "data"}));
    EXPECT_EQ(c["msg"], "");
    EXPECT_EQ(keys_of(c["data"]), (std::vector<std::string>{"uuid", "img"}));
    EXPECT_THAT(c["data"]["img"].get<std::string>(), ::testing::StartsWith("data:image/svg+xml;base64,"));
    // Finding an answer under this uuid shows that the relay handed on the service's own uuid.
    EXPECT_FALSE(dev_->captcha_answer(c["data"]["uuid"]).empty());

    Json i = get("/cloud/interpret-config");
    EXPECT_EQ(i, Json::parse(R"({"ok": true, "msg": "", "data": {"qrUrl": ")" + dev_->base() +
                             R"(/interpret-qr.svg", "dailyLimit": 3, "responseHours": 24, "enabled": true}})"));
}

TEST_F(CloudRoutes, UnknownPathsAndMethods) {
    // An unknown POST path still answers 200 with a failure envelope, which post() checks, whereas
    // unknown GET paths and other methods get a plain 404 below.
    EXPECT_EQ(post("/cloud/nothing-here"),
              Json::parse(R"({"ok": false, "msg": "未知的云端接口", "unreachable": false, "data": {}})"));
    EXPECT_EQ(http(app_->port(), "GET", "/cloud/login").status, 404);  // a POST route is no GET route
    EXPECT_EQ(http(app_->port(), "GET", "/cloud/nothing-here").status, 404);
    EXPECT_EQ(http(app_->port(), "PUT", "/cloud/login", "{}").status, 404);
    EXPECT_TRUE(seen(*dev_, "/").empty());
}

// ---------------------------------------------------------------- account

TEST_F(CloudRoutes, RegisterSendsThePasswordTwiceAndLoginSendsTheAccountAsUsername) {
    register_and_activate();
    Json r = login();
    ASSERT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(r["msg"], "登录成功");
    EXPECT_EQ(keys_of(r["data"]), (std::vector<std::string>{"token", "userId", "username", "nickname", "email"}));

    // The page's body has no "confirm" member, so its presence here shows that the relay added it.
    // Exactly one request also rules out a repeated registration.
    Json reg = seen(*dev_, "/ziwei/auth/register");
    ASSERT_EQ(reg.size(), 1u);
    EXPECT_EQ(reg[0]["keys"],
              Json::parse(R"(["username", "password", "confirm", "email", "code", "uuid", "nickname"])"));
    EXPECT_EQ(seen(*dev_, "/ziwei/auth/login")[0]["keys"], Json::parse(R"(["username", "password", "code", "uuid"])"));
    EXPECT_EQ(seen(*dev_, "/ziwei/auth/activate-by-code")[0]["keys"], Json::parse(R"(["email", "code"])"));
    // Only the service ever sees the password.
    EXPECT_THAT(dev_->console(), ::testing::Not(HasSubstr(PASSWORD)));
    EXPECT_THAT(app_->child().out() + app_->child().err(), ::testing::Not(HasSubstr(PASSWORD)));
}

TEST_F(CloudRoutes, RefusalsCarryTheServicesMessage) {
    register_and_activate();
    auto [uuid, answer] = captcha();
    // The uuid is fresh and the password right, so the wrong code is the one thing left to refuse.
    Json wrong = post("/cloud/login", {{"username", "amy"}, {"password", PASSWORD}, {"code", "xxxx"}, {"uuid", uuid}});
    EXPECT_EQ(wrong, Json::parse(R"({"ok": false, "msg": "验证码错误", "unreachable": false, "data": {}})"));
    // A refused login must not create the file.
    EXPECT_FALSE(fs::exists(auth_file()));

    // Resend and forgot are captcha-bound too.
    auto c = captcha();
    // The account is already active, so this message rather than a captcha error shows that the
    // captcha was accepted and the request got as far as the account check.
    EXPECT_EQ(post("/cloud/resend", {{"email", EMAIL}, {"code", c.second}, {"uuid", c.first}})["msg"],
              "账号已激活，无需重复激活");
    c = captcha();
    Json f = post("/cloud/forgot", {{"email", EMAIL}, {"code", c.second}, {"uuid", c.first}});
    EXPECT_EQ(f["ok"], true);
    EXPECT_THAT(dev_->console(), HasSubstr("password reset code for " + std::string(EMAIL)));
}

// One value of "remember" and its effect. `written` is true when the new token must replace the
// one already in auth.json; `label` becomes part of the test name and must be unique, without
// spaces or hyphens.
struct RememberCase {
    const char* label;
    std::optional<Json> remember;
    bool written;
};

class CloudLoginRemember : public CloudRoutes, public ::testing::WithParamInterface<RememberCase> {};

TEST_P(CloudLoginRemember, OnlyTheJsonValueFalseForgetsTheLogin) {
    register_and_activate();
    // A login is planted first so that "not written" can be told from "deleted": with false, the
    // file must still hold "earlier".
    write_file(auth_file(), R"({"token": "earlier"})");
    Json r = login(GetParam().remember);
    ASSERT_EQ(r["ok"], true) << r.dump();
    const std::string token = r["data"]["token"];  // the page gets the token in any case
    EXPECT_FALSE(token.empty());
    Json saved = Json::parse(read_file(auth_file()), nullptr, false);
    EXPECT_EQ(saved["token"], GetParam().written ? token : "earlier");
}

// The text "false" counts as remember, like an absent member or true. Only the boolean false
// leaves the old file alone, so a truthiness test or a conversion from text would break the last
// case.
INSTANTIATE_TEST_SUITE_P(Cases, CloudLoginRemember,
                         ::testing::Values(RememberCase{"absent", std::nullopt, true},
                                           RememberCase{"true", Json(true), true},
                                           RememberCase{"false", Json(false), false},
                                           RememberCase{"text_false", Json("false"), true}),
                         [](const auto& tested) { return std::string(tested.param.label); });

TEST_F(CloudRoutes, SavedLoginHasItsMembersInOrderAndIsOwnerOnly) {
    register_and_activate();
    Json r = login();
    const std::string text = read_file(auth_file());
    // Checks the raw text, since parsing would hide the indentation.
    EXPECT_EQ(text.rfind("{\n  \"token\": ", 0), 0u) << text;  // indented by two spaces
    Json saved = Json::parse(text);
    EXPECT_EQ(keys_of(saved),
              (std::vector<std::string>{"token", "userId", "username", "nickname", "email", "savedAt"}));
    EXPECT_EQ(saved["token"], r["data"]["token"]);
    // The service starts fresh for each test, so the first account registered has id 1.
    EXPECT_EQ(saved["userId"], 1);
    EXPECT_EQ(saved["nickname"], "阿美");
    // regex_match must cover the whole string, so a fraction of a second or a zone suffix would
    // fail. A value such as 2001-02-03T04:05:06 passes.
    EXPECT_TRUE(std::regex_match(saved["savedAt"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")));
    struct stat st {};
    ASSERT_EQ(::stat(auth_file().c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions; 0600 is read and write for the
    // owner and nothing for group or others, as the file holds a live token.
    EXPECT_EQ(st.st_mode & 0777, 0600);
    // Nothing but auth.json (and the database, once used) lies in the folder: no temporary left behind.
    for (const auto& e : fs::directory_iterator(data_dir()))
        EXPECT_THAT(e.path().filename().string(), ::testing::AnyOf("auth.json", "cloud.ini"));
    EXPECT_EQ(get("/cloud/status")["auth"], saved);
}

TEST_F(CloudRoutes, ALoginThatCannotBeSavedIsReportedAsAFailure) {
    register_and_activate();
    // A folder with something in it can be neither opened for writing nor replaced by renaming a
    // file over it, so saving fails whichever way it is done.
    fs::create_directories(auth_file() / "in-the-way");  // auth.json cannot become a file
    Json r = login();
    EXPECT_EQ(r["ok"], false);
    // The service did answer, so the failure must not look like a network problem. The data stays
    // empty too: the page gets no token from a login reported as failed.
    EXPECT_EQ(r["unreachable"], false);
    EXPECT_THAT(r["msg"].get<std::string>(), HasSubstr("auth.json"));
    EXPECT_EQ(r["data"], Json::object());
    EXPECT_EQ(get("/cloud/status")["logged"], false);
}

TEST_F(CloudRoutes, MeSendsOnlyTheBodysToken) {
    logged_in();
    // A valid login lies on disk, yet the request must go out without a bearer. This differs from
    // logout and the chart routes, which fall back to the saved token.
    Json me = post("/cloud/me");
    EXPECT_EQ(me["ok"], false);
    EXPECT_EQ(me["unreachable"], false);
    EXPECT_EQ(me["msg"], "登录已过期，请重新登录");
    EXPECT_EQ(seen(*dev_, "/ziwei/auth/me").back()["bearer"], false);

    // The same saved token works once it is in the body, so the refusal above came from the
    // missing token and not from a bad one.
    const std::string token = Json::parse(read_file(auth_file()))["token"];
    Json ok = post("/cloud/me", {{"token", token}});
    EXPECT_EQ(ok["ok"], true);
    EXPECT_EQ(ok["data"]["username"], "amy");
}

TEST_F(CloudRoutes, LogoutOnlineClearsTheSavedLogin) {
    logged_in();
    // The success envelope has no "unreachable" member, and the comparison would fail if one
    // appeared.
    EXPECT_EQ(post("/cloud/logout"), Json::parse(R"({"ok": true, "msg": "已退出登录", "data": {}})"));
    EXPECT_FALSE(fs::exists(auth_file()));
    EXPECT_EQ(seen(*dev_, "/ziwei/auth/logout").back()["bearer"], true);  // the saved token went along
    EXPECT_EQ(get("/cloud/status")["logged"], false);
}

TEST_F(CloudRoutes, LogoutRefusedKeepsTheSavedLogin) {
    // Planted by hand without any login, so the service has no record of this token and refuses
    // the logout. The file must then stay, unlike after a logout with the service unreachable.
    write_file(auth_file(), R"({"token": "unknown-to-the-service"})");
    Json r = post("/cloud/logout");
    EXPECT_EQ(r, Json::parse(R"({"ok": false, "msg": "登录已过期，请重新登录", "unreachable": false, "data": {}})"));
    EXPECT_TRUE(fs::exists(auth_file()));
}

TEST_F(CloudRoutes, OfflineNeverEndsTheLoginExceptByLogout) {
    logged_in();
    const std::string before = read_file(auth_file());
    // Points the running application at a port with no listener. There is no restart, so the steps
    // below rely on cloud.ini being read again after the start.
    write_cloud_ini(data_dir(), "http://127.0.0.1:" + std::to_string(free_port()));

    // The captcha values are made up, as no service is there to check them. A failed login attempt
    // must leave the earlier saved login in place.
    Json l = post("/cloud/login", {{"username", "amy"}, {"password", PASSWORD}, {"code", "ABCD"}, {"uuid", "u"}});
    EXPECT_EQ(l, Json::parse(R"({"ok": false, "msg": "连接服务器失败，请检查网络", "unreachable": true, "data": {}})"));
    EXPECT_EQ(post("/cloud/chart/quota")["unreachable"], true);
    // The local save succeeds on its own; only the "cloud" part reports the failure. One chart is
    // waiting, hence 1 both in the message and in "queued".
    Json save = save_chart("1990-01-02");
    EXPECT_EQ(save["ok"], true);
    EXPECT_EQ(
        save["cloud"],
        Json::parse(
            R"({"ok": false, "unreachable": true, "msg": "云端暂时连不上；已保存到本机，并加入待同步（共 1 个），云端能连上时会自动上传", "queued": 1})"));
    // Compared as text, so even a rewrite with a new "savedAt" would be noticed.
    EXPECT_EQ(read_file(auth_file()), before);

    // Here an unreachable service counts as success and the file goes, so the user can log out of
    // this machine while offline.
    EXPECT_EQ(post("/cloud/logout"), Json::parse(R"({"ok": true, "msg": "已退出登录", "data": {}})"));
    EXPECT_FALSE(fs::exists(auth_file()));
}

// ---------------------------------------------------------------- charts

TEST_F(CloudRoutes, EachRouteAnswersItsOneShape) {
    logged_in();
    // The save route has already uploaded this chart, which is why the quota reads 1 used and 20 -
    // 1 = 19 remaining.
    const std::int64_t id = save_chart("1990-01-02")["id"];
    EXPECT_EQ(post("/cloud/chart/quota")["data"], Json::parse(R"({"used": 1, "limit": 20, "remaining": 19})"));

    Json list = post("/cloud/chart/list")["data"];
    EXPECT_EQ(keys_of(list), (std::vector<std::string>{"total", "rows"}));
    EXPECT_EQ(list["total"], 1);
    ASSERT_EQ(list["rows"].size(), 1u);
    const Json row = list["rows"][0];
    EXPECT_EQ(keys_of(row), (std::vector<std::string>{"chartId", "clientChartId", "title", "updatedAt"}));
    EXPECT_TRUE(std::regex_match(row["updatedAt"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));

    // One upload says how full the account is, as a save does.
    Json sync = post("/cloud/chart/sync", {{"id", id}});
    // The ids must equal those of the listed row: syncing the record again updates the same cloud
    // chart, so "used" stays at 1.
    EXPECT_EQ(sync["data"], Json({{"chartId", row["chartId"]},
                                  {"clientChartId", row["clientChartId"]},
                                  {"quota", Json::parse(R"({"used": 1, "limit": 20, "remaining": 19})")}}));
    EXPECT_EQ(post("/cloud/chart/sync-all")["data"], Json::parse(R"({"synced": 1, "skipped": 0})"));

    const std::string token = Json::parse(read_file(auth_file()))["token"];
    EXPECT_EQ(post("/cloud/me", {{"token", token}})["data"],
              Json::parse(R"({"userId": 1, "username": "amy", "nickname": "阿美", "email": ")" + std::string(EMAIL) +
                          R"("})"));
    EXPECT_EQ(post("/cloud/chart/remove", {{"chartId", row["chartId"]}}),
              Json::parse(R"({"ok": true, "msg": "已删除", "data": {}})"));
}

// Whose token the save route uploads with: the page's (a login it holds in
// memory only) when it sent one, else the saved login's, else none at all.
enum class SavedLogin { none, valid, stale };

// `cloud` is JSON text, so "null" stands for a JSON null and not for a string. `chart_requests`
// tells a refused upload from one that was not tried.
struct SaveTokenCase {
    const char* label;
    SavedLogin saved;
    bool page_token;
    const char* cloud;           // the save reply's `cloud`
    std::size_t chart_requests;  // what reached the service's chart paths
};

class SaveRouteToken : public CloudRoutes, public ::testing::WithParamInterface<SaveTokenCase> {};

TEST_P(SaveRouteToken, UploadsWithThePagesTokenElseTheSavedLogin) {
    const auto& c = GetParam();
    register_and_activate();
    if (c.saved == SavedLogin::valid) {
        ASSERT_EQ(login()["ok"], true);
    }
    // Written straight to disk, without a login. The page login below uses false and so leaves
    // this stale token where it is.
    if (c.saved == SavedLogin::stale) write_file(auth_file(), R"({"token": "left-by-an-earlier-login"})");
    std::string page_token;
    if (c.page_token) {
        Json r = login(Json(false));
        ASSERT_EQ(r["ok"], true) << r.dump();
        page_token = r["data"]["token"];
    }
    Json s = save_chart("1990-01-02", page_token);
    EXPECT_EQ(s["ok"], true);
    // The chart is stored locally in each case, whatever becomes of the upload.
    EXPECT_EQ(s["total"], 1);
    EXPECT_EQ(s["cloud"], Json::parse(c.cloud));
    Json sent = seen(*dev_, "/ziwei/chart");
    EXPECT_EQ(sent.size(), c.chart_requests) << sent.dump();
    // Each request that was sent must carry a token. With no login at all the list is empty and
    // the count above does the checking.
    for (const auto& r : sent) EXPECT_EQ(r["bearer"], true);
    // Only a login asked to be remembered is on disk.
    EXPECT_EQ(fs::exists(auth_file()), c.saved != SavedLogin::none);
}

constexpr const char* UPLOADED =
    R"({"ok": true, "synced": true, "msg": "已同步到云端", "quota": {"used": 1, "limit": 20, "remaining": 19}})";

// A successful save makes 2 requests, the upload and then the quota; a refused upload makes 1, as
// the quota is not asked for; no token makes 0. The stale case with a page token would end in a
// refusal if the saved token won.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveRouteToken,
    ::testing::Values(SaveTokenCase{"no_login", SavedLogin::none, false, "null", 0},
                      SaveTokenCase{"page_token_alone", SavedLogin::none, true, UPLOADED, 2},
                      SaveTokenCase{"saved_login_alone", SavedLogin::valid, false, UPLOADED, 2},
                      SaveTokenCase{"page_token_over_a_stale_saved_one", SavedLogin::stale, true, UPLOADED, 2},
                      SaveTokenCase{
                          "stale_saved_login_alone", SavedLogin::stale, false,
                          R"({"ok": false, "unreachable": false, "msg": "登录已过期，请重新登录", "data": {}})", 1}),
    [](const auto& tested) { return std::string(tested.param.label); });

TEST_F(CloudRoutes, APageHeldTokenIsWrittenNowhere) {
    register_and_activate();
    const std::string token = login(Json(false))["data"]["token"];
    ASSERT_FALSE(token.empty());
    Json s = save_chart("1990-01-02", token);
    ASSERT_EQ(s["cloud"]["ok"], true) << s.dump();
    EXPECT_EQ(post("/cloud/chart/sync", {{"id", s["id"]}, {"token", token}})["ok"], true);
    EXPECT_EQ(post("/cloud/chart/list", {{"token", token}})["data"]["total"], 1);
    // A second save after the sync and list calls, so the folder is searched after each of these
    // routes has had the token.
    save_chart("1991-02-03", token);

    EXPECT_FALSE(fs::exists(auth_file()));
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(data_dir())) {
        if (!e.is_regular_file()) continue;
        ++files;
        EXPECT_THAT(read_file(e.path()), ::testing::Not(HasSubstr(token))) << e.path();
    }
    // Guards against a loop that found nothing to read and so passed without checking.
    EXPECT_GE(files, 2u);  // cloud.ini and charts.db at least
    EXPECT_THAT(app_->child().out() + app_->child().err(), ::testing::Not(HasSubstr(token)));
}

// Same fixture with room for a single cloud chart, so a second upload is refused.
class CloudQuotaOne : public CloudRoutes {
    std::vector<std::string> dev_args() override { return {"--quota", "1"}; }
};

TEST_F(CloudRoutes, SaveWhileLoggedInUploadsAndReportsTheQuota) {
    EXPECT_TRUE(save_chart("1989-03-04")["cloud"].is_null());  // no login: nothing sent
    EXPECT_TRUE(seen(*dev_, "/ziwei/chart").empty());
    logged_in();
    // "used" is 1 after this although two charts are stored locally: the one saved before the
    // login is not uploaded along with it.
    Json s = save_chart("1990-01-02");
    EXPECT_EQ(s["ok"], true);
    EXPECT_EQ(keys_of(s), (std::vector<std::string>{"ok", "id", "total", "cloud"}));
    EXPECT_EQ(s["cloud"], Json::parse(R"({"ok": true, "synced": true, "msg": "已同步到云端",
                                          "quota": {"used": 1, "limit": 20, "remaining": 19}})"));
    Json up = seen(*dev_, "/ziwei/chart");
    ASSERT_EQ(up.size(), 2u);  // the upload, then the quota
    EXPECT_EQ(up[0]["keys"], Json::parse(R"(["clientChartId", "title", "chartJson", "engineVersion"])"));
    EXPECT_EQ(up[1]["target"], "/ziwei/chart/quota");

    Json list = post("/cloud/chart/list");
    EXPECT_EQ(list["data"]["total"], 1);
    // The page sent no paging values; the relay adds page 1 and size 200 itself.
    EXPECT_EQ(seen(*dev_, "/ziwei/chart/list").back()["target"], "/ziwei/chart/list?pageNum=1&pageSize=200");
}

TEST_F(CloudQuotaOne, SaveRefusedByTheServiceStillSavesLocally) {
    logged_in();
    // Fills the quota of 1, so the next save has to be refused by the service.
    ASSERT_EQ(save_chart("1990-01-02")["cloud"]["ok"], true);
    Json s = save_chart("1991-01-02");
    EXPECT_EQ(s["ok"], true);
    EXPECT_EQ(s["total"], 2);
    // The refusal brings the quota numbers in "data", whereas a successful upload has them in
    // "quota".
    EXPECT_EQ(s["cloud"], Json::parse(R"({"ok": false, "unreachable": false, "msg": "云端命盘已达上限（1 个）",
                                          "data": {"used": 1, "limit": 1, "remaining": 0}})"));
    // A refusal over the quota must not be taken for an expired login.
    EXPECT_TRUE(fs::exists(auth_file()));
    // Upload-all sends both in one request; the service takes what fits.
    Json all = post("/cloud/chart/sync-all");
    EXPECT_EQ(all["ok"], true);
    EXPECT_EQ(all["data"], Json::parse(R"({"synced": 1, "skipped": 1})"));
    EXPECT_EQ(seen(*dev_, "/ziwei/chart/batch").back()["keys"], Json::parse(R"(["charts"])"));
}

TEST_F(CloudRoutes, SyncOfOneRecord) {
    logged_in();
    // A missing record sends nothing.
    EXPECT_EQ(post("/cloud/chart/sync", {{"id", 42}}),
              Json::parse(R"({"ok": false, "msg": "本机没有这条记录", "unreachable": false, "data": {}})"));
    EXPECT_TRUE(seen(*dev_, "/ziwei/chart").empty());

    // id 0: the body's own fields; a body token wins over the saved one.
    Json own = post("/cloud/chart/sync", {{"id", 0}, {"clientChartId", "c-1"}, {"title", "手写"}, {"chartJson", "{}"}});
    EXPECT_EQ(own["ok"], true) << own.dump();
    EXPECT_EQ(own["data"]["clientChartId"], "c-1");
    // Without an "id" member the body's own fields are used, just as with id 0. The saved login is
    // valid, so falling back to it would have succeeded; the refusal shows that "nope" was used.
    Json bad_token = post("/cloud/chart/sync", {{"clientChartId", "c-2"}, {"chartJson", "{}"}, {"token", "nope"}});
    EXPECT_EQ(bad_token["msg"], "登录已过期，请重新登录");

    // A stored record, by id given as text.
    const std::int64_t id = save_chart("1990-01-02")["id"];
    Json stored = post("/cloud/chart/sync", {{"id", std::to_string(id)}});
    EXPECT_EQ(stored["ok"], true);
    EXPECT_EQ(stored["msg"], "已更新云端命盘");  // the save route had uploaded it already: same client id
    Json list = post("/cloud/chart/list");
    // Two charts: "c-1" and the stored record. The refused "c-2" is not there, and the repeated
    // upload added no second row.
    EXPECT_EQ(list["data"]["total"], 2);
}

TEST_F(CloudRoutes, SyncAllOfAnEmptyStoreSendsNothing) {
    logged_in();
    // Having nothing to sync is a success with zero counts, not an error.
    EXPECT_EQ(post("/cloud/chart/sync-all"),
              Json::parse(R"({"ok": true, "msg": "本机没有需要同步的命盘", "data": {"synced": 0, "skipped": 0}})"));
    EXPECT_TRUE(seen(*dev_, "/ziwei/chart").empty());
}

TEST_F(CloudRoutes, RemoveSendsTheChartIdAsOneSegment) {
    logged_in();
    save_chart("1990-01-02");
    const std::string chart_id = post("/cloud/chart/list")["data"]["rows"][0]["chartId"];
    EXPECT_EQ(post("/cloud/chart/remove", {{"chartId", chart_id}})["ok"], true);
    EXPECT_EQ(post("/cloud/chart/list")["data"]["total"], 0);

    // A slash and a space in one id. Left unescaped, the slash would split the id into two path
    // segments; escaped, "a/b 1" becomes "a%2Fb%201".
    Json r = post("/cloud/chart/remove", {{"chartId", "a/b 1"}});
    EXPECT_EQ(r, Json::parse(R"({"ok": false, "msg": "命盘不存在", "unreachable": false, "data": {}})"));
    EXPECT_EQ(seen(*dev_, "/ziwei/chart/a").back()["target"], "/ziwei/chart/a%2Fb%201");
}

TEST_F(CloudRoutes, ABodyThatIsNotJsonCountsAsEmpty) {
    logged_in();
    Json q = post_raw("/cloud/chart/quota", "not json");  // falls back to the saved token
    EXPECT_EQ(q["ok"], true);
    EXPECT_EQ(q["data"]["limit"], 20);
    // Valid JSON that is not an object is treated the same way as unreadable text, with the saved
    // token used again.
    EXPECT_EQ(post_raw("/cloud/chart/quota", "[1, 2]")["ok"], true);
}

TEST_F(CloudRoutes, NoFileInTheDataFolderEverHoldsThePassword) {
    logged_in();
    save_chart("1990-01-02");
    post("/cloud/chart/sync-all");
    // Runs through the other login paths: one not remembered, then a logout that removes
    // auth.json, then a remembered one. That last login puts the file back so that the search
    // below covers it.
    login(Json(false));
    post("/cloud/logout");
    login();
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(data_dir())) {
        if (!e.is_regular_file()) continue;
        ++files;
        EXPECT_THAT(read_file(e.path()), ::testing::Not(HasSubstr(PASSWORD))) << e.path();
    }
    EXPECT_GE(files, 3u);  // cloud.ini, charts.db, auth.json at least
    EXPECT_THAT(dev_->console(), ::testing::Not(HasSubstr(PASSWORD)));
}
