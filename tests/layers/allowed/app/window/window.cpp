// The window module and its own headers only: allowed.
#include "app/window/window_api.h"
#include "app/window/menu.hpp"
#include <gtk/gtk.h>
