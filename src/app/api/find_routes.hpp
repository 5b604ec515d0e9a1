// The birth-moment search: POST "/api/find" with a form of the search's
// parameters (see read_find_params) answers a stream of JSON lines, each
// match {"match": {date, shichen, gender, lunar, pillars, ming}} in the
// walk's order, {"progress": …} after each piece of the range, and last
// {"end": {…, cap, capped}}; at most FIND_CAP matches. Closing the
// connection stops the search. A refused search answers 400 {"error"}.
#pragma once

#include "app/http/router.hpp"

namespace ziwei::app {

void register_find_routes(Router& router);

}  // namespace ziwei::app
