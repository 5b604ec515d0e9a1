// The native window on a private X server: its title, size and minimum
// size, and that closing it (or an interrupt) ends the program and its server;
// its menu, and the language chosen there.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/util/chinese_script.hpp"
#include "app/window/window_api.h"
#include "support/process.hpp"
#include "support/xdisplay.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ziwei::testing;

const std::string TITLE = "紫微斗数起盘 · 衡曜";
const std::string TITLE_HANT = "紫微斗數起盤 · 衡曜";

// The page keeps its sizes; the menu bar's height (of a few lines of text
// at most) comes on top of the height and the minimum height alike.
void expect_page_size(XDisplay& x, const WindowInfo& win, int width, int height, int min_width, int min_height) {
    EXPECT_EQ(win.width, width);
    const int menu = win.height - height;
    EXPECT_GE(menu, 16);
    EXPECT_LE(menu, 80);
    EXPECT_EQ(x.min_size(win.id), std::make_pair(min_width, min_height + menu));
}

class Window : public ::testing::Test {
protected:
    TempDir tmp{"ziwei-window"};
    XDisplay x;
    fs::path urls = tmp / "opened-urls";

    void SetUp() override {
        if (!x.ok()) GTEST_SKIP() << "no Xvfb / libX11 on this machine";
        write_file(tmp / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + urls.string() + "'\n", true);
    }

    Child::Options options(std::vector<std::string> args) {
        Child::Options o;
        o.args = std::move(args);
        o.env["DISPLAY"] = x.name();
        o.env["ZIWEI_DATA_DIR"] = (tmp / "data").string();
        o.env["PATH"] = (tmp / "bin").string() + ":/usr/bin:/bin";
        o.unset_env = {"WAYLAND_DISPLAY"};
        return o;
    }
};

TEST_F(Window, OpensAtItsSizeAndClosingItEndsTheProgram) {
    int port = free_port();
    Child app(options({program("ziwei").string(), "--port", std::to_string(port)}));
    auto win = x.wait_for_window(TITLE);
    ASSERT_TRUE(win) << app.out() << app.err();
    expect_page_size(x, *win, 1180, 860, 900, 660);
    EXPECT_TRUE(port_answers(port));
    EXPECT_EQ(http(port, "GET", "/index.html").status, 200);

    ASSERT_TRUE(x.close_window(win->id));
    EXPECT_EQ(app.wait(), 0);
    EXPECT_FALSE(port_answers(port));
    EXPECT_EQ(app.out(), "");        // no fallback message
    EXPECT_FALSE(fs::exists(urls));  // and no browser
}

TEST_F(Window, InterruptClosesTheWindowAndTheServer) {
    int port = free_port();
    Child app(options({program("ziwei").string(), "--port", std::to_string(port)}));
    ASSERT_TRUE(x.wait_for_window(TITLE)) << app.err();
    app.signal(SIGINT);
    EXPECT_EQ(app.wait(), 0);
    EXPECT_FALSE(port_answers(port));
}

TEST_F(Window, ServerProgramUsesItsOwnSizes) {
    Child app(options({program("ziwei-server").string()}));
    auto win = x.wait_for_window(TITLE);
    ASSERT_TRUE(win) << app.out() << app.err();
    expect_page_size(x, *win, 1180, 820, 900, 640);
    ASSERT_TRUE(x.close_window(win->id));
    EXPECT_EQ(app.wait(), 0);
}

