// Relays one server's broker port on loopback with a set delay each way, to
// try the programs by hand as over a slow network:
//   tolvane-delay-relay --to PORT --round-trip MS     (prints the port to use)
#include "server/testing/delay_relay.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char **argv)
{
    int port = 0;
    int roundTripMs = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--to") == 0) {
            port = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--round-trip") == 0) {
            roundTripMs = std::atoi(argv[i + 1]);
        }
    }
    if (port <= 0 || roundTripMs < 0 || argc != 5) {
        std::fprintf(stderr, "usage: tolvane-delay-relay --to PORT --round-trip MS\n");
        return 2;
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    server::testing::DelayRelay relay("127.0.0.1", port, std::chrono::milliseconds(roundTripMs / 2));
    std::printf("relaying 127.0.0.1 port %d to port %d, %d ms round trip\n", relay.port(), port, roundTripMs);
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    std::printf("%d links, %d round trips\n", relay.links(), relay.roundTrips());
    return 0;
}
