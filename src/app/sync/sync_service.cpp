/*
 * Answers the account and chart requests of the cloud client. router() wraps the handlers, which
 * return envelopes, and State holds the configuration, database and mailer they share. Database
 * work goes through State::run: a thrown Refusal rolls back and becomes the reply, while a
 * returned envelope commits, even one that reports an error. Wrong codes and failed logins depend
 * on this, since they return normally to keep their counts and the handler puts the error reply in
 * afterwards. The schema must be migrated before requests arrive.
 */
#include "app/sync/sync_service.hpp"

#include <sodium.h>

#include <chrono>
#include <optional>
#include <semaphore>
#include <stdexcept>

#include "app/cloud/service_paths.hpp"
#include "app/sync/captcha.hpp"
#include "app/sync/sync_db.hpp"
#include "app/sync/sync_mail.hpp"
#include "app/util/json.hpp"
#include "app/util/numbers.hpp"
#include "app/util/text.hpp"

namespace ziwei::app::sync {

namespace {

namespace path = cloud::service_path;

// Lifetimes are texts that the SQL casts to an interval.
constexpr const char* CAPTCHA_LIFETIME = "5 minutes";
// The mail text in send_code also names 15 minutes, so the two have to change together.
constexpr const char* CODE_LIFETIME = "15 minutes";
// The fifth wrong guess deletes the code, and a new one must be requested.
constexpr int CODE_TRIES = 5;
// Longest texts taken: anything longer is refused, not cut.
constexpr std::size_t MAX_NAME_BYTES = 64;
// This limit and its neighbours count bytes, not characters: 64 bytes hold 21 Chinese characters
// of three UTF-8 bytes each.
constexpr std::size_t MAX_EMAIL_BYTES = 254;
constexpr std::size_t MAX_PASSWORD_BYTES = 1024;
constexpr std::size_t MAX_ID_BYTES = 128;
constexpr std::size_t MAX_TITLE_BYTES = 1024;
constexpr std::size_t MAX_CHART_BYTES = 1 << 20;
// Unlike the limits above, a larger page size is cut down to this one, not refused.
constexpr long MAX_PAGE_SIZE = 500;

// Argon2id takes 64 MiB a hash: a few at once, however many requests come.
std::counting_semaphore<4> hashing{4};

// A refusal that ends an operation: its envelope is the reply, and the
// transaction it was thrown in rolls back.
struct Refusal : std::runtime_error {
    // Being an exception, a Refusal makes transact() roll back like any other failure; run()
    // catches it before the handler in router() could turn it into a 503.
    Refusal(int code, const std::string& msg, Json data = Json::object())
        : std::runtime_error(msg), reply(envelope(code, msg, std::move(data))) {}
    Json reply;
};

std::string hex(const unsigned char* bytes, std::size_t n) {
    // sodium_bin2hex also writes a closing NUL, hence the one extra character, which pop_back
    // removes.
    std::string out(n * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), bytes, n);
    out.pop_back();
    return out;
}

// BLAKE2b of a secret (a token, a code): what the database keeps instead.
std::string secret_hash(const std::string& secret) {
    // The hash takes no key or salt, so equal secrets give equal hashes and a session can be
    // looked up by the hash of its token.
    unsigned char out[crypto_generichash_BYTES];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), nullptr,
                       0);
    return hex(out, sizeof out);
}

std::string new_token() {
    // 32 random bytes give 64 hex digits, well within the length account_of accepts.
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    return hex(bytes, sizeof bytes);
}

std::string new_code() {
    // Draws evenly from 0 to 999999 and pads to six digits: 42 becomes "000042".
    std::string code = std::to_string(randombytes_uniform(1'000'000));
    return std::string(6 - code.size(), '0') + code;
}

std::string password_hash(const std::string& password) {
    char out[crypto_pwhash_STRBYTES];
    // The C call between acquire and release throws nothing, so the slot is returned on failure
    // too. Code that can throw must stay out of this stretch, or a slot would be lost for good.
    hashing.acquire();
    const int failed = crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                         crypto_pwhash_MEMLIMIT_INTERACTIVE);
    hashing.release();
    if (failed) throw std::runtime_error("out of memory for the password hash");
    return out;
}

bool password_matches(const std::string& stored, const std::string& password) {
    // Verifying computes the hash again with the salt and cost stored in it and needs memory like
    // the making of one, so it shares the same slots.
    hashing.acquire();
    const bool right = crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
    hashing.release();
    return right;
}

// A stored hash of no password anybody has: a login for an unknown account
// costs what one for a known account does.
const std::string& decoy_hash() {
    // Computed at the first use and then kept; the random token it was made from is dropped.
    static const std::string hash = password_hash(new_token());
    return hash;
}

