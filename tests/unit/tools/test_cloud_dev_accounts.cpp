// The development service's account rules, without HTTP: captchas used up
// by one answer and expiring, registration and its refusals, activation by
// the mailed code, login and the token, the password reset.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "cloud_dev_accounts.hpp"

namespace {

using ziwei::tools::DevAccounts;
using ziwei::tools::Json;

// Captcha answers and mailed codes reach the tests only as lines in mail, which the service's
// callback fills; the helpers below read them back from there.
class Accounts : public testing::Test {
protected:
    Accounts() : accounts([this](const std::string& line) { mail.push_back(line); }) {}

    // The last mailed line that matches `pattern`, its first group.
    std::string mailed(const std::string& pattern) const {
        // The search goes from the newest line back, because earlier captchas and codes stay in
        // mail. The pattern must match the whole line, not a part of it. When nothing matches, the
        // test is marked failed but goes on with an empty string.
        const std::regex re(pattern);
        for (auto it = mail.rbegin(); it != mail.rend(); ++it) {
            std::smatch m;
            if (std::regex_match(*it, m, re)) return m[1];
        }
        ADD_FAILURE() << "nothing mailed like " << pattern;
        return "";
    }
    // A body answering a fresh captcha rightly, with `members`.
    Json answered(Json members) {
        // Each call takes a new captcha, since one answer uses it up, and adds a line to mail. It
        // overwrites uuid and code in the members, so a body whose code is an activation or reset
        // code can't be built with it.
        const std::string uuid = accounts.captcha()["uuid"];
        members["uuid"] = uuid;
        members["code"] = mailed("captcha " + uuid + " answer (\\w+)");
        return members;
    }
    Json registration(const std::string& username, const std::string& email) {
        return answered({{"username", username}, {"email", email}, {"password", "pw"}, {"confirm", "pw"}});
    }
    // Registers and activates; the login reply.
    Json active_login(const std::string& username, const std::string& email) {
        // EXPECT is used because ASSERT returns without a value and doesn't compile in a function
        // that returns one.
        EXPECT_EQ(accounts.register_account(registration(username, email))["code"], 200);
        const Json code = mailed("activation code for " + email + ": (\\d+)");
        EXPECT_EQ(accounts.activate({{"email", email}, {"code", code}})["code"], 200);
        return accounts.login(answered({{"username", username}, {"password", "pw"}}));
    }

