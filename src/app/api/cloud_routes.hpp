// The cloud relay routes of the local service ("/cloud/…"). The page never
// talks to the cloud service itself: these routes call the cloud client, keep
// the saved login up to date, draw uploads from the local store and answer
// with one envelope, always with status 200:
//   success {"ok": true, "msg", "data"}
//   failure {"ok": false, "msg", "unreachable", "data"}
// where `unreachable` tells a service that could not be reached (a passing
// state that never ends the login) from a refusal. A failure's `data` is
// what the service sent with its refusal ({} when nothing). An unreachable
// failure carries "timedOut": true (after `unreachable`) when the service
// did not answer within the configured time-out ("云端服务器响应超时"), and
// "busy": true when too many cloud requests were under way to send this one
// ("云端请求过多，请稍后再试"; nothing was sent). Those too answer with
// status 200: the page reads every outcome from the envelope.
//
// A success's `data` has one shape per route, whatever the service's own
// replies look like (the client reads them, cloud_shapes.hpp):
//   GET /cloud/captcha           {"uuid": text, "img": data URI}
//   GET /cloud/interpret-config  {"qrUrl": text, "dailyLimit": number|null,
//                                 "responseHours": number|null, "enabled": bool}
//   /cloud/login                 {"token": text, "userId", "username",
//                                 "nickname", "email"} (the four as in /cloud/me);
//                                 the token is never empty: a reply without a
//                                 usable one is a failed login (cloud::login)
//   /cloud/me                    {"userId": number|text|null, "username",
//                                 "nickname", "email": text|null}
//   /cloud/chart/quota           {"used", "limit", "remaining": whole number|null}
//   /cloud/chart/sync            {"chartId": text, "clientChartId": text,
//                                 "quota": the quota's data, or null when it
//                                 could not be had after the upload; the two
//                                 share one time-out}
//   /cloud/chart/sync-all        {"synced": whole number|null, "skipped": whole number}
//   /cloud/chart/list            {"total": whole number, "rows": [{"chartId",
//                                 "clientChartId", "title", "updatedAt"}: texts]}
//   /cloud/register, /cloud/activate-code, /cloud/resend, /cloud/forgot,
//   /cloud/logout, /cloud/chart/remove   {}
// GET /cloud/status answers without the envelope, from disk alone:
// {"ok": true, "logged", "auth": the saved login as stored, "base"}.
//
// The routes that act for the logged-in user (logout, chart/…) take the
// body's `token` when non-empty, else the saved login's (token_or_saved);
// /cloud/me takes the body's `token` alone.
#pragma once

#include "app/http/router.hpp"

namespace ziwei::app {

// GET "/cloud/captcha", "/cloud/interpret-config", "/cloud/status"; POST
// every path under "/cloud/" (unknown ones answer "未知的云端接口"), the body
// read as a JSON object ({} when it is not one).
void register_cloud_routes(Router& router);

}  // namespace ziwei::app
