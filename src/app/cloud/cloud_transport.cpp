#include "app/cloud/cloud_transport.hpp"
#include "app/util/numbers.hpp"

#include <signal.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <memory>

#include <httplib.h>

#include "app/cloud/cloud_config.hpp"
#include "app/util/json.hpp"
#include "app/util/text.hpp"

namespace ziwei::app::cloud {

namespace {

// ------------------------------------------------------------ reply classification

Json member_object(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_object() ? *it : Json::object();
}

[[noreturn]] void refuse(const Json& envelope, std::int64_t code) {
    std::string msg = member_text(envelope, "msg");
    if (msg.empty()) msg = MSG_REQUEST_FAILED;
    throw CloudError(msg, code, member_object(envelope, "data"));
}

// ------------------------------------------------------------ transport

struct Target {
    bool tls = false;
    std::string host;
    int port = 0;
    std::string path;
};

bool host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

// "http[s]://host[:port]/path?query" split for the client; nullopt when the
// URL has another scheme, credentials, or a host or port that cannot be used.
std::optional<Target> parse_url(std::string_view url) {
    Target t;
    const auto sep = url.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    const std::string scheme = lower_ascii(url.substr(0, sep));
    if (scheme == "https") t.tls = true;
    else if (scheme != "http") return std::nullopt;
    std::string_view rest = url.substr(sep + 3);
    const auto end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    t.path = end == std::string_view::npos ? "/" : std::string(rest.substr(end));
    if (!t.path.empty() && t.path.front() != '/') t.path.insert(0, "/");
    std::string_view host = authority, port;
    if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    for (char c : host)
        if (!host_char(c)) return std::nullopt;
    t.host = std::string(host);
    t.port = t.tls ? 443 : 80;
    if (!port.empty()) {
        auto n = read_integer(port, OutOfRange::fail);
        if (!n || *n < 1 || *n > 65535 || port.front() == '+' || port.front() == '-') return std::nullopt;
        t.port = static_cast<int>(*n);
    }
    return t;
}

// Header values go out as they are: a line break or other control character
// would end the header early, so such a value cannot be sent.
bool header_safe(std::string_view value) {
    for (char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

// A peer that closes a TLS connection mid-write raises SIGPIPE in the writing
// thread; the request thread keeps it blocked for the request's duration and
// drops one that arrived, so the failure shows as a failed write instead of
// ending the process.
class BlockSigpipe {
public:
    BlockSigpipe() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~BlockSigpipe() {
        sigset_t set, pending;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const timespec zero{0, 0};
            sigtimedwait(&set, nullptr, &zero);
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    BlockSigpipe(const BlockSigpipe&) = delete;
    BlockSigpipe& operator=(const BlockSigpipe&) = delete;

private:
    sigset_t old_;
};

// The time-out as the library takes it; the clamp only keeps its
// millisecond arithmetic from overflowing.
std::time_t timeout_seconds(std::int64_t configured) {
    constexpr std::int64_t MAX = 1'000'000;
    return static_cast<std::time_t>(configured > MAX ? MAX : configured);
}

struct RawReply {
    int status = 0;
    std::string body;
};

// One exchange on a fresh connection; nullopt when there was no usable reply.
std::optional<RawReply> exchange(const Target& target, std::int64_t timeout, std::string_view method,
                                 const std::optional<std::string>& body, std::string_view token) {
    BlockSigpipe quiet;  // first in, last out: the client's own teardown writes too
    std::unique_ptr<httplib::ClientImpl> client;
    if (target.tls) {
        auto tls = std::make_unique<httplib::SSLClient>(target.host, target.port);
        tls->enable_server_certificate_verification(true);
        client = std::move(tls);
    } else {
        client = std::make_unique<httplib::ClientImpl>(target.host, target.port);
    }
    const std::time_t seconds = timeout_seconds(timeout);
    client->set_connection_timeout(seconds);
    client->set_read_timeout(seconds);
    client->set_write_timeout(seconds);
    client->set_keep_alive(false);
    client->set_follow_location(false);

    httplib::Request req;
    req.method = std::string(method);
    req.path = target.path;
    req.set_header("Accept", "application/json");
    if (body) {
        req.body = *body;
        req.set_header("Content-Type", "application/json");
    }
    if (!token.empty()) req.set_header("Authorization", "Bearer " + std::string(token));

    RawReply reply;
    req.content_receiver = [&reply](const char* data, std::size_t n, std::uint64_t, std::uint64_t) {
        if (reply.body.size() + n > MAX_REPLY_BYTES) return false;
        reply.body.append(data, n);
        return true;
    };
    httplib::Response res;
    httplib::Error error = httplib::Error::Success;
    if (!client->send(req, res, error)) return std::nullopt;
    reply.status = res.status;
    return reply;
}

}  // namespace

std::string value_text(const Json& value) {
    if (value.is_null()) return "";
    if (value.is_string()) return value.get<std::string>();
    return to_json_text(value);
}

std::string member_text(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? std::string() : value_text(*it);
}

std::optional<std::int64_t> whole_number(const Json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    if (value.is_string()) return read_integer(value.get_ref<const std::string&>(), OutOfRange::fail);
    return std::nullopt;
}

namespace detail {

Json classify_reply(int status, std::string_view raw_body) {
    const std::string body = to_valid_utf8(raw_body);
    // A reply nested too deep reads as no JSON at all, like any other text.
    Json envelope = read_json(body).value_or(Json());
    const bool is_object = envelope.is_object();
    std::int64_t code = 0;
    if (is_object)
        if (auto it = envelope.find("code"); it != envelope.end()) code = whole_number(*it).value_or(0);
    if (status < 200 || status > 299) {
        if (!is_object) throw CloudUnreachable("服务器返回 " + std::to_string(status));
        refuse(envelope, code != 0 ? code : status);
    }
    if (!is_object) throw CloudUnreachable(std::string(MSG_UNPARSABLE));
    if (code != 200) refuse(envelope, code);
    envelope["msg"] = member_text(envelope, "msg");
    envelope["data"] = member_object(envelope, "data");
    return envelope;
}

}  // namespace detail

Json request(std::string_view path, const std::optional<Json>& payload, std::string_view token,
             std::string_view method) {
    const CloudConfig config = load_config();
    const auto target = parse_url(config.base + std::string(path));
    if (!target || !header_safe(token)) throw CloudUnreachable(std::string(MSG_NO_CONNECTION));
    std::optional<std::string> body;
    if (payload) body = to_json_text(*payload);
    std::optional<RawReply> reply;
    try {
        reply = exchange(*target, config.timeout, method, body, token);
    } catch (const std::exception&) {
        reply.reset();
    }
    if (!reply) throw CloudUnreachable(std::string(MSG_NO_CONNECTION));
    return detail::classify_reply(reply->status, reply->body);
}

Json post(std::string_view path, const std::optional<Json>& payload, std::string_view token) {
    return request(path, payload, token, "POST");
}

}  // namespace ziwei::app::cloud
