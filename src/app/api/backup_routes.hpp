// The history's backup through the page.
//
// GET "/api/history/export": the backup file (see store::export_backup) as a
// download, "ziwei-history-YYYYMMDD-HHMMSS.json".
//
// An import is sent in parts, since one request body holds at most 1 MiB and
// a backup of thousands of records is far larger: POST
// "/api/history/import/begin" answers {"upload": key}; each POST
// "/api/history/import/part?upload=key" appends its body, in order, and
// answers {"received": bytes so far}; POST
// "/api/history/import/finish?upload=key" imports the whole file in one
// transaction and answers {"ok": true, "added", "present", "recast",
// "refused", "reasons", "message"}, or 400 {"error": message} for a refused
// file (nothing changed), or 500 {"error": message} when the history could
// not take it (a full disk; nothing changed either). One import is kept at a
// time: a new begin drops the one before; an unknown key answers 409.
//
// The parts wait in a file of the data folder ("import-upload-…", 0600),
// never in memory, of at most 3 GiB (413 beyond, the upload dropped; a full
// disk 507, dropped too). An upload without a part for UPLOAD_IDLE is
// dropped with its file (a later part or finish answers 409), and the files
// an earlier run left are removed when the routes are registered.
#pragma once

#include <chrono>

#include "app/http/router.hpp"

namespace ziwei::app {

inline constexpr std::chrono::seconds UPLOAD_IDLE{60};

// Registers the routes, and removes the upload files an earlier run left.
void register_backup_routes(Router& router);

namespace detail {

// Drops the open upload when it has had no part for UPLOAD_IDLE by `now`,
// as the program does by itself a second after that. For tests.
void drop_idle_upload(std::chrono::steady_clock::time_point now);

// Removes the data folder's upload files.
void remove_left_uploads();

}  // namespace detail

}  // namespace ziwei::app
