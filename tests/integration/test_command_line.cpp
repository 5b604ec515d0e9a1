// The programs' command lines: where `ziwei history export` writes (standard
// output, a device or pipe written through, a link followed), files that are
// folders, summary lines that cannot be written, ports out of range, and the
// usage errors in the programs' own words.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/process.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace ziwei::testing;
using ::testing::HasSubstr;

namespace {

// Runs the real programs with a data folder and a working folder of the test's own. Nothing here
// creates the data folder, so a test can check for it afterwards to learn whether a program got as
// far as using it.
class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        // A stand-in browser opener: a program that starts a server instead
        // of reading its command line must not open a real one.
        write_file(bin_ / "xdg-open", "#!/bin/sh\necho \"$@\" >> \"" + (bin_ / "opened").string() + "\"\n", true);
    }

    Child::Options options(std::vector<std::string> args) {
        Child::Options o;
        o.args = std::move(args);
        o.env = {{"ZIWEI_DATA_DIR", data().string()},
                 {"PATH", bin_.path().string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "")}};
        o.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
        o.cwd = dir_.path();
        return o;
    }
    // `name` picks the program, and its path is put in front as the first argument.
    RunResult ziwei(std::vector<std::string> args, const std::string& name = "ziwei") {
        args.insert(args.begin(), program(name).string());
        return run(options(std::move(args)), 20s);
    }
    // A program run by the shell, for redirections the support cannot make.
    RunResult shell(const std::string& script, std::vector<std::string> args) {
        // After `-c script` the shell takes the next argument as $0 and the one after it as $1.
        // Paths therefore reach the script as arguments and need no quoting of their own.
        args.insert(args.begin(), {"/bin/sh", "-c", script});
        return run(options(std::move(args)), 20s);
    }
    fs::path data() const { return dir_ / "data"; }

    TempDir dir_{"ziwei-command-line"};
    TempDir bin_{"ziwei-command-line-bin"};
};

// Text that is not JSON gives false rather than an exception. Only the presence of `records` is
// checked, so the backup of an empty history passes.
bool is_backup(const std::string& text) {
    const Json j = Json::parse(text, nullptr, false);
    return !j.is_discarded() && j.value("format", "") == "ziwei-history" && j.contains("records");
}

}  // namespace

TEST_F(CommandLine, ExportToADashWritesStandardOutputAndTheSummaryToStandardError) {
    // The data folder is new, hence the 0 records in the summary. Standard output must hold the
    // backup alone, or it would not parse.
    const RunResult r = ziwei({"history", "export", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(is_backup(r.out)) << r.out;
    EXPECT_EQ(r.err, "已把 0 条历史记录导出到 标准输出\n");
    // The program runs in dir_, so a dash mistaken for a file name would have left a file here.
    EXPECT_FALSE(fs::exists(dir_ / "-"));
}

TEST_F(CommandLine, ExportWritesThroughADeviceAndNeverReplacesIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
    // A node of the kernel's "full" device: every write fails with ENOSPC.
    const fs::path full = dir_ / "full";
    ASSERT_EQ(::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    const RunResult r = ziwei({"history", "export", full.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("无法写入备份文件 " + full.string() + "："));
    // An export that wrote a new file and renamed it into place would leave a regular file under
    // this name; symlink_status looks at the name itself.
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status(full)));
    // And the null device takes the whole backup and stays what it is.
    const fs::path null = dir_ / "null";
    ASSERT_EQ(::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    EXPECT_EQ(ziwei({"history", "export", null.string()}).status, 0);
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status(null)));
}

TEST_F(CommandLine, ExportWritesThroughAPipe) {
    const fs::path fifo = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a pipe for reading blocks until a writer opens it, so the reader needs its own
    // thread, started before the export.
    std::thread reader([&] { received = read_file(fifo); });
    const RunResult r = ziwei({"history", "export", fifo.string()});
    // Lets the reader go should nothing have opened the pipe for writing.
    if (const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) ::close(fd);
    // `received` belongs to the reader until this join and may be looked at only afterwards.
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(is_backup(received)) << received;
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
}

TEST_F(CommandLine, ExportFollowsASymbolicLinkAndReplacesItsTarget) {
    fs::create_directories(dir_ / "real");
    const fs::path target = dir_ / "real" / "backup.json";
    write_file(target, "old");
    const fs::path link = dir_ / "link.json";
    fs::create_symlink(target, link);
    // A relative link whose target does not exist yet.
    const fs::path dangling = dir_ / "dangling.json";
    // A relative target is resolved from the link's own folder, so this one means
    // dir_/real/new.json.
    fs::create_symlink("real/new.json", dangling);
    for (const fs::path& file : {link, dangling}) {
        const RunResult r = ziwei({"history", "export", file.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        // The link must survive the export; that its target received the backup is checked after
        // the loop.
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file))) << file;
    }
    EXPECT_TRUE(is_backup(read_file(target)));
    EXPECT_TRUE(is_backup(read_file(dir_ / "real" / "new.json")));
}

