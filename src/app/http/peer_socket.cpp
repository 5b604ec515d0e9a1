/*
 * Finds the user id behind a loopback TCP connection, given its two ports. The ports are checked
 * first, then the kernel is asked over a netlink socket, and the text table in /proc is read only
 * if that way gives no usable answer. Both ways report through the same three results and write to
 * `out` only when they return found, so a caller must look at the result before the uid.
 */
#include "app/http/peer_socket.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace ziwei::app {

namespace {

// Closes the descriptor on every path.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// One exact lookup by the connection's four addresses; no dump of the table.
SocketLookup ask_sock_diag(int local_port, int remote_port, LoopbackSocket& out) {
    // Owned by Fd, so the many early returns below cannot leak the descriptor.
    Fd nl{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_INET_DIAG)};
    if (nl.fd < 0) return SocketLookup::unsupported;

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    // All bits set: the socket matches whatever TCP state it is in.
    message.request.idiag_states = ~0u;
    // The kernel expects ports and addresses in network byte order. The source is the end whose
    // owner is wanted; swapping the two ports would ask about the other end of the connection.
    message.request.id.idiag_sport = htons(static_cast<std::uint16_t>(local_port));
    message.request.id.idiag_dport = htons(static_cast<std::uint16_t>(remote_port));
    message.request.id.idiag_src[0] = htonl(INADDR_LOOPBACK);
    message.request.id.idiag_dst[0] = htonl(INADDR_LOOPBACK);
    // With no cookie given, the kernel matches on addresses and ports alone.
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(nl.fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return SocketLookup::unsupported;

    // The buffer is read through nlmsghdr pointers, so it needs that type's alignment.
    alignas(nlmsghdr) char buf[8192];
    const ssize_t got = ::recv(nl.fd, buf, sizeof buf, 0);
    if (got < 0) return SocketLookup::unsupported;
    int left = static_cast<int>(got);
    // The kernel's NLMSG_OK compares the header's unsigned length with this int.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
    for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
        // A refusal arrives as a message, not as a failed recv. Errors other than ENOENT say
        // nothing about the socket, so they lead to the fallback.
        if (h->nlmsg_type == NLMSG_ERROR) {
            const auto* err = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
            // ENOENT: the kernel answered and has no such socket.
            return err->error == -ENOENT ? SocketLookup::not_found : SocketLookup::unsupported;
        }
        if (h->nlmsg_type == NLMSG_DONE) break;
        const auto* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        out.uid = msg->idiag_uid;
        return SocketLookup::found;
    }
#pragma GCC diagnostic pop
    return SocketLookup::not_found;
}

// The same from /proc/net/tcp: "sl local rem st tx_queue:rx_queue tr:tm->when retrnsmt uid ...".
SocketLookup read_proc_net_tcp(int local_port, int remote_port, LoopbackSocket& out) {
    std::ifstream in("/proc/net/tcp");
    if (!in) return SocketLookup::unsupported;
    char local[32], remote[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", local_port);
    std::snprintf(remote, sizeof remote, "0100007F:%04X", remote_port);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, l, r, state, queues, timer, retransmits;
        unsigned long uid = 0;
        // The queue pair and the timer pair are each joined by a colon without blanks, so each is
        // one field and uid is the eighth. Lines that do not fit this form are skipped.
        if (!(fields >> slot >> l >> r >> state >> queues >> timer >> retransmits >> uid)) continue;
        if (l != local || r != remote) continue;
        out.uid = static_cast<uid_t>(uid);
        return SocketLookup::found;
    }
    return SocketLookup::not_found;
}

}  // namespace

SocketLookup find_loopback_socket(int local_port, int remote_port, LoopbackSocket& out) {
    // This range also keeps the narrowing to 16 bits and the four-digit port text exact further
    // down.
    if (local_port <= 0 || local_port > 65535 || remote_port <= 0 || remote_port > 65535)
        return SocketLookup::not_found;
    const SocketLookup answer = ask_sock_diag(local_port, remote_port, out);
    // not_found is a real answer and final; only unsupported goes on to the slower table.
    if (answer != SocketLookup::unsupported) return answer;
    return read_proc_net_tcp(local_port, remote_port, out);
}

}  // namespace ziwei::app
