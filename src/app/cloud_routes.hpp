// The cloud relay routes of the local service ("/cloud/…") and the cloud
// step of saving a chart. The page never talks to the cloud service itself:
// these routes call the cloud client, keep the saved login up to date, draw
// uploads from the local store and answer with one envelope, always with
// status 200:
//   success {"ok": true, "msg", "data"}
//   failure {"ok": false, "msg", "unreachable", "data"}
// where `unreachable` tells a service that could not be reached (a passing
// state that never ends the login) from a refusal.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/json_reply.hpp"
#include "app/params.hpp"

namespace ziwei::app {

// Answers the request when method + path is a cloud route, else nullopt.
// GET: "/cloud/captcha", "/cloud/interpret-config", "/cloud/status"; POST:
// every path under "/cloud/" (unknown ones answer "未知的云端接口").
// `read_json` gives the request body as a JSON object ({} when it is not one).
std::optional<JsonReply> cloud_route(std::string_view method, std::string_view path, const ParamMap& query,
                                     const std::function<nlohmann::ordered_json()>& read_json);

// The `cloud` member of the save route's reply for the record just saved:
// null without a saved login (or without such a record); else the outcome of
// uploading it with the saved token: uploaded (with the account's quota when
// it can be had), unreachable, refused, or failed otherwise. Never throws.
nlohmann::ordered_json upload_saved_record(std::int64_t record_id);

}  // namespace ziwei::app
