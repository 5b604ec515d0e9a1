// `ziwei-sync`: the cloud service the desktop program's client speaks to
// (service_paths.hpp), on PostgreSQL. Every reply is the envelope
// {"code", "msg", "data"}, code 200 for success, in the shapes the
// development service gives; every refusal's message is Chinese, for the
// page to show.
//
// Accounts: passwords hashed with Argon2id and never logged; tokens 32
// random bytes, kept only as their hash, expiring after token_days, revoked
// at logout (a password reset revokes them all); captchas answered once and
// expiring after 5 minutes; activation and reset codes of 6 digits, used
// once, expiring after 15 minutes and void after 5 wrong tries; codes sent
// limited per address and per client address, failed logins per account
// and per client address, counted in the database.
//
// Charts: an upload is an upsert by (account, clientChartId), the quota
// checked in the same transaction under the account's row lock, so
// concurrent uploads (from several instances too) never pass it; a chart
// is acknowledged only once committed. The list is newest change first,
// without each chart's record.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/http/router.hpp"
#include "app/sync/envelope.hpp"
#include "app/sync/sync_config.hpp"

namespace ziwei::app::sync {

// The largest request body taken: a whole history uploaded at once
// (a chart's record is some tens of KiB).
inline constexpr std::size_t MAX_REQUEST_BYTES = 64u << 20;

// Who asks: the client's address (after a trusted proxy) and the
// Authorization header.
struct Caller {
    std::string address;
    std::string authorization;
};

class SyncService {
public:
    using Log = std::function<void(const std::string& line)>;
    SyncService(SyncConfig config, Log log);
    ~SyncService();
    SyncService(const SyncService&) = delete;
    SyncService& operator=(const SyncService&) = delete;

    // Brings the schema up to date; its version. Throws when the database
    // cannot be reached.
    int migrate();

    // The routes of every service path, and an envelope 404 for any other.
    Router router();

    // One path's answer (the routes call these).
    Json captcha(const Caller& caller);
    Json register_account(const Json& body, const Caller& caller);
    Json activate(const Json& body, const Caller& caller);
    Json resend(const Json& body, const Caller& caller);
    Json forgot(const Json& body, const Caller& caller);
    Json reset_password(const Json& body, const Caller& caller);
    Json login(const Json& body, const Caller& caller);
    Json me(const Caller& caller);
    Json logout(const Caller& caller);
    Json quota(const Caller& caller);
    Json upload(const Json& body, const Caller& caller);
    Json upload_many(const Json& body, const Caller& caller);
    Json list(const std::string& page, const std::string& size, const Caller& caller);
    Json fetch(const std::string& chart_id, const Caller& caller);
    Json remove(const std::string& chart_id, const Caller& caller);
    Json interpret_config() const;

    // The client address of a request: the peer, or, when the peer is the
    // trusted proxy, the last address of its X-Forwarded-For.
    Caller caller_of(const RouteRequest& req) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace ziwei::app::sync
