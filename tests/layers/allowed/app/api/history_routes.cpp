// Own header, the router below, the registration of every module: allowed.
#include "app/api/history_routes.hpp"
#include <string>
#include "app/http/router.hpp"
#include "core/chart.hpp"
