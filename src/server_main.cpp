// `ziwei-server`: the local service run as a program of its own, with its
// own window sizes and the launcher's command line.
#include <string>

#include "app/desktop/command_line.hpp"
#include "app/platform/paths.hpp"

int main(int argc, char** argv) {
    using namespace ziwei::app;
    keep_new_files_private();
    exit_now(run_command_line(argc, argv,
                              Program{"ziwei-server", Launch{false, WindowSize{1180, 820, 900, 640}, "",
                                                             [](const std::string&, const std::string& url) {
                                                                 return "原生窗口不可用，改用浏览器打开：" + url;
                                                             }}}));
}
