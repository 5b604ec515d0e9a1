// The accounts of the development cloud service and the rules a client
// meets with them: captchas that are used up by one answer and expire, a
// registration that must be activated with a mailed code, logins that give
// a bearer token, a password reset by a mailed code. Every operation takes
// the request's JSON body (or its Authorization header) and gives the reply
// envelope {"code", "msg", "data"}, code 200 for success, as the real
// service does. Passwords are kept only as salted hashes.
//
// The "mail" (captcha answers, activation and reset codes) goes to the
// mailbox given, the service's console. Not thread-safe: the service calls
// it under its lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/sync/envelope.hpp"

namespace ziwei::tools {

using Json = nlohmann::ordered_json;

// The envelope and the body's texts, as the sync service has them.
using app::sync::captcha_reply;
using app::sync::envelope;
using app::sync::not_logged_in;
using app::sync::text;

struct DevChart {
    std::string chart_id;
    std::string client_chart_id;
    std::string title;
    std::string chart_json;
    std::string engine_version;
    std::string updated_at;
    std::uint64_t serial = 0;  // order of the latest change
};

struct DevAccount {
    std::int64_t user_id = 0;
    std::string username, nickname, email;
    std::string salt, hash;
    bool active = false;
    std::string activation_code;
    std::string reset_code;
    std::map<std::string, DevChart> charts;  // by clientChartId
};

class DevAccounts {
public:
    using Mailbox = std::function<void(const std::string& line)>;
    using Clock = std::chrono::steady_clock;
    static constexpr auto CAPTCHA_LIFETIME = std::chrono::minutes(5);

    explicit DevAccounts(Mailbox mailbox) : mailbox_(std::move(mailbox)) {}

    // A new captcha: its uuid and picture in the reply, its answer in the mailbox.
    Json captcha();
    Json register_account(const Json& body);
    Json activate(const Json& body);
    Json resend(const Json& body);
    Json forgot(const Json& body);
    Json reset_password(const Json& body);
    Json login(const Json& body);
    Json me(std::string_view authorization);
    Json logout(std::string_view authorization);

    // The account that "Bearer <token>" names, or null.
    DevAccount* by_authorization(std::string_view authorization);

    // Lets captchas issued before `now` be checked as if it were now (the
    // tests' way to let one expire).
    void set_clock(std::function<Clock::time_point()> now) { now_ = std::move(now); }

private:
    struct Captcha {
        std::string answer;
        Clock::time_point expires;
    };

    std::optional<std::string> check_captcha(const Json& body);
    DevAccount* by_email(const std::string& email);
    DevAccount* by_name_or_email(const std::string& name);

    Mailbox mailbox_;
    std::function<Clock::time_point()> now_ = [] { return Clock::now(); };
    std::map<std::string, Captcha> captchas_;
    std::vector<DevAccount> accounts_;
    std::map<std::string, std::size_t, std::less<>> tokens_;  // token -> index into accounts_
};

}  // namespace ziwei::tools