// A chart as the list gives it, with its record (chartJson, before
// engineVersion) when the row has one.
Json chart_item(const pqxx::row& row) {
    Json item = Json::object();
    item["chartId"] = row["id"].as<std::string>();
    item["clientChartId"] = row["client_chart_id"].as<std::string>();
    item["title"] = row["title"].as<std::string>();
    // Asking the row for a column it lacks would throw, so the columns are searched: list() leaves
    // chart_json out, fetch() selects it.
    for (const auto& field : row)
        if (std::string_view(field.name()) == "chart_json") item["chartJson"] = field.as<std::string>();
    item["engineVersion"] = row["engine_version"].as<std::string>();
    item["updatedAt"] = row["updated"].as<std::string>();
    return item;
}

void check_length(const std::string& value, std::size_t limit, const std::string& what) {
    // A value of exactly `limit` bytes still passes. The Refusal relies on the caller being inside
    // State::run.
    if (value.size() > limit) throw Refusal(500, what + "过长（上限 " + std::to_string(limit) + " 字节）");
}

}  // namespace

struct SyncService::State {
    State(SyncConfig c, Log l)
        : config(std::move(c)), log(std::move(l)), db(config.database, config.pool), mailer(config.mail, log) {}

    // Members are initialised in the order they are declared, and db and mailer are built from
    // config and log, so these two must stay first.
    SyncConfig config;
    Log log;
    Database db;
    Mailer mailer;

    // Runs `op` in one transaction; a Refusal's envelope (rolled back) or
    // op's result (committed).
    Json run(const std::function<Json(pqxx::transaction_base&)>& op) {
        Json out;
        try {
            // The commit follows once op has returned. If it fails, the exception leaves run() and
            // the success envelope already in `out` is never sent.
            db.transact([&](pqxx::work& w) { out = op(w); });
        } catch (const Refusal& r) {
            return r.reply;
        }
        return out;
    }

    // Uses up the body's captcha (uuid, code) in a transaction of its own,
    // so that it is gone whatever becomes of the request; the refusal, or
    // nullopt when it was answered right.
    std::optional<Json> used_captcha(const Json& body) {
        std::optional<Json> refusal;
        db.transact([&](pqxx::work& w) {
            // Deleting and reading in one statement lets only one of two simultaneous requests get
            // the row. A body without a uuid searches for "" and finds nothing, as ids are random
            // hex.
            const pqxx::result r = w.exec_params(
                "DELETE FROM captchas WHERE id = $1 RETURNING answer, expires_at > now() AS fresh", text(body, "uuid"));
            // The refusal is stored, not thrown: a throw would roll back the deletion and make the
            // captcha usable for another guess.
            if (r.empty() || !r[0]["fresh"].as<bool>()) refusal = envelope(500, "验证码已失效");
            else if (captcha_guess(body) != r[0]["answer"].as<std::string>()) refusal = envelope(500, "验证码错误");
        });
        return refusal;
    }

    // Counts the events of the last `minutes` minutes, so the window slides and does not restart
    // at fixed times.
    static std::int64_t events(pqxx::transaction_base& w, const char* kind, const std::string& subject, int minutes) {
        return w
            .exec_params(
                "SELECT count(*) FROM rate_events WHERE kind = $1 AND subject = $2 AND at > now() - make_interval(mins "
                "=> $3)",
                kind, subject, minutes)[0][0]
            .as<std::int64_t>();
    }

    static void note_event(pqxx::transaction_base& w, const char* kind, const std::string& subject) {
        w.exec_params("INSERT INTO rate_events (kind, subject) VALUES ($1, $2)", kind, subject);
    }

    // Makes, keeps (hashed) and sends a code of `purpose` for the account,
    // within the limits per address and per client address; throws a
    // refusal when over them or when the mail cannot go.
    void send_code(pqxx::transaction_base& w, std::int64_t account, const std::string& email, const char* purpose,
                   const Caller& caller) {
        const LimitConfig& l = config.limits;
        // The events counted are earlier ones: with codes_per_address at 5, five codes go out and
        // the sixth request within the window is refused.
        if (events(w, "code-address", lower_ascii(email), l.code_window_minutes) >= l.codes_per_address ||
            events(w, "code-client", caller.address, l.code_window_minutes) >= l.codes_per_client)
            throw Refusal(429, "验证码发送过于频繁，请 " + std::to_string(l.code_window_minutes) + " 分钟后再试");
        // Lowered here and in the count above, so that different capitals of one address share a
        // limit.
        note_event(w, "code-address", lower_ascii(email));
        note_event(w, "code-client", caller.address);
        const std::string code = new_code();
        // An account has one code per purpose. A new one overwrites the old, which stops working
        // at once, and starts with no failures.
        w.exec_params(
            "INSERT INTO codes (account_id, purpose, code_hash, expires_at) VALUES ($1, $2, $3, now() + $4::interval) "
            "ON CONFLICT (account_id, purpose) DO UPDATE SET code_hash = EXCLUDED.code_hash, "
            "expires_at = EXCLUDED.expires_at, failures = 0",
            account, purpose, secret_hash(code), CODE_LIFETIME);
        // Each purpose other than "activate" gets the password reset wording, so a third purpose
        // would need texts of its own here.
        const bool activation = std::string_view(purpose) == "activate";
        const std::string what = activation ? "激活码" : "密码重置码";
        if (!mailer.configured()) {
            log(std::string(activation ? "activation" : "password reset") + " code for " + email + ": " + code);
            return;
        }
        const std::string body = "您的紫微斗数云端账号" + what + "是：" + code + "\n\n15 分钟内有效，只能使用一次。" +
                                 "如果这不是您本人的操作，请忽略这封邮件。\n";
        // Sent before the commit, so a failed mail undoes the stored code and the two rate events,
        // and in register_account the new account as well.
        if (!mailer.send(email, "紫微斗数云端" + what, body)) throw Refusal(500, what + "邮件发送失败，请稍后再试");
    }

