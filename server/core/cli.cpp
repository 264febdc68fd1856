#include "server/core/cli.h"

#include "server/core/admin.h"
#include "server/core/audit.h"
#include "server/core/server.h"

#include <csignal>
#include <iostream>
#include <pthread.h>

namespace server {

namespace {

const char *kUsage = "usage:\n"
                     "  tolvane-server serve --db FILE [--bind ADDRESS] [--port N] [--config FILE]\n"
                     "  tolvane-server admin --db FILE [--config FILE] COMMAND [ARGUMENTS]\n"
                     "admin commands:\n";

struct Common
{
    std::string db;
    std::string configFile;
    std::string bind;
    int port = -1;
    std::vector<std::string> rest; // what follows the known options
};

Common parseCommon(const std::vector<std::string> &args, bool serve)
{
    Common common;
    std::size_t i = 1;
    for (; i < args.size(); ++i) {
        const std::string &arg = args[i];
        const bool known =
            arg == "--db" || arg == "--config" || (serve && (arg == "--bind" || arg == "--port"));
        if (!known) {
            break;
        }
        if (i + 1 >= args.size()) {
            throw ConfigError(arg + " needs a value");
        }
        const std::string &value = args[++i];
        if (arg == "--db") {
            common.db = value;
        } else if (arg == "--config") {
            common.configFile = value;
        } else if (arg == "--bind") {
            common.bind = value;
        } else {
            ServerConfig probe;
            applyConfigValue(probe, "port", value);
            common.port = probe.port;
        }
    }
    common.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    if (common.db.empty()) {
        throw ConfigError("--db FILE is required");
    }
    if (serve && !common.rest.empty()) {
        throw ConfigError("unknown argument \"" + common.rest.front() + "\"");
    }
    return common;
}

ServerConfig configFor(const Common &common)
{
    ServerConfig config = common.configFile.empty() ? ServerConfig() : loadConfig(common.configFile);
    if (!common.bind.empty()) {
        config.bindAddress = common.bind;
    }
    if (common.port >= 0) {
        config.port = common.port;
    }
    return config;
}

int serve(const Common &common, Modules modules)
{
    // Signals are taken by this thread alone; every thread started later inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    ServerOptions options;
    options.config = configFor(common);
    options.databasePath = common.db;
    options.routines = std::move(modules.routines);
    options.schema = std::move(modules.schema);
    const std::string address = options.config.bindAddress;
    Server server(std::move(options));
    server.start();
    logLine("tolvane-server listening on " + address + " port " + std::to_string(server.port()));
    int received = 0;
    sigwait(&signals, &received);
    logLine(std::string("stopping on ") + (received == SIGINT ? "SIGINT" : "SIGTERM"));
    server.stop();
    logLine("stopped");
    return 0;
}

int admin(const Common &common, Modules &modules)
{
    const ServerConfig config = configFor(common);
    Database db = Database::open(common.db);
    migrate(db.handle(), coreSchema());
    for (const auto &module : modules.schema) {
        migrate(db.handle(), module);
    }
    const Secret secret =
        loadOrCreateSecret(config.secretFile.empty() ? common.db + ".secret" : config.secretFile);
    CodeHasher hasher(config.hashCost, secret);
    AdminEnvironment env;
    env.db = db.handle();
    env.hasher = &hasher;
    env.out = &std::cout;
    env.err = &std::cerr;
    env.readCode = readCodeFromTerminal;
    if (auto result = runCoreAdmin(common.rest, env)) {
        return *result;
    }
    if (modules.admin) {
        return modules.admin(common.rest, env);
    }
    std::cerr << "unknown admin command \"" << common.rest.front() << "\"\n" << kUsage << coreAdminUsage();
    return 1;
}

} // namespace

int runCommandLine(const std::vector<std::string> &args, Modules modules)
{
    if (args.empty() || args[0] == "--help" || args[0] == "help" ||
        (args[0] != "serve" && args[0] != "admin")) {
        std::cerr << kUsage << coreAdminUsage() << modules.adminUsage;
        return args.empty() || args[0] != "--help" ? 1 : 0;
    }
    try {
        const bool isServe = args[0] == "serve";
        const Common common = parseCommon(args, isServe);
        return isServe ? serve(common, std::move(modules)) : admin(common, modules);
    } catch (const StartError &error) {
        std::cerr << "tolvane-server: " << error.what() << "\n";
        return error.exitCode();
    } catch (const ConfigError &error) {
        std::cerr << "tolvane-server: " << error.what() << "\n";
        return 1;
    } catch (const DatabaseError &error) {
        std::cerr << "tolvane-server: database: " << error.what() << "\n";
        return 2;
    } catch (const std::exception &error) {
        std::cerr << "tolvane-server: " << error.what() << "\n";
        return 1;
    }
}

} // namespace server
