// The history routes of the local service ("/api/charts…", "/api/categories…").
#pragma once

#include "app/http/router.hpp"

namespace ziwei::app {

// GET    /api/charts (q, category, limit), /api/categories (also as
//        /api/charts/categories), /api/charts/{id}
// POST   /api/charts (save a chart cast from the form), /api/categories
// PUT    /api/charts/{id}/category, /api/categories (rename)
// DELETE /api/charts (all), /api/categories, /api/charts/{id}
void register_history_routes(Router& router);

}  // namespace ziwei::app
