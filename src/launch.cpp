// `ziwei`: the application. Starts the local service on 127.0.0.1 and shows
// the page in a native window, or in the system browser (on request with
// --browser, or when no window can be opened), until the window closes or
// an interrupt arrives. `ziwei history export FILE` and `ziwei history
// import FILE` back up the history of the data folder the program uses into
// one file and bring such a file back, as the page's "导出全部" and "导入".
#include <string>

#include "app/desktop/command_line.hpp"
#include "app/platform/paths.hpp"

// NOLINTNEXTLINE(bugprone-exception-escape): what is not caught here (no memory) ends the program, as it should
int main(int argc, char** argv) {
    using namespace ziwei::app;
    keep_new_files_private();
    exit_now(run_command_line(argc, argv,
                              Program{"ziwei", Launch{false, WindowSize{1180, 860, 900, 660},
                                                      "ziwei: ", [](const std::string& error, const std::string& url) {
                                                          return "[提示] 原生窗口不可用（" + error +
                                                                 "），已改用浏览器：" + url;
                                                      }}}));
}
