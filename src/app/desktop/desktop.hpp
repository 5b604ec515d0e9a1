// The desktop front end shared by `ziwei` and `ziwei-server`: the native
// window (a module loaded at run time, see window_module_path), the
// system browser as the fallback, and the wait for an interrupt.
//
// Nothing here is fatal to the program: a missing window module, a missing
// display or a failing browser opener only change how the page is shown.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app/http/server.hpp"

namespace ziwei::app {

// The window title of both entries.
inline constexpr std::string_view TITLE = "紫微斗数起盘 · 衡曜";

struct WindowSize {
    int width = 1180;
    int height = 860;
    int min_width = 900;
    int min_height = 660;
};

// The native window module: <prefix>/lib/ziwei/libziwei-window.so for an
// installed program, else the one beside the executable.
std::filesystem::path window_module_path(const std::filesystem::path& exe_dir);

// "http://127.0.0.1:{port}/index.html"
std::string page_url(int port);

// Starts `xdg-open url` without a shell and returns at once; false when it
// could not even be started. Its outcome is never waited for.
bool open_in_browser(const std::string& url);

// Loads the window module and runs the window until it closes (or an
// interrupt arrives). The window starts in the language saved in the
// settings ("lang") and shows its title and menu in that script through the
// program's own conversion. Throws ziwei::Error with the reason on any failure.
void run_window(const std::string& url, const WindowSize& size);

// From now on SIGINT and SIGTERM no longer end the process; they are
// noticed by wait_for_interrupt and close a running window instead.
void catch_interrupts();
// Blocks until SIGINT or SIGTERM arrives (catch_interrupts first).
void wait_for_interrupt();

// Everything after the server is up: the window, or with `browser` (or when
// the window fails: `fallback(error, url)` is printed first) the browser and
// the wait for an interrupt; then the server is shut down.
void show_frontend(LocalServer& server, bool browser, const WindowSize& size,
                   const std::function<std::string(const std::string& error, const std::string& url)>& fallback);

// How a program shows the page: `browser` (else the window, falling back to
// the browser with `fallback(error, url)` printed), the window's size, and
// what goes before the reason when the server cannot start.
struct Launch {
    bool browser = false;
    WindowSize size;
    std::string error_prefix;
    std::function<std::string(const std::string& error, const std::string& url)> fallback;
};

// The run of both programs: the server with every route on `port` (0: any
// free one), then show_frontend. Returns the exit status: 1 when the server
// cannot start (the reason printed on stderr), else 0 once the page is closed.
int launch(int port, const Launch& how);

// Ends the process at once with `status` after flushing the standard
// streams: request threads still running neither keep it nor meet the
// tables being torn down by a normal exit.
[[noreturn]] void exit_now(int status);

}  // namespace ziwei::app
