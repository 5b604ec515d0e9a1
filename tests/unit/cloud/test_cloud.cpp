// The cloud client's pure parts: cloud.ini, the default base, the sorting of
// replies, data URIs, the interpretation QR address, path segments; the one
// shape of each operation's data against a fake service over real HTTP; and
// the saved login on a real folder.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/cloud/cloud.hpp"
#include "app/cloud/cloud_shapes.hpp"
#include "app/cloud/service_paths.hpp"
#include "app/platform/data_dir.hpp"
#include "support/canned_cloud.hpp"
#include "support/cloud_dev.hpp"
#include "unit/store/store_fixture.hpp"

namespace cloud = ziwei::app::cloud;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// ---------------------------------------------------------------- cloud.ini

struct IniCase {
    // Google Test builds the test's name from this label, so it has to be unique within the table
    // and made of letters, digits and underscores.
    const char* label;
    std::string text;
    std::string base;
    std::int64_t timeout;
};

class CloudIni : public ::testing::TestWithParam<IniCase> {};

TEST_P(CloudIni, AppliesOverTheDefaults) {
    // The second argument holds the values in force before the text is read. A case that gives
    // another base or timeout in its text and still expects these shows a line that was passed
    // over.
    const auto config = cloud::detail::parse_cloud_ini(GetParam().text, {"https://default.example", 8});
    EXPECT_EQ(config.base, GetParam().base);
    EXPECT_EQ(config.timeout, GetParam().timeout);
}

// Section and key names match whatever their case and the blanks around them, and a section may
// come again later. A later usable value replaces an earlier one, while an unusable one leaves it:
// timeout = 3 followed by 8.5 stays 3, and an empty base keeps the base before it. A timeout below
// 2 is raised, so 1 and -30 both give 2. Trailing slashes go from the base. One byte that is not
// valid UTF-8 voids the whole text: the timeout = 9 before it is lost too, and 8 remains.
INSTANTIATE_TEST_SUITE_P(
    Cases, CloudIni,
    ::testing::Values(
        IniCase{"empty", "", "https://default.example", 8},
        IniCase{"minimal", "[server]\nbase = https://a.example\ntimeout = 8\n", "https://a.example", 8},
        IniCase{"capitals", "[ SERVER ]\nBase = https://a.example\nTIMEOUT=5", "https://a.example", 5},
        IniCase{"before_section", "base = https://early.example\n[server]\ntimeout = 3", "https://default.example", 3},
        IniCase{"other_section", "[client]\nbase = https://x.example\n[server]\n", "https://default.example", 8},
        IniCase{"trailing_slashes", "[server]\nbase = https://a.example/prod-api///", "https://a.example/prod-api", 8},
        IniCase{"empty_base_keeps", "[server]\nbase = https://a.example\nbase =\n", "https://a.example", 8},
        IniCase{"later_wins_across_sections",
                "[server]\nbase=https://a\n[other]\nbase=https://b\n[Server]\nbase=https://c", "https://c", 8},
        IniCase{"timeout_floor", "[server]\ntimeout = 1", "https://default.example", 2},
        IniCase{"timeout_negative", "[server]\ntimeout = -30", "https://default.example", 2},
        IniCase{"timeout_fraction_ignored", "[server]\ntimeout = 3\ntimeout = 8.5", "https://default.example", 3},
        IniCase{"timeout_signed_blanks", "[server]\ntimeout =\t+12 ", "https://default.example", 12},
        IniCase{"timeout_huge_ignored", "[server]\ntimeout = 99999999999999999999999", "https://default.example", 8},
        IniCase{"comments", "# base = x\n[server]\n; base = y\n  # timeout = 3", "https://default.example", 8},
        IniCase{"no_equals", "[server]\nbase https://x", "https://default.example", 8},
        IniCase{"value_keeps_equals_and_hash", "[server]\nbase = https://a.example/?x=1#y", "https://a.example/?x=1#y",
                8},
        IniCase{"crlf_and_cr", "[server]\r\nbase = https://a\rtimeout = 4\r\n", "https://a", 4},
        IniCase{"unicode_blanks", "\xE3\x80\x80[server]\xC2\xA0\n\xE3\x80\x80timeout = 6\xE3\x80\x80",
                "https://default.example", 6},
        IniCase{"unicode_line_separator", "[server]\xE2\x80\xA8timeout = 7", "https://default.example", 7},
        IniCase{"byte_order_mark", "\xEF\xBB\xBF[server]\ntimeout = 9", "https://default.example", 9},
        IniCase{"invalid_utf8", "[server]\ntimeout = 9\nbase = https://\xFF", "https://default.example", 8}),
    [](const auto& tested) { return std::string(tested.param.label); });

