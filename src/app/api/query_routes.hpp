// The chart query route: GET "/api/query" with the chart route's parameters,
// `q` (the query), `at` when the query reads a time layer, and `borrow=1`
// for 借对宫; answers {"match": …, "evidence": […]} (app/doc/query_answer).
// A refusal answers 400 with {"error": message}, the birth's as the chart
// route gives them, the query's with the character where it went wrong.
// GET "/api/hours" sets the candidate charts of a birth's possible hours
// side by side (app/doc/hour_candidates). GET "/api/patterns" lists the
// 格局 that form on a birth's chart and, with `at`, on its decade and year
// (app/doc/pattern_document). GET "/api/chains" lists the 四化 chains of
// the palaces' stems, natal and with `at` on the decade and year
// (app/doc/chain_document).
#pragma once

#include "app/http/router.hpp"

namespace ziwei::app {

void register_query_routes(Router& router);

}  // namespace ziwei::app
