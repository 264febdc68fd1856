// tolvane-authproxy: serve, or write a new shared secret.
#include "authproxy/auth_proxy_service.h"

#include "platform/platform.h"

#include <iostream>
#include <vector>

namespace {

const char *kUsage = "usage:\n"
                     "  tolvane-authproxy serve [--config FILE] [--socket PATH] [--secret FILE]\n"
                     "  tolvane-authproxy new-secret FILE\n";

authproxy::ProxyConfig configFrom(const std::vector<std::string> &args)
{
    authproxy::ProxyConfig config;
    for (std::size_t i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) {
            throw authproxy::ProxyConfigError(args[i] + " needs a value");
        }
        if (args[i] == "--config") {
            config = authproxy::loadProxyConfig(args[i + 1]);
        } else if (args[i] == "--socket") {
            config.socketPath = args[i + 1];
        } else if (args[i] == "--secret") {
            config.secretFile = args[i + 1];
        } else {
            throw authproxy::ProxyConfigError("unknown argument \"" + args[i] + "\"");
        }
    }
    return config;
}

int serve(const std::vector<std::string> &args)
{
    platform::StopRequests stopRequests; // before any thread starts

    authproxy::AuthProxy proxy(configFrom(args));
    proxy.start();
    std::cerr << "tolvane-authproxy: listening on " << proxy.socketPath();
    if (proxy.remotePort() != 0) {
        std::cerr << " and, for remote callers, on port " << proxy.remotePort();
    }
    std::cerr << std::endl;
    stopRequests.wait();
    proxy.stop();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (!args.empty() && args[0] == "serve") {
            return serve(args);
        }
        if (args.size() == 2 && args[0] == "new-secret") {
            authproxy::createSecretFile(args[1]);
            return 0;
        }
    } catch (const std::exception &error) {
        std::cerr << "tolvane-authproxy: " << error.what() << "\n";
        return 1;
    }
    std::cerr << kUsage;
    return 1;
}
