#include "app/window/page_actions.hpp"

#include <glib/gstdio.h>

#include <string>

namespace ziwei::window {

namespace {

// The user's download folder (XDG), else the home folder.
std::string download_folder() {
    const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return dir && *dir ? dir : g_get_home_dir();
}

// The page names its file; only the last path segment is taken, so a name
// can never point outside the folder.
std::string safe_name(const char* suggested) {
    gchar* base = g_path_get_basename(suggested && *suggested ? suggested : "命盘.png");
    std::string name = base;
    g_free(base);
    if (name == "." || name == ".." || name == G_DIR_SEPARATOR_S) name = "命盘.png";
    return name;
}

// "name.png", or "name (2).png" … when that file is already there.
std::string free_path(const std::string& folder, const std::string& name) {
    const auto dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    std::string path = folder + G_DIR_SEPARATOR_S + name;
    for (int n = 2; g_file_test(path.c_str(), G_FILE_TEST_EXISTS) && n < 10000; ++n) {
        path = folder;
        path.append(G_DIR_SEPARATOR_S).append(stem).append(" (").append(std::to_string(n)).append(")").append(ext);
    }
    return path;
}

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer) {
    const std::string folder = download_folder();
    g_mkdir_with_parents(folder.c_str(), 0755);
    const std::string path = free_path(folder, safe_name(suggested));
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) {
        webkit_download_cancel(download);
        return TRUE;
    }
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

// The page's print style sheet lays the board out for a landscape page.
gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer window) {
    GtkPageSetup* setup = gtk_page_setup_new();
    gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_LANDSCAPE);
    webkit_print_operation_set_page_setup(operation, setup);
    g_object_unref(setup);
    webkit_print_operation_run_dialog(operation, GTK_WINDOW(window));
    return TRUE;
}

}  // namespace

void bind_page_actions(GtkWindow* window, WebKitWebView* view) {
    g_signal_connect(webkit_web_view_get_context(view), "download-started", G_CALLBACK(on_download_started), nullptr);
    g_signal_connect(view, "print", G_CALLBACK(on_print), window);
}

}  // namespace ziwei::window
