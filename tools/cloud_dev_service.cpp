/*
 * An in-memory cloud service over HTTP or HTTPS, with captchas, accounts, login tokens and charts
 * that vanish with the process. bind creates the server, registers the handlers and takes the
 * port; run then serves until stop is called from another thread. A request first meets the
 * pre-routing handler, which may answer it in a deliberately broken way; otherwise its route runs
 * with the one lock of State held and replies with a JSON envelope. The /dev/ paths switch the
 * outcome and show the noted requests.
 */
#include "cloud_dev_service.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/cloud/service_paths.hpp"
#include "app/http/http_parse.hpp"
#include "app/util/json.hpp"
#include "app/util/local_time.hpp"
#include "app/util/text.hpp"
#include "cloud_dev_captcha.hpp"

namespace ziwei::tools {

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
namespace path = app::cloud::service_path;

// The service's own picture for the interpretation offer, named by a path
// relative to the service (the client makes it absolute).
constexpr const char* INTERPRET_QR = "/interpret-qr.svg";

// Measured on the steady clock, so setting the system time neither shortens nor lengthens it.
constexpr auto CAPTCHA_LIFETIME = std::chrono::minutes(5);
constexpr auto LONGEST_HANG = std::chrono::minutes(10);

// The console is the development service's mailbox: one line per message,
// flushed at once so that a reader of the output sees it immediately.
void say(const std::string& line) {
    std::fprintf(stdout, "ziwei-cloud-dev: %s\n", line.c_str());
    std::fflush(stdout);
}

// Changes a to z alone, leaving the bytes of multi-byte UTF-8 characters as they are.
std::string upper_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// A salted PBKDF2 hash: the password itself is never kept.
std::string password_hash(const std::string& password, const std::string& salt) {
    // The result is 32 raw bytes in a string, not hex. The salt goes in as the text it is stored
    // as, so hashing again at login needs exactly that stored text.
    unsigned char out[32];
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), 10000,
                      EVP_sha256(), sizeof out, out);
    return std::string(reinterpret_cast<char*>(out), sizeof out);
}

