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
// file (nothing changed). One import is kept at a time: a new begin drops
// the one before; an unknown key answers 409.
#pragma once

#include "app/http/router.hpp"

namespace ziwei::app {

void register_backup_routes(Router& router);

}  // namespace ziwei::app
