/*
 * Keeps accounts, open captchas and login tokens in memory and turns each request into a reply
 * envelope. An account passes from register_account through activate to login, whose token me and
 * logout resolve through by_authorization; forgot and reset_password form a side path that needs
 * no token. Registration, resend, forgot and login spend a captcha before they look at any other
 * field, so a refused attempt needs a fresh one.
 */
#include "cloud_dev_accounts.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "app/cloud/service_paths.hpp"
#include "app/sync/captcha.hpp"
#include "app/util/text.hpp"

namespace ziwei::tools {

namespace {

namespace path = app::cloud::service_path;
using app::sync::captcha_answer;
using app::sync::random_hex;

// A salted PBKDF2 hash: the password itself is never kept.
std::string password_hash(const std::string& password, const std::string& salt) {
    unsigned char out[32];
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), 10000,
                      EVP_sha256(), sizeof out, out);
    // The length is passed because the raw hash may hold zero bytes, at which a plain C string
    // would end.
    return std::string(reinterpret_cast<char*>(out), sizeof out);
}

// Compares two password hashes in constant time.
bool same_hash(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// `n` random decimal digits (a mailed activation or reset code).
std::string digits(std::size_t n) {
    std::string out;
    // Each hex character becomes its value modulo 10: '7' gives 7, while 'c' is 12 and gives 2.
    for (char c : random_hex(n).substr(0, n)) out += static_cast<char>('0' + (c >= 'a' ? c - 'a' + 10 : c - '0') % 10);
    return out;
}

}  // namespace

// Checks and uses up the body's captcha (uuid, code); the refusal's message,
// or nullopt when it was answered right.
std::optional<std::string> DevAccounts::check_captcha(const Json& body) {
    auto it = captchas_.find(text(body, "uuid"));
    if (it == captchas_.end() || it->second.expires < now_()) {
        if (it != captchas_.end()) captchas_.erase(it);
        return "验证码已失效";
    }
    // The comparison comes before the erase, which invalidates `it`. A wrong guess uses the
    // captcha up too, so a second try with the same uuid is told that it has expired.
    const bool right = app::sync::captcha_guess(body) == it->second.answer;
    captchas_.erase(it);
    if (!right) return "验证码错误";
    return std::nullopt;
}

// The pointer leads into accounts_ and holds only until the next registration, whose push_back may
// move the elements. An empty address matches nothing.
DevAccount* DevAccounts::by_email(const std::string& email) {
    for (auto& a : accounts_)
        if (!email.empty() && a.email == email) return &a;
    return nullptr;
}

DevAccount* DevAccounts::by_name_or_email(const std::string& name) {
    for (auto& a : accounts_)
        if (!name.empty() && (a.username == name || a.email == name)) return &a;
    return nullptr;
}

DevAccount* DevAccounts::by_authorization(std::string_view authorization) {
    if (!authorization.starts_with("Bearer ")) return nullptr;
    // The seven characters of "Bearer " are cut off and the rest is looked up without building a
    // string, which the map's std::less<> allows. The stored index stays right when accounts_
    // reallocates, where a pointer would not.
    auto it = tokens_.find(authorization.substr(7));
    return it == tokens_.end() ? nullptr : &accounts_[it->second];
}

Json DevAccounts::captcha() {
    const std::string uuid = random_hex(16), answer = captcha_answer();
    captchas_[uuid] = Captcha{answer, now_() + CAPTCHA_LIFETIME};
    mailbox_("captcha " + uuid + " answer " + answer);
    return captcha_reply(uuid, answer);
}

Json DevAccounts::register_account(const Json& b) {
    if (auto refusal = check_captcha(b)) return envelope(500, *refusal);
    const std::string username = app::trim(text(b, "username")), email = app::trim(text(b, "email"));
    const std::string password = text(b, "password");
    if (username.empty()) return envelope(500, "用户名不能为空");
    if (password.empty()) return envelope(500, "密码不能为空");
    if (password != text(b, "confirm")) return envelope(500, "两次输入的密码不一致");
    if (email.find('@') == std::string::npos) return envelope(500, "邮箱格式不正确");
    // Login accepts a username or an address, so a new username may not equal another account's
    // address either.
    if (by_name_or_email(username)) return envelope(500, "用户名已被注册");
    if (by_email(email)) return envelope(500, "邮箱已被注册");
    DevAccount a;
    a.user_id = static_cast<std::int64_t>(accounts_.size()) + 1;
    a.username = username;
    a.nickname = app::trim(text(b, "nickname"));
    if (a.nickname.empty()) a.nickname = username;
    a.email = email;
    a.salt = random_hex(16);
    a.hash = password_hash(password, a.salt);
    a.activation_code = digits(6);
    mailbox_("activation code for " + email + ": " + a.activation_code);
    // The move empties `a`, so the mail goes out before it and the reply uses the local copies.
    accounts_.push_back(std::move(a));
    Json data = Json::object();
    data["username"] = username;
    data["email"] = email;
    return envelope(200, "注册成功，激活码已发送到邮箱", std::move(data));
}

