// The operations of the cloud account and chart sync, each one request
// through request() (cloud_transport.hpp) to a path of service_paths.hpp.
// Each returns {"msg": the service's message, "data": the operation's one
// shape} (cloud_shapes.hpp says how each shape is read from what the
// service sent) or throws CloudError / CloudUnreachable; only logout()
// turns an unreachable service into a result. A refusal's CloudError keeps
// the `data` the service sent with it as it came.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/cloud/cloud_auth.hpp"
#include "app/cloud/cloud_config.hpp"
#include "app/cloud/cloud_transport.hpp"
#include "app/util/percent.hpp"

namespace ziwei::app::cloud {

// The captcha. msg "", data {"uuid", "img"}: `img` as a data URI.
Json get_captcha();

// Account actions whose reply the program reads no data from: data {}.
Json register_account(std::string_view username, std::string_view password, std::string_view email,
                      std::string_view code, std::string_view uuid, std::string_view nickname = "");
Json activate_by_code(std::string_view email, std::string_view code);
Json resend_activation(std::string_view email, std::string_view code, std::string_view uuid);
Json forgot_password(std::string_view email, std::string_view code, std::string_view uuid);

// A successful login whose reply holds no usable token (none, one that is
// no text, or one token_problem finds fault with): the login failed.
inline constexpr std::string_view MSG_LOGIN_INVALID = "云端返回的登录结果无效";

// data {"token", "userId", "username", "nickname", "email"} (login_shape),
// the token always usable (token_problem); else CloudError
// MSG_LOGIN_INVALID, followed by what is wrong with a token that came.
Json login(std::string_view account, std::string_view password, std::string_view code, std::string_view uuid);
// data {"userId", "username", "nickname", "email"} (user_shape).
Json whoami(std::string_view token);
// data {}. Logged out also when the service cannot be reached:
// {"msg": "已退出登录（离线）", "data": {}}. A refusal still throws.
Json logout(std::string_view token);

// data {"used", "limit", "remaining"} (quota_shape).
Json chart_quota(std::string_view token);
// chart_quota's data, or null when it cannot be had for any reason. For
// saying how full the account is after an upload, which stands without it.
// NOLINTNEXTLINE(bugprone-exception-escape): a null Json is made without allocating
Json chart_quota_or_null(std::string_view token) noexcept;
// One chart item; the relay and the save route pass an empty engine version.
// data {"chartId", "clientChartId"} (upload_shape).
Json sync_chart(std::string_view token, std::string_view client_chart_id, std::string_view title,
                std::string_view chart_json, std::string_view engine_version = "");
// Many chart items ({"clientChartId", "title", "chartJson"}) in one request,
// in the given order. data {"synced", "skipped"} (batch_shape).
Json sync_charts(std::string_view token, const Json& items);
// One page of the account's charts, numbered from 1. data {"total", "rows"}
// (chart_list_shape).
Json list_cloud_charts(std::string_view token, std::int64_t page = 1, std::int64_t size = 200);
// One chart of the account with its record. data {"chartId",
// "clientChartId", "title", "chartJson"} (chart_shape).
Json get_cloud_chart(std::string_view token, std::string_view chart_id);
// The chart id goes into the path as exactly one percent-encoded segment.
// data {}.
Json delete_cloud_chart(std::string_view token, std::string_view chart_id);

// The chart-interpretation offer, readable without login. msg "", data
// {"qrUrl", "dailyLimit", "responseHours", "enabled"} (interpret_shape); a
// `qrUrl` that is a path on the service is made absolute against base_url().
Json get_interpret_config();

// A chart id as one path segment (the one encoder of the program).
using ziwei::app::percent_encode_segment;

}  // namespace ziwei::app::cloud
