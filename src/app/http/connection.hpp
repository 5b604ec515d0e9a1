// One accepted connection of the local service, as the HTTP library reads
// and writes it. Every read must be done by one deadline, set when the
// connection is taken up: a client that trickles its request a byte at a
// time cannot hold a thread longer than that. Reads are buffered, and the
// connection can tell how many received bytes no read has taken, which is
// how a body longer than its stated length shows. What was read from the
// socket before the connection was handed over comes first, as if it had
// just arrived.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include <httplib.h>

namespace ziwei::app {

class Connection : public httplib::Stream {
public:
    using Clock = std::chrono::steady_clock;

    Connection(int fd, Clock::time_point read_deadline, std::chrono::milliseconds write_timeout,
               std::string already_read = {});

    bool is_readable() const override;
    bool is_writable() const override;
    // -1 when the deadline passes before any byte comes, or on an error; 0 at
    // the end of the stream.
    ssize_t read(char* ptr, std::size_t size) override;
    ssize_t write(const char* ptr, std::size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    int socket() const override { return fd_; }

    // A read ran into the deadline.
    bool timed_out() const { return timed_out_; }
    // Bytes received so far, and whether anything was written back.
    std::uint64_t received() const { return received_; }
    bool wrote() const { return wrote_; }
    // Bytes received, or waiting in the socket, that no read has taken yet.
    std::size_t unread() const;

private:
    int fd_;
    Clock::time_point read_deadline_;
    std::chrono::milliseconds write_timeout_;
    std::string carried_;  // read before the hand-over, served first
    std::size_t carried_at_ = 0;
    char buffer_[4096];
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t received_ = 0;
    bool timed_out_ = false;
    bool wrote_ = false;
};

}  // namespace ziwei::app
