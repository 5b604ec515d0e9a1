// How the sync service hands a code to its owner: a mail through the
// configured SMTP server (libcurl; STARTTLS required unless the
// configuration says otherwise), or, with no server configured, a line in
// the service's log for the administrator to pass on.
#pragma once

#include <functional>
#include <string>

#include "app/sync/sync_config.hpp"

namespace ziwei::app::sync {

class Mailer {
public:
    using Log = std::function<void(const std::string& line)>;
    Mailer(MailConfig config, Log log) : config_(std::move(config)), log_(std::move(log)) {}

    bool configured() const { return !config_.url.empty(); }

    // Sends `body` (plain UTF-8 text) to `to`; false when the server could
    // not take it (the reason goes to the log, never the password).
    bool send(const std::string& to, const std::string& subject, const std::string& body) const;

private:
    MailConfig config_;
    Log log_;
};

// The message as SMTP carries it: headers (the subject encoded as RFC 2047
// Base64), a blank line, the body in Base64 with CRLF line ends.
std::string mail_message(const std::string& from, const std::string& to, const std::string& subject,
                         const std::string& body);

}  // namespace ziwei::app::sync
