// The cloud step of saving a chart: the record just saved goes to the cloud
// account of the saved login, and the save route's reply says how it went.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace ziwei::app {

// The `cloud` member of the save route's reply for the record just saved:
// null without a saved login (or without such a record); else the outcome of
// uploading it with the saved token: uploaded (with the account's quota when
// it can be had), unreachable, refused, or failed otherwise. Never throws.
nlohmann::ordered_json upload_saved_record(std::int64_t record_id);

}  // namespace ziwei::app
