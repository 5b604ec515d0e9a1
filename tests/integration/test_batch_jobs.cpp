// `ziwei-cast --batch` on several threads: the same bytes as one thread for
// any input, in input order however uneven the lines' costs; the progress
// line on standard error only when asked or when a terminal shows it; and
// the same filter split by GNU parallel gives the same bytes again.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.hpp"

namespace {

using namespace ziwei::testing;

std::size_t count_lines(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// Good lines of every kind, bad ones and the hostile ones the batch
// survives, each repeated with its own dates so that the input spans many
// of the chunks the threads share.
std::string mixed_lines(int rounds) {
    const std::string deep = "{\"name\": " + std::string(50000, '[') + std::string(50000, ']') + "}";
    std::string input;
    for (int i = 0; i < rounds; ++i) {
        const std::string y = std::to_string(1901 + (i * 37) % 190), m = std::to_string(1 + i % 12),
                          d = std::to_string(1 + (i * 7) % 28), h = std::to_string(i % 24);
        const std::vector<std::string> lines = {
            "{\"date\": \"" + y + "-" + m + "-" + d + "\", \"time\": \"" + h + ":15\", \"gender\": \"female\"}",
            "{\"calendar\": \"lunar\", \"date\": \"" + y + "-" + m + "-" + d + "\", \"leap\": 1, \"bright\": \"full\"}",
            "{\"date\": \"" + y +
                "-2-4\", \"time\": \"23:40\", \"year_boundary\": \"lichun\", \"midnight_rule\": "
                "\"zi_chu\", \"leap_rule\": \"split\", \"solar_date\": \"true_solar\", \"sihua\": "
                "\"庚:太阳,武曲,天同,太阴\"}",
            "{\"date\": \"" + y + "-" + m + "-" + d + "\", \"tz\": \"America/Vancouver\", \"longitude\": -123.1}",
            "{\"date\": \"" + y + "-" + m + "-" + d + "\", \"shichen\": \"晚子\", \"name\": \"\\u0001\\\"名\\\"\"}",
            "not json at all",
            "",
            "[1, 2]",
            "{\"time\": \"25:00\"}",
            "{\"longitude\": 1e400}",
            "{\"sihua\": \"甲:太阳\"}",
            "{\"name\": \"\xff\xfe\xc0 broken utf-8\", \"date\": \"" + y + "-1-1\"}\r",
            "{\"name\": [1, {\"a\": null}], \"city\": {\"x\": [true]}}",
            i % 25 == 0 ? deep : "{\"date\": \"" + y + "-3-3\"",
        };
        for (const auto& l : lines) input += l + "\n";
    }
    return input + "{\"date\": \"2001-3-3\"}";  // the last line without its line feed
}

TEST(BatchJobs, SeveralThreadsGiveTheBytesOfOne) {
    const std::string input = mixed_lines(120);
    const RunResult one = run_cast({"--batch", "--jobs", "1"}, input);
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(count_lines(one.out), count_lines(input) + 1);
    EXPECT_EQ(one.err, "");
    for (const char* jobs : {"2", "4", "7"}) {
        const RunResult many = run_cast({"--batch", "--jobs", jobs}, input);
        ASSERT_EQ(many.status, 0) << jobs << many.err;
        EXPECT_TRUE(many.out == one.out) << "--jobs " << jobs << " differs from --jobs 1";
        EXPECT_EQ(many.err, "");
    }
}

// A line that costs far more than the rest (a name of megabytes, a value
// nested fifty thousand deep) holds back the lines after it, which other
// threads finish first: they still come out after it.
TEST(BatchJobs, OrderHoldsUnderUnevenLineCosts) {
    const std::string heavy_name = "{\"name\": \"" + std::string(3 << 20, 'x') + "\", \"date\": \"1970-1-1\"}";
    const std::string deep = "{\"name\": " + std::string(50000, '[') + std::string(50000, ']') + "}";
    std::string input = heavy_name + "\n";
    for (int i = 0; i < 400; ++i) {
        input += "{\"date\": \"19" + std::to_string(10 + i % 90) + "-5-" + std::to_string(1 + i % 28) + "\"}\n";
        if (i == 150) input += deep + "\n";
        if (i == 300) input += heavy_name + "\n";
    }
    const RunResult one = run_cast({"--batch", "--jobs", "1"}, input);
    const RunResult four = run_cast({"--batch", "--jobs", "4"}, input);
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(four.status, 0) << four.err;
    EXPECT_EQ(count_lines(four.out), 403u);
    EXPECT_EQ(four.out.rfind("{\"meta\": {\"name\": \"xxx", 0), 0u);
    EXPECT_TRUE(four.out == one.out) << "--jobs 4 differs from --jobs 1";
}

// The caster with standard error on a pseudo-terminal, standard input from
// `input_file` and standard output into `out_file`: what the terminal showed.
std::string run_on_terminal(const std::vector<std::string>& args, const std::string& input_file,
                            const std::string& out_file, int& status) {
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "openpty failed";
    const std::string path = program("ziwei-cast").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open(input_file.c_str(), O_RDONLY);
        const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(slave, STDERR_FILENO);
        std::vector<const char*> argv = {path.c_str()};
        for (const auto& a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        ::execv(argv[0], const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    ::close(slave);
    std::string shown;
    for (;;) {
        pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, 30000) <= 0) break;  // a safety net only
        char buf[4096];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;  // the caster has ended and the terminal is closed
        shown.append(buf, static_cast<std::size_t>(n));
    }
    ::close(master);
    int raw = -1;
    ::waitpid(pid, &raw, 0);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return shown;
}

TEST(BatchJobs, ProgressOnlyWhenAskedOrOnATerminal) {
    TempDir dir;
    std::string input;
    for (int i = 0; i < 300; ++i) input += "{\"date\": \"19" + std::to_string(10 + i % 90) + "-7-9\"}\n";
    input += "bad\n{\"time\": \"99:00\"}\n[]\n";
    write_file(dir / "in.jsonl", input);
    const RunResult plain = run_cast({"--batch", "--jobs", "1"}, input);
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");  // a pipeline's standard error stays clean

    const std::string progress_start = "\r已完成 ";
    const std::string summary = "共 303 行，错误 3 行，用时 ";
    for (const char* jobs : {"1", "3"}) {
        // Asked for, into a file: the progress line, with the share of the
        // input file read, and the summary that stays.
        const RunResult asked = run_cast({"--batch", "--jobs", jobs, "--progress"}, input);
        EXPECT_EQ(asked.status, 0);
        EXPECT_TRUE(asked.out == plain.out);
        EXPECT_EQ(asked.err.rfind(progress_start, 0), 0u) << asked.err;
        EXPECT_NE(asked.err.find(" · 0%"), std::string::npos) << asked.err;
        const std::size_t at = asked.err.find(summary);
        ASSERT_NE(at, std::string::npos) << asked.err;
        EXPECT_EQ(asked.err.find('\n'), asked.err.size() - 1) << asked.err;
        EXPECT_EQ(asked.err.substr(asked.err.size() - 5), " 秒\n");

        // On a terminal: the line by default, wiped at the end, no summary;
        // --no-progress keeps the terminal clean.
        struct Case {
            std::vector<std::string> args;
            bool shown;
        };
        for (const Case& c :
             {Case{{"--batch", "--jobs", jobs}, true}, Case{{"--batch", "--jobs", jobs, "--no-progress"}, false}}) {
            int status = -1;
            const std::string shown = run_on_terminal(c.args, (dir / "in.jsonl").string(), (dir / "out.jsonl").string(),
                                                      status);
            EXPECT_EQ(status, 0) << shown;
            EXPECT_TRUE(read_file(dir / "out.jsonl") == plain.out);
            if (c.shown) {
                EXPECT_EQ(shown.rfind(progress_start, 0), 0u) << shown;
                EXPECT_EQ(shown.find(summary), std::string::npos) << shown;
                EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;
                const std::size_t wipe = shown.find_last_of('\r', shown.size() - 2);
                ASSERT_NE(wipe, std::string::npos);
                EXPECT_EQ(shown.substr(wipe + 1, shown.size() - wipe - 2).find_first_not_of(' '), std::string::npos)
                    << shown;
                EXPECT_EQ(shown.back(), '\r');
            } else {
                EXPECT_EQ(shown, "");
            }
        }
    }
}

// The filter as GNU parallel spreads it over machines, here over two local
// job slots: blocks of lines cast by separate runs, joined in order.
TEST(BatchJobs, GnuParallelGivesThePlainRunsBytes) {
    if (std::system("command -v parallel > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "GNU parallel is not installed (scripts/bootstrap installs Debian's parallel)";
    const std::string input = mixed_lines(60);
    const RunResult plain = run_cast({"--batch"}, input);
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string cast = program("ziwei-cast").string();
    Child::Options o;
    o.args = {"/usr/bin/env", "parallel", "--pipe", "--keep-order", "-j", "2", "--block", "20k", cast, "--batch"};
    o.stdin_text = input;
    const RunResult spread = run(o);
    ASSERT_EQ(spread.status, 0) << spread.err;
    EXPECT_EQ(count_lines(spread.out), count_lines(plain.out));
    EXPECT_TRUE(spread.out == plain.out) << "GNU parallel's output differs from the plain run";
}

}  // namespace
