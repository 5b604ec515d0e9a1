// The history routes of the local service ("/api/charts…", "/api/categories…").
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "app/http/reply.hpp"
#include "app/http/router.hpp"
#include "app/util/params.hpp"

namespace ziwei::app {

// GET    /api/charts (q, category, limit; an item of a record with a note
//        ends with `note`, its first line; `query`, a chart query, keeps
//        the records whose chart, cast again, it is true of, with `borrow`
//        and `at` as the query route takes them, and pages the list), /api/categories (also as
//        /api/charts/categories), /api/charts/{id} (the item ends with the
//        whole `note` when there is one), /api/charts/{id}/note ({"note"},
//        "" when none)
// POST   /api/charts (save a chart cast from the form, then upload it: see
//        upload_saved_record; a form field `token`, sent by a page whose
//        login is held in memory only, is the upload's token and goes
//        nowhere else; `on_duplicate` = update (default: the newest record
//        of the same birth is refreshed), new (always a new record) or ask
//        (as update when that birth is saved under the same name, else 409
//        {"error", "duplicate": {"id", "name"}} and nothing written); any
//        other value 400), /api/categories
// PUT    /api/charts/{id}/category, /api/charts/{id}/name (`name`),
//        /api/charts/{id}/note (`note`, "" deletes it; 400 beyond 2000
//        characters), /api/categories (rename)
// DELETE /api/charts (all), /api/categories, /api/charts/{id}
void register_history_routes(Router& router);

// The replies of those routes that other faces of the program give too (the
// MCP server): the list of GET /api/charts for its query, when it is not
// streamed (a limit of at most 1000, or any page parameter), and the record
// of GET /api/charts/{id} (an absent id is a missing record).
JsonReply history_list_reply(const ParamMap& query);
JsonReply history_record_reply(const std::optional<std::int64_t>& id);
// The local part of POST /api/charts, before its upload: the id of the
// record saved from the form, or the reply refusing it (400, or 409 for
// on_duplicate=ask), nothing written.
std::variant<std::int64_t, JsonReply> save_history_record(const ParamMap& form);

}  // namespace ziwei::app
