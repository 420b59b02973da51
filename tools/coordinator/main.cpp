#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "CoordinatorServer.h"

int main(int argc, char** argv)
{
    // A reader that went away must not kill the server through a write to its pipe.
    std::signal(SIGPIPE, SIG_IGN);

    const std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(kxo::coordinator::kCoordinatorUsage, stdout);
            return 0;
        }
    }
    std::string error;
    const auto options = kxo::coordinator::parseCoordinatorOptions(args, error);
    if (!options) {
        std::fprintf(stderr, "kxo_coordinator: %s\n%s", error.c_str(), kxo::coordinator::kCoordinatorUsage);
        return 2;
    }
    kxo::coordinator::CoordinatorServer server(*options);
    if (!server.start(error)) {
        std::fprintf(stderr, "kxo_coordinator: %s\n", error.c_str());
        return 1;
    }
    // Tests that asked for port 0 read the chosen port from this line.
    std::printf("listening on %s\n", server.listeningOn().c_str());
    std::fflush(stdout);
    server.run();
    return 0;
}
