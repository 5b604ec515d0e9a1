// What the client reads from the service's replies: for each operation one
// shape of `data`, whatever names and places the service chose for its
// members. The page and the save route read only these shapes; every
// tolerance for the ways a service may answer lives here.
//
// Each function takes a successful result (classify_reply's object: `msg`,
// `data` and the reply's other top-level members) and returns the `data` of
// its operation, with exactly the members listed, in that order. A text is a
// JSON string, or a number written as its digits; a number is a JSON number,
// or text that reads as a whole number. Where several names are listed, the
// first one the service sent with a usable value counts. Never throws.
#pragma once

#include <string>
#include <string_view>

#include "app/cloud/cloud_transport.hpp"

namespace ziwei::app::cloud {

// {"uuid": text, "img": text}: each taken from the reply's top level when
// non-empty there, else from `data` ("" when neither has one); `img` as a
// data URI (detail::as_data_uri).
Json captcha_shape(const Json& result);

// {"userId", "username", "nickname", "email"}: the account, read from
// `data.user`, else a top-level `user`, else `data` itself (whichever is an
// object first). userId: userId | id | user_id, as sent (a number or text);
// username: username | userName | user_name; nickname: nickname | nickName |
// nick_name; email: email | mail; each text. A member not found is null.
Json user_shape(const Json& result);

// {"token", "userId", "username", "nickname", "email"}: token is data's
// token | accessToken | access_token, else the top level's, when it is a
// non-empty JSON string ("" when none is: a number or an object is no
// token); the rest as user_shape.
Json login_shape(const Json& result);

// {"used", "limit", "remaining"}, each a whole number or null, read from
// `data.quota` when that is an object, else from `data`. used: used |
// usedCount | used_count | count | chartCount; limit: limit | max |
// maxCount | max_count | quota | capacity; remaining: remaining | remain |
// left | available, else limit − used (never below 0) when both are known.
Json quota_shape(const Json& result);

// {"chartId", "clientChartId"}: texts ("" when absent). chartId: chartId |
// id | chart_id; clientChartId: clientChartId | client_chart_id.
Json upload_shape(const Json& result);

// {"chartId", "clientChartId", "title", "chartJson"}: texts ("" when
// absent), the ids as in upload_shape; title: title | name; chartJson:
// chartJson | chart_json.
Json chart_shape(const Json& result);

// {"synced", "skipped"}: synced is a whole number, or null when the service
// gave no count (synced | syncedCount | successCount | success | uploaded);
// skipped a whole number, 0 when not given (skipped | skippedCount | skip |
// failCount | failed).
Json batch_shape(const Json& result);

// {"total", "rows"}: rows is the first array among rows | list | records |
// charts | items, in `data`, else at the top level ([] when none); each of
// its objects becomes {"chartId", "clientChartId", "title", "updatedAt"},
// all texts ("" when absent): chartId and clientChartId as in upload_shape,
// title: title | name, updatedAt: updatedAt | updated_at | updateTime |
// update_time | createTime, with an ISO "T" between date and time written
// as a blank. Entries that are no objects are left out. total: total |
// count | totalCount, in `data`, else at the top level, else the number of
// rows.
Json chart_list_shape(const Json& result);

// {"qrUrl": text, "dailyLimit": number or null, "responseHours": number or
// null, "enabled": true or false}, read from `data`. qrUrl is made absolute
// against `base` (detail::qr_url); enabled is true for true, 1, "true" and
// "1" and false for anything else. A JSON number is taken as it is, a
// fraction too.
Json interpret_shape(const Json& result, std::string_view base);

namespace detail {

// Image data as a data URI: "" stays "", "data:…" stays as it is, anything
// else is Base64 of a PNG ("iVBOR…"), a GIF ("R0lGOD…") or else a JPEG.
std::string as_data_uri(std::string_view img);

// `qr` made absolute against `base`: "" and texts starting with "http" stay;
// anything else is prefixed with `base` without its trailing "/"s and then
// without one trailing "/prod-api".
std::string qr_url(std::string_view qr, std::string_view base);

}  // namespace detail

}  // namespace ziwei::app::cloud