struct BaseCase {
    const char* label;
    // In this field and the two below, a null pointer stands for a setting that is absent and an
    // empty string for one set to nothing. For dev and base the cases expect both to have the same
    // effect.
    const char* dev;
    const char* env;
    const char* base;
    std::string expected;  // "" : the production base
};

class DefaultBase : public ::testing::TestWithParam<BaseCase> {};

TEST_P(DefaultBase, FollowsTheEnvironment) {
    const auto& c = GetParam();
    // The production base is asked for with nothing set instead of being written out, so the table
    // need not change when that address does.
    const std::string production = cloud::detail::choose_default_base(nullptr, nullptr, nullptr);
    EXPECT_EQ(cloud::detail::choose_default_base(c.dev, c.env, c.base), c.expected.empty() ? production : c.expected);
}

// A base that is not empty wins over both switches and is kept as given, its trailing slash
// included, unlike a base read from cloud.ini. Without one, dev turns the local address on with
// any text, even 0, while env has to be exactly dev: Dev with a capital leaves the production
// base.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultBase,
    ::testing::Values(BaseCase{"nothing", nullptr, nullptr, nullptr, ""},
                      BaseCase{"dev_any_value", "0", nullptr, nullptr, "http://127.0.0.1:8080"},
                      BaseCase{"dev_empty", "", nullptr, nullptr, ""},
                      BaseCase{"env_dev", nullptr, "dev", nullptr, "http://127.0.0.1:8080"},
                      BaseCase{"env_other", nullptr, "Dev", nullptr, ""},
                      BaseCase{"base_as_is", nullptr, nullptr, "http://b.example/", "http://b.example/"},
                      BaseCase{"base_in_dev_mode", "1", "dev", "http://b.example", "http://b.example"},
                      BaseCase{"base_empty", "1", nullptr, "", "http://127.0.0.1:8080"}),
    [](const auto& tested) { return std::string(tested.param.label); });

// The table above takes the production base from the function itself, so this is where a property
// of that address is pinned down.
TEST(DefaultBase, ProductionIsHttps) {
    EXPECT_THAT(cloud::detail::choose_default_base(nullptr, nullptr, nullptr), ::testing::StartsWith("https://"));
}

// ---------------------------------------------------------------- replies

namespace {

// How a reply ends: success returns the envelope, refused throws CloudError with a code worked out
// from the reply, and unreachable throws CloudUnreachable with code -1 and an empty data object.
enum class Kind { success, refused, unreachable };

struct ReplyCase {
    const char* label;
    // Outside the 2xx range a body that is a JSON object makes a refusal, and anything else counts
    // as unreachable with the status in its message. That holds even for 302 with code 200 in the
    // body: it is refused, and the error's code is 200.
    int status;
    // Bytes that are not valid UTF-8 do not make a reply unreadable: the \xFF after the a becomes
    // U+FFFD, and the reply still succeeds.
    std::string body;
    Kind kind;
    std::string msg;          // the error's text (refused, unreachable)
    // A number and its text both serve, blanks trimmed, so " 401 " gives 401. What is no whole
    // number within signed 64 bits gives 0: abc, true, 200.5 and 18446744073709551615. With an
    // error status, a missing or zero code gives way to the status, so 500 with code 0 becomes
    // 500, while its own 1234 stays.
    std::int64_t code = 0;    // refused
    // Data that is absent or not an object comes out as an empty object: [1] in a success and "x"
    // in a refusal both give {}.
    std::string data = "{}";  // refused: the error's data; success: the result
};

class ReplyClassification : public ::testing::TestWithParam<ReplyCase> {};

}  // namespace

