// One request to the cloud service, and the sorting of its outcome into
// exactly one of three: a result, a refusal (CloudError) or an unreachable
// service (CloudUnreachable).
//
// The client uses no proxy at all (nothing is read from the environment),
// verifies TLS against the system's trusted certificates (the standard
// OpenSSL lookup, so SSL_CERT_FILE and SSL_CERT_DIR apply) together with the
// host name, waits at most the configured time-out for the connection and for
// each wait on reply data, and never repeats a request. Nothing is logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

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

// Reply bodies beyond this size are not read: the request counts as failed
// while reading (unreachable).
inline constexpr std::size_t MAX_REPLY_BYTES = 16u << 20;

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
// every failure to connect, send or read is CloudUnreachable
// "连接服务器失败，请检查网络".
Json request(std::string_view path, const std::optional<Json>& payload = std::nullopt,
             std::string_view token = "", std::string_view method = "POST");

// request with the method POST.
Json post(std::string_view path, const std::optional<Json>& payload = std::nullopt,
          std::string_view token = "");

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
