#include "app/desktop/command_line.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "app/store/store.hpp"
#include "app/util/file.hpp"
#include "app/util/usage_error.hpp"

namespace ziwei::app {

namespace {

// Writes one line for the user; false (after saying why on standard error)
// when it cannot be written, so a summary nobody could read is no success.
bool say(std::FILE* stream, const std::string& line) {
    errno = 0;
    const std::string text = line + "\n";
    if (std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0) return true;
    const int error = errno ? errno : EIO;
    std::fprintf(stderr, "无法写出结果：%s\n", std::strerror(error));
    return false;
}

// 0 when the file can be opened for reading and is no folder, else why not
// (an errno value), as reading it whole would say.
int readable_file(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno ? errno : EIO;
    struct stat st {};
    const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
    return folder ? EISDIR : 0;
}

}  // namespace

int export_history(const std::string& file) {
    try {
        // Written a record at a time from one read of the history, never held whole.
        auto reading = std::make_unique<store::BackupExport>();
        const ByteSource source = [&reading](const std::function<bool(std::string_view)>& put) { reading->write(put); };
        const bool to_stdout = file == "-";
        std::fflush(stdout);
        const int error = to_stdout ? write_to_descriptor(STDOUT_FILENO, source) : write_output_file(file, source);
        reading.reset();  // the read ends here, before the history is counted
        if (error != 0) {
            std::fprintf(stderr, "无法写入备份文件 %s：%s\n", to_stdout ? "（标准输出）" : file.c_str(),
                         std::strerror(error));
            return 1;
        }
        const std::string summary = "已把 " + std::to_string(store::count_charts()) + " 条历史记录导出到 " +
                                    (to_stdout ? std::string("标准输出") : file);
        return say(to_stdout ? stderr : stdout, summary) ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "导出失败：%s\n", e.what());
        return 1;
    }
}

int import_history(const std::string& file) {
    // Read as it is imported, never whole: a backup may be larger than the memory to spare.
    std::ifstream in;
    errno = 0;
    if (const int error = readable_file(file); error != 0) {
        std::fprintf(stderr, "无法读取备份文件 %s：%s\n", file.c_str(), std::strerror(error));
        return 1;
    }
    in.open(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "无法读取备份文件 %s：%s\n", file.c_str(), std::strerror(errno ? errno : EIO));
        return 1;
    }
    try {
        const store::ImportResult result = store::import_backup_file(in);
        const bool said = say(result.error ? stderr : stdout, store::import_summary(result));
        return result.error || !said ? 1 : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "导入失败：%s。历史记录没有任何改动。\n", e.what());
        return 1;
    }
}

int run_command_line(int argc, char** argv, const Program& program) {
    CLI::App app{std::string(TITLE), program.name};
    bool browser = false;
    int port = 0;
    app.add_flag("--browser", browser, "用系统浏览器打开");
    app.add_option("--port", port, "本地服务端口（0 表示任选空闲端口）")->check(CLI::Range(0, 65535));
    auto* history = app.add_subcommand("history", "历史记录的备份与恢复");
    history->require_subcommand(1);
    std::string export_file, import_file;
    auto* export_cmd = history->add_subcommand("export", "把全部历史记录导出到一个备份文件（- 表示标准输出）");
    export_cmd->add_option("FILE", export_file, "备份文件")->required();
    auto* import_cmd = history->add_subcommand("import", "从备份文件导入历史记录（已有的记录不重复添加）");
    import_cmd->add_option("FILE", import_file, "备份文件")->required();
    if (const std::optional<int> status = parse_command_line(app, argc, argv, program.name)) return *status;

    if (*export_cmd) return export_history(export_file);
    if (*import_cmd) return import_history(import_file);
    Launch how = program.how;
    how.browser = how.browser || browser;
    return launch(port, how);
}

}  // namespace ziwei::app
