// The server reaching up into a route module: forbidden.
#include "app/api/chart_routes.hpp"
