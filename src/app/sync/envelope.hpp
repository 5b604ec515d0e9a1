// What every reply of a cloud service shares (the sync service and the
// development one): the envelope {"code", "msg", "data"}, code 200 for
// success, and the reading of a request body's texts.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace ziwei::app::sync {

using Json = nlohmann::ordered_json;

Json envelope(int code, const std::string& msg, Json data = Json::object());

// The envelope of a request without a valid token.
Json not_logged_in();

// The string member `key` of a body, "" when it is absent or not a string.
std::string text(const Json& body, const char* key);

// The reply that hands out a captcha: its id and its picture (captcha.hpp)
// at the top level, as clients read them.
Json captcha_reply(const std::string& uuid, const std::string& answer);

// The captcha answer a body gives ("code"), as captchas are compared:
// without blanks around it, in capitals.
std::string captcha_guess(const Json& body);

}  // namespace ziwei::app::sync
