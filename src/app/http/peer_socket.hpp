// What the kernel knows of a TCP connection on the loopback address: which
// user owns a socket. The local service asks it to serve only its own user
// (any user of the machine can connect to a port on 127.0.0.1).
#pragma once

#include <sys/types.h>

namespace ziwei::app {

struct LoopbackSocket {
    uid_t uid = 0;  // the user that owns the socket
};

enum class SocketLookup {
    found,
    not_found,    // no such connection (any more)
    unsupported,  // neither sock_diag nor /proc/net/tcp answered (absent, or no descriptor left to ask)
};

// The TCP socket whose own end is 127.0.0.1:local_port and whose other end is
// 127.0.0.1:remote_port. Asks sock_diag (NETLINK_INET_DIAG) and falls back to
// /proc/net/tcp.
SocketLookup find_loopback_socket(int local_port, int remote_port, LoopbackSocket& out);

}  // namespace ziwei::app
