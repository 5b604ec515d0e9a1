#include "app/batch/batch_scheduler.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/batch/batch_progress.hpp"
#include "app/batch/line_input.hpp"

namespace ziwei::app::batch {

namespace {

// One line after another on this thread.
int cast_serial(int input_fd, ResultOutput& out, const LineCaster& cast, const Written& written) {
    std::uint64_t errors = 0;
    const Answer write_line = [&out, &errors](std::string_view text) {
        out.write(text);
        out.write("\n");
        errors += is_error(text);
    };
    LineInput in(input_fd, [&out] { out.flush(); });
    std::string_view line;
    std::uint64_t lines = 0, bytes = 0;
    while (!out.failed() && in.next_line(line)) {
        bytes += line.size() + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        cast(line, write_line);
        if (written && ++lines % 64 == 0) {
            written(lines, errors, bytes);
            lines = errors = bytes = 0;
        }
    }
    if (written) written(lines, errors, bytes);
    return in.finish(out.finish());
}

// A run of consecutive input lines and, once cast, their answers.
struct Chunk {
    std::string input;  // the lines, each ended by a line feed
    std::size_t lines = 0;
    std::size_t bytes = 0;  // of input read, line ends as they came
    std::string output;     // the answers, each ended by a line feed
    std::uint64_t errors = 0;
    bool done = false;  // under the pool's lock
};

int cast_parallel(int input_fd, ResultOutput& out, const LineCaster& cast, const Written& written, unsigned jobs) {
    const std::size_t window_size = WINDOW_PER_JOB * jobs;

    std::mutex mutex;
    std::condition_variable work_ready, chunk_done;
    std::deque<Chunk*> queue;  // read, not yet taken by a thread
    bool stopping = false;

    const auto cast_chunk = [&cast](Chunk& c) {
        const Answer answer = [&c](std::string_view text) {
            c.output.append(text);
            c.output.push_back('\n');
            c.errors += is_error(text);
        };
        std::string_view rest = c.input;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            rest.remove_prefix(end + 1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            cast(line, answer);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < jobs; ++t)
        threads.emplace_back([&] {
            std::unique_lock lock(mutex);
            for (;;) {
                work_ready.wait(lock, [&] { return stopping || !queue.empty(); });
                if (queue.empty()) return;
                Chunk* c = queue.front();
                queue.pop_front();
                lock.unlock();
                cast_chunk(*c);
                lock.lock();
                c->done = true;
                chunk_done.notify_all();
            }
        });

    std::deque<std::unique_ptr<Chunk>> window;  // in input order
    std::vector<std::unique_ptr<Chunk>> spare;  // written, kept for their capacity
    std::unique_ptr<Chunk> open;                // being filled

    const auto submit = [&] {
        if (!open || open->lines == 0) return;
        Chunk* c = open.get();
        window.push_back(std::move(open));
        {
            std::lock_guard lock(mutex);
            queue.push_back(c);
        }
        work_ready.notify_one();
    };
    // Writes the finished chunks at the head of the window; with `keep`
    // chunks at most left in flight, waiting for the head as needed.
    const auto write_done = [&](std::size_t keep) {
        while (!window.empty()) {
            Chunk& c = *window.front();
            {
                std::unique_lock lock(mutex);
                if (window.size() > keep) chunk_done.wait(lock, [&] { return c.done; });
                else if (!c.done) return;
            }
            out.write(c.output);
            if (written) written(c.lines, c.errors, c.bytes);
            c.input.clear();
            c.output.clear();
            c.lines = c.bytes = 0;
            c.errors = 0;
            c.done = false;
            spare.push_back(std::move(window.front()));
            window.pop_front();
            if (out.failed()) return;
        }
    };

    LineInput in(input_fd, [&] {
        submit();
        write_done(0);
        out.flush();
    });
    std::string_view line;
    while (!out.failed() && in.next_line(line)) {
        if (!open) {
            if (spare.empty()) {
                open = std::make_unique<Chunk>();
            } else {
                open = std::move(spare.back());
                spare.pop_back();
            }
        }
        open->input.append(line);
        open->input.push_back('\n');
        open->bytes += line.size() + 1;
        if (++open->lines >= CHUNK_LINES || open->input.size() >= CHUNK_BYTES) {
            submit();
            write_done(window_size);
        }
    }
    if (!out.failed()) {
        submit();
        write_done(0);
    }
    {
        std::lock_guard lock(mutex);
        stopping = true;
        queue.clear();  // after a failed write nothing more is cast
    }
    work_ready.notify_all();
    for (auto& t : threads) t.join();
    return in.finish(out.finish());
}

}  // namespace

bool is_error(std::string_view answer) { return answer.starts_with("{\"error\""); }

int cast_lines(int input_fd, ResultOutput& out, const LineCaster& cast, const Written& written, unsigned jobs) {
    return jobs > 1 ? cast_parallel(input_fd, out, cast, written, jobs) : cast_serial(input_fd, out, cast, written);
}

int run_batch(const BatchOptions& options, const LineCaster& cast) {
    // Documents are ~9 KB each: a large buffer turns them into few writes.
    static char buffer[1 << 20];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    // By default the line is shown to someone watching a terminal, but not
    // to someone typing the lines there.
    const bool shown = options.progress.value_or(::isatty(STDERR_FILENO) && !::isatty(STDIN_FILENO));
    BatchProgress progress(shown, options.progress.value_or(false), STDIN_FILENO);
    Written written;
    if (progress.active())
        written = [&progress](std::uint64_t lines, std::uint64_t errors, std::uint64_t bytes) {
            progress.add(lines, errors, bytes);
        };
    ResultOutput out(stdout);
    const int status = cast_lines(STDIN_FILENO, out, cast, written, options.jobs);
    progress.finish();
    return status;
}

unsigned processor_count() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace ziwei::app::batch
