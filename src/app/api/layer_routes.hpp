// The time-layer and flying-transformation routes: GET "/api/luck" (the
// chart route's parameters plus `at` or `year`) and GET "/api/flying" (the
// chart route's parameters, plus `layer` and `at` or `year`), and GET
// "/api/lunar-months" (`year`: the months of a lunar year). A failure
// answers 400 with {"error": message}, as the chart route does.
#pragma once

#include "app/http/router.hpp"

namespace ziwei::app {

void register_layer_routes(Router& router);

}  // namespace ziwei::app
