// GET "/api/text": the text chart of what the board shows (see
// doc/chart_text), as text/plain; errors as the chart route's.
#pragma once

#include "app/http/router.hpp"

namespace ziwei::app {

void register_text_routes(Router& router);

}  // namespace ziwei::app
