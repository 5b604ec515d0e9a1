// POST "/api/convert": the page's own texts in the reader's script.
//   body {"to": "zh-Hant", "texts": ["命宫", …]} → {"texts": ["命宮", …]}
//   "to": "zh-Hans" reads text typed in either script as Simplified (the
//   city search). At most MAX_CONVERT_TEXTS texts a request.
#pragma once

#include <cstddef>

#include "app/http/router.hpp"

namespace ziwei::app {

inline constexpr std::size_t MAX_CONVERT_TEXTS = 5000;

void register_script_routes(Router& router);

}  // namespace ziwei::app