    // Checks and uses up a code of `purpose`: false when it is wrong, which
    // counts against the code (void after CODE_TRIES; the count must be
    // committed, so this is no throw); throws the refusal of a code missing
    // or expired.
    static bool use_code(pqxx::transaction_base& w, std::int64_t account, const char* purpose, const std::string& given,
                         const std::string& what) {
        // The row lock makes simultaneous guesses wait for each other, so each one sees the
        // failures counted before it.
        const pqxx::result r = w.exec_params(
            "SELECT code_hash, expires_at > now() AS fresh, failures FROM codes WHERE account_id = $1 AND purpose = $2 "
            "FOR UPDATE",
            account, purpose);
        // No row means that no code was requested, or that it was used up or voided by too many
        // failures.
        if (r.empty()) throw Refusal(500, what + "不正确");
        if (!r[0]["fresh"].as<bool>()) throw Refusal(500, what + "已过期，请重新获取");
        if (secret_hash(trim(given)) != r[0]["code_hash"].as<std::string>()) {
            // With CODE_TRIES at 5, a row showing 4 failures is deleted by the next wrong guess;
            // below that the count goes up by one.
            if (r[0]["failures"].as<int>() + 1 >= CODE_TRIES)
                w.exec_params("DELETE FROM codes WHERE account_id = $1 AND purpose = $2", account, purpose);
            else
                w.exec_params("UPDATE codes SET failures = failures + 1 WHERE account_id = $1 AND purpose = $2",
                              account, purpose);
            return false;
        }
        // Runs in the caller's transaction: if a later step there fails, the code is restored and
        // can be used again.
        w.exec_params("DELETE FROM codes WHERE account_id = $1 AND purpose = $2", account, purpose);
        return true;
    }

    // The account a bearer token names, or nullopt.
    static std::optional<std::int64_t> account_of(pqxx::transaction_base& w, const Caller& caller) {
        const std::string_view auth = caller.authorization;
        // 7 is the length of "Bearer ", and up to 256 bytes of token may follow. Anything longer
        // is turned away before it is hashed or looked up.
        if (!auth.starts_with("Bearer ") || auth.size() > 7 + 256) return std::nullopt;
        const pqxx::result r = w.exec_params(
            "SELECT account_id FROM sessions WHERE token_hash = $1 AND expires_at > now()",
            secret_hash(std::string(auth.substr(7))));
        if (r.empty()) return std::nullopt;
        return r[0][0].as<std::int64_t>();
    }

    // The row must contain these four columns, or pqxx throws. login() passes a row that also has
    // the password hash, which is not copied.
    static Json user_data(const pqxx::row& row) {
        Json data = Json::object();
        data["userId"] = row["id"].as<std::int64_t>();
        data["username"] = row["username"].as<std::string>();
        data["nickname"] = row["nickname"].as<std::string>();
        data["email"] = row["email"].as<std::string>();
        return data;
    }

    Json quota_of(pqxx::transaction_base& w, std::int64_t account) const {
        const auto used =
            w.exec_params("SELECT count(*) FROM charts WHERE account_id = $1", account)[0][0].as<std::int64_t>();
        Json q = Json::object();
        q["used"] = used;
        q["limit"] = config.quota;
        // The quota can be lowered below what an account already stores: 1000 used of 800 gives 0
        // remaining, not -200.
        q["remaining"] = std::max<std::int64_t>(0, config.quota - used);
        return q;
    }

