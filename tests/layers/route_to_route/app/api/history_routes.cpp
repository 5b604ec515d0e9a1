// One route module including another: forbidden.
#include "app/api/cloud_routes.hpp"
#include "app/http/router.hpp"
