// `ziwei-cast` and its standard output: a result that cannot be written is a
// failure in every mode, and the batch mode answers each line as soon as
// the next one is not there yet, so a program can talk to it line by line.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/doc/document.hpp"
#include "app/util/json.hpp"
#include "support/process.hpp"

namespace {

using namespace ziwei::testing;
using ziwei::app::ParamMap;

// The caster with its standard output on `sink` (a device such as /dev/full).
RunResult cast_into(const std::string& sink, std::vector<std::string> args, const std::string& input = "") {
    Child::Options o;
    o.args = {"/bin/sh", "-c", "exec \"$0\" \"$@\" > " + sink, program("ziwei-cast").string()};
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.stdin_text = input;
    return run(o);
}

std::string batch_lines(int n) {
    std::string input;
    for (int i = 0; i < n; ++i) input += "{\"date\": \"19" + std::to_string(10 + i % 90) + "-3-4\"}\n";
    return input;
}

TEST(CastOutput, AResultThatCannotBeWrittenIsAFailure) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {{"--format", "json"}, ""},
        {{"--at", "2020-06-01"}, ""},
        {{"--format", "json", "--at", "2020-06-01"}, ""},
        {{"--flying"}, ""},
        {{"--format", "json", "--flying"}, ""},
        {{"--batch"}, batch_lines(1)},    // lost at the last flush
        {{"--batch"}, batch_lines(400)},  // lost when the buffer first fills
    };
    const std::string message = std::string("无法写出结果：") + std::strerror(ENOSPC) + "\n";
    for (const auto& c : cases) {
        std::string label;
        for (const auto& a : c.args) label += a + " ";
        RunResult full = cast_into("/dev/full", c.args, c.input);
        EXPECT_EQ(full.status, 1) << label;
        EXPECT_EQ(full.err, message) << label;
        // The same run with somewhere to write to succeeds.
        RunResult null = cast_into("/dev/null", c.args, c.input);
        EXPECT_EQ(null.status, 0) << label << null.err;
        EXPECT_EQ(null.err, "") << label;
    }
}

// `ziwei-cast --batch` as a co-process: both ends of its standard streams
// are pipes held by the test.
class CoProcess {
public:
    CoProcess() {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        const std::string path = program("ziwei-cast").string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            const char* argv[] = {path.c_str(), "--batch", nullptr};
            ::execv(argv[0], const_cast<char* const*>(argv));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~CoProcess() {
        close_input();
        if (from_ >= 0) ::close(from_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0 && to_ >= 0; }

    bool send(const std::string& text) {
        return ::write(to_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    void close_input() {
        if (to_ >= 0) ::close(to_);
        to_ = -1;
    }
    // The next line of its output, or nothing when none came within `limit`.
    std::optional<std::string> line(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (auto end = pending_.find('\n'); end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd fd{from_, POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[65536];
            const ssize_t n = ::read(from_, buf, sizeof buf);
            if (n <= 0) return std::nullopt;
            pending_.append(buf, static_cast<std::size_t>(n));
        }
    }
    // Its exit status once its input is closed.
    int finish() {
        close_input();
        int status = -1;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    std::string pending_;
};

TEST(CastOutput, BatchAnswersEachLineBeforeTheNextArrives) {
    ::signal(SIGPIPE, SIG_IGN);
    CoProcess caster;
    ASSERT_TRUE(caster.started());
    auto doc = [](ParamMap p) { return ziwei::app::to_json_text(ziwei::app::build_from_params(p)); };
    const std::vector<std::pair<std::string, std::string>> exchanges = {
        {"{\"date\": \"1990-8-16\"}\n", doc({{"date", {"1990-8-16"}}})},
        {"not json\n", R"({"error": "输入行不是 JSON 对象"})"},
        {"{\"date\": \"1991-2-3\", \"time\": \"23:10\"}\n", doc({{"date", {"1991-2-3"}}, {"time", {"23:10"}}})},
    };
    for (const auto& [line, answer] : exchanges) {
        ASSERT_TRUE(caster.send(line));
        // A generous limit: without the flush the answer never comes.
        const std::optional<std::string> got = caster.line(std::chrono::seconds(10));
        ASSERT_TRUE(got.has_value()) << "no answer to " << line;
        EXPECT_EQ(*got, answer);
    }
    EXPECT_EQ(caster.finish(), 0);
}

}  // namespace