    // Stores one chart item for an account whose row the transaction holds
    // locked: its id and whether it is new; throws its refusal.
    std::pair<std::string, bool> store_chart(pqxx::transaction_base& w, std::int64_t account, const Json& item) {
        // text() turns an absent or non-string member into "". chartJson therefore has to be a
        // string that contains JSON, not a nested object.
        const std::string client_id = text(item, "clientChartId"), chart_json = text(item, "chartJson");
        const std::string title = text(item, "title"), engine = text(item, "engineVersion");
        if (client_id.empty()) throw Refusal(500, "clientChartId 不能为空");
        check_length(client_id, MAX_ID_BYTES, "clientChartId ");
        check_length(title, MAX_TITLE_BYTES, "标题");
        check_length(engine, MAX_ID_BYTES, "engineVersion ");
        check_length(chart_json, MAX_CHART_BYTES, "chartJson ");
        // Parsed only as a check; the text is stored exactly as it came.
        if (!read_json(chart_json)) throw Refusal(500, "chartJson 不是有效的 JSON");
        // The caller's lock on the account row keeps other uploads of the account from inserting
        // between this check, the quota count and the insert.
        const bool known = !w.exec_params("SELECT 1 FROM charts WHERE account_id = $1 AND client_chart_id = $2",
                                          account, client_id)
                                .empty();
        // Only a new chart needs room: an account at its quota can still update the charts it has.
        if (!known) {
            Json q = quota_of(w, account);
            if (q["remaining"].get<std::int64_t>() <= 0)
                throw Refusal(403, "云端命盘已达上限（" + std::to_string(config.quota) + " 个）", std::move(q));
        }
        // clock_timestamp() moves on within a transaction, where now() stands still, so the charts
        // of one batch get times in the order they were stored.
        const pqxx::result r = w.exec_params(
            "INSERT INTO charts (account_id, client_chart_id, title, chart_json, engine_version) "
            "VALUES ($1, $2, $3, $4, $5) ON CONFLICT (account_id, client_chart_id) DO UPDATE SET "
            "title = EXCLUDED.title, chart_json = EXCLUDED.chart_json, engine_version = EXCLUDED.engine_version, "
            "updated_at = clock_timestamp() RETURNING id",
            account, client_id, title, chart_json, engine);
        return {r[0][0].as<std::string>(), !known};
    }

    // The account of the caller's token with its row locked, or a refusal.
    static std::int64_t locked_account(pqxx::transaction_base& w, const Caller& caller) {
        const auto account = account_of(w, caller);
        if (!account) throw Refusal(401, "登录已过期，请重新登录");
        // Uploads of the same account queue here until the transaction holding the row ends; other
        // accounts are not held up. store_chart counts on this lock.
        w.exec_params("SELECT 1 FROM accounts WHERE id = $1 FOR UPDATE", *account);
        return *account;
    }
};

SyncService::SyncService(SyncConfig config, Log log)
    : state_(std::make_unique<State>(std::move(config), std::move(log))) {
    // libsodium must be initialised before its other functions are used. A result of 1 means that
    // it already was, so only negative values are failures.
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
}

// Defined here because unique_ptr needs the complete State to delete it.
SyncService::~SyncService() = default;

int SyncService::migrate() { return state_->db.migrate(); }

Caller SyncService::caller_of(const RouteRequest& req) const {
    Caller c;
    c.address = req.raw.remote_addr;
    c.authorization = req.raw.get_header_value("Authorization");
    const std::string& proxy = state_->config.trusted_proxy;
    // The header counts only when the direct peer is the configured proxy. From anyone else it is
    // ignored, since a client can write into it what it likes and so dodge the limits per client.
    if (!proxy.empty() && c.address == proxy && req.raw.has_header("X-Forwarded-For")) {
        const std::string forwarded = req.raw.get_header_value("X-Forwarded-For");
        // A proxy appends the peer it saw at the end, so of "a, b, c" only c is its own word; a
        // and b arrived with the request. An empty last entry leaves the peer's address in place.
        const std::size_t comma = forwarded.rfind(',');
        const std::string last = trim(comma == std::string::npos ? forwarded : forwarded.substr(comma + 1));
        if (!last.empty()) c.address = last;
    }
    return c;
}

// ---------------------------------------------------------------- accounts

Json SyncService::captcha(const Caller&) {
    // The id is 16 random bytes, 32 hex digits.
    const std::string uuid = random_hex(16), answer = captcha_answer();
    state_->run([&](pqxx::transaction_base& w) {
        // Expired captchas and old rate events go as new captchas come.
        w.exec("DELETE FROM captchas WHERE expires_at < now()");
        w.exec("DELETE FROM rate_events WHERE at < now() - interval '1 day'");
        w.exec_params("INSERT INTO captchas (id, answer, expires_at) VALUES ($1, $2, now() + $3::interval)", uuid,
                      answer, CAPTCHA_LIFETIME);
        // run() wants a Json from each operation; this one is not used.
        return Json();
    });
    return captcha_reply(uuid, answer);
}

