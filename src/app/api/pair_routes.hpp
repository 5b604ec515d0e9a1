// The pairing route, GET "/api/pair": two births read together (see
// doc/pair_document), each given by "a."/"b."-prefixed parameters of the
// chart route or by a saved record ("a.id", "b.id", cast with the rules it
// was saved with); `from` and `to` the years read. `format=text` answers the
// text of it (text/plain; `lang=zh-Hant` in Traditional characters), any
// other the JSON object. A refusal answers 400 with {"error": message}.
//
// Kept pairings: GET "/api/pairs" ({items: [{id, a_id, b_id, a_name,
// b_name, note, created_at, updated_at}, …]}, newest change first), POST
// "/api/pairs" (a form of a_id, b_id and note: {ok, id}; 400 with the
// refusal for a missing record or a long note) and DELETE "/api/pairs/{id}"
// ({ok}, 404 for no such pair). A store failure answers 500.
#pragma once

#include "app/http/router.hpp"
#include "app/util/params.hpp"

namespace ziwei::app {

// The parameters with a person given as "{prefix}.id" given instead by the
// saved record's own parameters. Throws ziwei::Error "甲：记录编号（a.id）
// 不正确：…", "甲：找不到记录（a.id）：…", or "甲：给了记录（a.id）就不能再
// 给其他 a. 参数".
ParamMap pair_params_with_records(const ParamMap& query);

void register_pair_routes(Router& router);

}  // namespace ziwei::app