TEST_P(ReplyClassification, SortsEveryReply) {
    const auto& c = GetParam();
    try {
        Json result = cloud::detail::classify_reply(c.status, c.body);
        // A case that should have thrown but returned ends here, with the returned reply in the
        // failure message.
        ASSERT_EQ(c.kind, Kind::success) << result.dump();
        EXPECT_EQ(result, Json::parse(c.data));
        // Numbers of different types compare equal as JSON values, so the text is what tells 200.0
        // from 200 in ok_code_as_float.
        EXPECT_EQ(result.dump(), Json::parse(c.data).dump());  // member order too
    } catch (const cloud::CloudUnreachable& e) {
        // CloudUnreachable derives from CloudError, so its handler has to stand first; after the
        // base handler it would not be reached.
        ASSERT_EQ(c.kind, Kind::unreachable) << e.what();
        EXPECT_EQ(e.what(), c.msg);
        EXPECT_EQ(e.code(), -1);
        EXPECT_EQ(e.data(), Json::object());
    } catch (const cloud::CloudError& e) {
        ASSERT_EQ(c.kind, Kind::refused) << e.what();
        EXPECT_EQ(e.what(), c.msg);
        EXPECT_EQ(e.code(), c.code);
        EXPECT_EQ(e.data(), Json::parse(c.data));
    }
}

// Within 2xx the body has to be a JSON object, or it is reported as unreadable, and its code has
// to equal 200, where the text 200 and 200.0 count as well. A success keeps members such as extra
// and fills in msg: a null one becomes empty in its place, an absent one is added at the end. An
// error whose msg is absent or empty gets the fixed text 请求失败, while the number 12 is turned into
// text. The array nested 100000 deep has to end as unreadable, not exhaust the stack.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplyClassification,
    ::testing::Values(
        ReplyCase{"ok", 200, R"({"code": 200, "msg": "好", "data": {"a": 1}, "extra": [1]})", Kind::success, "", 0,
                  R"({"code": 200, "msg": "好", "data": {"a": 1}, "extra": [1]})"},
        ReplyCase{"ok_fills_msg_and_data", 201, R"({"code": "200", "data": [1]})", Kind::success, "", 0,
                  R"({"code": "200", "data": {}, "msg": ""})"},
        ReplyCase{"ok_code_as_float", 200, R"({"code": 200.0, "msg": null})", Kind::success, "", 0,
                  R"({"code": 200.0, "msg": "", "data": {}})"},
        ReplyCase{"envelope_code_500", 200, R"({"code": 500, "msg": "坏了"})", Kind::refused, "坏了", 500},
        ReplyCase{"envelope_code_401_text", 200, R"({"code": " 401 ", "msg": "", "data": {"x": 1}})", Kind::refused,
                  "请求失败", 401, R"({"x": 1})"},
        ReplyCase{"absent_code_is_0", 200, R"({"msg": "没有 code"})", Kind::refused, "没有 code", 0},
        ReplyCase{"code_not_a_number", 200, R"({"code": "abc"})", Kind::refused, "请求失败", 0},
        ReplyCase{"code_true", 200, R"({"code": true})", Kind::refused, "请求失败", 0},
        ReplyCase{"code_fraction", 200, R"({"code": 200.5})", Kind::refused, "请求失败", 0},
        ReplyCase{"code_beyond_64_bits", 200, R"({"code": 18446744073709551615})", Kind::refused, "请求失败", 0},
        ReplyCase{"msg_not_text", 200, R"({"code": 403, "msg": 12})", Kind::refused, "12", 403},
        ReplyCase{"status_502_html", 502, "<html>Bad Gateway</html>", Kind::unreachable, "服务器返回 502"},
        ReplyCase{"status_404_empty", 404, "", Kind::unreachable, "服务器返回 404"},
        ReplyCase{"status_500_array", 500, "[1]", Kind::unreachable, "服务器返回 500"},
        ReplyCase{"status_401_no_code", 401, R"({"msg": ""})", Kind::refused, "请求失败", 401},
        ReplyCase{"status_500_code_0", 500, R"({"code": 0, "msg": "m"})", Kind::refused, "m", 500},
        ReplyCase{"status_500_own_code", 500, R"({"code": 1234, "data": "x"})", Kind::refused, "请求失败", 1234},
        ReplyCase{"status_302", 302, R"({"code": 200})", Kind::refused, "请求失败", 200},
        ReplyCase{"ok_not_json", 200, "<html>", Kind::unreachable, "服务器返回了无法解析的内容"},
        ReplyCase{"ok_array", 200, "[]", Kind::unreachable, "服务器返回了无法解析的内容"},
        ReplyCase{"ok_string", 200, "\"code\"", Kind::unreachable, "服务器返回了无法解析的内容"},
        ReplyCase{"ok_empty", 204, "", Kind::unreachable, "服务器返回了无法解析的内容"},
        ReplyCase{"invalid_utf8_replaced", 200, "{\"code\": 200, \"msg\": \"a\xFF\"}", Kind::success, "", 0,
                  R"({"code": 200, "msg": "a�", "data": {}})"},
        ReplyCase{"deep_nesting", 200, std::string(100000, '[') + std::string(100000, ']'), Kind::unreachable,
                  "服务器返回了无法解析的内容"}),
    [](const auto& tested) { return std::string(tested.param.label); });

