#include "app/api/history_routes.hpp"
#include "app/api/cloud_routes.hpp"
