// `ziwei`: the application. Starts the local service on 127.0.0.1 and shows
// the page in a native window, or in the system browser (on request with
// --browser, or when no window can be opened), until the window closes or
// an interrupt arrives. `ziwei history export FILE` and `ziwei history
// import FILE` back up the history of the data folder the program uses into
// one file and bring such a file back, as the page's "导出全部" and "导入".
#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "app/desktop/desktop.hpp"
#include "app/platform/paths.hpp"
#include "app/store/store.hpp"
#include "app/util/file.hpp"

namespace {

// The history subcommands: 0 when done, 1 when the file was refused or
// could not be read or written (the reason on standard error).
int export_history(const std::string& file) {
    using namespace ziwei::app;
    try {
        const std::string text = store::export_backup();
        if (const int error = write_private_file(file, text)) {
            std::cerr << "无法写入备份文件 " << file << "：" << std::strerror(error) << "\n";
            return 1;
        }
        std::cout << "已把 " << store::count_charts() << " 条历史记录导出到 " << file << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "导出失败：" << e.what() << "\n";
        return 1;
    }
}

int import_history(const std::string& file) {
    using namespace ziwei::app;
    std::string text;
    errno = 0;
    if (!read_whole_file(file, text)) {
        std::cerr << "无法读取备份文件 " << file << "：" << std::strerror(errno ? errno : EIO) << "\n";
        return 1;
    }
    try {
        const store::ImportResult result = store::import_backup(text);
        (result.error ? std::cerr : std::cout) << store::import_summary(result) << "\n";
        return result.error ? 1 : 0;
    } catch (const std::exception& e) {
        std::cerr << "导入失败：" << e.what() << "。历史记录没有任何改动。\n";
        return 1;
    }
}

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): what is not caught here (no memory) ends the program, as it should
int main(int argc, char** argv) {
    using namespace ziwei::app;
    keep_new_files_private();

    CLI::App app{std::string(TITLE), "ziwei"};
    bool browser = false;
    int port = 0;
    app.add_flag("--browser", browser, "用系统浏览器打开");
    app.add_option("--port", port, "本地服务端口（0 表示任选空闲端口）");
    auto* history = app.add_subcommand("history", "历史记录的备份与恢复");
    history->require_subcommand(1);
    std::string export_file, import_file;
    auto* export_cmd = history->add_subcommand("export", "把全部历史记录导出到一个备份文件");
    export_cmd->add_option("FILE", export_file, "备份文件")->required();
    auto* import_cmd = history->add_subcommand("import", "从备份文件导入历史记录（已有的记录不重复添加）");
    import_cmd->add_option("FILE", import_file, "备份文件")->required();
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

    if (*export_cmd) exit_now(export_history(export_file));
    if (*import_cmd) exit_now(import_history(import_file));

    exit_now(launch(port, Launch{browser, WindowSize{1180, 860, 900, 660}, "ziwei: ",
                                 [](const std::string& error, const std::string& url) {
                                     return "[提示] 原生窗口不可用（" + error + "），已改用浏览器：" + url;
                                 }}));
}