Json SyncService::register_account(const Json& b, const Caller& caller) {
    const std::string username = trim(text(b, "username")), email = trim(text(b, "email"));
    const std::string password = text(b, "password");
    std::string nickname = trim(text(b, "nickname"));
    // A blank nickname falls back to the username, which then also goes through the nickname's
    // length check.
    if (nickname.empty()) nickname = username;
    // The captcha goes first and is used up in its own transaction, so each later refusal costs
    // the client a new captcha.
    if (auto refusal = state_->used_captcha(b)) return *refusal;
    return state_->run([&](pqxx::transaction_base& w) {
        if (username.empty()) throw Refusal(500, "用户名不能为空");
        if (password.empty()) throw Refusal(500, "密码不能为空");
        if (password != text(b, "confirm")) throw Refusal(500, "两次输入的密码不一致");
        // Only a rough check. Blanks, line breaks and angle brackets are kept out because the
        // address later stands between "<" and ">" for the SMTP server.
        if (email.find('@') == std::string::npos || email.find_first_of(" \t\r\n<>") != std::string::npos)
            throw Refusal(500, "邮箱格式不正确");
        check_length(username, MAX_NAME_BYTES, "用户名");
        check_length(nickname, MAX_NAME_BYTES, "昵称");
        check_length(email, MAX_EMAIL_BYTES, "邮箱");
        check_length(password, MAX_PASSWORD_BYTES, "密码");
        // A username is also compared with the addresses, since login() takes either in the same
        // field and the name must not match another account's address.
        if (!w.exec_params("SELECT 1 FROM accounts WHERE lower(username) = lower($1) OR lower(email) = lower($1)",
                           username)
                 .empty())
            throw Refusal(500, "用户名已被注册");
        if (!w.exec_params("SELECT 1 FROM accounts WHERE lower(email) = lower($1)", email).empty())
            throw Refusal(500, "邮箱已被注册");
        // Hashing is the costly step, so it waits until the cheaper checks have passed.
        const std::string hash = password_hash(password);
        // Another request may insert the identical name or address after the checks above. The
        // insert then returns no row, which becomes a refusal where a unique violation would have
        // ended in a 503.
        const pqxx::result r = w.exec_params(
            "INSERT INTO accounts (username, email, nickname, password_hash) VALUES ($1, $2, $3, $4) "
            "ON CONFLICT DO NOTHING RETURNING id",
            username, email, nickname, hash);
        if (r.empty()) throw Refusal(500, "用户名已被注册");
        state_->send_code(w, r[0][0].as<std::int64_t>(), email, "activate", caller);
        Json data = Json::object();
        data["username"] = username;
        data["email"] = email;
        return envelope(200, "注册成功，激活码已发送到邮箱", std::move(data));
    });
}

namespace {

// The account of an address: id and whether active; nullopt when none.
std::optional<std::pair<std::int64_t, bool>> by_email(pqxx::transaction_base& w, const std::string& email) {
    // Both sides are lowered, so an address is found whatever capitals it was registered or typed
    // with.
    const pqxx::result r = w.exec_params("SELECT id, active FROM accounts WHERE lower(email) = lower($1)", email);
    if (r.empty()) return std::nullopt;
    return std::make_pair(r[0][0].as<std::int64_t>(), r[0][1].as<bool>());
}

}  // namespace

Json SyncService::activate(const Json& b, const Caller&) {
    bool wrong = false;
    Json out = state_->run([&](pqxx::transaction_base& w) -> Json {
        const auto account = by_email(w, trim(text(b, "email")));
        if (!account) throw Refusal(500, "邮箱未注册");
        // Answered as a success without looking at the code, so repeating an activation does no
        // harm.
        if (account->second) return envelope(200, "账号已激活");
        // `wrong` carries the result out of the transaction: the null Json returned here lets the
        // failure count commit, and the error envelope is made after run().
        if (!State::use_code(w, account->first, "activate", text(b, "code"), "激活码")) {
            wrong = true;
            return Json();
        }
        // Shares the transaction with the deletion of the code, so either both take effect or
        // neither does.
        w.exec_params("UPDATE accounts SET active = TRUE WHERE id = $1", account->first);
        return envelope(200, "激活成功，请登录");
    });
    return wrong ? envelope(500, "激活码不正确") : out;
}

Json SyncService::resend(const Json& b, const Caller& caller) {
    if (auto refusal = state_->used_captcha(b)) return *refusal;
    return state_->run([&](pqxx::transaction_base& w) {
        const std::string email = trim(text(b, "email"));
        const auto account = by_email(w, email);
        if (!account) throw Refusal(500, "邮箱未注册");
        if (account->second) throw Refusal(500, "账号已激活，无需重复激活");
        // Replaces the earlier activation code, so only the newest mail works.
        state_->send_code(w, account->first, email, "activate", caller);
        return envelope(200, "激活码已重新发送");
    });
}

Json SyncService::forgot(const Json& b, const Caller& caller) {
    if (auto refusal = state_->used_captcha(b)) return *refusal;
    return state_->run([&](pqxx::transaction_base& w) {
        const std::string email = trim(text(b, "email"));
        // The reset code has a row of its own by purpose, so an activation code still waiting
        // remains valid.
        if (const auto account = by_email(w, email)) state_->send_code(w, account->first, email, "reset", caller);
        // The same answer whether the address is known or not.
        return envelope(200, "如果该邮箱已注册，重置码已发送");
    });
}

