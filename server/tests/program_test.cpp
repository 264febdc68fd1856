// The tolvane-server program itself: start-up faults, clean shutdown, admin.
#include "platform/platform.h"
#include "server/testing/wire_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Throws instead of using an ASSERT macro, because those macros return without a value and so do
// not compile in a function that returns one.
platform::SocketAddress loopback(int port)
{
    std::vector<platform::SocketAddress> found;
    if (platform::resolve("127.0.0.1", port, found) != 0) {
        throw std::runtime_error("no loopback address");
    }
    return found.front();
}

// A loopback listener on a free port, and that port.
platform::Socket listenOnLoopback(int backlog, int &port)
{
    platform::Socket listener;
    platform::SocketAddress bound;
    // Binding to port 0 lets the system pick a free port, which can be read back only once the
    // socket is bound; hence the order of the two calls.
    if (platform::listenOn(loopback(0), listener, backlog) != 0 ||
        platform::localAddress(listener.get(), bound) != 0) {
        throw std::runtime_error("no loopback listener");
    }
    port = bound.port();
    return listener;
}

// Gives each test a temporary folder of its own. start() uses the fixed names "stdin" and "output"
// in it, so output() shows the program started last; a test that runs two at once must save the
// first one's text before it starts the second. Every pid from start() has to go to finish(),
// which collects the ended process.
class ProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp() replaces the six X characters in place, so it needs a string that can be
        // written to.
        std::string pattern = (std::filesystem::temp_directory_path() / "tolvane-program-XXXXXX").string();
        m_folder = ::mkdtemp(pattern.data());
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::string path(const std::string &name) const { return (m_folder / name).string(); }

    // Starts the program with stdout and stderr into a file; stdin from
    // `input`; as user `uid` when one is given (and the test runs as root).
    pid_t start(const std::vector<std::string> &args, const std::string &input = {},
                std::optional<uid_t> uid = std::nullopt, std::optional<rlim_t> openFiles = std::nullopt)
    {
        const std::string inputFile = path("stdin");
        // The temporary stream is closed at the end of this statement, so the input is complete on
        // disk before the child opens it.
        std::ofstream(inputFile) << input;
        std::filesystem::remove(path("output")); // nothing of an earlier run may be read
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::freopen(inputFile.c_str(), "r", stdin);
            std::freopen(path("output").c_str(), "w", stdout);
            ::dup2(::fileno(stdout), 2);
            // The group is changed first, because a process that has given up root may no longer
            // change it. The output file is already open by now, so the new user needs no right to
            // create it.
            if (uid && (::setgid(*uid) != 0 || ::setuid(*uid) != 0)) {
                // _Exit() leaves the child without running the exit handlers or flushing the
                // buffers it copied from the test process. The codes 125, 126 and 127 tell a
                // failed preparation from the program's own codes, which these tests expect to be
                // 0 to 3.
                std::_Exit(126);
            }
            if (openFiles) {
                // Soft and hard limit are the same, so the program cannot raise its limit again
                // without privileges.
                const rlimit limit{*openFiles, *openFiles};
                if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
                    std::_Exit(125);
                }
            }
            std::vector<char *> argv{const_cast<char *>(TOLVANE_SERVER_BINARY)};
            for (const auto &arg : args) {
                argv.push_back(const_cast<char *>(arg.c_str()));
            }
            // execv() finds the end of the arguments by this null pointer. The other pointers lead
            // into `args`, which lives on until the program is replaced.
            argv.push_back(nullptr);
            ::execv(TOLVANE_SERVER_BINARY, argv.data());
            std::_Exit(127);
        }
        return pid;
    }

    // The exit code, or -1 when the program did not end in time (it is killed).
    int finish(pid_t pid, std::chrono::milliseconds timeout = 20000ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        // With WNOHANG waitpid() returns 0 while the child still runs, so the loop goes on until
        // the child has ended or the time is over.
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            // After the kill a second, blocking waitpid() collects the child, so that no zombie
            // stays behind.
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        // An end by signal is mapped past the program's own codes: SIGTERM is 15 and gives 143, so
        // a test that expects 0 also fails when the signal simply killed the program.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    int run(const std::vector<std::string> &args, const std::string &input = {})
    {
        return finish(start(args, input));
    }

    std::string output() const
    {
        // A file that is not there yet reads as an empty text, so this may be called right after
        // start(), before the child has created it.
        std::ifstream in(path("output"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    bool waitForOutput(const std::string &text, std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // The whole file is read again each time, so a text that was written in two parts is still
        // found. The search comes before the look at the clock, which means that the output is
        // checked at least once.
        while (output().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

private:
    std::filesystem::path m_folder;
};

// A loopback address that takes connections and never answers, as a
// database server that hangs; the connections it took are kept open.
class SilentListener
{
public:
    // The system completes connections into the listener's queue without an accept, so clients can
    // connect even when take() is never called.
    SilentListener() : m_listener(listenOnLoopback(16, m_port)) {}
    std::string address() const
    {
        return "postgresql://tolvane@127.0.0.1:" + std::to_string(m_port) + "/tolvane";
    }
    // True when a connection came within the time.
    bool take(std::chrono::milliseconds within)
    {
        platform::Socket taken;
        platform::SocketAddress peer;
        if (platform::acceptBefore(m_listener.get(), platform::Clock::now() + within, taken, peer) != 0) {
            return false;
        }
        // Keeping the socket holds the connection open; if it were closed here, the program would
        // see the database hang up instead of staying silent.
        m_taken.push_back(std::move(taken));
        return true;
    }

private:
    // Must stay declared before m_listener: members are set up in this order, and
    // listenOnLoopback() writes the port here. The other way round, the initial 0 would overwrite
    // it.
    int m_port = 0;
    platform::Socket m_listener;
    std::vector<platform::Socket> m_taken;
};

TEST_F(ProgramTest, ASilentDatabaseEndsTheStartUpAfterAConnectTimeOut)
{
    SilentListener silent;
    const std::string config = path("server.conf");
    std::ofstream(config) << "secret_file = " << path("secret") << "\n";
    const struct
    {
        std::string address;
        std::chrono::milliseconds least;
        std::chrono::milliseconds most;
    } cases[] = {
        {silent.address() + "?connect_timeout=2", 1500ms, 8000ms}, // the address's own
        {silent.address(), 9000ms, 20000ms},                       // the default, 10 s
    };
    for (const auto &c : cases) {
        const auto started = std::chrono::steady_clock::now();
        // The limit of 30 s lies above the longest time allowed in the cases, so a slow start-up
        // that still ends is reported with its real time and not killed as -1.
        const int code =
            finish(start({"serve", "--db", c.address, "--config", config, "--port", "0"}), 30000ms);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        std::cout << "[ figure ] " << c.address << ": exit " << code << " after " << took.count() << " ms"
                  << std::endl;
        EXPECT_EQ(code, 2) << output();
        EXPECT_GE(took, c.least) << c.address;
        EXPECT_LE(took, c.most) << c.address;
        EXPECT_NE(output().find("timeout"), std::string::npos) << output();
        EXPECT_EQ(output().find("listening"), std::string::npos) << output();
    }
}

TEST_F(ProgramTest, ASignalEndsAStartUpThatWaitsForTheDatabaseAtOnce)
{
    SilentListener silent;
    const std::string config = path("server.conf");
    std::ofstream(config) << "secret_file = " << path("secret") << "\n";
    for (int signal : {SIGTERM, SIGINT}) {
        const pid_t pid = start({"serve", "--db", silent.address(), "--config", config, "--port", "0"});
        // The signal is sent only once the connection has come in, so that it meets the program
        // while it waits for the database.
        ASSERT_TRUE(silent.take(10000ms)) << "the server did not try the database";
        const auto sent = std::chrono::steady_clock::now();
        ::kill(pid, signal);
        // The 3 s allowed are far below the default connect time-out of 10 s, so an exit in time
        // shows that the signal cut the wait short.
        EXPECT_EQ(finish(pid, 3000ms), 0) << output();
        std::cout << "[ figure ] ended "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                           sent)
                         .count()
                  << " ms after the signal" << std::endl;
        EXPECT_NE(output().find("during the start-up"), std::string::npos) << output();
    }
}

TEST_F(ProgramTest, MoreLinksThanTheOpenFileLimitAllowsStopTheStartSayingWhatFits)
{
    std::ofstream(path("server.conf")) << "max_jobs = 1000\nreserved_links = 16\ndb_connections = 4\n";
    EXPECT_EQ(finish(start({"serve", "--db", path("t.db"), "--port", "0", "--config", path("server.conf")},
                           {}, std::nullopt, 300)),
              1);
    EXPECT_NE(output().find("at most 224 links fit"), std::string::npos) << output();
}

TEST_F(ProgramTest, OutOfDescriptorsANewCallerIsAnsweredNotLeftWaiting)
{
    std::ofstream(path("server.conf")) << "max_jobs = 8\nreserved_links = 0\ndb_connections = 2\n";
    const pid_t server =
        start({"serve", "--db", path("t.db"), "--port", "0", "--config", path("server.conf")}, {},
              std::nullopt, 120);
    ASSERT_TRUE(waitForOutput("listening", 10000ms)) << output();
    const std::string text = output();
    // With --port 0 the chosen port is known from the output alone. The 6 is the length of " port
    // ", and stoi() stops at the first character after the digits.
    const int port = std::stoi(text.substr(text.find(" port ") + 6));
    // Silent connections take every descriptor the server may open.
    std::vector<platform::Socket> silent(200);
    for (platform::Socket &socket : silent) {
        ASSERT_EQ(platform::connectStream(loopback(port), platform::Clock::now() + 5s, socket), 0);
    }
    // Seeing this message first makes sure that the descriptors have really run out before the
    // caller below tries its luck.
    ASSERT_TRUE(waitForOutput("accept: Too many open files", 5000ms)) << output();
    server::testing::WireClient caller;
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(caller.open("127.0.0.1", port, 5000ms), "(connection lost)");
    // This is less than the caller's own time-out of 5 s, so the answer must have come from the
    // server and not from the client giving up.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 3s);
    silent.clear();
    ::kill(server, SIGTERM);
    EXPECT_EQ(finish(server), 0) << output();
}

TEST_F(ProgramTest, ABusyPortGivesAClearMessageAndExitCode3)
{
    int port = 0;
    // Not used by name, but it has to live to the end of the test to keep the port taken.
    const platform::Socket holder = listenOnLoopback(1, port);

    EXPECT_EQ(run({"serve", "--db", path("t.db"), "--port", std::to_string(port)}), 3);
    EXPECT_NE(output().find("in use"), std::string::npos) << output();
}

TEST_F(ProgramTest, AnUnreadableDatabaseGivesExitCode2)
{
    std::ofstream(path("junk.db")) << std::string(4096, 'j');
    EXPECT_EQ(run({"serve", "--db", path("junk.db"), "--port", "0"}), 2);
    EXPECT_NE(output().find("not a database"), std::string::npos) << output();
    EXPECT_EQ(run({"serve", "--db", path("no/such/folder/t.db"), "--port", "0"}), 2);
    // A PostgreSQL server that cannot be reached, named on the command line or in the config.
    const std::string unreachable = "postgresql://tolvane:hidden@/none?host=" + path("no-socket-here");
    EXPECT_EQ(run({"serve", "--db", unreachable, "--port", "0"}), 2);
    EXPECT_NE(output().find("cannot reach PostgreSQL"), std::string::npos) << output();
    // The address holds a password, and the message about the failed connection must not repeat
    // it.
    EXPECT_EQ(output().find("hidden"), std::string::npos) << "the password is shown: " << output();
    const std::string config = path("site.conf");
    std::ofstream(config) << "database = " << unreachable << "\nsecret_file = " << path("secret") << "\n";
    EXPECT_EQ(run({"serve", "--config", config, "--port", "0"}), 2);
}

TEST_F(ProgramTest, AReadOnlyDatabaseGivesExitCode2BeforeListening)
{
    const std::string db = path("t.db");
    // This run creates the database while the file can still be written, so the later refusal is
    // about writing and not about a missing file.
    ASSERT_EQ(run({"admin", "--db", db, "list-users"}), 0) << output();
    ::chmod(db.c_str(), 0400);
    std::optional<uid_t> uid;
    if (::geteuid() == 0) {
        // Root writes any file: the server runs as a user who owns the folder and the read-only file.
        uid = 65534;
        // (list-users hashes no code, so it made no secret file; the server makes it.)
        for (const std::string &owned : {path(""), db}) {
            ASSERT_EQ(::chown(owned.c_str(), *uid, *uid), 0) << owned;
        }
    }
    EXPECT_EQ(finish(start({"serve", "--db", db, "--port", "0"}, {}, uid)), 2) << output();
    EXPECT_NE(output().find("cannot be written"), std::string::npos) << output();
    EXPECT_EQ(output().find("listening"), std::string::npos) << output();
}

TEST_F(ProgramTest, UsageFaultsGiveExitCode1)
{
    EXPECT_EQ(run({"serve", "--port", "0"}), 1);
    EXPECT_NE(output().find("--db"), std::string::npos);
    EXPECT_EQ(run({"serve", "--db", path("t.db"), "--port", "99999"}), 1);
    EXPECT_EQ(run({"frobnicate"}), 1);
}

TEST_F(ProgramTest, SigtermStopsTheServerCleanly)
{
    // Both rounds use the same database file, so the second also needs the first server to have
    // let go of it.
    for (int signal : {SIGTERM, SIGINT}) {
        const pid_t pid = start({"serve", "--db", path("t.db"), "--port", "0"});
        ASSERT_TRUE(waitForOutput("listening", 20000ms)) << output();
        ::kill(pid, signal);
        EXPECT_EQ(finish(pid), 0) << output();
        EXPECT_NE(output().find("stopped"), std::string::npos);
    }
}

TEST_F(ProgramTest, ASecondServerOnOneSqliteFileIsRefused)
{
    const pid_t first = start({"serve", "--db", path("t.db"), "--port", "0"});
    ASSERT_TRUE(waitForOutput("listening", 20000ms)) << output();
    // Saved now because the next start() removes the output file; the first server goes on writing
    // to the removed file, which can no longer be read by its name.
    const std::string firstOutput = output();
    EXPECT_EQ(run({"serve", "--db", path("t.db"), "--port", "0"}), 2);
    EXPECT_NE(output().find("another tolvane-server is serving"), std::string::npos) << output();
    EXPECT_NE(output().find("PostgreSQL"), std::string::npos) << output();
    ::kill(first, SIGTERM);
    EXPECT_EQ(finish(first), 0) << firstOutput;
    // Stopped, it leaves the file free for the next.
    const pid_t next = start({"serve", "--db", path("t.db"), "--port", "0"});
    EXPECT_TRUE(waitForOutput("listening", 20000ms)) << output();
    ::kill(next, SIGTERM);
    EXPECT_EQ(finish(next), 0) << output();
}

// A log reader that goes away (a closed terminal, a dead log collector)
// must not end the server: it logs once more when it stops.
TEST_F(ProgramTest, AClosedStandardErrorDoesNotEndTheServer)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Forks by itself because start() sends the output to a file, while this test needs a pipe
    // whose reading end can go away.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::close(fds[0]);
        ::execl(TOLVANE_SERVER_BINARY, TOLVANE_SERVER_BINARY, "serve", "--db", path("t.db").c_str(), "--port",
                "0", static_cast<char *>(nullptr));
        std::_Exit(127);
    }
    ::close(fds[1]);
    std::string printed;
    char buffer[256];
    // read() returns 0 when the program ends early, but only because the parent has closed its own
    // copy of the writing end; otherwise the loop would wait forever.
    for (ssize_t n;
         printed.find("listening") == std::string::npos && (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
        printed.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    ASSERT_NE(printed.find("listening"), std::string::npos) << printed;
    ::kill(pid, SIGTERM);
    EXPECT_EQ(finish(pid), 0) << "128 + N is the signal that ended it (SIGPIPE is 13)";
}

TEST_F(ProgramTest, AdminAddsAndListsUsers)
{
    const std::string config = path("server.conf");
    std::ofstream(config) << "hash_cost = test\n";
    // The codes come through descriptor 0, the input file: the access code on the first line, the
    // verify code on the second.
    EXPECT_EQ(run({"admin", "--db", path("t.db"), "--config", config, "add-user", "--name", "DOE,JANE",
                   "--option", "ZEHLPILU3", "--codes-fd", "0"},
                  "access1\nverify1!\n"),
              0)
        << output();
    EXPECT_EQ(run({"admin", "--db", path("t.db"), "--config", config, "list-users"}), 0);
    EXPECT_NE(output().find("DOE,JANE"), std::string::npos) << output();
    EXPECT_TRUE(std::filesystem::exists(path("t.db.secret")));
    const auto permissions = std::filesystem::status(path("t.db.secret")).permissions();
    // Keeps just the bits for group and others, which must all be off: mode 0600 leaves nothing,
    // while 0640 would leave 0040 and fail.
    EXPECT_EQ(permissions & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
}

} // namespace
