// The saved login: auth.json in the data directory, holding the token the
// service issued and the account's display data, never a password.
//
// The file is written whole into a temporary file in the same folder that is
// created owner-only (0600) from its first byte, then renamed over auth.json:
// a crash leaves either the old file or the new one, and the token is never
// readable by others, not even for a moment.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ziwei::app::cloud {

// The longest token the program keeps and sends.
inline constexpr std::size_t MAX_TOKEN_BYTES = 4096;

// Why a token cannot be used; nullopt when it can. A token goes out as
// "Authorization: Bearer <token>", so it must be 1 to MAX_TOKEN_BYTES bytes
// of printable ASCII without blanks (0x21-0x7E): a control character or
// line break cannot be sent in a header at all, a blank would split the
// credentials in two (and blanks at either end are dropped on the way), and
// any other byte is read differently by each server.
std::optional<std::string> token_problem(std::string_view token);

// The saved login as stored, or nullopt when auth.json is missing,
// unreadable, not JSON, not an object, or has no text `token` that can be
// used (token_problem).
std::optional<nlohmann::ordered_json> load_auth();

// Writes `info` as the saved login (indented by two spaces), creating the
// data directory when missing. Throws ziwei::Error with the reason when the
// file cannot be written, or when `info` has no text `token` that can be
// used; an earlier file then stays as it was.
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
