// `ziwei`: the application. Starts the local service on 127.0.0.1 and shows
// the page in a native window, or in the system browser (on request with
// --browser, or when no window can be opened), until the window closes or
// an interrupt arrives.
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "app/desktop/desktop.hpp"
#include "app/platform/paths.hpp"

int main(int argc, char** argv) {
    using namespace ziwei::app;
    keep_new_files_private();

    CLI::App app{std::string(TITLE), "ziwei"};
    bool browser = false;
    int port = 0;
    app.add_flag("--browser", browser, "用系统浏览器打开");
    app.add_option("--port", port, "本地服务端口（0 表示任选空闲端口）");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        exit_now(app.exit(e));
    } catch (const CLI::CallForAllHelp& e) {
        exit_now(app.exit(e));
    } catch (const CLI::ParseError& e) {
        std::cerr << "ziwei: " << e.what() << "\n\n" << app.help();
        exit_now(2);
    }

    exit_now(launch(port, Launch{browser, WindowSize{1180, 860, 900, 660}, "ziwei: ",
                                 [](const std::string& error, const std::string& url) {
                                     return "[提示] 原生窗口不可用（" + error + "），已改用浏览器：" + url;
                                 }}));
}
