// The window module reaching into the data folder of the program: forbidden.
#include "app/platform/paths.hpp"
#include "app/window/window_api.h"
