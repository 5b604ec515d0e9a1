// One request to the cloud service, and the sorting of its outcome into
// exactly one of three: a result, a refusal (CloudError) or an unreachable
// service (CloudUnreachable).
//
// The client uses no proxy at all (nothing is read from the environment),
// verifies TLS against the system's trusted certificates (the standard
// OpenSSL lookup, so SSL_CERT_FILE and SSL_CERT_DIR apply) together with the
// host name, and never repeats a request. Nothing is logged.
//
// Each request ends within the configured time-out from its start, however
// slowly the service sends: connecting, sending, the status line, headers
// and body all share that one deadline (a Deadline can make several requests
// share one). At most MAX_IN_FLIGHT requests are under way at once in the
// whole process; one beyond that is not sent at all. A reply larger than
// MAX_REPLY_BYTES is given up as soon as its stated length or its bytes say
// so.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace ziwei::app::cloud {

using Json = nlohmann::ordered_json;

// The service refused: its message (the error's text), its code (0 when it
// gave none) and the `data` object that came with the refusal ({} when none).
class CloudError : public ziwei::Error {
public:
    explicit CloudError(const std::string& msg, std::int64_t code = 0, Json data = Json::object())
        : ziwei::Error(msg), code_(code), data_(std::move(data)) {}
    std::int64_t code() const noexcept { return code_; }
    const Json& data() const noexcept { return data_; }

private:
    std::int64_t code_;
    Json data_;
};

// The service could not be reached or answered unusably. A kind of
// CloudError (code -1, no data): callers that tell the two apart test for
// this one first.
class CloudUnreachable : public CloudError {
public:
    explicit CloudUnreachable(const std::string& msg = "网络不可用") : CloudError(msg, -1) {}
};

inline constexpr std::string_view MSG_NO_CONNECTION = "连接服务器失败，请检查网络";
inline constexpr std::string_view MSG_UNPARSABLE = "服务器返回了无法解析的内容";
inline constexpr std::string_view MSG_REQUEST_FAILED = "请求失败";
inline constexpr std::string_view MSG_TIMED_OUT = "云端服务器响应超时";
inline constexpr std::string_view MSG_BUSY = "云端请求过多，请稍后再试";
inline constexpr std::string_view MSG_TOO_LARGE = "云端服务器返回的内容过大，已放弃读取";

// The service did not finish its reply by the deadline. Unreachable: a
// passing state, like a service that cannot be reached.
class CloudTimedOut : public CloudUnreachable {
public:
    CloudTimedOut() : CloudUnreachable(std::string(MSG_TIMED_OUT)) {}
};

// MAX_IN_FLIGHT requests were already under way: this one was not sent.
// Unreachable too: nothing reached the service, and a moment later it may.
class CloudBusy : public CloudUnreachable {
public:
    CloudBusy() : CloudUnreachable(std::string(MSG_BUSY)) {}
};

// Reply bodies beyond this size are not read: the request fails as
// unreachable with MSG_TOO_LARGE. The largest reply a service has reason to
// send is a captcha picture, far below it.
inline constexpr std::size_t MAX_REPLY_BYTES = 2u << 20;

// Requests to the service under way at once, in the whole process.
inline constexpr int MAX_IN_FLIGHT = 8;

// While it lives, every request of this thread ends by one moment: the
// configured time-out from the Deadline's making (or an outer Deadline's
// moment, when one already lives on this thread). For a step that asks the
// service several things, which together must not take longer than one
// request may. A request made when no time is left fails as CloudTimedOut
// without being sent.
class Deadline {
public:
    using Clock = std::chrono::steady_clock;
    Deadline();
    ~Deadline();
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    // True once the moment has come.
    bool passed() const;

private:
    bool owner_;  // this one set the thread's moment (no outer one lived)
    Clock::time_point at_;
};

// A JSON value as text: a string as it is, null as "", a whole number as its
// digits, anything else as its compact JSON text.
std::string value_text(const Json& value);
// value_text of `object`'s member `key`; "" when there is none.
std::string member_text(const Json& object, const char* key);
// A JSON value as a whole number: an integer, a float with a whole value, or
// text that reads as one (blanks around it and a sign allowed); nullopt for
// anything else, and for a number beyond the 64-bit range.
std::optional<std::int64_t> whole_number(const Json& value);

// Sends `method` base + `path` (path begins with "/" and may carry a query)
// with Accept: application/json; with `payload` its JSON text and
// Content-Type: application/json; with a non-empty `token` the header
// Authorization: Bearer token. Returns detail::classify_reply's result;
// a reply not complete by the deadline is CloudTimedOut, a request beyond
// MAX_IN_FLIGHT CloudBusy, a reply beyond MAX_REPLY_BYTES CloudUnreachable
// MSG_TOO_LARGE, and every other failure to connect, send or read
// CloudUnreachable "连接服务器失败，请检查网络".
Json request(std::string_view path, const std::optional<Json>& payload = std::nullopt, std::string_view token = "",
             std::string_view method = "POST");

// request with the method POST.
Json post(std::string_view path, const std::optional<Json>& payload = std::nullopt, std::string_view token = "");

namespace detail {

// The one place where a reply of the service is understood. `body` is decoded
// as UTF-8 (invalid bytes replaced) and sorted by the HTTP status:
//  - outside 200-299: a JSON object refuses (CloudError with its `msg`, else
//    "请求失败"; its `code` when present and not 0, else the status; its
//    `data` when an object); anything else is CloudUnreachable
//    "服务器返回 {status}";
//  - 200-299: anything but a JSON object is CloudUnreachable
//    "服务器返回了无法解析的内容"; an object whose `code` is not 200 refuses
//    (an absent code, or one that is no whole number, counts as 0); code 200
//    is success: the object with `msg` as text ("" when absent) and `data`
//    as an object ({} when absent or not an object).
// A `code` is a whole number given as a number or as text. Never fails in
// any other way, whatever the body holds.
Json classify_reply(int status, std::string_view body);

}  // namespace detail

}  // namespace ziwei::app::cloud
