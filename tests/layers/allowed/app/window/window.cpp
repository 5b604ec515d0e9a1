// The window module and its own headers only: allowed.
#include <gtk/gtk.h>
#include "app/window/menu.hpp"
#include "app/window/window_api.h"