Json SyncService::reset_password(const Json& b, const Caller&) {
    const std::string password = text(b, "password");
    // The new password is checked before the code is touched, so a refusal here neither uses up
    // the code nor counts against it.
    if (password.empty()) return envelope(500, "密码不能为空");
    if (password.size() > MAX_PASSWORD_BYTES) return envelope(500, "密码过长");
    bool wrong = false;
    Json out = state_->run([&](pqxx::transaction_base& w) -> Json {
        const auto account = by_email(w, trim(text(b, "email")));
        // The same words as for a wrong code.
        if (!account) throw Refusal(500, "重置码不正确");
        if (!State::use_code(w, account->first, "reset", text(b, "code"), "重置码")) {
            wrong = true;
            return Json();
        }
        // If hashing or a later statement throws, the rollback keeps the old password and the
        // code. The active flag is not changed, so an account not yet activated still has to be.
        w.exec_params("UPDATE accounts SET password_hash = $1 WHERE id = $2", password_hash(password), account->first);
        // A new password ends every login made with the old one.
        w.exec_params("DELETE FROM sessions WHERE account_id = $1", account->first);
        return envelope(200, "密码已重置，请登录");
    });
    return wrong ? envelope(500, "重置码不正确") : out;
}

Json SyncService::login(const Json& b, const Caller& caller) {
    const std::string name = trim(text(b, "username")), password = text(b, "password");
    const LimitConfig& l = state_->config.limits;
    // Past the limit nothing is checked, the captcha not even used up.
    Json limited = state_->run([&](pqxx::transaction_base& w) -> Json {
        // Only failures are noted as events: with logins_per_account at 5, the sixth attempt after
        // five failures in the window is refused, right password or not.
        if (State::events(w, "login-account", lower_ascii(name), l.login_window_minutes) >= l.logins_per_account ||
            State::events(w, "login-client", caller.address, l.login_window_minutes) >= l.logins_per_client)
            throw Refusal(429, "登录失败次数过多，请 " + std::to_string(l.login_window_minutes) + " 分钟后再试");
        return Json();
    });
    // A null Json means that the limits leave room; anything else is the 429 envelope.
    if (!limited.is_null()) return limited;
    if (auto refusal = state_->used_captcha(b)) return *refusal;
    bool failed = false;
    Json out = state_->run([&](pqxx::transaction_base& w) -> Json {
        const pqxx::result r = w.exec_params(
            "SELECT id, username, nickname, email, password_hash, active FROM accounts "
            "WHERE lower(username) = lower($1) OR lower(email) = lower($1) LIMIT 1",
            name);
        // The order matters. Overlong passwords stop before any hashing, and r.empty() is tested
        // last so that an unknown name still goes through a verification. The decoy is computed
        // before password_matches takes a slot, so no thread holds one slot while waiting for
        // another.
        const bool right = password.size() <= MAX_PASSWORD_BYTES &&
                           password_matches(r.empty() ? decoy_hash() : r[0]["password_hash"].as<std::string>(),
                                            password) &&
                           !r.empty();
        if (!right) {
            // Noted under the name as typed, even if no account has it, and returned normally so
            // that both events commit.
            State::note_event(w, "login-account", lower_ascii(name));
            State::note_event(w, "login-client", caller.address);
            failed = true;
            return Json();
        }
        // Comes after the password check, so only a caller who knows the password learns that the
        // account is inactive. No failure is counted.
        if (!r[0]["active"].as<bool>()) throw Refusal(403, "账号未激活，请先用激活码激活");
        const std::string token = new_token();
        const std::int64_t id = r[0]["id"].as<std::int64_t>();
        // Clears just this account's expired sessions. Live ones stay, so logins on several
        // devices exist side by side.
        w.exec_params("DELETE FROM sessions WHERE account_id = $1 AND expires_at < now()", id);
        // Only the hash is stored; the reply below holds the one plain copy of the token, which
        // cannot be recovered later.
        w.exec_params(
            "INSERT INTO sessions (token_hash, account_id, expires_at) VALUES ($1, $2, now() + make_interval(days "
            "=> $3))",
            secret_hash(token), id, state_->config.token_days);
        Json data = Json::object();
        data["token"] = token;
        data.update(State::user_data(r[0]));
        return envelope(200, "登录成功", std::move(data));
    });
    return failed ? envelope(500, "用户名或密码错误") : out;
}

Json SyncService::me(const Caller& caller) {
    return state_->run([&](pqxx::transaction_base& w) {
        const auto account = State::account_of(w, caller);
        if (!account) return not_logged_in();
        // A session's foreign key guarantees its account row, hence r[0] without a check for an
        // empty result.
        const pqxx::result r = w.exec_params("SELECT id, username, nickname, email FROM accounts WHERE id = $1",
                                             *account);
        return envelope(200, "操作成功", State::user_data(r[0]));
    });
}

