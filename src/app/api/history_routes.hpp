// The history routes of the local service ("/api/charts…", "/api/categories…").
#pragma once

#include "app/http/router.hpp"

namespace ziwei::app {

// GET    /api/charts (q, category, limit), /api/categories (also as
//        /api/charts/categories), /api/charts/{id}
// POST   /api/charts (save a chart cast from the form, then upload it: see
//        upload_saved_record; a form field `token`, sent by a page whose
//        login is held in memory only, is the upload's token and goes
//        nowhere else), /api/categories
// PUT    /api/charts/{id}/category, /api/categories (rename)
// DELETE /api/charts (all), /api/categories, /api/charts/{id}
void register_history_routes(Router& router);

}  // namespace ziwei::app
