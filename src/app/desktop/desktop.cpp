#include "app/desktop/desktop.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/api/routes.hpp"
#include "app/platform/paths.hpp"
#include "app/store/store.hpp"
#include "app/util/chinese_script.hpp"
#include "app/window/window_api.h"
#include "base/error.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace ziwei::app {

namespace {

// Signals reach the process through a pipe: the handler only writes a byte
// (async-signal-safe); a watcher thread does the rest.
int signal_pipe[2] = {-1, -1};

std::mutex interrupt_mutex;
std::condition_variable interrupt_cv;
bool interrupted = false;
std::atomic<ziwei_window_quit_fn> window_quit{nullptr};

void on_signal(int) {
    int saved = errno;
    char byte = 1;
    [[maybe_unused]] auto n = ::write(signal_pipe[1], &byte, 1);
    errno = saved;
}

void watch_signals() {
    char byte;
    for (;;) {
        ssize_t n = ::read(signal_pipe[0], &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        {
            std::lock_guard lock(interrupt_mutex);
            interrupted = true;
        }
        interrupt_cv.notify_all();
        if (auto quit = window_quit.load()) quit();
    }
}

// The window's converter (see ziwei_window_convert_fn): the program's texts
// for a reader of `lang`, as the page and the text chart show them.
int convert_for_window(const char* lang, const char* text, char* out, size_t out_size) noexcept {
    const auto script = script_of_lang(lang ? lang : "");
    if (!script || !text) return -1;
    try {
        const std::string converted = message_for_script(text, *script);
        if (out && out_size > 0) std::snprintf(out, out_size, "%s", converted.c_str());
        return static_cast<int>(converted.size());
    } catch (...) {
        return -1;
    }
}

// The language the user last chose (the page's setting), "zh-Hans" when
// none was chosen or the history cannot be read.
std::string saved_lang() {
    try {
        const store::Settings settings = store::get_settings();
        const auto it = settings.find("lang");
        if (it != settings.end() && script_of_lang(it->second)) return it->second;
    } catch (const std::exception&) {
    }
    return lang_of_script(Script::simplified);
}

}  // namespace

fs::path window_module_path(const fs::path& exe_dir) {
    if (is_installed(exe_dir)) return (exe_dir / ZIWEI_BIN_TO_MODULE_DIR / ZIWEI_WINDOW_LIBRARY).lexically_normal();
    return exe_dir / ZIWEI_WINDOW_LIBRARY;
}

std::string page_url(int port) { return "http://127.0.0.1:" + std::to_string(port) + "/index.html"; }

bool open_in_browser(const std::string& url) {
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) return false;
    // The child starts with default signal handling and an empty mask,
    // whatever this process has set up for itself.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string program = "xdg-open";
    char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    // The browser it may start works for the user at large: it gets the
    // user's umask, not this program's private one. (posix_spawn has no
    // attribute for it; the swap is brief, and the program's own files are
    // created with their modes given.)
    const mode_t own = ::umask(user_umask());
    int rc = posix_spawnp(&pid, "xdg-open", nullptr, &attr, argv, environ);
    ::umask(own);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return false;
    // Reap it whenever it ends; its result is of no interest.
    try {
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    } catch (const std::system_error&) {
    }
    return true;
}

void run_window(const std::string& url, const WindowSize& size) {
    fs::path library = window_module_path(executable_dir());
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        throw Error(why ? why : "无法载入窗口模块 " + library.string());
    }
    auto run = reinterpret_cast<ziwei_window_run_fn>(::dlsym(handle, "ziwei_window_run"));
    auto quit = reinterpret_cast<ziwei_window_quit_fn>(::dlsym(handle, "ziwei_window_quit"));
    if (!run || !quit) throw Error("窗口模块缺少入口：" + library.string());
    // Optional: a module without them shows its title and menu as written.
    if (auto set_converter = reinterpret_cast<ziwei_window_set_converter_fn>(
            ::dlsym(handle, "ziwei_window_set_converter")))
        set_converter(convert_for_window);
    if (auto set_lang = reinterpret_cast<ziwei_window_set_lang_fn>(::dlsym(handle, "ziwei_window_set_lang")))
        set_lang(saved_lang().c_str());
    window_quit.store(quit);
    {
        // An interrupt that came before the window existed still closes it.
        std::lock_guard lock(interrupt_mutex);
        if (interrupted) quit();
    }
    char error[512] = {0};
    std::string title(TITLE);
    int rc = run(title.c_str(), url.c_str(), size.width, size.height, size.min_width, size.min_height, error,
                 sizeof error);
    window_quit.store(nullptr);
    // The module stays loaded: GTK cannot be unloaded safely.
    if (rc != 0) throw Error(error[0] ? error : "窗口无法打开");
}

void catch_interrupts() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (::pipe2(signal_pipe, O_CLOEXEC) != 0) return;
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &sa, nullptr);
        ::sigaction(SIGTERM, &sa, nullptr);
        std::thread(watch_signals).detach();
    });
}

void wait_for_interrupt() {
    std::unique_lock lock(interrupt_mutex);
    interrupt_cv.wait(lock, [] { return interrupted; });
}

void show_frontend(LocalServer& server, bool browser, const WindowSize& size,
                   const std::function<std::string(const std::string&, const std::string&)>& fallback) {
    catch_interrupts();
    std::string url = page_url(server.port());
    if (!browser) {
        try {
            run_window(url, size);
            server.shutdown();
            return;
        } catch (const std::exception& e) {
            std::string message = fallback(e.what(), url);
            std::fwrite(message.data(), 1, message.size(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        }
    }
    open_in_browser(url);
    wait_for_interrupt();
    server.shutdown();
}

int launch(int port, const Launch& how) {
    catch_interrupts();
    std::unique_ptr<LocalServer> server;
    try {
        Router router;
        register_routes(router);
        server = start_server(port, std::move(router));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s%s\n", how.error_prefix.c_str(), e.what());
        return 1;
    }
    show_frontend(*server, how.browser, how.size, how.fallback);
    return 0;
}

void exit_now(int status) {
    // Request threads still running must not keep the process, nor meet
    // the tables being torn down by a normal exit.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

}  // namespace ziwei::app
