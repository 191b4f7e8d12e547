/*
 * Classifies a socket with a poll that does not wait, then peeks at one byte to tell waiting data
 * from end of stream.
 */
#include "database/socketCheck.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace bridge::database {

IdleSocket idleSocketState(int fd) {
    if (fd < 0) return IdleSocket::Closed;
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return IdleSocket::Closed;
    if (r == 0) return IdleSocket::Quiet;
    if (p.revents & (POLLERR | POLLNVAL)) return IdleSocket::Closed;
    char byte;
    ssize_t n;
    do {
        // MSG_PEEK leaves the byte in place for the driver; a result of 0 means the peer closed
        // its side.
        n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n == 0) return IdleSocket::Closed;
    if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? IdleSocket::Quiet : IdleSocket::Closed;
    return IdleSocket::Readable;
}

}  // namespace bridge::database