// Compares two password hashes in constant time.
bool same_hash(const std::string& a, const std::string& b) {
    // CRYPTO_memcmp reads a.size() bytes from both sides, so the sizes must be found equal first.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// A chart goes by two ids: client_chart_id is chosen by the caller and decides between creating
// and updating, while chart_id is given out here and is the one a delete names.
struct Chart {
    std::string chart_id;
    std::string client_chart_id;
    std::string title;
    std::string chart_json;
    std::string engine_version;
    std::string updated_at;
    // Two changes within one second share the same updated_at text; the serial still tells which
    // came later.
    std::uint64_t serial = 0;  // order of the latest change
};

// An empty activation_code or reset_code means that none is pending. Code that checks one must
// refuse the empty case first, or a request without a code would match it.
struct Account {
    std::int64_t user_id = 0;
    std::string username, nickname, email;
    std::string salt, hash;
    bool active = false;
    std::string activation_code;
    std::string reset_code;
    std::map<std::string, Chart> charts;  // by clientChartId
};

struct Captcha {
    std::string answer;
    Clock::time_point expires;
};

// A reply envelope.
Json envelope(int code, const std::string& msg, Json data = Json::object()) {
    Json out = Json::object();
    out["code"] = code;
    out["msg"] = msg;
    out["data"] = std::move(data);
    return out;
}

void send(httplib::Response& res, const Json& body, int status = 200) {
    res.status = status;
    res.set_content(app::to_json_text(body), "application/json; charset=utf-8");
}

Json body_object(const httplib::Request& req) { return app::parse_json_object(req.body); }

// A missing key and a value of another type both come back as an empty string, so the routes'
// checks for emptiness cover them too: {"password": 123} counts as no password.
std::string text(const Json& body, const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// `n` random decimal digits (a mailed activation or reset code).
std::string digits(std::size_t n) {
    std::string out;
    // Each hex digit is taken as its value modulo 10, so a to f become 0 to 5: "3fb09c" gives
    // "351092". random_hex(n) returns 2n characters, of which the first n are used.
    for (char c : random_hex(n).substr(0, n)) out += static_cast<char>('0' + (c >= 'a' ? c - 'a' + 10 : c - '0') % 10);
    return out;
}

}  // namespace

// Everything the handlers share. The server runs them on several threads, so the changing data
// below is touched with lock held, and the Account pointers the helpers return are good only while
// it stays held and no account is added.
struct DevCloud::State {
    DevOptions options;
    std::unique_ptr<httplib::Server> http;

    std::mutex lock;
    // Signalled when outcome or stopping changes; requests that are kept hanging wait on it.
    std::condition_variable outcome_changed;
    bool stopping = false;
    std::string outcome;
    std::map<std::string, Captcha> captchas;
    std::vector<Account> accounts;
    // An index stays right when the vector grows and moves its elements, where a pointer would
    // dangle. It relies on accounts being appended and not removed or reordered.
    std::map<std::string, std::size_t> tokens;  // token -> index into accounts
    // Both counters run across all accounts. Deleting a chart does not turn next_chart back, so a
    // chart id is not given out twice.
    std::uint64_t next_chart = 1, serial = 0;
    Json requests = Json::array();

    // ------------------------------------------------------------ helpers (lock held)

    // Checks and uses up a captcha; the refusal's message, or nullopt when it was answered right.
    std::optional<std::string> check_captcha(const std::string& uuid, const std::string& code) {
        // An unknown uuid and an expired captcha get the same message, and the expired one is
        // dropped on the way.
        auto it = captchas.find(uuid);
        if (it == captchas.end() || it->second.expires < Clock::now()) {
            if (it != captchas.end()) captchas.erase(it);
            return "验证码已失效";
        }
        // Blanks around the code and the case of its letters do not matter: " k7mp " matches K7MP.
        const bool right = upper_ascii(app::trim(code)) == it->second.answer;
        // Erased before the result is looked at, so a wrong try uses the captcha up as well and
        // the user must fetch a new one.
        captchas.erase(it);
        if (!right) return "验证码错误";
        return std::nullopt;
    }

    // An empty address finds nobody, so a request without the field cannot reach an account. The
    // comparison is exact, case included.
    Account* by_email(const std::string& email) {
        for (auto& a : accounts)
            if (!email.empty() && a.email == email) return &a;
        return nullptr;
    }

    // Serves login, where either may be typed, and registration, where a new username must equal
    // neither a username nor an address already held.
    Account* by_name_or_email(const std::string& name) {
        for (auto& a : accounts)
            if (!name.empty() && (a.username == name || a.email == name)) return &a;
        return nullptr;
    }

    Account* by_token(const httplib::Request& req) {
        const std::string header = req.get_header_value("Authorization");
        // The scheme must be spelled exactly "Bearer " with its blank, 7 characters; the rest is
        // looked up as the token. A missing header reads as empty and fails here.
        if (!header.starts_with("Bearer ")) return nullptr;
        auto it = tokens.find(header.substr(7));
        return it == tokens.end() ? nullptr : &accounts[it->second];
    }

    Json quota_of(const Account& a) const {
        Json q = Json::object();
        q["used"] = a.charts.size();
        q["limit"] = options.quota;
        // Subtracted as signed numbers, because an unsigned difference would wrap round below
        // zero; the result is then held at 0. With a limit of 5 and 3 charts stored, 2 remain.
        q["remaining"] = std::max<std::int64_t>(0, options.quota - static_cast<std::int64_t>(a.charts.size()));
        return q;
    }

    // Stores one chart item; a refusal's envelope, or nullopt when stored.
    std::optional<Json> store_chart(Account& a, const Json& item, bool* created) {
        const std::string client_id = text(item, "clientChartId");
        const std::string chart_json = text(item, "chartJson");
        if (client_id.empty()) return envelope(500, "clientChartId 不能为空");
        // With exceptions turned off, a text that does not parse yields a discarded value instead
        // of a throw. A missing chartJson arrives as "" and is refused here too.
        if (Json::parse(chart_json, nullptr, false).is_discarded()) return envelope(500, "chartJson 不是有效的 JSON");
        // Looked up before the operator[] further down, which inserts a missing key and would make
        // every chart seem to exist already.
        auto it = a.charts.find(client_id);
        *created = it == a.charts.end();
        // The limit holds back new charts only; an account that is full can still update what it
        // has. The refusal carries the quota, so the caller sees the numbers.
        if (*created && static_cast<std::int64_t>(a.charts.size()) >= options.quota)
            return envelope(403, "云端命盘已达上限（" + std::to_string(options.quota) + " 个）", quota_of(a));
        Chart& c = a.charts[client_id];
        // An update keeps the id given at creation, so an id the client has stored still works for
        // deleting.
        if (*created) c.chart_id = std::to_string(next_chart++);
        c.client_chart_id = client_id;
        c.title = text(item, "title");
        c.chart_json = chart_json;
        c.engine_version = text(item, "engineVersion");
        c.updated_at = app::local_now_text("%Y-%m-%d %H:%M:%S");
        // Updates take a new serial too, which moves the chart to the top of the list.
        c.serial = ++serial;
        return std::nullopt;
    }

    void note_request(const httplib::Request& req) {
        Json entry = Json::object();
        entry["method"] = req.method;
        entry["target"] = req.target;
        entry["bearer"] = req.has_header("Authorization");
        // Only the names of the body's fields are noted, not their values, so passwords and codes
        // stay out of what /dev/requests shows.
        Json keys = Json::array();
        const Json body = body_object(req);
        for (const auto& item : body.items()) keys.push_back(item.key());
        entry["keys"] = std::move(keys);
        requests.push_back(std::move(entry));
    }

    // ------------------------------------------------------------ outcomes

    // Answers the request the way the chosen outcome says; false for "normal".
    bool broken_reply(httplib::Response& res, std::unique_lock<std::mutex>& held) {
        const std::string mode = outcome;
        if (mode == "code500") {
            send(res, envelope(500, "服务器内部错误"));
        } else if (mode == "json500") {
            send(res, envelope(500, "服务暂时不可用"), 500);
        } else if (mode == "html502") {
            res.status = 502;
            res.set_content("<html><head><title>502 Bad Gateway</title></head><body><h1>502 Bad Gateway</h1></body></html>",
                            "text/html");
        } else if (mode == "nocode401") {
            // Leaves out "code" on purpose: the client gets HTTP 401 and a JSON body that is not a
            // full envelope.
            Json body = Json::object();
            body["msg"] = "";
            body["data"] = Json{{"reason", "token expired"}};
            send(res, body, 401);
        } else if (mode == "notjson") {
            res.status = 200;
            res.set_content("service under maintenance", "text/plain");
        } else if (mode == "hang") {
            // No reply until the outcome changes or the service stops: the
            // client's time-out ends the wait on its side.
            outcome_changed.wait_for(held, LONGEST_HANG, [&] { return stopping || outcome != "hang"; });
            // No body is set, so the error handler registered in bind fills in an envelope with
            // code 503.
            res.status = 503;
        } else {
            return false;
        }
        return true;
    }

    // ------------------------------------------------------------ routes

    void captcha(httplib::Response& res) {
        const std::string uuid = random_hex(16), answer = captcha_answer();
        captchas[uuid] = Captcha{answer, Clock::now() + CAPTCHA_LIFETIME};
        say("captcha " + uuid + " answer " + answer);
        Json body = envelope(200, "操作成功");
        // This reply carries its fields beside code and msg instead of inside data, so the empty
        // data object is taken out.
        body.erase("data");
        body["captchaEnabled"] = true;
        body["uuid"] = uuid;
        body["img"] = captcha_image(answer);
        send(res, body);
    }

    void register_account(const Json& b, httplib::Response& res) {
        // The captcha is checked before the fields, so it is used up even when a later check
        // refuses the registration.
        if (auto refusal = check_captcha(text(b, "uuid"), text(b, "code"))) return send(res, envelope(500, *refusal));
        const std::string username = app::trim(text(b, "username")), email = app::trim(text(b, "email"));
        const std::string password = text(b, "password");
        if (username.empty()) return send(res, envelope(500, "用户名不能为空"));
        if (password.empty()) return send(res, envelope(500, "密码不能为空"));
        if (password != text(b, "confirm")) return send(res, envelope(500, "两次输入的密码不一致"));
        if (email.find('@') == std::string::npos) return send(res, envelope(500, "邮箱格式不正确"));
        if (by_name_or_email(username)) return send(res, envelope(500, "用户名已被注册"));
        if (by_email(email)) return send(res, envelope(500, "邮箱已被注册"));
        Account a;
        // Ids count from 1 in order of registration; this works because accounts are not removed.
        a.user_id = static_cast<std::int64_t>(accounts.size()) + 1;
        a.username = username;
        a.nickname = app::trim(text(b, "nickname"));
        if (a.nickname.empty()) a.nickname = username;
        a.email = email;
        a.salt = random_hex(16);
        a.hash = password_hash(password, a.salt);
        a.activation_code = digits(6);
        say("activation code for " + email + ": " + a.activation_code);
        // May move the whole vector, so no Account pointer from before this line may be used after
        // it.
        accounts.push_back(std::move(a));
        Json data = Json::object();
        data["username"] = username;
        data["email"] = email;
        send(res, envelope(200, "注册成功，激活码已发送到邮箱", std::move(data)));
    }

    void activate(const Json& b, httplib::Response& res) {
        Account* a = by_email(app::trim(text(b, "email")));
        if (!a) return send(res, envelope(500, "邮箱未注册"));
        // Asked before the code is compared: activating twice, for example by a repeated click,
        // succeeds although the code was cleared the first time.
        if (a->active) return send(res, envelope(200, "账号已激活"));
        if (a->activation_code.empty() || app::trim(text(b, "code")) != a->activation_code)
            return send(res, envelope(500, "激活码不正确"));
        a->active = true;
        a->activation_code.clear();
        send(res, envelope(200, "激活成功，请登录"));
    }

    void resend(const Json& b, httplib::Response& res) {
        if (auto refusal = check_captcha(text(b, "uuid"), text(b, "code"))) return send(res, envelope(500, *refusal));
        Account* a = by_email(app::trim(text(b, "email")));
        if (!a) return send(res, envelope(500, "邮箱未注册"));
        if (a->active) return send(res, envelope(500, "账号已激活，无需重复激活"));
        // Replaces the earlier code, which stops working at once.
        a->activation_code = digits(6);
        say("activation code for " + a->email + ": " + a->activation_code);
        send(res, envelope(200, "激活码已重新发送"));
    }

    void forgot(const Json& b, httplib::Response& res) {
        if (auto refusal = check_captcha(text(b, "uuid"), text(b, "code"))) return send(res, envelope(500, *refusal));
        if (Account* a = by_email(app::trim(text(b, "email")))) {
            a->reset_code = digits(6);
            say("password reset code for " + a->email + ": " + a->reset_code +
                " (POST " + std::string(path::RESET_PASSWORD) + " with email, code, password)");
        }
        // The same answer whether the address is known or not.
        send(res, envelope(200, "如果该邮箱已注册，重置码已发送"));
    }

    void reset_password(const Json& b, httplib::Response& res) {
        Account* a = by_email(app::trim(text(b, "email")));
        const std::string password = text(b, "password");
        // An unknown address, no pending reset and a wrong code give one and the same answer.
        if (!a || a->reset_code.empty() || app::trim(text(b, "code")) != a->reset_code)
            return send(res, envelope(500, "重置码不正确"));
        // Checked while the code is still pending, so a request with an empty password can be
        // repeated with the same code.
        if (password.empty()) return send(res, envelope(500, "密码不能为空"));
        // A fresh salt goes with each new password; salt and hash must change together or login
        // can no longer match. The account's active flag is left as it was.
        a->salt = random_hex(16);
        a->hash = password_hash(password, a->salt);
        a->reset_code.clear();
        send(res, envelope(200, "密码已重置，请登录"));
    }

    void login(const Json& b, httplib::Response& res) {
        if (auto refusal = check_captcha(text(b, "uuid"), text(b, "code"))) return send(res, envelope(500, *refusal));
        Account* a = by_name_or_email(app::trim(text(b, "username")));
        const std::string password = text(b, "password");
        // The hash is computed only when an account was found, since it needs that account's salt.
        // An unknown name and a wrong password share one message.
        if (!a || !same_hash(password_hash(password, a->salt), a->hash))
            return send(res, envelope(500, "用户名或密码错误"));
        // Comes after the password check, so the hint that an account awaits activation goes to
        // someone who knows its password.
        if (!a->active) return send(res, envelope(403, "账号未激活，请先用激活码激活"));
        const std::string token = random_hex(24);
        // by_name_or_email points into the vector, so the distance from its start is the index
        // that by_token looks up later.
        tokens[token] = static_cast<std::size_t>(a - accounts.data());
        Json data = Json::object();
        data["token"] = token;
        data["userId"] = a->user_id;
        data["username"] = a->username;
        data["nickname"] = a->nickname;
        data["email"] = a->email;
        send(res, envelope(200, "登录成功", std::move(data)));
    }

    // Sent with HTTP status 200; the 401 stands in the envelope alone, unlike the "nocode401"
    // outcome, which sets the real status.
    static void not_logged_in(httplib::Response& res) { send(res, envelope(401, "登录已过期，请重新登录")); }

    void me(const httplib::Request& req, httplib::Response& res) {
        Account* a = by_token(req);
        if (!a) return not_logged_in(res);
        Json data = Json::object();
        data["userId"] = a->user_id;
        data["username"] = a->username;
        data["nickname"] = a->nickname;
        data["email"] = a->email;
        send(res, envelope(200, "操作成功", std::move(data)));
    }

    void logout(const httplib::Request& req, httplib::Response& res) {
        if (!by_token(req)) return not_logged_in(res);
        // by_token has just accepted this header, so it is known to hold the 7 characters that
        // substr skips. Other logins of the same account keep their own tokens.
        tokens.erase(req.get_header_value("Authorization").substr(7));
        send(res, envelope(200, "已退出登录"));
    }

    void quota(const httplib::Request& req, httplib::Response& res) {
        Account* a = by_token(req);
        if (!a) return not_logged_in(res);
        send(res, envelope(200, "操作成功", quota_of(*a)));
    }

    void upload(const httplib::Request& req, const Json& b, httplib::Response& res) {
        Account* a = by_token(req);
        if (!a) return not_logged_in(res);
        bool created = false;
        if (auto refusal = store_chart(*a, b, &created)) return send(res, *refusal);
        // store_chart succeeded, so the key exists and operator[] finds the stored chart rather
        // than inserting an empty one.
        const Chart& c = a->charts[text(b, "clientChartId")];
        Json data = Json::object();
        data["chartId"] = c.chart_id;
        data["clientChartId"] = c.client_chart_id;
        data["created"] = created;
        send(res, envelope(200, created ? "已保存到云端" : "已更新云端命盘", std::move(data)));
    }

    void upload_many(const httplib::Request& req, const Json& b, httplib::Response& res) {
        Account* a = by_token(req);
        if (!a) return not_logged_in(res);
        auto charts = b.find("charts");
        if (charts == b.end() || !charts->is_array()) return send(res, envelope(500, "charts 必须是数组"));
        int synced = 0, skipped = 0;
        for (const auto& item : *charts) {
            bool created = false;
            // A refused item is counted and the loop goes on, so one bad chart does not stop the
            // rest. With room for 2 more charts, three valid new ones end as synced 2, skipped 1,
            // while an update later in the array still succeeds.
            if (item.is_object() && !store_chart(*a, item, &created)) ++synced;
            else ++skipped;
        }
        Json data = Json::object();
        data["synced"] = synced;
        data["skipped"] = skipped;
        send(res, envelope(200, "已同步 " + std::to_string(synced) + " 个命盘，跳过 " + std::to_string(skipped) + " 个",
                           std::move(data)));
    }

    void list(const httplib::Request& req, httplib::Response& res) {
        Account* a = by_token(req);
        if (!a) return not_logged_in(res);
        // A missing or unreadable parameter makes stol throw and gives the fallback; a readable
        // one below 1 is raised to 1, so page - 1 below does not go negative.
        auto number = [&](std::string_view key, long fallback) {
            try {
                return std::max(1L, std::stol(req.get_param_value(std::string(key))));
            } catch (...) {
                return fallback;
            }
        };
        const long page = number(path::CHART_LIST_PAGE, 1), size = number(path::CHART_LIST_SIZE, 10);
        std::vector<const Chart*> all;
        for (const auto& [id, c] : a->charts) all.push_back(&c);
        // Latest change first. Serials are unique, so the order is the same on each call and pages
        // do not overlap while nothing changes.
        std::sort(all.begin(), all.end(), [](const Chart* x, const Chart* y) { return x->serial > y->serial; });
        Json rows = Json::array();
        // Page 2 of size 10 starts at index 10 and ends after 10 rows or at the last chart. A page
        // past the end yields no rows, but total still counts all the charts.
        for (std::size_t i = static_cast<std::size_t>((page - 1) * size);
             i < all.size() && rows.size() < static_cast<std::size_t>(size); ++i) {
            Json row = Json::object();
            row["chartId"] = all[i]->chart_id;
            row["clientChartId"] = all[i]->client_chart_id;
            row["title"] = all[i]->title;
            row["engineVersion"] = all[i]->engine_version;
            row["updatedAt"] = all[i]->updated_at;
            rows.push_back(std::move(row));
        }
        Json data = Json::object();
        data["total"] = all.size();
        data["rows"] = std::move(rows);
        send(res, envelope(200, "操作成功", std::move(data)));
    }

    void remove(const httplib::Request& req, httplib::Response& res) {
        Account* a = by_token(req);
        if (!a) return not_logged_in(res);
        // The id is exactly one segment of the raw target.
        std::string_view target = app::target_path(req.target);
        // The route's pattern asks for the chart path, a slash and at least one more character, so
        // the cut drops the path and that slash.
        std::string_view raw = target.substr(path::CHART.size() + 1);
        // Tested on the raw text, before decoding: a plain slash means a longer path and is
        // refused, while one written as %2F belongs to the id.
        if (raw.find('/') == std::string_view::npos) {
            const std::string id = app::percent_decode(raw, false);
            // Charts are keyed by the client's id, so finding one by the service's id takes a walk
            // through the map. It covers this account alone; another account's chart id gets the
            // 404 envelope.
            for (auto it = a->charts.begin(); it != a->charts.end(); ++it) {
                if (it->second.chart_id != id) continue;
                // Erasing ends the life of the iterator and of the chart it names, so the function
                // returns without stepping on.
                a->charts.erase(it);
                return send(res, envelope(200, "已删除"));
            }
        }
        send(res, envelope(404, "命盘不存在"));
    }

    void interpret_config(httplib::Response& res) {
        Json data = Json::object();
        data["qrUrl"] = INTERPRET_QR;
        data["dailyLimit"] = 3;
        data["responseHours"] = 24;
        data["enabled"] = true;
        send(res, envelope(200, "操作成功", std::move(data)));
    }
};

// The starting outcome is read from the stored options, because the parameter has been moved from
// by then.
DevCloud::DevCloud(DevOptions options) : state_(std::make_unique<State>()) {
    state_->options = std::move(options);
    state_->outcome = state_->options.outcome;
}

// Stopping again after an earlier stop is expected: the program's signal thread may have done it
// already.
DevCloud::~DevCloud() { stop(); }

// Must succeed before run. Returns the port actually taken, or -1 when the certificate and key do
// not load or the port cannot be had.
int DevCloud::bind() {
    State& s = *state_;
    // Either option alone is enough to choose HTTPS, so giving just one of them does not quietly
    // fall back to plain HTTP.
    if (!s.options.tls_cert.empty() || !s.options.tls_key.empty()) {
        auto tls = std::make_unique<httplib::SSLServer>(s.options.tls_cert.c_str(), s.options.tls_key.c_str());
        if (!tls->is_valid()) return -1;
        s.http = std::move(tls);
    } else {
        s.http = std::make_unique<httplib::Server>();
    }
    httplib::Server& http = *s.http;
    http.set_address_family(AF_INET);
    // 64 << 20 is 67,108,864 bytes, the largest request body the server accepts.
    http.set_payload_max_length(64u << 20);

    // Every request of the service's own paths is noted, then answered the
    // broken way when an outcome other than "normal" is chosen.
    http.set_pre_routing_handler([&s](const httplib::Request& req, httplib::Response& res) {
        // The control paths pass untouched, and before the lock is taken; otherwise an outcome
        // such as "code500" would also answer the request meant to end it.
        if (req.path.starts_with("/dev/")) return httplib::Server::HandlerResponse::Unhandled;
        std::unique_lock held(s.lock);
        // The library has not read the body at this point, so a request noted here shows no field
        // names. It is noted before broken_reply, so a hanging request is already listed while it
        // waits.
        if (s.outcome != "normal") s.note_request(req);  // a normal request is noted with its body below
        return s.broken_reply(res, held) ? httplib::Server::HandlerResponse::Handled
                                         : httplib::Server::HandlerResponse::Unhandled;
    });

    using Req = const httplib::Request&;
    using Res = httplib::Response&;
    // Wraps a route so that it runs with the lock held and is noted first. The route is copied
    // into the handler, which outlives this function. The pre-routing handler has released the
    // lock by then; std::mutex cannot be locked twice by one thread.
    auto locked = [&s](auto route) {
        return [&s, route](Req req, Res res) {
            std::lock_guard guard(s.lock);
            s.note_request(req);
            route(req, res);
        };
    };
    const auto at = [](std::string_view p) { return std::string(p); };
    http.Get(at(path::CAPTCHA), locked([&s](Req, Res res) { s.captcha(res); }));
    http.Post(at(path::REGISTER), locked([&s](Req req, Res res) { s.register_account(body_object(req), res); }));
    http.Post(at(path::LOGIN), locked([&s](Req req, Res res) { s.login(body_object(req), res); }));
    http.Post(at(path::ACTIVATE_BY_CODE), locked([&s](Req req, Res res) { s.activate(body_object(req), res); }));
    http.Post(at(path::RESEND_ACTIVATION), locked([&s](Req req, Res res) { s.resend(body_object(req), res); }));
    http.Post(at(path::FORGOT_PASSWORD), locked([&s](Req req, Res res) { s.forgot(body_object(req), res); }));
    http.Post(at(path::RESET_PASSWORD), locked([&s](Req req, Res res) { s.reset_password(body_object(req), res); }));
    http.Get(at(path::ME), locked([&s](Req req, Res res) { s.me(req, res); }));
    http.Post(at(path::LOGOUT), locked([&s](Req req, Res res) { s.logout(req, res); }));
    http.Get(at(path::CHART_QUOTA), locked([&s](Req req, Res res) { s.quota(req, res); }));
    http.Post(at(path::CHART), locked([&s](Req req, Res res) { s.upload(req, body_object(req), res); }));
    http.Post(at(path::CHART_BATCH), locked([&s](Req req, Res res) { s.upload_many(req, body_object(req), res); }));
    http.Get(at(path::CHART_LIST), locked([&s](Req req, Res res) { s.list(req, res); }));
    // The library takes a path pattern as a regular expression: the service's
    // paths hold no character that means anything there.
    http.Delete(at(path::CHART) + "/.+", locked([&s](Req req, Res res) { s.remove(req, res); }));
    http.Get(at(path::INTERPRET_CONFIG), locked([&s](Req, Res res) { s.interpret_config(res); }));
    http.Get(INTERPRET_QR, [](Req, Res res) {
        res.set_content("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"120\" viewBox=\"0 0 12 12\">"
                        "<rect width=\"12\" height=\"12\" fill=\"#fff\"/><path d=\"M1 1h4v4H1zM7 1h4v4H7zM1 7h4v4H1z"
                        "M7 7h2v2H7zM9 9h2v2H9z\" fill=\"#222\"/></svg>",
                        "image/svg+xml");
    });

    // Registered without `locked`: control requests are not noted, and the lock is held just for
    // the assignment. An unknown name is refused with a real HTTP 400 and leaves the outcome as it
    // was.
    http.Post("/dev/outcome", [&s](Req req, Res res) {
        const std::string mode = app::trim(req.body);
        if (std::find(OUTCOMES.begin(), OUTCOMES.end(), mode) == OUTCOMES.end())
            return send(res, envelope(400, "unknown outcome"), 400);
        {
            std::lock_guard guard(s.lock);
            s.outcome = mode;
        }
        // Wakes the hanging requests, which then find the outcome changed and end with 503.
        s.outcome_changed.notify_all();
        say("outcome " + mode);
        send(res, envelope(200, "outcome " + mode));
    });
    http.Get("/dev/requests", [&s](Req, Res res) {
        std::lock_guard guard(s.lock);
        send(res, envelope(200, "操作成功", s.requests));
    });
    http.set_error_handler([](Req, Res res) {
        // Runs for error statuses. Replies that have a body, such as the HTML 502 page, are left
        // alone; an unknown path has none and gets an envelope with its status as the code.
        if (res.body.empty()) send(res, envelope(res.status, "接口不存在"), res.status);
    });

    // Port 0 lets the system choose, and the chosen number is returned so that the caller can
    // print it.
    return s.options.port == 0 ? http.bind_to_any_port("127.0.0.1")
                               : (http.bind_to_port("127.0.0.1", s.options.port) ? s.options.port : -1);
}

void DevCloud::run() {
    // Blocks until stop is called. Without a server made by bind it returns at once.
    if (state_->http) state_->http->listen_after_bind();
}

void DevCloud::stop() {
    {
        std::lock_guard guard(state_->lock);
        // Set under the lock so that a hanging request cannot miss it between testing its
        // condition and falling asleep.
        state_->stopping = true;
    }
    // Hanging requests are woken before the server is stopped: the listening call waits for its
    // workers, and one still asleep would hold up the end of run.
    state_->outcome_changed.notify_all();
    if (state_->http) state_->http->stop();
}

}  // namespace ziwei::tools