TEST_F(CommandLine, AFolderGivenAsAFileIsExitOneWithAMessage) {
    const RunResult exported = ziwei({"history", "export", dir_.path().string()});
    EXPECT_EQ(exported.status, 1);
    EXPECT_THAT(exported.err, HasSubstr("无法写入备份文件"));
    EXPECT_TRUE(fs::is_directory(dir_.path()));
    const RunResult imported = ziwei({"history", "import", dir_.path().string()});
    EXPECT_EQ(imported.status, 1) << imported.err;
    EXPECT_THAT(imported.err, HasSubstr("无法读取备份文件 " + dir_.path().string() + "："));
    // The shell can open a folder for reading, so the program does start, and its first read of
    // standard input is what fails.
    const RunResult batch = shell("exec \"$0\" --batch < \"$1\"",
                                  {program("ziwei-cast").string(), dir_.path().string()});
    EXPECT_EQ(batch.status, 1);
    EXPECT_THAT(batch.err, HasSubstr("无法读取输入："));
}

TEST_F(CommandLine, ASummaryLineThatCannotBeWrittenIsExitOne) {
    const fs::path file = dir_ / "backup.json";
    // The backup goes to the file and only the summary to standard output, where /dev/full fails
    // every write with ENOSPC.
    const RunResult exported = shell("exec \"$0\" history export \"$1\" > /dev/full",
                                     {program("ziwei").string(), file.string()});
    EXPECT_EQ(exported.status, 1);
    EXPECT_THAT(exported.err, HasSubstr("无法写出结果："));
    // The backup is complete although the exit status is 1. This is an ASSERT because the import
    // below reads the same file.
    ASSERT_TRUE(is_backup(read_file(file)));
    const RunResult imported = shell("exec \"$0\" history import \"$1\" > /dev/full",
                                     {program("ziwei").string(), file.string()});
    EXPECT_EQ(imported.status, 1);
    EXPECT_THAT(imported.err, HasSubstr("无法写出结果："));
}

TEST_F(CommandLine, APortOutsideItsRangeIsAUsageError) {
    // 65536 is one past the highest port, 65535; the others are far above it, below zero and not a
    // number.
    for (const char* name : {"ziwei", "ziwei-server"})
        for (const char* port : {"99999", "65536", "-1", "http"}) {
            const RunResult r = ziwei({"--browser", "--port", port}, name);
            SCOPED_TRACE(std::string(name) + " --port " + port);
            EXPECT_EQ(r.status, 2);
            EXPECT_THAT(r.err, HasSubstr(std::string(name) + ": 参数 --port 的值"));
            EXPECT_THAT(r.err, HasSubstr(port));
        }
    // Checked after all eight runs: a bad port is refused before the data folder is made or a
    // browser is asked for.
    EXPECT_FALSE(fs::exists(data()));
    EXPECT_FALSE(fs::exists(bin_ / "opened"));
}

TEST_F(CommandLine, TheServerProgramTakesTheLaunchersOptions) {
    const RunResult help = ziwei({"--help"}, "ziwei-server");
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, HasSubstr("--port"));
    EXPECT_THAT(help.out, HasSubstr("--browser"));
    EXPECT_FALSE(fs::exists(data()));
    EXPECT_FALSE(fs::exists(bin_ / "opened"));
    // The subcommands work under this name too, not only the options.
    const RunResult exported = ziwei({"history", "export", "-"}, "ziwei-server");
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_TRUE(is_backup(exported.out));
}

TEST_F(CommandLine, UsageErrorsAreSaidInTheProgramsOwnWords) {
    // `said` is the beginning expected of standard error. Where it ends in a newline the whole
    // first line is fixed; "缺少子命令" leaves the rest of its line open.
    struct Case {
        const char* program;
        std::vector<std::string> args;
        const char* said;
    };
    const std::vector<Case> cases = {
        {"ziwei", {"--colour"}, "ziwei: 无法识别的参数：--colour\n"},
        {"ziwei", {"--port"}, "ziwei: 参数 --port 缺少值\n"},
        {"ziwei", {"history"}, "ziwei: 缺少子命令"},
        {"ziwei", {"history", "export"}, "ziwei: 缺少必需的参数：FILE\n"},
        {"ziwei-cast", {"--format", "yaml"}, "ziwei-cast: 参数 --format 的值不正确：yaml（应为 text、json 之一）\n"},
        {"ziwei-cast", {"--jobs", "2"}, "ziwei-cast: 参数 --jobs 须与 --batch 一起给出\n"},
        {"ziwei-cast", {"--date"}, "ziwei-cast: 参数 --date 缺少值\n"},
        {"ziwei-cast", {"--nope"}, "ziwei-cast: 无法识别的参数：--nope\n"},
    };
    for (const auto& c : cases) {
        const RunResult r = ziwei(c.args, c.program);
        SCOPED_TRACE(std::string(c.program) + " " + c.args.front());
        EXPECT_EQ(r.status, 2);
        // substr cuts standard error to the length of `said`; output shorter than that stays short
        // and simply compares unequal.
        EXPECT_EQ(r.err.substr(0, std::string(c.said).size()), c.said);
    }
}
