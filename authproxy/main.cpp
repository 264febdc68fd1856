// tolvane-authproxy: serve from a console or as the system's service, install
// or remove the service, or write a new shared secret.
#include "authproxy/auth_proxy_service.h"

#include "platform/platform.h"

#include <filesystem>
#include <iostream>
#include <vector>

namespace {

const char *kServiceName = "tolvane-authproxy";

const char *kUsage = "usage:\n"
                     "  tolvane-authproxy serve [--config FILE] [--socket PATH] [--secret FILE]\n"
                     "  tolvane-authproxy service [--config FILE] [--socket PATH] [--secret FILE]\n"
                     "  tolvane-authproxy install [--config FILE] [--socket PATH] [--secret FILE]\n"
                     "  tolvane-authproxy uninstall\n"
                     "  tolvane-authproxy new-secret FILE\n"
                     "serve runs in the foreground until interrupted; service is what the Windows\n"
                     "service control manager starts once install has registered it.\n";

authproxy::ProxyConfig configFrom(const std::vector<std::string> &args)
{
    authproxy::ProxyConfig config;
    // args[0] is the command itself, so options start at 1 and are taken in pairs of name and
    // value.
    for (std::size_t i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) {
            throw authproxy::ProxyConfigError(args[i] + " needs a value");
        }
        if (args[i] == "--config") {
            // This replaces the whole configuration, so --socket and --secret take effect over the
            // file when they come after --config.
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

std::string listening(const authproxy::AuthProxy &proxy)
{
    std::string line = "listening on " + proxy.socketPath();
    if (proxy.remotePort() != 0) {
        line += " and, for remote callers, on port " + std::to_string(proxy.remotePort());
    }
    return line;
}

// Serves until a stop request: an interrupt or the service manager's stop.
// `log` replaces standard error when set; `running` is told once the proxy
// listens.
void serveUntilStopped(const std::vector<std::string> &args,
                       const std::function<void(const std::string &)> &log,
                       const std::function<void()> &running)
{
    platform::StopRequests stopRequests; // before any thread starts

    authproxy::AuthProxy proxy(configFrom(args));
    if (log) {
        proxy.setLog(log);
    }
    proxy.start();
    if (log) {
        log(listening(proxy));
    } else {
        std::cerr << "tolvane-authproxy: " << listening(proxy) << std::endl;
    }
    running();
    stopRequests.wait();
    proxy.stop();
}

// Without a console: what goes wrong goes to the service's log and its exit code.
int runAsService(const std::vector<std::string> &args)
{
    const std::string why = platform::runService(kServiceName, [&args](platform::ServiceReport &report) {
        try {
            serveUntilStopped(
                args, [&report](const std::string &line) { report.info(line); },
                [&report] { report.running(); });
            return 0;
        } catch (const std::exception &error) {
            report.error(std::string("cannot serve: ") + error.what());
            return 1;
        }
    });
    if (!why.empty()) {
        std::cerr << "tolvane-authproxy: service: " << why << "\n";
        return 1;
    }
    return 0;
}

// The service starts in the system's folder: every file it is given is named
// by its full path. What the service would refuse is refused now.
int install(const std::vector<std::string> &args)
{
    const authproxy::ProxyConfig config = configFrom(args);
    if (config.secretFile.empty()) {
        throw authproxy::ProxyConfigError("secret_file: the shared secret's file must be named");
    }
    if (!std::filesystem::path(config.secretFile).is_absolute()) {
        throw authproxy::ProxyConfigError("secret_file: a service needs the full path, not \"" +
                                          config.secretFile + "\"");
    }
    authproxy::loadSecretFile(config.secretFile);
    platform::ServiceDefinition service{kServiceName,
                                        "Tolvane authentication proxy",
                                        "Vouches for the Windows account of a local caller and fetches its "
                                        "single sign-on token from a Tolvane server.",
                                        {"service"}};
    for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
        const bool file = args[i] == "--config" || args[i] == "--secret";
        service.arguments.push_back(args[i]);
        service.arguments.push_back(file ? std::filesystem::absolute(args[i + 1]).string() : args[i + 1]);
    }
    if (const std::string why = platform::installService(service); !why.empty()) {
        std::cerr << "tolvane-authproxy: install: " << why << "\n";
        return 1;
    }
    std::cerr << "tolvane-authproxy: installed the service " << kServiceName
              << " (automatic start, LocalSystem); start it with: sc start " << kServiceName << "\n";
    return 0;
}

int uninstall()
{
    if (const std::string why = platform::uninstallService(kServiceName); !why.empty()) {
        std::cerr << "tolvane-authproxy: uninstall: " << why << "\n";
        return 1;
    }
    std::cerr << "tolvane-authproxy: removed the service " << kServiceName << "\n";
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        const std::string command = args.empty() ? std::string() : args[0];
        if (command == "serve") {
            serveUntilStopped(args, {}, [] {});
            return 0;
        }
        if (command == "service") {
            return runAsService(args);
        }
        if (command == "install") {
            return install(args);
        }
        if (command == "uninstall" && args.size() == 1) {
            return uninstall();
        }
        if (command == "new-secret" && args.size() == 2) {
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
