#include "app/window/menu.hpp"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace ziwei::window {

namespace {

const std::string HANS = "zh-Hans";
const std::string HANT = "zh-Hant";

struct Menu {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    ziwei_window_convert_fn convert = nullptr;
    std::string title;  // as written
    std::string lang = HANS;
    // The items whose labels follow the script, with their text as written.
    std::vector<std::pair<GtkWidget*, std::string>> labels;
    GtkWidget* bar = nullptr;
    GtkWidget* hans = nullptr;
    GtkWidget* hant = nullptr;
    // Set while the radio items are moved to the page's language, so that
    // the move is not taken for the user's choice.
    bool following_page = false;
    // A language chosen while the page is still loading, for the page once
    // it has loaded.
    std::string pending;
};

std::string in_script(const Menu& m, const std::string& text) {
    if (!m.convert) return text;
    std::vector<char> out(text.size() * 2 + 64);
    int n = m.convert(m.lang.c_str(), text.c_str(), out.data(), out.size());
    if (n >= 0 && static_cast<size_t>(n) >= out.size()) {
        out.resize(static_cast<size_t>(n) + 1);
        n = m.convert(m.lang.c_str(), text.c_str(), out.data(), out.size());
    }
    if (n < 0 || static_cast<size_t>(n) >= out.size()) return text;
    return std::string(out.data(), static_cast<size_t>(n));
}

// The item's keyboard shortcut as gtk_accelerator_name writes it ("<Primary>p"), "" for none.
std::string shortcut_of(GtkWidget* item) {
    std::string out;
    GList* closures = gtk_widget_list_accel_closures(item);
    for (GList* c = closures; c && out.empty(); c = c->next) {
        auto* closure = static_cast<GClosure*>(c->data);
        GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
        GtkAccelKey* key = group ? gtk_accel_group_find(
                                       group,
                                       [](GtkAccelKey*, GClosure* found, gpointer wanted) -> gboolean {
                                           return found == wanted;
                                       },
                                       closure)
                                 : nullptr;
        if (key) {
            gchar* name = gtk_accelerator_name(key->accel_key, key->accel_mods);
            out = name;
            g_free(name);
        }
    }
    g_list_free(closures);
    return out;
}

// One line for what the bar shows, e.g.
//   文件[打印…<Primary>p 退出<Primary>q] 语言[简体中文(*) 繁體中文( )]
// with the labels as they stand. Written to the file that
// ZIWEI_WINDOW_MENU_LOG names, when it names one, each time the labels
// change: the window tests read the menu from outside through it.
void log_menu(const Menu& m) {
    const char* file = g_getenv("ZIWEI_WINDOW_MENU_LOG");
    if (!file || !*file) return;
    std::string line;
    GList* tops = gtk_container_get_children(GTK_CONTAINER(m.bar));
    for (GList* t = tops; t; t = t->next) {
        auto* top = GTK_MENU_ITEM(t->data);
        if (!line.empty()) line += ' ';
        line += gtk_menu_item_get_label(top);
        GtkWidget* sub = gtk_menu_item_get_submenu(top);
        if (!sub) continue;
        line += '[';
        GList* items = gtk_container_get_children(GTK_CONTAINER(sub));
        for (GList* i = items; i; i = i->next) {
            if (!GTK_IS_MENU_ITEM(i->data) || GTK_IS_SEPARATOR_MENU_ITEM(i->data)) continue;
            if (line.back() != '[') line += ' ';
            line += gtk_menu_item_get_label(GTK_MENU_ITEM(i->data));
            line += shortcut_of(GTK_WIDGET(i->data));
            if (GTK_IS_RADIO_MENU_ITEM(i->data))
                line += gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(i->data)) ? "(*)" : "( )";
        }
        g_list_free(items);
        line += ']';
    }
    g_list_free(tops);
    if (FILE* f = std::fopen(file, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// The labels and the title in the current language.
void show_in_script(Menu& m) {
    for (const auto& [item, text] : m.labels) gtk_menu_item_set_label(GTK_MENU_ITEM(item), in_script(m, text).c_str());
    gtk_window_set_title(m.window, in_script(m, m.title).c_str());
    log_menu(m);
}

void run_script(WebKitWebView* view, const std::string& script) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The page is asked to switch to `lang` (and to save the setting). A page
// that does not offer the switch yet gets the setting saved for it, which
// it takes when it starts.
std::string switch_script(const std::string& lang) {
    return "(function (lang) {\n"
           "  if (typeof window.ziweiSetLang === 'function') { window.ziweiSetLang(lang); return; }\n"
           "  fetch('/api/settings', { method: 'PUT', cache: 'no-store',\n"
           "    headers: { 'Content-Type': 'application/json;charset=UTF-8' },\n"
           "    body: JSON.stringify({ lang }) });\n"
           "})('" +
           lang + "')";
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto& m = *static_cast<Menu*>(data);
    if (event != WEBKIT_LOAD_FINISHED || m.pending.empty()) return;
    run_script(view, switch_script(m.pending));
    m.pending.clear();
}

// The user chose a language: the window shows it at once, the page
// switches to it.
void on_language_chosen(GtkCheckMenuItem* item, gpointer data) {
    auto& m = *static_cast<Menu*>(data);
    if (m.following_page || !gtk_check_menu_item_get_active(item)) return;
    m.lang = GTK_WIDGET(item) == m.hant ? HANT : HANS;
    show_in_script(m);
    if (webkit_web_view_is_loading(m.view)) {
        m.pending = m.lang;
    } else {
        m.pending.clear();
        run_script(m.view, switch_script(m.lang));
    }
}

// The "lang" member of the page's message: a JSON text (or an object);
// "" for anything else.
std::string lang_of_message(JSCValue* value) {
    JSCValue* object = nullptr;
    if (jsc_value_is_string(value)) {
        gchar* text = jsc_value_to_string(value);
        JSCContext* context = jsc_value_get_context(value);
        object = jsc_value_new_from_json(context, text);
        jsc_context_clear_exception(context);
        g_free(text);
    } else if (jsc_value_is_object(value)) {
        object = JSC_VALUE(g_object_ref(value));
    }
    if (!object) return "";
    std::string lang;
    if (jsc_value_is_object(object)) {
        JSCValue* member = jsc_value_object_get_property(object, "lang");
        if (member && jsc_value_is_string(member)) {
            gchar* text = jsc_value_to_string(member);
            lang = text;
            g_free(text);
        }
        if (member) g_object_unref(member);
    }
    g_object_unref(object);
    return lang;
}

// The page shows `lang`: the menu follows without asking the page again.
void on_page_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto& m = *static_cast<Menu*>(data);
    const std::string lang = lang_of_message(webkit_javascript_result_get_js_value(result));
    if (lang != HANS && lang != HANT) return;
    m.lang = lang;
    m.following_page = true;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(lang == HANT ? m.hant : m.hans), TRUE);
    m.following_page = false;
    show_in_script(m);
}

void on_print(GtkMenuItem*, gpointer data) {
    // The page lays the board out for paper on "beforeprint".
    run_script(static_cast<Menu*>(data)->view, "window.print()");
}

void on_quit(GtkMenuItem*, gpointer data) {
    // As the close button does.
    gtk_window_close(static_cast<Menu*>(data)->window);
}

GtkWidget* add_item(Menu& m, GtkWidget* shell, const char* text) {
    GtkWidget* item = gtk_menu_item_new_with_label(text);
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
    m.labels.emplace_back(item, text);
    return item;
}

}  // namespace

