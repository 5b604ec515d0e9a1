// GET "/api/board": the relations between the twelve palaces that the page
// highlights, the same for every chart: {"sanfang": {branch: [the branch,
// its two trine partners, the opposite branch], …}} for the twelve branches
// in order from 子.
#pragma once

#include "app/http/router.hpp"

namespace ziwei::app {

void register_board_routes(Router& router);

}  // namespace ziwei::app
