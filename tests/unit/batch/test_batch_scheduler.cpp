// The batch scheduler with a caster of the test's own: answers in input
// order at every number of jobs, the read-ahead bounded by the window, the
// answers handed out before a read that waits, and a failed write that stops
// the casting.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/batch/batch_scheduler.hpp"

namespace {

using namespace ziwei::app::batch;

// A file holding `text`, open for reading from its start.
struct InputFile {
    explicit InputFile(const std::string& text) : file(std::tmpfile()) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fflush(file);
        std::rewind(file);
    }
    ~InputFile() { std::fclose(file); }
    int fd() const { return fileno(file); }
    std::FILE* file;
};

std::string read_all(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string out;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    return out;
}

// The line's number: lines are "L<number>" with whatever follows.
std::size_t number_of(std::string_view line) { return std::stoul(std::string(line.substr(1))); }

TEST(BatchScheduler, AnswersComeInInputOrderWhateverTheJobs) {
    // Uneven costs, carriage returns, empty lines, a last line without its
    // line feed, and every tenth answer an error.
    std::string input, expected;
    std::uint64_t expected_errors = 0;
    constexpr std::size_t N = 2999;  // the last line, L2999, is no error
    for (std::size_t k = 0; k < N; ++k) {
        const std::string line = k % 97 == 5 ? "" : "L" + std::to_string(k);
        input += line + (k % 7 == 3 ? "\r\n" : "\n");
        const bool error = !line.empty() && k % 10 == 0;
        expected += (error ? "{\"error\": \"" + line + "\"}" : "A:" + line) + "\n";
        expected_errors += error;
    }
    input += "L" + std::to_string(N);  // no line feed
    expected += "A:L" + std::to_string(N) + "\n";

    for (unsigned jobs : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(jobs);
        InputFile in(input);
        std::FILE* file = std::tmpfile();
        ResultOutput out(file);
        const LineCaster cast = [](std::string_view line, const Answer& answer) {
            const std::size_t k = line.empty() ? 1 : number_of(line);
            if (k % 13 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
            if (k % 10 == 0) answer("{\"error\": \"" + std::string(line) + "\"}");
            else answer("A:" + std::string(line));
        };
        std::uint64_t lines = 0, errors = 0, bytes = 0;
        const Written written = [&](std::uint64_t l, std::uint64_t e, std::uint64_t b) {
            lines += l;
            errors += e;
            bytes += b;
        };
        ASSERT_EQ(cast_lines(in.fd(), out, cast, written, jobs), 0);
        EXPECT_EQ(read_all(file), expected);
        EXPECT_EQ(lines, N + 1);
        EXPECT_EQ(errors, expected_errors);
        EXPECT_EQ(bytes, input.size() + 1);  // the last line counted with a line end
        std::fclose(file);
    }
}

TEST(BatchScheduler, ReadsAtMostTheWindowAheadOfTheAnswersWritten) {
    // The first line is held back while the other thread casts whatever it
    // is given: the reading must stop once the window is full.
    constexpr unsigned JOBS = 2;
    constexpr std::size_t AHEAD = (WINDOW_PER_JOB * JOBS + 1) * CHUNK_LINES;  // chunks in the window
    std::string input;
    for (std::size_t k = 0; k < 20 * AHEAD; ++k) input += "L" + std::to_string(k) + "\n";
    InputFile in(input);
    std::FILE* file = std::tmpfile();
    ResultOutput out(file);

    std::mutex mutex;
    std::condition_variable changed;
    std::size_t written_lines = 0, furthest = 0, most_ahead = 0;
    const LineCaster cast = [&](std::string_view line, const Answer& answer) {
        const std::size_t k = number_of(line);
        std::unique_lock lock(mutex);
        furthest = std::max(furthest, k);
        most_ahead = std::max(most_ahead, k + 1 - written_lines);
        changed.notify_all();
        if (k == 0) {
            // Wait for the window to fill, then give a scheduler that reads
            // on regardless the time to show it.
            changed.wait_for(lock, std::chrono::seconds(20), [&] { return furthest + 1 >= AHEAD; });
            changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return furthest + 1 > AHEAD; });
        }
        answer(line);
    };
    const Written written = [&](std::uint64_t lines, std::uint64_t, std::uint64_t) {
        std::lock_guard lock(mutex);
        written_lines += lines;
    };
    ASSERT_EQ(cast_lines(in.fd(), out, cast, written, JOBS), 0);
    EXPECT_EQ(read_all(file), input);
    EXPECT_EQ(most_ahead, AHEAD);  // the window was filled, and never more
    std::fclose(file);
}

// A pipe's two ends.
struct Pipe {
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    void close_write() {
        ::close(fds[1]);
        fds[1] = -1;
    }
    int fds[2] = {-1, -1};
};

// What arrives on `fd` within a few seconds, up to `size` bytes.
std::string receive(int fd, std::size_t size) {
    std::string got;
    while (got.size() < size) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) break;
        char buf[256];
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, size - got.size()));
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

TEST(BatchScheduler, AnswersWhatItHasBeforeWaitingForMoreLines) {
    // A program that writes a line and waits for its answer gets it, even
    // through a fully buffered output.
    for (unsigned jobs : {1u, 3u}) {
        SCOPED_TRACE(jobs);
        Pipe lines, answers;
        std::FILE* to = ::fdopen(answers.fds[1], "w");
        answers.fds[1] = -1;  // the stream owns it now
        static char buffer[1 << 16];
        std::setvbuf(to, buffer, _IOFBF, sizeof buffer);
        ResultOutput out(to);
        const LineCaster cast = [](std::string_view line, const Answer& answer) { answer("A:" + std::string(line)); };
        int status = -1;
        std::thread run([&] { status = cast_lines(lines.fds[0], out, cast, {}, jobs); });
        for (const std::string line : {"first", "second", "third"}) {
            ASSERT_EQ(::write(lines.fds[1], (line + "\n").data(), line.size() + 1),
                      static_cast<ssize_t>(line.size() + 1));
            EXPECT_EQ(receive(answers.fds[0], line.size() + 3), "A:" + line + "\n");
        }
        lines.close_write();
        run.join();
        EXPECT_EQ(status, 0);
        std::fclose(to);
    }
}

TEST(BatchScheduler, AFailedWriteStopsTheCasting) {
    constexpr std::size_t N = 100000;
    std::string input;
    for (std::size_t k = 0; k < N; ++k) input += "L" + std::to_string(k) + "\n";
    for (unsigned jobs : {1u, 4u}) {
        SCOPED_TRACE(jobs);
        InputFile in(input);
        std::FILE* full = std::fopen("/dev/full", "w");
        ASSERT_NE(full, nullptr);
        std::setvbuf(full, nullptr, _IONBF, 0);
        ResultOutput out(full);
        std::atomic<std::size_t> casts{0};
        const LineCaster cast = [&casts](std::string_view line, const Answer& answer) {
            ++casts;
            answer(line);
        };
        testing::internal::CaptureStderr();
        EXPECT_EQ(cast_lines(in.fd(), out, cast, {}, jobs), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "无法写出结果：No space left on device\n");
        // One line alone; with several jobs, what was in flight.
        EXPECT_LE(casts.load(), jobs == 1 ? 1 : (WINDOW_PER_JOB * jobs + 2) * CHUNK_LINES);
        std::fclose(full);
    }
}

}  // namespace