GtkWidget* build_menu_bar(GtkWindow* window, WebKitWebView* view, const char* title, const char* lang,
                          ziwei_window_convert_fn convert) {
    auto* m = new Menu;
    m->window = window;
    m->view = view;
    m->convert = convert;
    m->title = title ? title : "";
    if (lang && lang == HANT) m->lang = HANT;
    g_object_set_data_full(G_OBJECT(window), "ziwei-menu", m, [](gpointer p) { delete static_cast<Menu*>(p); });

    GtkAccelGroup* keys = gtk_accel_group_new();
    gtk_window_add_accel_group(window, keys);
    g_object_unref(keys);

    m->bar = gtk_menu_bar_new();
    GtkWidget* file = gtk_menu_new();
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(add_item(*m, m->bar, "文件")), file);
    GtkWidget* print = add_item(*m, file, "打印…");
    gtk_widget_add_accelerator(print, "activate", keys, GDK_KEY_p, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);
    g_signal_connect(print, "activate", G_CALLBACK(on_print), m);
    gtk_menu_shell_append(GTK_MENU_SHELL(file), gtk_separator_menu_item_new());
    GtkWidget* quit = add_item(*m, file, "退出");
    gtk_widget_add_accelerator(quit, "activate", keys, GDK_KEY_q, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);
    g_signal_connect(quit, "activate", G_CALLBACK(on_quit), m);

    // Each language named in its own script, whichever the page shows.
    GtkWidget* languages = gtk_menu_new();
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(add_item(*m, m->bar, "语言")), languages);
    m->hans = gtk_radio_menu_item_new_with_label(nullptr, "简体中文");
    m->hant = gtk_radio_menu_item_new_with_label_from_widget(GTK_RADIO_MENU_ITEM(m->hans), "繁體中文");
    gtk_menu_shell_append(GTK_MENU_SHELL(languages), m->hans);
    gtk_menu_shell_append(GTK_MENU_SHELL(languages), m->hant);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(m->lang == HANT ? m->hant : m->hans), TRUE);
    g_signal_connect(m->hans, "toggled", G_CALLBACK(on_language_chosen), m);
    g_signal_connect(m->hant, "toggled", G_CALLBACK(on_language_chosen), m);

    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    g_signal_connect(content, "script-message-received::ziwei", G_CALLBACK(on_page_message), m);
    webkit_user_content_manager_register_script_message_handler(content, "ziwei");
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), m);

    show_in_script(*m);
    return m->bar;
}

}  // namespace ziwei::window
