// Where the local service's connections wait until their request has come
// in. One thread watches the listening socket and every waiting connection
// (epoll), so a connection that sends its request slowly, or nothing at all,
// costs a descriptor and a little memory but never a worker: a worker takes
// a connection only once its request head is complete, together with the
// body a request that changes something states with Content-Length.
//
// A connection is judged as soon as it is accepted (`admit`); one that is
// turned away is closed before anything is read from it. Each waiting
// connection has its deadline, counted from the accept: one that sent part
// of a request by then gets `late_reply`, one that sent nothing is closed
// without a word.
//
// The intake never runs out of room to say no: at most `max_waiting`
// connections wait at once (a connection beyond them is closed as soon as it
// is accepted), and one descriptor is kept in reserve, so that when the
// process's descriptor table is full a pending connection can still be
// accepted and closed instead of being left in the backlog.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ziwei::app {

// How many bytes of what has arrived make the request a worker can take up
// at once: its head (request line and headers up to the blank line) and,
// for POST, PUT and DELETE, the body its Content-Length states when that is
// one valid length of at most `max_body` and no Transfer-Encoding or Expect
// came with it. A request whose length is in doubt is taken up at its head,
// so that it is answered at once, and so is a request line that ends in a
// bare line feed (its line alone). nullopt while the head is not complete.
std::optional<std::size_t> request_extent(std::string_view bytes, std::size_t max_body);

// The longest head waited for; a longer one is answered 431.
inline constexpr std::size_t MAX_HEAD_BYTES = 64 * 1024;

struct IntakeOptions {
    int listening = -1;  // a bound, listening socket; the intake closes it
    std::chrono::steady_clock::duration deadline{std::chrono::seconds(10)};
    int max_workers = 256;
    std::size_t max_waiting = 8192;
    std::size_t max_body = 1 << 20;
    // Called on the intake's thread for each accepted socket; false closes it.
    // It may write a short reply first, with MSG_DONTWAIT: the intake never waits.
    std::function<bool(int fd)> admit;
    // What a connection that sent part of a request gets at its deadline,
    // and one whose head exceeds MAX_HEAD_BYTES.
    std::string late_reply;
    std::string head_too_large_reply;
    // Serves a connection whose request has come in: `already_read` is what
    // the intake read from it, `deadline` the end of its time. Runs on a
    // thread of its own; the socket (a blocking one) is its to close.
    std::function<void(int fd, std::chrono::steady_clock::time_point deadline, std::string already_read)> serve;
};

// The running intake. stop() closes the listening socket and every waiting
// connection and returns once its thread has ended; requests being served
// finish on their own threads.
class Intake {
public:
    explicit Intake(IntakeOptions options);
    ~Intake();
    Intake(const Intake&) = delete;
    Intake& operator=(const Intake&) = delete;

    void stop();

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

// Raises this process's soft limit of open files to its hard limit, so that
// many waiting connections fit. Once per process; failures are ignored.
void raise_open_file_limit();

// How many connections may wait with `descriptors` open files allowed: half
// of what is left once the workers and the store have theirs (300), between
// 16 and 8192. With the usual 20,000 or more that is 8192; with 1024, 212.
std::size_t waiting_cap(std::size_t descriptors);

}  // namespace ziwei::app