Json SyncService::logout(const Caller& caller) {
    return state_->run([&](pqxx::transaction_base& w) {
        if (!State::account_of(w, caller)) return not_logged_in();
        // account_of has already checked the prefix, so the rest is the token itself. Only this
        // session ends; the account's others go on.
        w.exec_params("DELETE FROM sessions WHERE token_hash = $1",
                      secret_hash(caller.authorization.substr(std::string_view("Bearer ").size())));
        return envelope(200, "已退出登录");
    });
}

// ---------------------------------------------------------------- charts

Json SyncService::quota(const Caller& caller) {
    return state_->run([&](pqxx::transaction_base& w) {
        const auto account = State::account_of(w, caller);
        if (!account) return not_logged_in();
        return envelope(200, "操作成功", state_->quota_of(w, *account));
    });
}

Json SyncService::upload(const Json& b, const Caller& caller) {
    return state_->run([&](pqxx::transaction_base& w) {
        // Throws the 401 itself, where the reading paths test account_of and return
        // not_logged_in(); the client gets the same envelope.
        const std::int64_t account = State::locked_account(w, caller);
        const auto [id, created] = state_->store_chart(w, account, b);
        Json data = Json::object();
        data["chartId"] = id;
        data["clientChartId"] = text(b, "clientChartId");
        data["created"] = created;
        return envelope(200, created ? "已保存到云端" : "已更新云端命盘", std::move(data));
    });
}

Json SyncService::upload_many(const Json& b, const Caller& caller) {
    // A body that is no object gives end() too and takes the same way out.
    auto charts = b.find("charts");
    if (charts == b.end() || !charts->is_array()) {
        // The token is checked first, as for every chart path.
        Json who = me(caller);
        if (who["code"] != 200) return who;
        return envelope(500, "charts 必须是数组");
    }
    // The whole batch is one transaction under one account lock. An error other than a Refusal
    // leaves the loop and undoes the items already stored.
    return state_->run([&](pqxx::transaction_base& w) {
        const std::int64_t account = State::locked_account(w, caller);
        int synced = 0, skipped = 0;
        for (const auto& item : *charts) {
            if (!item.is_object()) {
                ++skipped;
                continue;
            }
            // Each item on its own: one refused leaves the others stored.
            pqxx::subtransaction one(dynamic_cast<pqxx::dbtransaction&>(w), "item");
            // `one` is a savepoint within the batch, and quota_of sees the items stored before:
            // with one place left and two new charts, the first is stored and the second skipped.
            // The cast above works because run() hands over a pqxx::work, which is a
            // dbtransaction.
            try {
                state_->store_chart(one, account, item);
                one.commit();
                ++synced;
            } catch (const Refusal&) {
                // Returns to the savepoint, so the outer transaction can go on with the next item.
                one.abort();
                ++skipped;
            }
        }
        Json data = Json::object();
        data["synced"] = synced;
        data["skipped"] = skipped;
        return envelope(200, "已同步 " + std::to_string(synced) + " 个命盘，跳过 " + std::to_string(skipped) + " 个",
                        std::move(data));
    });
}

