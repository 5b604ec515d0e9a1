// A star table reaching up into the JSON text of the app: forbidden.
#include "core/stars/catalog.hpp"
#include "app/util/json.hpp"