    // Declared before accounts so that it is built first and destroyed last: the callback given to
    // accounts writes into it.
    std::vector<std::string> mail;
    DevAccounts accounts;
};

TEST_F(Accounts, ACaptchaIsUsedUpByOneAnswerAndExpires) {
    // Each row: how the captcha is answered, then the reply to a login of
    // nobody (a captcha answered rightly gets as far as the password).
    struct Case {
        const char* name;
        std::function<Json(const std::string& uuid, const std::string& answer)> body;
        const char* msg;
    };
    const Case cases[] = {
        {"right",
         [](auto& u, auto& a) {
             return Json{{"uuid", u}, {"code", a}};
         },
         "用户名或密码错误"},
        {"lower case, blanks",
         [](auto& u, auto& a) {
             std::string lower;
             // std::tolower is undefined for negative values other than EOF, hence the step
             // through unsigned char.
             for (char c : a) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
             return Json{{"uuid", u}, {"code", " " + lower + "\u3000"}};
         },
         "用户名或密码错误"},
        {"wrong",
         [](auto& u, auto&) {
             return Json{{"uuid", u}, {"code", "????"}};
         },
         "验证码错误"},
        {"unknown uuid",
         [](auto&, auto& a) {
             return Json{{"uuid", "nope"}, {"code", a}};
         },
         "验证码已失效"},
        {"no code",
         [](auto& u, auto&) {
             return Json{{"uuid", u}};
         },
         "验证码错误"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Json reply = accounts.captcha();
        EXPECT_EQ(reply["code"], 200);
        EXPECT_TRUE(reply["img"].get<std::string>().starts_with("data:image/svg+xml;base64,"));
        const std::string uuid = reply["uuid"];
        const std::string answer = mailed("captcha " + uuid + " answer (\\w+)");
        EXPECT_EQ(accounts.login(c.body(uuid, answer))["msg"], c.msg);
        // Whatever the answer was, the captcha it named is gone; another one stays.
        const bool named = c.body(uuid, answer)["uuid"] == uuid;
        // This login gives the right answer for the captcha issued above, so the reply depends
        // only on whether that captcha still exists. Only the "unknown uuid" row named another one
        // ("nope"), so there the login gets as far as the password.
        EXPECT_EQ(accounts.login({{"uuid", uuid}, {"code", answer}})["msg"],
                  named ? "验证码已失效" : "用户名或密码错误");
    }

    const std::string uuid = accounts.captcha()["uuid"];
    const std::string answer = mailed("captcha " + uuid + " answer (\\w+)");
    // The captcha is issued before the clock is moved, so at this time its age is at least its
    // lifetime plus one second, with no waiting.
    const auto later = DevAccounts::Clock::now() + DevAccounts::CAPTCHA_LIFETIME + std::chrono::seconds(1);
    accounts.set_clock([later] { return later; });
    EXPECT_EQ(accounts.login({{"uuid", uuid}, {"code", answer}})["msg"], "验证码已失效");
}

TEST_F(Accounts, RegistrationRefusesWhatItMust) {
    // This account is not activated, yet its name and address already count as taken in the rows
    // below.
    ASSERT_EQ(accounts.register_account(registration("taken", "taken@example.com"))["code"], 200);
    struct Case {
        Json members;
        const char* msg;
    };
    // Each row has one thing wrong. A username equal to someone's address is refused as well, as
    // login accepts either of the two. Blanks around an address don't make it a new one.
    const Case cases[] = {
        {{{"username", " "}, {"email", "a@b"}, {"password", "pw"}, {"confirm", "pw"}}, "用户名不能为空"},
        {{{"username", "u"}, {"email", "a@b"}, {"password", ""}, {"confirm", ""}}, "密码不能为空"},
        {{{"username", "u"}, {"email", "a@b"}, {"password", "pw"}, {"confirm", "pW"}}, "两次输入的密码不一致"},
        {{{"username", "u"}, {"email", "ab"}, {"password", "pw"}, {"confirm", "pw"}}, "邮箱格式不正确"},
        {{{"username", "taken"}, {"email", "a@b"}, {"password", "pw"}, {"confirm", "pw"}}, "用户名已被注册"},
        {{{"username", "taken@example.com"}, {"email", "a@b"}, {"password", "pw"}, {"confirm", "pw"}},
         "用户名已被注册"},
        {{{"username", "u"}, {"email", " taken@example.com "}, {"password", "pw"}, {"confirm", "pw"}}, "邮箱已被注册"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msg);
        // A fresh captcha answered rightly for every row keeps a captcha error from hiding the
        // refusal under test. The code is 500 throughout, so the message alone tells the refusals
        // apart.
        const Json reply = accounts.register_account(answered(c.members));
        EXPECT_EQ(reply["code"], 500);
        EXPECT_EQ(reply["msg"], c.msg);
    }
}

TEST_F(Accounts, AnAccountLogsInOnlyOnceActivated) {
    const Json reg = accounts.register_account(
        answered({{"username", " 张三 "}, {"email", "z@example.com"}, {"password", "pw"}, {"confirm", "pw"}}));
    EXPECT_EQ(reg["msg"], "注册成功，激活码已发送到邮箱");
    EXPECT_EQ(reg["data"], (Json{{"username", "张三"}, {"email", "z@example.com"}}));
    const std::string code = mailed("activation code for z@example.com: (\\d{6})");

    // The password is right, so 403 comes from the missing activation; a wrong password gets its
    // own message further down.
    EXPECT_EQ(accounts.login(answered({{"username", "张三"}, {"password", "pw"}}))["code"], 403);
    // The x makes the code differ from any six digits. A wrong try doesn't use up the real code,
    // which still activates the account two calls later.
    EXPECT_EQ(accounts.activate({{"email", "z@example.com"}, {"code", "x" + code}})["msg"], "激活码不正确");
    EXPECT_EQ(accounts.activate({{"email", "nobody@example.com"}, {"code", code}})["msg"], "邮箱未注册");
    EXPECT_EQ(accounts.activate({{"email", "z@example.com"}, {"code", code}})["msg"], "激活成功，请登录");
    EXPECT_EQ(accounts.activate({{"email", "z@example.com"}, {"code", code}})["msg"], "账号已激活");
    EXPECT_EQ(accounts.resend(answered({{"email", "z@example.com"}}))["msg"], "账号已激活，无需重复激活");

    EXPECT_EQ(accounts.login(answered({{"username", "张三"}, {"password", "PW"}}))["msg"], "用户名或密码错误");
    const Json login = accounts.login(answered({{"username", "z@example.com"}, {"password", "pw"}}));
    ASSERT_EQ(login["code"], 200);
    const std::string bearer = "Bearer " + login["data"]["token"].get<std::string>();
    const Json me = accounts.me(bearer);
    EXPECT_EQ(me["data"],
              (Json{{"userId", 1}, {"username", "张三"}, {"nickname", "张三"}, {"email", "z@example.com"}}));
    EXPECT_NE(accounts.by_authorization(bearer), nullptr);
    for (const char* other : {"", "Bearer ", "bearer x", "Basic abc"}) EXPECT_EQ(accounts.me(other)["code"], 401);

    // Logging out ends the token itself, so both the next me and a second logout with it get 401.
    EXPECT_EQ(accounts.logout(bearer)["msg"], "已退出登录");
    EXPECT_EQ(accounts.me(bearer)["code"], 401);
    EXPECT_EQ(accounts.logout(bearer)["code"], 401);
    // A password appears in no mail.
    for (const std::string& line : mail) EXPECT_EQ(line.find("pw"), std::string::npos) << line;
}

TEST_F(Accounts, APasswordIsResetByTheMailedCodeOnce) {
    ASSERT_EQ(active_login("li", "li@example.com")["code"], 200);
    const std::size_t before = mail.size();
    const Json unknown = accounts.forgot(answered({{"email", "nobody@example.com"}}));
    EXPECT_EQ(mail.size(), before + 1);  // the captcha's answer alone: nothing is mailed for nobody
    const Json known = accounts.forgot(answered({{"email", "li@example.com"}}));
    EXPECT_EQ(known, unknown);  // the same answer whether the address is known or not
    // The trailing .* is needed because this line goes on after the code and mailed matches whole
    // lines.
    const std::string code = mailed("password reset code for li@example\\.com: (\\d{6}) .*");

    EXPECT_EQ(accounts.reset_password({{"email", "li@example.com"}, {"code", "000000x"}, {"password", "new"}})["msg"],
              "重置码不正确");
    // A refused password leaves the code usable: the same code succeeds in the next call, and only
    // that success uses it up.
    EXPECT_EQ(accounts.reset_password({{"email", "li@example.com"}, {"code", code}, {"password", ""}})["msg"],
              "密码不能为空");
    EXPECT_EQ(accounts.reset_password({{"email", "li@example.com"}, {"code", code}, {"password", "new"}})["msg"],
              "密码已重置，请登录");
    EXPECT_EQ(accounts.reset_password({{"email", "li@example.com"}, {"code", code}, {"password", "again"}})["msg"],
              "重置码不正确");
    // The reset replaces the old password and keeps the account activated, so the new one logs in
    // without another code.
    EXPECT_EQ(accounts.login(answered({{"username", "li"}, {"password", "pw"}}))["msg"], "用户名或密码错误");
    EXPECT_EQ(accounts.login(answered({{"username", "li"}, {"password", "new"}}))["code"], 200);
}

}  // namespace
