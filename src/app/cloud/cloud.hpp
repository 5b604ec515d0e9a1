// The operations of the cloud account and chart sync, each one request
// through _request (cloud_transport.hpp). Each returns the service's result
// ({"msg", "data", …}) or throws CloudError / CloudUnreachable; only
// logout() turns an unreachable service into a result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/cloud/cloud_auth.hpp"
#include "app/cloud/cloud_config.hpp"
#include "app/cloud/cloud_transport.hpp"
#include "app/util/percent.hpp"

namespace ziwei::app::cloud {

// The captcha: {"msg": "", "data": {"uuid", "img"}}, `img` as a data URI.
// The service may put `uuid` and `img` at the top of its reply or in `data`;
// a non-empty top-level value wins.
Json get_captcha();

Json register_account(std::string_view username, std::string_view password, std::string_view email,
                      std::string_view code, std::string_view uuid, std::string_view nickname = "");
Json login(std::string_view account, std::string_view password, std::string_view code, std::string_view uuid);
Json activate_by_code(std::string_view email, std::string_view code);
Json resend_activation(std::string_view email, std::string_view code, std::string_view uuid);
Json forgot_password(std::string_view email, std::string_view code, std::string_view uuid);
Json whoami(std::string_view token);
// Logged out also when the service cannot be reached:
// {"msg": "已退出登录（离线）", "data": {}}. A refusal still throws.
Json logout(std::string_view token);

Json chart_quota(std::string_view token);
// One chart item; the relay and the save route pass an empty engine version.
Json sync_chart(std::string_view token, std::string_view client_chart_id, std::string_view title,
                std::string_view chart_json, std::string_view engine_version = "");
// Many chart items ({"clientChartId", "title", "chartJson"}) in one request, in the given order.
Json sync_charts(std::string_view token, const Json& items);
Json list_cloud_charts(std::string_view token, std::int64_t page = 1, std::int64_t size = 200);
// The chart id goes into the path as exactly one percent-encoded segment.
Json delete_cloud_chart(std::string_view token, std::string_view chart_id);

// {"msg": "", "data": {"qrUrl", "dailyLimit", "responseHours", "enabled"}}; a
// `qrUrl` that is a path on the service is made absolute (see qr_url).
Json get_interpret_config();

// Image data as a data URI: "" stays "", "data:…" stays as it is, anything
// else is Base64 of a PNG ("iVBOR…"), a GIF ("R0lGOD…") or else a JPEG.
std::string _as_data_uri(std::string_view img);

// `qr` made absolute against `base`: "" and texts starting with "http" stay;
// anything else is prefixed with `base` without its trailing "/"s and then
// without one trailing "/prod-api".
std::string qr_url(std::string_view qr, std::string_view base);

// A chart id as one path segment (the one encoder of the program).
using ziwei::app::percent_encode_segment;

}  // namespace ziwei::app::cloud
