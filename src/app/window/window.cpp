// The native window: GTK 3 with a WebKitGTK 4.1 view showing the page.
// Built as its own loadable module so that the launcher never depends on
// GTK at link time.
#include "app/window/menu.hpp"
#include "app/window/page_actions.hpp"
#include "app/window/window_api.h"

#include <cstdio>
#include <cstring>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

gint quit_requested = 0;
ziwei_window_convert_fn converter = nullptr;
char start_lang[16] = "zh-Hans";

void set_error(char* error, size_t size, const char* text) {
    if (error && size > 0) std::snprintf(error, size, "%s", text);
}

gboolean quit_loop(gpointer) {
    if (gtk_main_level() > 0) gtk_main_quit();
    return G_SOURCE_REMOVE;
}

// Links that would leave the page (target="_blank", window.open) open in
// the user's browser instead of a second, bare window.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri) gtk_show_uri_on_window(nullptr, uri, GDK_CURRENT_TIME, nullptr);
    return nullptr;
}

}  // namespace

extern "C" int ziwei_window_run(const char* title, const char* url, int width, int height, int min_width,
                                int min_height, char* error, size_t error_size) {
    if (!title || !url) {
        set_error(error, error_size, "缺少窗口标题或地址");
        return 1;
    }
    int argc = 0;
    char** argv = nullptr;
#ifdef ZIWEI_APP_ID
    // Named after the menu entry, the window gets its icon in the task bar.
    if (!g_get_prgname()) g_set_prgname(ZIWEI_APP_ID);
#endif
    if (!gtk_init_check(&argc, &argv)) {
        const char* display = g_getenv("DISPLAY");
        char text[256];
        std::snprintf(text, sizeof text, "无法打开图形显示%s%s", display ? " " : "", display ? display : "");
        set_error(error, error_size, text);
        return 1;
    }
    if (g_atomic_int_get(&quit_requested)) return 0;

#ifdef ZIWEI_APP_ID
    gtk_window_set_default_icon_name(ZIWEI_APP_ID);
#endif
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* view = webkit_web_view_new();
    if (!view) {
        gtk_widget_destroy(window);
        set_error(error, error_size, "无法创建网页视图");
        return 1;
    }
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    ziwei::window::bind_page_actions(GTK_WINDOW(window), WEBKIT_WEB_VIEW(view));
    GtkWidget* menu = ziwei::window::build_menu_bar(GTK_WINDOW(window), WEBKIT_WEB_VIEW(view), title, start_lang,
                                                    converter);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(column), menu, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), view, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), column);

    // The sizes are the page's: the menu bar's height comes on top.
    gtk_widget_show_all(menu);
    int menu_height = 0;
    gtk_widget_get_preferred_height(menu, nullptr, &menu_height);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height + menu_height);
    GdkGeometry hints{};
    hints.min_width = min_width;
    hints.min_height = min_height + menu_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);

    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);

    if (!g_atomic_int_get(&quit_requested)) gtk_main();
    return 0;
}

extern "C" void ziwei_window_quit(void) {
    g_atomic_int_set(&quit_requested, 1);
    g_idle_add(quit_loop, nullptr);
}

extern "C" void ziwei_window_set_converter(ziwei_window_convert_fn convert) { converter = convert; }

extern "C" void ziwei_window_set_lang(const char* lang) {
    if (lang && (std::strcmp(lang, "zh-Hans") == 0 || std::strcmp(lang, "zh-Hant") == 0))
        std::snprintf(start_lang, sizeof start_lang, "%s", lang);
}
