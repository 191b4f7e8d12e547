// What an idle connection's socket shows, without blocking or consuming data.
#pragma once

namespace bridge::database {

enum class IdleSocket {
    Quiet,     // nothing arrived: the connection looks usable
    Readable,  // the server sent something while we were not asking
    Closed,    // end of stream or a socket error
};

IdleSocket idleSocketState(int fd);

}  // namespace bridge::database