// "导出图片" in the window (Ctrl+E on the page) saves the board's PNG in the
// user's download folder, as the XDG user-dirs file names it.
TEST_F(Window, ExportedImageIsSavedInTheDownloadFolder) {
    const fs::path home = tmp / "home";
    const fs::path downloads = home / "下载";
    write_file(tmp / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n");
    Child::Options o = options({program("ziwei").string()});
    o.env["HOME"] = home.string();
    o.env["XDG_CONFIG_HOME"] = (tmp / "config").string();
    Child app(std::move(o));
    auto win = x.wait_for_window(TITLE);
    ASSERT_TRUE(win) << app.out() << app.err();

    // The page casts the default chart once it has loaded; until then the
    // shortcut does nothing, so it is pressed until a file appears.
    const fs::path png = downloads / "命盘-2000-01-01.png";
    auto until = std::chrono::steady_clock::now() + 60s;
    while (!fs::exists(png) && std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(x.press_ctrl_key(win->id, "e")) << "XTest is not available";
        for (int i = 0; i < 20 && !fs::exists(png); ++i) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(fs::exists(png)) << app.err();
    // Read it once it is whole: a PNG ends with its IEND chunk.
    const std::string iend("IEND\xae\x42\x60\x82", 8);
    std::string bytes;
    for (int i = 0; i < 100; ++i) {
        bytes = read_file(png);
        if (bytes.size() > 8 && bytes.ends_with(iend)) break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(bytes.ends_with(iend));
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_GT(bytes.size(), 40000u);
    EXPECT_FALSE(fs::exists(home / "命盘-2000-01-01.png"));

    ASSERT_TRUE(x.close_window(win->id));
    EXPECT_EQ(app.wait(), 0);
}

// The menu as the window module writes it for ZIWEI_WINDOW_MENU_LOG: each
// line what the bar shows after a change of its labels.
std::string last_line(const std::string& text) {
    const auto end = text.find_last_not_of('\n');
    if (end == std::string::npos) return "";
    const auto start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// "繁體中文" chosen in the window's menu with the keyboard (F10 opens 文件,
// Right moves to 语言, Down twice to its second item): the window's title and menu
// turn Traditional, the page's setting is saved, and the next run starts
// in Traditional. Ctrl+Q (退出) closes the window like its close button.
TEST_F(Window, LanguageMenuSwitchesTheWindowAndIsKept) {
    const fs::path menu_log = tmp / "menu.log";
    const int port = free_port();
    Child::Options o = options({program("ziwei").string(), "--port", std::to_string(port)});
    o.env["ZIWEI_WINDOW_MENU_LOG"] = menu_log.string();
    {
        Child app{Child::Options(o)};
        auto win = x.wait_for_window(TITLE);
        ASSERT_TRUE(win) << app.out() << app.err();
        EXPECT_EQ(last_line(read_file(menu_log)), "文件[打印…<Primary>p 退出<Primary>q] 语言[简体中文(*) 繁體中文( )]");

        ASSERT_TRUE(x.press_keys(win->id, {"F10", "Right", "Down", "Down", "Return"})) << "XTest is not available";
        auto changed = x.wait_for_window(TITLE_HANT, 20s);
        ASSERT_TRUE(changed) << app.err();
        EXPECT_EQ(changed->id, win->id);
        EXPECT_EQ(last_line(read_file(menu_log)), "文件[打印…<Primary>p 退出<Primary>q] 語言[简体中文( ) 繁體中文(*)]");

        // The page saves the choice (once it has loaded).
        std::string lang;
        for (auto until = std::chrono::steady_clock::now() + 30s;
             lang != "zh-Hant" && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(100ms)) {
            const auto settings = nlohmann::json::parse(http(port, "GET", "/api/settings").body, nullptr, false);
            lang = settings.is_object() ? settings.value("lang", "") : "";
        }
        EXPECT_EQ(lang, "zh-Hant");

        ASSERT_TRUE(x.press_ctrl_key(win->id, "q"));
        EXPECT_EQ(app.wait(), 0);
        EXPECT_FALSE(port_answers(port));
    }
    // The next run starts in the language chosen.
    fs::remove(menu_log);
    Child again{Child::Options(o)};
    auto win = x.wait_for_window(TITLE_HANT);
    ASSERT_TRUE(win) << again.out() << again.err();
    EXPECT_EQ(last_line(read_file(menu_log)), "文件[打印…<Primary>p 退出<Primary>q] 語言[简体中文( ) 繁體中文(*)]");
    ASSERT_TRUE(x.close_window(win->id));
    EXPECT_EQ(again.wait(), 0);
}

// "打印…" in the window's menu (F10 opens 文件, Down selects its first item)
// runs the page's print: the print dialog opens over the window.
TEST_F(Window, PrintFromTheMenuOpensThePrintDialog) {
    Child::Options o = options({program("ziwei").string()});
    o.env["LC_ALL"] = "C.UTF-8";  // the dialog's title untranslated
    Child app(std::move(o));
    auto win = x.wait_for_window(TITLE);
    ASSERT_TRUE(win) << app.out() << app.err();
    ASSERT_TRUE(x.press_keys(win->id, {"F10", "Down", "Return"})) << "XTest is not available";
    auto dialog = x.wait_for_window("Print", 30s);
    ASSERT_TRUE(dialog) << app.err();
    EXPECT_NE(dialog->id, win->id);
    ASSERT_TRUE(x.close_window(dialog->id));
    // Closed, the dialog gives the window back, which then closes as usual.
    for (int i = 0; i < 50 && x.wait_for_window("Print", 100ms); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(x.close_window(win->id));
    EXPECT_EQ(app.wait(), 0);
}

// The converter the launcher gives the window module, made the same way.
int convert_for_window(const char* lang, const char* text, char* out, size_t out_size) {
    const auto script = ziwei::app::script_of_lang(lang);
    if (!script) return -1;
    return std::snprintf(out, out_size, "%s", ziwei::app::message_for_script(text, *script).c_str());
}

// The window module on its own, in a child process, showing a page of the
// test's that speaks to it as the chart page does: the page tells the window
// the language it shows at start, and answers window.ziweiSetLang with the
// language it then shows; this one keeps to Traditional, as a page whose
// switch failed would. The window starts in Simplified.
TEST_F(Window, MenuFollowsTheLanguageThePageShows) {
    const fs::path page = tmp / "page.html";
    write_file(page,
               "<!doctype html><meta charset=\"utf-8\"><title>page</title><script>\n"
               "const tell = (lang) => window.webkit.messageHandlers.ziwei.postMessage(JSON.stringify({ lang }));\n"
               "window.ziweiSetLang = () => tell('zh-Hant');\n"
               "tell('zh-Hant');\n"
               "</script>\n");
    const fs::path menu_log = tmp / "menu.log";
    const std::string module = program(ZIWEI_WINDOW_LIBRARY).string();
    const std::string url = "file://" + page.string();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("DISPLAY", x.name().c_str(), 1);
        ::setenv("ZIWEI_WINDOW_MENU_LOG", menu_log.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) ::_exit(10);
        auto run = reinterpret_cast<ziwei_window_run_fn>(::dlsym(handle, "ziwei_window_run"));
        auto set_converter = reinterpret_cast<ziwei_window_set_converter_fn>(
            ::dlsym(handle, "ziwei_window_set_converter"));
        auto set_lang = reinterpret_cast<ziwei_window_set_lang_fn>(::dlsym(handle, "ziwei_window_set_lang"));
        if (!run || !set_converter || !set_lang) ::_exit(11);
        set_converter(convert_for_window);
        set_lang("zh-Hans");
        char error[256] = {0};
        ::_exit(run(TITLE.c_str(), url.c_str(), 800, 600, 600, 400, error, sizeof error) == 0 ? 0 : 12);
    }
    const auto wait_child = [pid] {
        int status = -1;
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            std::this_thread::sleep_for(100ms);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -2;
    };
    const std::string hans = "文件[打印…<Primary>p 退出<Primary>q] 语言[简体中文(*) 繁體中文( )]";
    const std::string hant = "文件[打印…<Primary>p 退出<Primary>q] 語言[简体中文( ) 繁體中文(*)]";

    // The page's first word turns the window Traditional.
    auto win = x.wait_for_window(TITLE_HANT);
    if (!win) {
        ::kill(pid, SIGTERM);
        ADD_FAILURE() << "the window never showed " << TITLE_HANT << "; its menu: " << read_file(menu_log) << "; exit "
                      << wait_child();
        return;
    }
    EXPECT_EQ(last_line(read_file(menu_log)), hant);

    // 简体中文 chosen: the window shows it at once and asks the page, whose
    // answer takes the window back to Traditional.
    const std::size_t before = read_file(menu_log).size();
    EXPECT_TRUE(x.press_keys(win->id, {"F10", "Right", "Down", "Return"}));
    const auto until = std::chrono::steady_clock::now() + 20s;
    std::string since = read_file(menu_log).substr(before);
    while (since.find(hans) == std::string::npos || last_line(since) != hant) {
        if (std::chrono::steady_clock::now() > until) break;
        std::this_thread::sleep_for(100ms);
        since = read_file(menu_log).substr(before);
    }
    EXPECT_EQ(since, hans + "\n" + hant + "\n");
    EXPECT_TRUE(x.wait_for_window(TITLE_HANT, 5s));

    EXPECT_TRUE(x.close_window(win->id));
    EXPECT_EQ(wait_child(), 0);
}

}  // namespace
