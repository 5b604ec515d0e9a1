// The saved login: auth.json in the data directory, holding the token the
// service issued and the account's display data, never a password.
//
// The file is written whole into a temporary file in the same folder that is
// created owner-only (0600) from its first byte, then renamed over auth.json:
// a crash leaves either the old file or the new one, and the token is never
// readable by others, not even for a moment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ziwei::app::cloud {

// The saved login as stored, or nullopt when auth.json is missing,
// unreadable, not JSON, not an object, or has no non-empty text `token`.
std::optional<nlohmann::ordered_json> load_auth();

// Writes `info` as the saved login (indented by two spaces), creating the
// data directory when missing. Throws ziwei::Error with the reason when the
// file cannot be written; an earlier file then stays as it was.
void save_auth(const nlohmann::ordered_json& info);

// The token a request acts with: `given` when non-empty (a login the page
// holds in memory only, or one a caller names), else the saved login's, else
// "". The one rule of every relay route and of the save route's upload: the
// page sends a token only for the login it shows, so that login wins over an
// older one left on disk.
std::string token_or_saved(std::string_view given);

// Removes the saved login; a missing file, or one that cannot be removed,
// is no error.
void clear_auth();

}  // namespace ziwei::app::cloud
