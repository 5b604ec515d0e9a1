// The candidate charts of a birth whose hour is not known, or known only
// roughly: the chart of each double hour in a span (all thirteen, 上午,
// 下午, 夜间, or a run such as 卯-巳), each cast as a birth known by its 时辰,
// with the facts a reader compares them by (命宫 and its major stars, 身宫,
// 局, the decade at a date), what changes from each candidate to the next
// (where 命宫 moved, which major stars now stand in another palace), and,
// given a query, whether each candidate answers it.
#pragma once

#include <string>

#include "app/util/params.hpp"

namespace ziwei::app {

// The reply of GET /api/hours: the chart route's parameters (`time` and
// `shichen` are set per candidate), `hours` (the span; all when absent),
// `at` (the date of the decade shown; today when absent), `q` with
// `borrow`: {"hours": [{shichen, params: {…}, ming: {branch, stars},
// shen, ju, decade: {start_age, end_age, branch, childhood} | null,
// [match]}, …], "changes": [{from, to, ming_moved, stars: [{name, from,
// to}]}, …]}. Throws ziwei::Error with the message for the user.
std::string hour_candidates_from_params(const ParamMap& params);

}  // namespace ziwei::app