TEST(CloudErrors, UnreachableIsAKindOfRefusal) {
    cloud::CloudUnreachable offline;
    // Code that catches CloudError gets the offline case as well, and can tell it apart by the
    // code -1.
    const cloud::CloudError& as_error = offline;
    EXPECT_STREQ(as_error.what(), "网络不可用");
    EXPECT_EQ(as_error.code(), -1);
}

// ---------------------------------------------------------------- small rules

TEST(CloudImages, DataUri) {
    // The image type is told from the first base64 characters, since a format's fixed opening
    // bytes encode to a fixed prefix. An empty text stays empty instead of becoming a prefix
    // without an image, and a text that is a data URI already passes unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"iVBORw0KGgo=", "data:image/png;base64,iVBORw0KGgo="},
        {"R0lGODlhAQ==", "data:image/gif;base64,R0lGODlhAQ=="},
        {"/9j/4AAQ", "data:image/jpeg;base64,/9j/4AAQ"},
        {"data:image/svg+xml;base64,PHN2Zz4=", "data:image/svg+xml;base64,PHN2Zz4="},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(cloud::detail::as_data_uri(in), out) << in;
}

TEST(CloudImages, QrAddress) {
    // The base's trailing slash and its last /prod-api are dropped before the path is joined on,
    // as the image lies beside the API and not under it.
    EXPECT_EQ(cloud::detail::qr_url("/profile/qr.png", "https://a.example/prod-api/"),
              "https://a.example/profile/qr.png");
    // One /prod-api goes, not both, so the first stays in the result.
    EXPECT_EQ(cloud::detail::qr_url("/qr.png", "https://a.example/prod-api/prod-api"),
              "https://a.example/prod-api/qr.png");
    // An absolute address ignores the base, and an empty one stays empty, so that no image is not
    // mistaken for the bare base.
    EXPECT_EQ(cloud::detail::qr_url("http://cdn.example/qr.png", "https://a.example"), "http://cdn.example/qr.png");
    EXPECT_EQ(cloud::detail::qr_url("", "https://a.example"), "");
}

TEST(CloudPaths, ChartIdIsOneSegment) {
    EXPECT_EQ(cloud::percent_encode_segment("12"), "12");
    // An unescaped slash would start another path segment, and ? or # would end the path. The
    // percent sign is escaped too, so that decoding gives back the same id.
    EXPECT_EQ(cloud::percent_encode_segment("a/b c?#%"), "a%2Fb%20c%3F%23%25");
    // Encoding goes byte by byte over the UTF-8 form, so this one character gives three escapes.
    EXPECT_EQ(cloud::percent_encode_segment("命"), "%E5%91%BD");
    EXPECT_EQ(cloud::percent_encode_segment("A-z_0.9~"), "A-z_0.9~");
}

// ---------------------------------------------------------------- one shape per operation

