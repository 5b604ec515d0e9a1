#include "app/api/cloud_routes.hpp"
#include "app/api/history_routes.hpp"
