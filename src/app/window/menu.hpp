// The window's menu bar: "文件" (打印…, 退出) and "语言" (简体中文, 繁體中文).
//
// The language follows the page: choosing one calls the page's
// window.ziweiSetLang, and the page tells the window the language it shows
// (at start and on every change) through the script message handler
// "ziwei" as a JSON text {"lang": "zh-Hans" | "zh-Hant"}. The menu's labels
// and the window's title are written Simplified and shown in the page's
// script through the launcher's converter; the two language names are
// shown as they are.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/window/window_api.h"

namespace ziwei::window {

// Builds the menu bar of `window` (with its keyboard shortcuts) for the page
// in `view`, showing it and the window's `title` in `lang`. `convert` may be
// null: the texts are then shown as written. The menu lives as long as the
// window.
GtkWidget* build_menu_bar(GtkWindow* window, WebKitWebView* view, const char* title, const char* lang,
                          ziwei_window_convert_fn convert);

}  // namespace ziwei::window