namespace {

namespace path = cloud::service_path;

struct ShapeCase {
    const char* label;
    // The view owns nothing, so a case has to point it at text that outlives the table, such as a
    // string literal.
    std::string_view path;       // where the fake service answers
    std::string reply;           // what it answers there (status 200)
    // A function without parameters fits as it is, like get_captcha; the others are wrapped with
    // fixed arguments, by the helpers below or by a lambda in the table.
    std::function<Json()> call;  // the operation that asks it
    std::string expected;        // the operation's result; "{base}" stands for the service's base
};

// The client against a fake service over real HTTP on 127.0.0.1: whatever
// member names and places the service uses, each operation's `data` comes
// out in its one shape.
class ServiceReplies : public ::testing::TestWithParam<ShapeCase> {
protected:
    void SetUp() override {
        // The service has to run before its base can be written into cloud.ini. A failed assertion
        // here also keeps the test body from running without a service.
        ASSERT_TRUE(service_.started());
        dir_ = store_test::make_temp_dir("ziwei-shapes-");
        ziwei::app::use_data_dir(dir_);
        // The file goes into the same folder that use_data_dir was just given, so the client's
        // calls reach the fake service instead of the default base.
        ziwei::testing::write_cloud_ini(dir_, service_.base());
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Google Test makes a new fixture object for each case, so an answer set for one case does not
    // carry over to the next.
    ziwei::testing::CannedCloud service_;
    fs::path dir_;
};

// Used may come as used, usedCount or count, and the limit as limit, maxCount or max, directly in
// data or under quota. Text holding a number is converted. A missing remainder is worked out and
// held at zero: 10 - 3 gives 7, but 12 used of 10 gives 0, not -2. Without usable numbers, all
// three are null.
Json quota() { return cloud::chart_quota("t"); }
// Rows are taken from rows, records or list, in data or at the top level; a rows that is no array
// gives way to list. An entry that is no object is dropped without changing a total that was sent,
// so one row can stand beside a total of 5. Without a total the rows are counted. Ids become text,
// missing fields become empty, and the T in a time becomes a blank.
Json chart_list() { return cloud::list_cloud_charts("t"); }
// The chart's id comes back as text even when the service sends the number 42, under chartId
// instead of id.
Json one_upload() { return cloud::sync_chart("t", "c", "甲", "{}"); }
// No charts are sent, yet the table expects counts such as 2 and 1: they are read from the reply,
// not from the argument. A reply without counts gives null for synced, meaning unknown, but 0 for
// skipped.
Json batch() { return cloud::sync_charts("t", Json::array()); }
// The token may be in data, as token or accessToken, or at the top level, and the user's fields
// directly in data or under user. Each field that was not sent is null, so the shape stays the
// same. The user id keeps the type it came with, 1 or "u-9", and further members such as roles are
// dropped.
Json log_in() { return cloud::login("amy", "pw", "ABCD", "u"); }

}  // namespace

TEST_P(ServiceReplies, ComeOutInTheOperationsOneShape) {
    const auto& c = GetParam();
    service_.answer(c.path, c.reply);
    std::string expected = c.expected;
    // The table is built before a fixture has started its service, so the address can be filled in
    // only here. One replacement is enough, as a case holds the mark at most once.
    if (auto at = expected.find("{base}"); at != std::string::npos) expected.replace(at, 6, service_.base());
    const Json result = c.call();
    EXPECT_EQ(result, Json::parse(expected));
    // This also fixes the number type: a maxCount of 10.0 has to come out as 10, which the
    // comparison above would not notice.
    EXPECT_EQ(result.dump(), Json::parse(expected).dump());  // member order too
}

// The message is kept for logins, quotas, uploads and lists, but the captcha and the
// interpretation offer drop it, so their msg is empty although 操作成功 was sent. For the offer, "1"
// switches enabled on and "yes" does not. A daily limit sent as "5" becomes a number, one that is
// no number becomes null, and the response hours may be a fraction. A relative QR path is joined
// to the service's base.
INSTANTIATE_TEST_SUITE_P(
    Table, ServiceReplies,
    ::testing::Values(
        // The captcha: top level or `data`, a non-empty top-level value first.
        ShapeCase{"captcha_top_level", path::CAPTCHA,
                  R"({"code": 200, "msg": "操作成功", "captchaEnabled": true, "uuid": "u1", "img": "iVBORw0"})",
                  cloud::get_captcha, R"({"msg": "", "data": {"uuid": "u1", "img": "data:image/png;base64,iVBORw0"}})"},
        ShapeCase{"captcha_in_data", path::CAPTCHA, R"({"code": 200, "data": {"uuid": "u2", "img": "R0lGODlh"}})",
                  cloud::get_captcha,
                  R"({"msg": "", "data": {"uuid": "u2", "img": "data:image/gif;base64,R0lGODlh"}})"},
        ShapeCase{"captcha_empty_top_level_gives_way", path::CAPTCHA,
                  R"({"code": 200, "uuid": "top", "img": "", "data": {"uuid": "inner", "img": "/9j/4A"}})",
                  cloud::get_captcha,
                  R"({"msg": "", "data": {"uuid": "top", "img": "data:image/jpeg;base64,/9j/4A"}})"},
        // The login and the account.
        ShapeCase{"login_as_the_development_service", path::LOGIN,
                  R"({"code": 200, "msg": "登录成功", "data": {"token": "t1", "userId": 1, "username": "amy",
                      "nickname": "阿美", "email": "amy@example.cn", "roles": ["user"]}})",
                  log_in, R"({"msg": "登录成功", "data": {"token": "t1", "userId": 1, "username": "amy",
                      "nickname": "阿美", "email": "amy@example.cn"}})"},
        ShapeCase{"login_token_at_the_top_level", path::LOGIN, R"({"code": 200, "msg": "操作成功", "token": "t2"})",
                  log_in,
                  R"({"msg": "操作成功", "data": {"token": "t2", "userId": null, "username": null, "nickname": null,
                      "email": null}})"},
        ShapeCase{"login_nested_user_other_names", path::LOGIN,
                  R"({"code": "200", "data": {"accessToken": "t3", "user": {"id": "u-9", "userName": "bo",
                      "nickName": "波", "mail": "bo@example.cn"}}})",
                  log_in, R"({"msg": "", "data": {"token": "t3", "userId": "u-9", "username": "bo", "nickname": "波",
                      "email": "bo@example.cn"}})"},
        ShapeCase{"me_user_at_the_top_level", path::ME,
                  R"({"code": 200, "msg": "操作成功", "user": {"userId": 7, "userName": "cy", "nickName": "",
                      "email": "cy@example.cn"}})",
                  [] { return cloud::whoami("t"); },
                  R"({"msg": "操作成功", "data": {"userId": 7, "username": "cy", "nickname": null,
                      "email": "cy@example.cn"}})"},
        // The quota: three whole numbers, the remainder worked out when not sent.
        ShapeCase{"quota_as_the_development_service", path::CHART_QUOTA,
                  R"({"code": 200, "msg": "操作成功", "data": {"used": 2, "limit": 20, "remaining": 18}})", quota,
                  R"({"msg": "操作成功", "data": {"used": 2, "limit": 20, "remaining": 18}})"},
        ShapeCase{"quota_other_names_as_text", path::CHART_QUOTA,
                  R"({"code": 200, "data": {"usedCount": "3", "maxCount": 10.0, "plan": "free"}})", quota,
                  R"({"msg": "", "data": {"used": 3, "limit": 10, "remaining": 7}})"},
        ShapeCase{"quota_nested_and_over_the_limit", path::CHART_QUOTA,
                  R"({"code": 200, "data": {"quota": {"count": 12, "max": 10}}})", quota,
                  R"({"msg": "", "data": {"used": 12, "limit": 10, "remaining": 0}})"},
        ShapeCase{"quota_nothing_known", path::CHART_QUOTA,
                  R"({"code": 200, "data": {"plan": "free", "used": "many"}})", quota,
                  R"({"msg": "", "data": {"used": null, "limit": null, "remaining": null}})"},
        // Uploads.
        ShapeCase{
            "upload_numeric_id", path::CHART,
            R"({"code": 200, "msg": "已保存到云端", "data": {"id": 42, "client_chart_id": "c", "created": true}})",
            one_upload, R"({"msg": "已保存到云端", "data": {"chartId": "42", "clientChartId": "c"}})"},
        ShapeCase{"batch_as_the_development_service", path::CHART_BATCH,
                  R"({"code": 200, "msg": "已同步 2 个命盘，跳过 1 个", "data": {"synced": 2, "skipped": 1}})", batch,
                  R"({"msg": "已同步 2 个命盘，跳过 1 个", "data": {"synced": 2, "skipped": 1}})"},
        ShapeCase{"batch_other_names", path::CHART_BATCH,
                  R"({"code": 200, "data": {"successCount": "4", "failCount": 1}})", batch,
                  R"({"msg": "", "data": {"synced": 4, "skipped": 1}})"},
        ShapeCase{"batch_without_counts", path::CHART_BATCH, R"({"code": 200, "msg": "已上传"})", batch,
                  R"({"msg": "已上传", "data": {"synced": null, "skipped": 0}})"},
        // The chart list.
        ShapeCase{
            "list_as_the_development_service", path::CHART_LIST,
            R"({"code": 200, "msg": "操作成功", "data": {"total": 1, "rows": [{"chartId": "1", "clientChartId": "c1",
                      "title": "甲", "engineVersion": "", "updatedAt": "2024-05-01 09:30:00"}]}})",
            chart_list, R"({"msg": "操作成功", "data": {"total": 1, "rows": [{"chartId": "1", "clientChartId": "c1",
                      "title": "甲", "updatedAt": "2024-05-01 09:30:00"}]}})"},
        ShapeCase{"list_records_with_count_and_iso_time", path::CHART_LIST,
                  R"({"code": 200, "data": {"count": "5", "records": [{"id": 7, "name": "乙",
                      "updateTime": "2024-05-01T09:30:00"}, "not a row"]}})",
                  chart_list, R"({"msg": "", "data": {"total": 5, "rows": [{"chartId": "7", "clientChartId": "",
                      "title": "乙", "updatedAt": "2024-05-01 09:30:00"}]}})"},
        ShapeCase{"list_rows_at_the_top_level_without_total", path::CHART_LIST,
                  R"({"code": 200, "msg": "查询成功", "rows": [{"chartId": "a", "updated_at": "2024-01-02 03:04:05"},
                      {"chartId": "b", "list": [1]}]})",
                  chart_list, R"({"msg": "查询成功", "data": {"total": 2, "rows": [
                      {"chartId": "a", "clientChartId": "", "title": "", "updatedAt": "2024-01-02 03:04:05"},
                      {"chartId": "b", "clientChartId": "", "title": "", "updatedAt": ""}]}})"},
        ShapeCase{
            "list_under_list_with_total_count", path::CHART_LIST,
            R"({"code": 200, "data": {"totalCount": 9, "list": [{"chartId": "z", "title": "丙"}], "rows": "none"}})",
            chart_list, R"({"msg": "", "data": {"total": 9, "rows": [{"chartId": "z", "clientChartId": "",
                      "title": "丙", "updatedAt": ""}]}})"},
        ShapeCase{"list_nothing", path::CHART_LIST, R"({"code": 200, "data": {}})", chart_list,
                  R"({"msg": "", "data": {"total": 0, "rows": []}})"},
        // The interpretation offer.
        ShapeCase{
            "interpret_as_the_development_service", path::INTERPRET_CONFIG,
            R"({"code": 200, "msg": "操作成功", "data": {"qrUrl": "/q.svg", "dailyLimit": 3, "responseHours": 24,
                      "enabled": true}})",
            cloud::get_interpret_config,
            R"({"msg": "", "data": {"qrUrl": "{base}/q.svg", "dailyLimit": 3, "responseHours": 24, "enabled": true}})"},
        ShapeCase{"interpret_texts_and_a_fraction", path::INTERPRET_CONFIG,
                  R"({"code": 200, "data": {"qrUrl": "https://cdn.example/q.png", "dailyLimit": "5",
                      "responseHours": 0.5, "enabled": "1"}})",
                  cloud::get_interpret_config,
                  R"({"msg": "", "data": {"qrUrl": "https://cdn.example/q.png", "dailyLimit": 5, "responseHours": 0.5,
                      "enabled": true}})"},
        ShapeCase{"interpret_not_offered", path::INTERPRET_CONFIG,
                  R"({"code": 200, "data": {"dailyLimit": "不限", "enabled": "yes"}})", cloud::get_interpret_config,
                  R"({"msg": "", "data": {"qrUrl": "", "dailyLimit": null, "responseHours": null, "enabled": false}})"},
        // Actions whose reply data the program never reads.
        ShapeCase{"register_keeps_only_the_message", path::REGISTER,
                  R"({"code": 200, "msg": "注册成功", "data": {"username": "amy", "email": "amy@example.cn"}})",
                  [] { return cloud::register_account("amy", "pw", "amy@example.cn", "ABCD", "u"); },
                  R"({"msg": "注册成功", "data": {}})"},
        ShapeCase{"remove_keeps_only_the_message", "/ziwei/chart/c-7",
                  R"({"code": 200, "msg": "已删除", "data": {"chartId": "c-7"}})",
                  [] { return cloud::delete_cloud_chart("t", "c-7"); }, R"({"msg": "已删除", "data": {}})"}),
    [](const auto& tested) { return std::string(tested.param.label); });

