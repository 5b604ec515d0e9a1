// The engine, its own tables and the ground below it: allowed.
#include "core/stars/minor.hpp"
#include "base/error.hpp"
#include "core/models.hpp"
