// The window module reaching into the data folder of the program: forbidden.
#include "app/window/window_api.h"
#include "app/platform/paths.hpp"