// ---------------------------------------------------------------- saved login

class SavedLogin : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = store_test::make_temp_dir("ziwei-auth-");
        // The data folder lies one level below the temp folder and is not made here, so a first
        // save has to manage without it. Tests can also change its permissions while the temp
        // folder around it stays writable.
        ziwei::app::use_data_dir(dir_ / "data");
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path file() const { return dir_ / "data" / "auth.json"; }
    // Writes the file directly, past save_auth, so that load_auth can be given contents save_auth
    // would refuse. The temporary stream closes at the end of its statement, so the text is on
    // disk when this returns.
    void write(const std::string& text) {
        fs::create_directories(file().parent_path());
        std::ofstream(file(), std::ios::binary) << text;
    }
    fs::path dir_;
};

TEST_F(SavedLogin, WrittenOwnerOnlyWhateverTheUmask) {
    // With a mask of 0 nothing is taken from the mode a file is created with, so 0600 can come
    // only from the saving code. The mask belongs to the whole process and is put back right after
    // the save.
    const mode_t old = ::umask(0);
    cloud::save_auth(Json{{"token", "t"}, {"username", "林"}});
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    // The mask with 0777 drops the file type bits, which st_mode holds as well.
    EXPECT_EQ(st.st_mode & 0777, 0600);
    EXPECT_EQ(cloud::load_auth(), Json::parse(R"({"token": "t", "username": "林"})"));

    // A file that was readable by others is replaced, not rewritten in place.
    ::chmod(file().c_str(), 0644);
    cloud::save_auth(Json{{"token", "u"}});
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
    // One entry means that auth.json stands alone: replacing it left no temporary file in the
    // folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()), 1);

    cloud::clear_auth();
    EXPECT_FALSE(fs::exists(file()));
    cloud::clear_auth();  // nothing to remove: no error
}

