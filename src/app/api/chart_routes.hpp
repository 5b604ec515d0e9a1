// GET "/api/chart": the chart document of the request's parameters, or 400
// {"error": message} when they cannot be cast.
#pragma once

#include "app/http/router.hpp"

namespace ziwei::app {

void register_chart_routes(Router& router);

}  // namespace ziwei::app
