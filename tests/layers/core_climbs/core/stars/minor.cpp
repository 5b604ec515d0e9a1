// A star table reaching up into the JSON text of the app: forbidden.
#include "app/util/json.hpp"
#include "core/stars/catalog.hpp"
