// The batch of `ziwei-cast --batch`: every input line gets one answer line,
// in input order, whatever the number of threads that cast them.
//
// With one job the lines are cast one after another on the calling thread.
// With more, the calling thread reads the lines into chunks (CHUNK_LINES
// lines or CHUNK_BYTES bytes, whichever comes first), `jobs` threads cast
// the chunks, and the calling thread writes the answers chunk by chunk in
// input order. At most WINDOW_PER_JOB chunks per job are read ahead of the
// last one written (plus the one being filled), so memory does not grow
// with the input. A failed write stops the reading: nothing more is cast.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "app/batch/result_output.hpp"

namespace ziwei::app::batch {

// Receives one answer, a view valid during the call.
using Answer = std::function<void(std::string_view)>;
// Casts one line (without its line end, nor a carriage return before it)
// and hands its answer over; never throws. Called on several threads at
// once when there are several jobs.
using LineCaster = std::function<void(std::string_view line, const Answer& answer)>;
// Told on the writing thread as answers are written: `lines` more, `errors`
// of them errors, after reading `bytes` of input (line ends as they came).
using Written = std::function<void(std::uint64_t lines, std::uint64_t errors, std::uint64_t bytes)>;

inline constexpr std::size_t CHUNK_LINES = 64;
inline constexpr std::size_t CHUNK_BYTES = 256 * 1024;
inline constexpr std::size_t WINDOW_PER_JOB = 4;

// Every answer is a document, which opens with its "meta" member, or an error.
bool is_error(std::string_view answer);

// Reads the lines of `input_fd` to its end (or to a failed write), writes
// each answer and a line feed to `out`, and gives out.finish(). `written`
// may be empty. Before a read that would wait, the answers so far are
// written and flushed.
int cast_lines(int input_fd, ResultOutput& out, const LineCaster& cast, const Written& written, unsigned jobs);

struct BatchOptions {
    unsigned jobs = 1;
    std::optional<bool> progress;  // unset: shown when standard error is a terminal
};

// The whole batch: lines from standard input, answers to standard output
// through a large buffer, the progress line on standard error when asked or
// watched. The exit status: 0, or 1 when an answer could not be written.
int run_batch(const BatchOptions& options, const LineCaster& cast);

// The processors this program may run on.
unsigned processor_count();

}  // namespace ziwei::app::batch
