// The connection the local service reads requests through: buffered reads,
// an exact count of what no read has taken, and one deadline for all reads
// however the bytes trickle in, and bytes read before the connection was
// handed over. A socket pair stands in for the client.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/http/connection.hpp"

namespace {

using namespace std::chrono_literals;
using ziwei::app::Connection;

struct Pair {
    int client = -1;
    int server = -1;
    Pair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            client = fds[0];
            server = fds[1];
        }
    }
    ~Pair() {
        if (client >= 0) ::close(client);
        if (server >= 0) ::close(server);
    }
    void send(const std::string& bytes) const {
        ASSERT_EQ(::write(client, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
};

std::string read_exactly(Connection& conn, std::size_t n, std::size_t step) {
    std::string out;
    char buf[16384];
    while (out.size() < n) {
        ssize_t got = conn.read(buf, std::min(step, n - out.size()));
        if (got <= 0) break;
        out.append(buf, static_cast<std::size_t>(got));
    }
    return out;
}

TEST(Connection, ReadsInOrderAndCountsWhatNoReadTook) {
    Pair p;
    ASSERT_GE(p.client, 0);
    Connection conn(p.server, Connection::Clock::now() + 5s, 1000ms);
    p.send("GET / HTTP/1.1\r\n");
    EXPECT_EQ(read_exactly(conn, 4, 1), "GET ");  // a byte at a time, as the library reads a head
    EXPECT_EQ(conn.unread(), 12u);                // still in the buffer
    p.send("abc");
    EXPECT_EQ(conn.unread(), 15u);  // buffered plus waiting in the socket
    EXPECT_EQ(read_exactly(conn, 15, 64), "/ HTTP/1.1\r\nabc");
    EXPECT_EQ(conn.unread(), 0u);
    EXPECT_EQ(conn.received(), 19u);

    // Reads of a buffer's size or more take the bytes straight from the socket.
    std::string big(20000, 'x');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    std::thread writer([&] { p.send(big); });
    EXPECT_EQ(read_exactly(conn, big.size(), 8192), big);
    writer.join();
    EXPECT_EQ(conn.unread(), 0u);
    EXPECT_FALSE(conn.timed_out());
}

TEST(Connection, EndOfStreamIsNotATimeout) {
    Pair p;
    ASSERT_GE(p.client, 0);
    Connection conn(p.server, Connection::Clock::now() + 5s, 1000ms);
    p.send("ab");
    ::shutdown(p.client, SHUT_WR);
    EXPECT_EQ(read_exactly(conn, 2, 1), "ab");
    char c;
    EXPECT_EQ(conn.read(&c, 1), 0);
    EXPECT_FALSE(conn.timed_out());
}

TEST(Connection, OneDeadlineForAllReadsHoweverTheBytesTrickle) {
    Pair p;
    ASSERT_GE(p.client, 0);
    const auto start = Connection::Clock::now();
    Connection conn(p.server, start + 300ms, 1000ms);
    // A byte every 20 ms never leaves a single read waiting long, yet the
    // reads as a whole must end at the deadline.
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        while (!stop) {
            if (::send(p.client, "x", 1, MSG_NOSIGNAL) != 1) break;
            std::this_thread::sleep_for(20ms);
        }
    });
    char c;
    std::size_t got = 0;
    ssize_t n;
    while ((n = conn.read(&c, 1)) == 1) ++got;
    const auto took = Connection::Clock::now() - start;
    stop = true;
    trickle.join();
    EXPECT_EQ(n, -1);
    EXPECT_TRUE(conn.timed_out());
    EXPECT_GT(got, 0u);
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 5s);  // the trickle went on; the reads did not

    // A silent client: the first read waits for the deadline and no longer.
    Pair quiet;
    ASSERT_GE(quiet.client, 0);
    Connection idle(quiet.server, Connection::Clock::now() + 100ms, 1000ms);
    EXPECT_EQ(idle.read(&c, 1), -1);
    EXPECT_TRUE(idle.timed_out());
    EXPECT_EQ(idle.received(), 0u);
}

}  // namespace

// What the intake read before handing the connection over comes first, and
// counts as received and, until a read takes it, as unread.
TEST(Connection, BytesReadBeforeTheHandOverComeFirst) {
    Pair p;
    ASSERT_GE(p.client, 0);
    Connection conn(p.server, Connection::Clock::now() + 5s, 1000ms, "GET / HTTP/1.1\r\n");
    EXPECT_TRUE(conn.is_readable());
    EXPECT_EQ(conn.received(), 16u);
    p.send("Host: x\r\n");
    EXPECT_EQ(conn.unread(), 25u);
    EXPECT_EQ(read_exactly(conn, 25, 1), "GET / HTTP/1.1\r\nHost: x\r\n");
    EXPECT_EQ(conn.unread(), 0u);
    EXPECT_EQ(conn.received(), 25u);
}
