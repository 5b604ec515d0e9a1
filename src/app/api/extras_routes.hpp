// GET "/api/extras": the board's rings, centre facts and borrowed stars of
// the chart route's parameters, with an optional `at` for the year's rings
// (see app/doc/extras_document). A failure answers 400 with
// {"error": message}, as the chart route does.
#pragma once

#include "app/http/router.hpp"

namespace ziwei::app {

void register_extras_routes(Router& router);

}  // namespace ziwei::app
