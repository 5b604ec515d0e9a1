// What the page asks of the window beyond showing it: downloads (the page's
// "导出图片") are saved in the user's download folder, and printing (the
// page's "打印") opens the print dialog set to landscape.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace ziwei::window {

// Connects the download and print handlers of `view`, shown in `window`.
void bind_page_actions(GtkWindow* window, WebKitWebView* view);

}  // namespace ziwei::window
