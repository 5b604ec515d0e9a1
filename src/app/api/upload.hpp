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
//   {"ok": false, "unreachable": true, "msg", "queued"}, with "timedOut":
//     true after "unreachable" when the service did not answer in time, or
//     "busy": true when too many cloud requests were under way to send this
//     one: the record waits in the store's queue (`queued` of them wait now)
//     and goes up with the others when the service answers again,
//   {"ok": false, "unreachable": false, "msg", "data"} (a refusal, with the
//     service's data), or {"ok": false, "unreachable": false, "msg"}.
// The upload and the quota share the one configured time-out (the quota is
// not asked when none is left), so the outcome is there within it.
// The token is used for the request alone: it is written nowhere. Never throws.
nlohmann::ordered_json upload_saved_record(std::int64_t record_id, std::string_view page_token = "");

// Uploads the saves waiting in the queue for one login (the page's login
// held in memory when `page_token` is given, else the saved login), oldest
// first, until one cannot reach the service; each that goes through leaves
// the queue (a refused one stays). Saves made under another login wait for
// that one. One run at a time in the process (another returns at once); how
// many went up. Never throws.
std::int64_t upload_queued(std::string_view page_token);

// How many saves wait for that login (0 when there is none).
std::int64_t queued_for(std::string_view page_token);

// upload_queued on a thread of its own, when something waits and no run is
// under way: for a call that has just found the service answering.
void upload_queued_later(std::string page_token);

// Tries the queue with the saved login every few minutes while the program
// runs (once per process; later calls do nothing).
void start_queue_retries();

}  // namespace ziwei::app
