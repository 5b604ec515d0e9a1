/*
 * Builds the JSON replies the cloud services share and reads string members out of request bodies,
 * where a missing or mistyped member comes out as empty text.
 */
#include "app/sync/envelope.hpp"

#include "app/sync/captcha.hpp"
#include "app/util/text.hpp"

namespace ziwei::app::sync {

Json envelope(int code, const std::string& msg, Json data) {
    Json out = Json::object();
    out["code"] = code;
    out["msg"] = msg;
    out["data"] = std::move(data);
    return out;
}

Json not_logged_in() { return envelope(401, "登录已过期，请重新登录"); }

std::string text(const Json& body, const char* key) {
    // find gives end() for a body that is no object too.
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Json captcha_reply(const std::string& uuid, const std::string& answer) {
    Json body = envelope(200, "操作成功");
    body.erase("data");
    body["captchaEnabled"] = true;
    body["uuid"] = uuid;
    body["img"] = captcha_image(answer);
    return body;
}

std::string captcha_guess(const Json& body) {
    // Only ASCII letters are raised: " ab3k " becomes "AB3K".
    std::string s = trim(text(body, "code"));
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

}  // namespace ziwei::app::sync
