/*
 * Turns the argument list into a running server or one admin command, and the exceptions that come
 * back into exit codes. The first word picks the command, then the shared options are read and
 * laid over the config file, so that an option beats the file and the file beats the defaults.
 * Serving blocks its signals before it starts any thread, and then sleeps until one arrives. An
 * admin command gets a database that is already migrated, except copy, which names two databases
 * of its own.
 */
#include "server/core/cli.h"

#include "server/core/admin.h"
#include "server/core/audit.h"
#include "server/core/copy.h"
#include "server/core/server.h"

#include <csignal>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <thread>

namespace server {

namespace {

const char *kUsage =
    "usage:\n"
    "  tolvane-server serve --db FILE|postgresql://... [--bind ADDRESS] [--port N] "
    "[--config FILE]\n"
    "  tolvane-server admin --db FILE|postgresql://... [--config FILE] COMMAND [ARGUMENTS]\n";

std::string usageText(const Modules &modules)
{
    return kUsage + modules.commandUsage +
           "  (the database may instead be named by \"database =\" in the config)\n"
           "admin commands:\n" +
           coreAdminUsage() + modules.adminUsage;
}

// An empty string, or -1 for the port, means that the option was not given, and configFor then
// leaves the config's value alone. Zero could not serve as that mark, as it is a port the config
// accepts.
struct Common
{
    std::string db;
    std::string configFile;
    std::string bind;
    int port = -1;
    std::vector<std::string> rest; // what follows the known options
};

// Starts at 1, past the command word, and stops at the first word it does not know, so that an
// admin command keeps its own options. "admin --db a.db copy --from x" gives db "a.db" and rest
// "copy", "--from", "x". A repeated option takes its last value.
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
            // A throwaway config, so that the option passes the same check as the file's "port"
            // key and fails with the same message.
            ServerConfig probe;
            applyConfigValue(probe, "port", value);
            common.port = probe.port;
        }
    }
    // i stands on the first unknown word, or at the end, which leaves rest empty.
    common.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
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

// --db, else the config's "database".
std::string databaseOf(const Common &common, const ServerConfig &config)
{
    const std::string database = common.db.empty() ? config.database : common.db;
    if (database.empty()) {
        throw ConfigError("--db FILE (or postgresql://...) is required, or \"database =\" in the config");
    }
    return database;
}

int serve(const Common &common, Modules modules)
{
    // Signals are taken by this thread alone; every thread started later inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A log reader that went away is no reason to stop serving: writes to it fail instead.
    std::signal(SIGPIPE, SIG_IGN);

    // The signals are waited for from the start: until the server listens a
    // signal ends the start-up at once (a database that never answers would
    // hold it), after that it stops the server cleanly.
    struct Stop
    {
        std::mutex mutex;
        bool serving = false;
        std::promise<int> received;
    };
    auto stop = std::make_shared<Stop>();
    // The thread is detached and may outlive this function, for instance when the start throws, so
    // it shares ownership of stop and copies the signal set instead of referring to locals.
    std::thread([stop, signals] {
        int received = 0;
        // sigwait needs both signals blocked, as done above; otherwise their default action could
        // end the process first.
        sigwait(&signals, &received);
        const char *name = received == SIGINT ? "SIGINT" : "SIGTERM";
        // Held over both the test and what follows, so that a signal falls clearly before or after
        // the moment serving is set.
        std::lock_guard lock(stop->mutex);
        if (!stop->serving) {
            logLine(std::string("stopped on ") + name + " during the start-up");
            // Leaves without running destructors or exit handlers, as the main thread may be in
            // the middle of the start.
            std::_Exit(0);
        }
        logLine(std::string("stopping on ") + name);
        // A promise can be fulfilled only once; the thread takes a single signal and ends.
        stop->received.set_value(received);
    }).detach();
    std::future<int> stopped = stop->received.get_future();

    ServerOptions options;
    options.config = configFor(common);
    options.databasePath = databaseOf(common, options.config);
    options.routines = std::move(modules.routines);
    options.schema = std::move(modules.schema);
    // Copied out now, as options is moved into the server below.
    const std::string address = options.config.bindAddress;
    Server server(std::move(options));
    server.start();
    {
        // Set only once start has returned: from here a signal wakes the wait below instead of
        // ending the process.
        std::lock_guard lock(stop->mutex);
        stop->serving = true;
    }
    logLine("tolvane-server listening on " + address + " port " + std::to_string(server.port()));
    stopped.wait();
    server.stop();
    logLine("stopped");
    return 0;
}

// admin copy --from FILE --to postgresql://...
int copyCommand(const std::vector<std::string> &args, const Modules &modules)
{
    std::string from;
    std::string to;
    // args[0] is "copy", so the pairs begin at 1 and a complete list has an odd length. With "copy
    // --from a --to" the loop takes one pair and stops, and the even length of 4 then reports
    // "--to".
    for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
        (args[i] == "--from" ? from
         : args[i] == "--to" ? to
                             : throw ConfigError("copy: unknown argument \"" + args[i] + "\"")) = args[i + 1];
    }
    if (args.size() % 2 == 0) {
        throw ConfigError("copy: " + args.back() + " needs a value");
    }
    std::vector<SchemaModule> schema = {coreSchema()};
    schema.insert(schema.end(), modules.schema.begin(), modules.schema.end());
    return copyDatabase(from, to, schema, std::cout, std::cerr);
}

int admin(const Common &common, Modules &modules)
{
    // Comes before the config and the database are looked at, so that copy needs neither --db nor
    // a config.
    if (!common.rest.empty() && common.rest.front() == "copy") {
        return copyCommand(common.rest, modules);
    }
    const ServerConfig config = configFor(common);
    const std::string database = databaseOf(common, config);
    Database db = Database::open(database);
    migrate(db.handle(), coreSchema());
    for (const auto &module : modules.schema) {
        migrate(db.handle(), module);
    }
    // Filled on first use, so that a command that hashes no code needs no secret file. The
    // function below refers to locals, so env must not be used after this call returns.
    std::optional<CodeHasher> hasher;
    AdminEnvironment env;
    env.db = db.handle();
    env.hasher = [&]() -> const CodeHasher & {
        if (!hasher) {
            hasher.emplace(config.hashCost, loadOrCreateSecret(secretFileFor(config, database)));
        }
        return *hasher;
    };
    env.out = &std::cout;
    env.err = &std::cerr;
    env.readCode = readCodeFromTerminal;
    // An empty result means that the core does not know the command, and the module's handler is
    // asked next.
    if (auto result = runCoreAdmin(common.rest, env)) {
        return *result;
    }
    if (modules.admin) {
        return modules.admin(common.rest, env);
    }
    std::cerr << "unknown admin command \"" << common.rest.front() << "\"\n" << usageText(modules);
    return 1;
}

} // namespace

int runCommandLine(const std::vector<std::string> &args, Modules modules)
{
    if (args.empty() || args[0] == "--help" || args[0] == "help" ||
        (args[0] != "serve" && args[0] != "admin")) {
        std::cerr << usageText(modules);
        return args.empty() || args[0] != "--help" ? 1 : 0;
    }
    // ConfigError derives from std::runtime_error, so its handler must stay ahead of the general
    // one. Database faults give 2, configuration and other faults 1, and a StartError brings its
    // own code.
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
