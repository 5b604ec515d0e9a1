// The chart query route: GET "/api/query" with the chart route's parameters,
// `q` (the query), `at` when the query reads a time layer, and `borrow=1`
// for 借对宫; answers {"match": …, "evidence": […]} (app/doc/query_answer).
// A refusal answers 400 with {"error": message}, the birth's as the chart
// route gives them, the query's with the character where it went wrong.
// GET "/api/hours" sets the candidate charts of a birth's possible hours
// side by side (app/doc/hour_candidates).
#pragma once

#include "app/http/router.hpp"

namespace ziwei::app {

void register_query_routes(Router& router);

}  // namespace ziwei::app
