// The user's own 格局, kept in the history's database (store_user_patterns)
// and found by /api/patterns beside the built-in ones:
//
// GET    /api/user-patterns          {"patterns": [{"name", "query"}, …]} in the order first kept
// PUT    /api/user-patterns          {"name", "query", "old_name"?}: keeps the pattern (in place of
//                                    `old_name` when given, so a pattern is renamed or rewritten);
//                                    a refused one is a 400 {"error", "field"}, `field` "name" or
//                                    "query" (the query's message says at which character), and
//                                    nothing is saved. Answers the list.
// DELETE /api/user-patterns?name=…   removes it; answers the list, 404 when there is none of that name.
#pragma once

#include "app/http/router.hpp"

namespace ziwei::app {

void register_user_pattern_routes(Router& router);

}  // namespace ziwei::app