Json SyncService::list(const std::string& page_text, const std::string& size_text, const Caller& caller) {
    // An unreadable number or one below 1 gives the fallback, and larger ones are capped at
    // 1,000,000,000: "0" as a page means page 1.
    auto number = [](const std::string& value, long fallback) {
        const auto n = read_integer(value, OutOfRange::fail);
        return n && *n >= 1 ? static_cast<long>(std::min<std::int64_t>(*n, 1'000'000'000)) : fallback;
    };
    // A size of "900" becomes 500, and an unreadable one 10.
    const long page = number(page_text, 1), size = std::min(number(size_text, 10), MAX_PAGE_SIZE);
    return state_->run([&](pqxx::transaction_base& w) {
        const auto account = State::account_of(w, caller);
        if (!account) return not_logged_in();
        const auto total =
            w.exec_params("SELECT count(*) FROM charts WHERE account_id = $1", *account)[0][0].as<std::int64_t>();
        // Page 3 of size 10 skips 20 rows. The id settles equal times so that the order is fixed
        // between pages, and chart_item expects the alias "updated".
        const pqxx::result r = w.exec_params(
            "SELECT id, client_chart_id, title, engine_version, to_char(updated_at, 'YYYY-MM-DD HH24:MI:SS') AS "
            "updated "
            "FROM charts WHERE account_id = $1 ORDER BY updated_at DESC, id DESC LIMIT $2 OFFSET $3",
            *account, size, (page - 1) * size);
        Json rows = Json::array();
        for (const auto& row : r) rows.push_back(chart_item(row));
        Json data = Json::object();
        data["total"] = total;
        data["rows"] = std::move(rows);
        return envelope(200, "操作成功", std::move(data));
    });
}

Json SyncService::fetch(const std::string& chart_id, const Caller& caller) {
    return state_->run([&](pqxx::transaction_base& w) {
        const auto account = State::account_of(w, caller);
        if (!account) return not_logged_in();
        const auto id = read_integer(chart_id, OutOfRange::fail);
        // An id that is no number gives an empty result without a query. The account is part of
        // the condition, so another account's chart looks the same as a missing one.
        const pqxx::result r = id ? w.exec_params(
                                        "SELECT id, client_chart_id, title, chart_json, engine_version, "
                                        "to_char(updated_at, 'YYYY-MM-DD HH24:MI:SS') AS updated FROM charts WHERE id "
                                        "= $1 AND account_id = $2",
                                        *id, *account)
                                  : pqxx::result();
        if (r.empty()) return envelope(404, "命盘不存在");
        return envelope(200, "操作成功", chart_item(r[0]));
    });
}

Json SyncService::remove(const std::string& chart_id, const Caller& caller) {
    return state_->run([&](pqxx::transaction_base& w) {
        const auto account = State::account_of(w, caller);
        if (!account) return not_logged_in();
        const auto id = read_integer(chart_id, OutOfRange::fail);
        // Nothing deleted means that the chart is missing or belongs to another account, so a
        // second delete of the same chart gets the 404 envelope.
        if (!id ||
            w.exec_params("DELETE FROM charts WHERE id = $1 AND account_id = $2", *id, *account).affected_rows() == 0)
            return envelope(404, "命盘不存在");
        return envelope(200, "已删除");
    });
}

Json SyncService::interpret_config() const {
    const InterpretConfig& c = state_->config.interpret;
    Json data = Json::object();
    data["qrUrl"] = c.qr_url;
    data["dailyLimit"] = c.daily_limit;
    data["responseHours"] = c.response_hours;
    // Derived from the url, so the offer has no switch of its own in the configuration.
    data["enabled"] = !c.qr_url.empty();
    return envelope(200, "操作成功", std::move(data));
}

// ---------------------------------------------------------------- routes

Router SyncService::router() {
    Router r;
    // Every answer is an envelope with status 200, as the client expects of
    // a refusal too; a failure of the database is the one 503.
    auto route = [this, &r](const char* method, std::string_view at, auto answer) {
        // The stored handler keeps `this`, so the service must outlive the Router. The path is
        // copied because some callers pass a temporary string; r is captured by reference and used
        // only while router() runs.
        r.add_json(method, std::string(at), [this, answer](const RouteRequest& req) {
            try {
                return JsonReply{200, answer(req, caller_of(req))};
            } catch (const std::exception& e) {
                // Every std::exception ends here, a failed password hash like a lost database. The
                // details go to the log, and the client gets only the general text.
                state_->log(std::string("request failed: ") + e.what());
                return JsonReply{503, envelope(503, "云端服务暂时不可用，请稍后再试")};
            }
        });
    };
    using Req = const RouteRequest&;
    route("GET", path::CAPTCHA, [this](Req, const Caller& c) { return captcha(c); });
    route("POST", path::REGISTER, [this](Req q, const Caller& c) { return register_account(q.json(), c); });
    route("POST", path::LOGIN, [this](Req q, const Caller& c) { return login(q.json(), c); });
    route("POST", path::ACTIVATE_BY_CODE, [this](Req q, const Caller& c) { return activate(q.json(), c); });
    route("POST", path::RESEND_ACTIVATION, [this](Req q, const Caller& c) { return resend(q.json(), c); });
    route("POST", path::FORGOT_PASSWORD, [this](Req q, const Caller& c) { return forgot(q.json(), c); });
    route("POST", path::RESET_PASSWORD, [this](Req q, const Caller& c) { return reset_password(q.json(), c); });
    route("GET", path::ME, [this](Req, const Caller& c) { return me(c); });
    route("POST", path::LOGOUT, [this](Req, const Caller& c) { return logout(c); });
    route("GET", path::CHART_QUOTA, [this](Req, const Caller& c) { return quota(c); });
    route("POST", path::CHART, [this](Req q, const Caller& c) { return upload(q.json(), c); });
    route("POST", path::CHART_BATCH, [this](Req q, const Caller& c) { return upload_many(q.json(), c); });
    route("GET", path::CHART_LIST, [this](Req q, const Caller& c) {
        return list(pick(q.query, path::CHART_LIST_PAGE), pick(q.query, path::CHART_LIST_SIZE), c);
    });
    route("GET", std::string(path::CHART) + "/{id}",
          [this](Req q, const Caller& c) { return fetch(std::string(q.id), c); });
    route("DELETE", std::string(path::CHART) + "/{id}",
          [this](Req q, const Caller& c) { return remove(std::string(q.id), c); });
    route("GET", path::INTERPRET_CONFIG, [this](Req, const Caller&) { return interpret_config(); });
    // Here the HTTP status is 404 as well, while a missing chart is answered with status 200 and
    // 404 only inside the envelope.
    for (const char* method : {"GET", "POST", "DELETE", "PUT"})
        r.add_json(method, "/*", [](const RouteRequest&) { return JsonReply{404, envelope(404, "接口不存在")}; });
    return r;
}

}  // namespace ziwei::app::sync