Json DevAccounts::activate(const Json& b) {
    DevAccount* a = by_email(app::trim(text(b, "email")));
    if (!a) return envelope(500, "邮箱未注册");
    // Repeating an activation succeeds whatever code is sent, since the code was cleared the first
    // time.
    if (a->active) return envelope(200, "账号已激活");
    if (a->activation_code.empty() || app::trim(text(b, "code")) != a->activation_code)
        return envelope(500, "激活码不正确");
    a->active = true;
    a->activation_code.clear();
    return envelope(200, "激活成功，请登录");
}

Json DevAccounts::resend(const Json& b) {
    if (auto refusal = check_captcha(b)) return envelope(500, *refusal);
    DevAccount* a = by_email(app::trim(text(b, "email")));
    if (!a) return envelope(500, "邮箱未注册");
    if (a->active) return envelope(500, "账号已激活，无需重复激活");
    // The new code overwrites the old one, so only the latest mail can activate.
    a->activation_code = digits(6);
    mailbox_("activation code for " + a->email + ": " + a->activation_code);
    return envelope(200, "激活码已重新发送");
}

Json DevAccounts::forgot(const Json& b) {
    if (auto refusal = check_captcha(b)) return envelope(500, *refusal);
    if (DevAccount* a = by_email(app::trim(text(b, "email")))) {
        a->reset_code = digits(6);
        mailbox_("password reset code for " + a->email + ": " + a->reset_code + " (POST " +
                 std::string(path::RESET_PASSWORD) + " with email, code, password)");
    }
    // The same answer whether the address is known or not.
    return envelope(200, "如果该邮箱已注册，重置码已发送");
}

Json DevAccounts::reset_password(const Json& b) {
    DevAccount* a = by_email(app::trim(text(b, "email")));
    const std::string password = text(b, "password");
    // An empty reset_code means that no reset is pending; without that test a request with no code
    // would match it. An unknown address gets the same message as a wrong code.
    if (!a || a->reset_code.empty() || app::trim(text(b, "code")) != a->reset_code)
        return envelope(500, "重置码不正确");
    // Refused before the code is cleared, so the same code works for another try.
    if (password.empty()) return envelope(500, "密码不能为空");
    a->salt = random_hex(16);
    a->hash = password_hash(password, a->salt);
    a->reset_code.clear();
    return envelope(200, "密码已重置，请登录");
}

Json DevAccounts::login(const Json& b) {
    if (auto refusal = check_captcha(b)) return envelope(500, *refusal);
    DevAccount* a = by_name_or_email(app::trim(text(b, "username")));
    const std::string password = text(b, "password");
    // An unknown name and a wrong password get one message; the inactive state is told only after
    // the password matched.
    if (!a || !same_hash(password_hash(password, a->salt), a->hash)) return envelope(500, "用户名或密码错误");
    if (!a->active) return envelope(403, "账号未激活，请先用激活码激活");
    const std::string token = random_hex(24);
    // The distance from the start of the array is the index, 0 for the first account. Earlier
    // tokens stay, so one account can be logged in several times.
    tokens_[token] = static_cast<std::size_t>(a - accounts_.data());
    Json data = Json::object();
    data["token"] = token;
    data["userId"] = a->user_id;
    data["username"] = a->username;
    data["nickname"] = a->nickname;
    data["email"] = a->email;
    return envelope(200, "登录成功", std::move(data));
}

Json DevAccounts::me(std::string_view authorization) {
    DevAccount* a = by_authorization(authorization);
    if (!a) return not_logged_in();
    Json data = Json::object();
    data["userId"] = a->user_id;
    data["username"] = a->username;
    data["nickname"] = a->nickname;
    data["email"] = a->email;
    return envelope(200, "操作成功", std::move(data));
}

Json DevAccounts::logout(std::string_view authorization) {
    if (!by_authorization(authorization)) return not_logged_in();
    // The check above proved that the prefix and the token are there, so find cannot miss. Other
    // tokens of the account stay valid.
    tokens_.erase(tokens_.find(authorization.substr(7)));
    return envelope(200, "已退出登录");
}

}  // namespace ziwei::tools
