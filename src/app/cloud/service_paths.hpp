// The cloud service's API: every path the client sends a request to, and the
// query names of the chart list. The client (cloud.cpp) and the development
// service (tools/cloud_dev_service.cpp) both take them from here, so the two
// cannot drift apart. Paths are relative to the configured base
// (cloud_config.hpp) and begin with "/".
#pragma once

#include <string_view>

namespace ziwei::app::cloud::service_path {

// GET: a captcha image and its id.
inline constexpr std::string_view CAPTCHA = "/captchaImage";

// POST, JSON bodies, no token.
inline constexpr std::string_view REGISTER = "/ziwei/auth/register";
inline constexpr std::string_view LOGIN = "/ziwei/auth/login";
inline constexpr std::string_view ACTIVATE_BY_CODE = "/ziwei/auth/activate-by-code";
inline constexpr std::string_view RESEND_ACTIVATION = "/ziwei/auth/resend-activation";
inline constexpr std::string_view FORGOT_PASSWORD = "/ziwei/auth/forgot-password";
// The second step of a reset, done with the mailed code outside the program.
inline constexpr std::string_view RESET_PASSWORD = "/ziwei/auth/reset-password";

// With the bearer token: GET the current user, POST a logout.
inline constexpr std::string_view ME = "/ziwei/auth/me";
inline constexpr std::string_view LOGOUT = "/ziwei/auth/logout";

// Charts, with the bearer token. POST CHART uploads one chart; GET
// CHART + "/" + one percent-encoded chart id gives that chart with its
// record (chartJson), DELETE removes it. The list gives no records: a client
// bringing charts back fetches each one's record this way.
inline constexpr std::string_view CHART = "/ziwei/chart";
inline constexpr std::string_view CHART_QUOTA = "/ziwei/chart/quota";
inline constexpr std::string_view CHART_BATCH = "/ziwei/chart/batch";
// GET with the query CHART_LIST_PAGE=n&CHART_LIST_SIZE=m (pages numbered from 1).
inline constexpr std::string_view CHART_LIST = "/ziwei/chart/list";
inline constexpr std::string_view CHART_LIST_PAGE = "pageNum";
inline constexpr std::string_view CHART_LIST_SIZE = "pageSize";

// GET, no token: the chart-interpretation offer.
inline constexpr std::string_view INTERPRET_CONFIG = "/ziwei/interpret/config";

}  // namespace ziwei::app::cloud::service_path
