// The database bridge: answers the app's health, connect and execute requests
// on the loopback port that PORT names.
#include "bridgeServer.h"
#include "databaseConnection.h"

#include <csignal>
#include <cstdlib>

int main() {
    // A client that hangs up before its answer is written must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    static bridge::Database databaseConnection;
    return bridge::serve(databaseConnection, std::getenv("PORT"));
}