TEST_F(SavedLogin, AFailedWriteKeepsTheEarlierFile) {
    cloud::save_auth(Json{{"token", "old"}});
    ::chmod(file().parent_path().c_str(), 0500);
    // Mode 0500 forbids new entries in the folder, but root is not bound by it. There the save
    // could succeed, so it is not tried and the old token is still the one to find below.
    const bool can_write_anyway = ::access(file().parent_path().c_str(), W_OK) == 0;  // root
    if (!can_write_anyway) {
        EXPECT_THROW(cloud::save_auth(Json{{"token", "new"}}), ziwei::Error);
    }
    ::chmod(file().parent_path().c_str(), 0700);
    EXPECT_EQ((*cloud::load_auth())["token"], "old");

    // A folder in auth.json's place cannot be replaced by a file: the failure reaches the caller.
    fs::remove(file());
    // Making x inside it turns auth.json itself into a folder that is not empty. Unlike the
    // permission check above, this failure also occurs for root.
    fs::create_directories(file() / "x");
    EXPECT_THROW(cloud::save_auth(Json{{"token", "new"}}), ziwei::Error);
    // The one entry is the auth.json folder, so the failed save left nothing half-written beside
    // it.
    EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(SavedLogin, UnusableFilesAreNoLogin) {
    // Broken JSON, JSON that is no object, and a token that is missing, empty or no text each give
    // an empty optional and not an exception, the same answer as for a missing file.
    for (const char* text : {"", "not json", "[\"token\"]", R"({"token": ""})", R"({"token": 12})", R"({"user": "x"})",
                             "{\"token\": \"\xFF\"", "null"}) {
        write(text);
        EXPECT_FALSE(cloud::load_auth().has_value()) << text;
    }
    fs::remove(file());
    EXPECT_FALSE(cloud::load_auth().has_value());
}

// A token goes out in a header: one that cannot be sent is no login, neither
// when read nor when it would be written.
TEST_F(SavedLogin, ATokenThatCannotBeSentIsNeverKept) {
    // The four cases are a blank, a line feed, bytes outside ASCII, and a length one byte over the
    // limit.
    for (const std::string& token : {std::string("a b"), std::string("a\nb"), std::string("\xE4\xBB\xA4"),
                                     std::string(cloud::MAX_TOKEN_BYTES + 1, 'a')}) {
        write(Json{{"token", token}}.dump());
        EXPECT_FALSE(cloud::load_auth().has_value()) << token.substr(0, 20);
        // This save replaces the unusable file written above, which shows that bad contents do not
        // block a new login. It also gives the refused save below something to leave untouched.
        cloud::save_auth(Json{{"token", "kept"}});
        EXPECT_THROW(cloud::save_auth(Json{{"token", token}}), ziwei::Error) << token.substr(0, 20);
        EXPECT_EQ((*cloud::load_auth())["token"], "kept");
    }
    // Both bounds are inclusive: a token of exactly MAX_TOKEN_BYTES is kept, and so is the tilde,
    // the last printable ASCII character.
    const std::string longest(cloud::MAX_TOKEN_BYTES, '~');
    cloud::save_auth(Json{{"token", longest}});
    EXPECT_EQ((*cloud::load_auth())["token"], longest);
}
