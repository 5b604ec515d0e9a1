// The sync service's configuration file (/etc/ziwei-sync/ziwei-sync.ini):
// sections of "key = value" lines, "#" or ";" starting a comment line.
//
//   [server]    listen (IPv4 address, 127.0.0.1), port (8470), trusted_proxy
//               (the address of the reverse proxy whose X-Forwarded-For names
//               the client; empty: the peer is the client)
//   [database]  url (a libpq connection string; required), pool (8)
//   [accounts]  quota (charts per account, 1000), token_days (30)
//   [mail]      url (smtp://host:587 or smtps://host:465; empty: codes go to
//               the log), from, user, password, starttls (yes)
//   [limits]    codes_per_address, codes_per_client (per code_window_minutes),
//               logins_per_account, logins_per_client (failed logins per
//               login_window_minutes)
//   [interpret] qr_url, daily_limit, response_hours (the offer is on only
//               when qr_url is set)
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ziwei::app::sync {

struct MailConfig {
    std::string url;  // "": no mail server, codes are written to the log
    std::string from;
    std::string user;
    std::string password;
    bool starttls = true;  // refuse to send unless the server takes STARTTLS
};

struct LimitConfig {
    int codes_per_address = 5;
    int codes_per_client = 20;
    int code_window_minutes = 60;
    int logins_per_account = 5;
    int logins_per_client = 30;
    int login_window_minutes = 15;
};

struct InterpretConfig {
    std::string qr_url;  // "": the offer is off
    int daily_limit = 0;
    int response_hours = 0;
};

struct SyncConfig {
    std::string listen = "127.0.0.1";
    int port = 8470;
    std::string trusted_proxy;
    std::string database;
    int pool = 8;
    int quota = 1000;
    int token_days = 30;
    MailConfig mail;
    LimitConfig limits;
    InterpretConfig interpret;
};

// The configuration `text` describes. Throws ziwei::Error naming the line of
// an unknown section or key, a value that is not what its key takes, or a
// missing database url.
SyncConfig parse_sync_config(std::string_view text);

// parse_sync_config of the file; ziwei::Error when it cannot be read.
SyncConfig load_sync_config(const std::filesystem::path& file);

}  // namespace ziwei::app::sync
