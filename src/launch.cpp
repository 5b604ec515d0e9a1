// `ziwei`: the application. Starts the local service on 127.0.0.1 and shows
// the page in a native window, or in the system browser (on request with
// --browser, or when no window can be opened), until the window closes or
// an interrupt arrives.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "app/desktop.hpp"
#include "app/server.hpp"

namespace {

[[noreturn]] void finish(int status) {
    // Request threads still running must not keep the process, nor meet
    // the tables being torn down by a normal exit.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ziwei::app;

    CLI::App app{std::string(TITLE), "ziwei"};
    bool browser = false;
    int port = 0;
    app.add_flag("--browser", browser, "用系统浏览器打开");
    app.add_option("--port", port, "本地服务端口（0 表示任选空闲端口）");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        finish(app.exit(e));
    } catch (const CLI::CallForAllHelp& e) {
        finish(app.exit(e));
    } catch (const CLI::ParseError& e) {
        std::cerr << "ziwei: " << e.what() << "\n\n" << app.help();
        finish(2);
    }

    catch_interrupts();
    std::unique_ptr<LocalServer> server;
    try {
        server = start_server(port);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ziwei: %s\n", e.what());
        finish(1);
    }
    show_frontend(*server, browser, WindowSize{1180, 860, 900, 660},
                  [](const std::string& error, const std::string& url) {
                      return "[提示] 原生窗口不可用（" + error + "），已改用浏览器：" + url;
                  });
    finish(0);
}
