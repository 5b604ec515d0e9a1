// The cloud relay routes of the local service ("/cloud/…"). The page never
// talks to the cloud service itself: these routes call the cloud client, keep the saved login up to date, draw
// uploads from the local store and answer with one envelope, always with
// status 200:
//   success {"ok": true, "msg", "data"}
//   failure {"ok": false, "msg", "unreachable", "data"}
// where `unreachable` tells a service that could not be reached (a passing
// state that never ends the login) from a refusal.
#pragma once

#include "app/http/router.hpp"

namespace ziwei::app {

// GET "/cloud/captcha", "/cloud/interpret-config", "/cloud/status"; POST
// every path under "/cloud/" (unknown ones answer "未知的云端接口"), the body
// read as a JSON object ({} when it is not one).
void register_cloud_routes(Router& router);

}  // namespace ziwei::app
