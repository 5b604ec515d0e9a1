// The cloud step of saving a chart: the record just saved goes to the cloud
// account, and the save route's reply says how it went.
#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ziwei::app {

// The `cloud` member of the save route's reply for the record just saved,
// uploaded with token_or_saved(page_token): the token of a login the page
// holds in memory only when it sent one, else the saved login's. null when
// there is neither (or no such record); else the outcome of the upload:
//   {"ok": true, "synced": true, "msg": "已同步到云端", "quota"} (quota as
//     /cloud/chart/quota's data, left out when it cannot be had),
//   {"ok": false, "unreachable": true, "msg"}, with "timedOut": true after
//     "unreachable" when the service did not answer in time, or "busy": true
//     when too many cloud requests were under way to send this one,
//   {"ok": false, "unreachable": false, "msg", "data"} (a refusal, with the
//     service's data), or {"ok": false, "unreachable": false, "msg"}.
// The upload and the quota share the one configured time-out (the quota is
// not asked when none is left), so the outcome is there within it.
// The token is used for the request alone: it is written nowhere. Never throws.
nlohmann::ordered_json upload_saved_record(std::int64_t record_id, std::string_view page_token = "");

}  // namespace ziwei::app
