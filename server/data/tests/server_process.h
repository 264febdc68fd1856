// The real tolvane-server as a child process, for the tests that need the
// program itself: started on a free loopback port, killed on destruction.
// What it logs after its port goes on to the test's standard error.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// Runs a server binary with its standard error on a pipe, and offers helpers for one-off admin
// commands and for reading sign-in codes from a file. The constructor blocks until readPort has
// found the port in that pipe; only then does the m_log thread take over reading, so the two never
// compete for the same bytes. That thread ends at the end of the pipe, which is why kill() stops
// the child before it joins.
extern char **environ;

namespace server::data {

class ServerProcess
{
public:
    ServerProcess(const std::string &binary, const std::string &db,
                  const std::vector<std::string> &extra = {})
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 2 made by dup2 lacks close-on-exec, so it survives into the server while both
        // original pipe ends close there.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<std::string> args = {binary, "serve", "--db", db, "--bind", "127.0.0.1", "--port", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char *> argv;
        // argv points into the strings of args, so args must be complete before this loop: a later
        // insert could move them.
        for (auto &a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const int rc = posix_spawn(&m_pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its write end, or read() would never see the end of the pipe and
        // the join in kill() would hang.
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            throw std::runtime_error("cannot start " + binary);
        }
        try {
            m_port = readPort(fds[0]);
        } catch (...) {
            close(fds[0]);
            // A throwing constructor runs no destructor, so the child has to be killed and reaped
            // here.
            kill();
            throw;
        }
        m_log = std::thread([fd = fds[0]] {
            char buffer[4096];
            for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
                (void)!write(2, buffer, static_cast<std::size_t>(n));
            }
            close(fd);
        });
    }
    ~ServerProcess() { kill(); }

    int port() const { return m_port; }
    void kill()
    {
        // Setting m_pid to -1 after reaping lets a test call kill() itself and the destructor call
        // it again without effect.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (m_log.joinable()) {
            m_log.join(); // the pipe ends with the server
        }
    }

private:
    // The port from the line "... listening on ADDRESS port N", within 15 s.
    static int readPort(int fd)
    {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        // Polls in 200 ms steps so that a silent server cannot hold the test past the deadline.
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) {
                continue;
            }
            char buffer[512];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
            const auto at = text.find(" port ");
            // Waits for the newline too, because one read may end inside the number: "port 54"
            // followed by "321" must give 54321.
            if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
                return std::stoi(text.substr(at + 6));
            }
        }
        throw std::runtime_error("the server did not report its port: " + text);
    }
    pid_t m_pid = -1;
    int m_port = 0;
    std::thread m_log;
};

// The result is the raw status of std::system, so zero means success but an exit code of 1 reads
// as 256 on Linux. args goes to the shell unquoted and may hold several words.
inline int runAdmin(const std::string &binary, const std::string &db, const std::string &args)
{
    const std::string command = "'" + binary + "' admin --db '" + db + "' " + args + " > /dev/null";
    return std::system(command.c_str());
}

// Access and verify of one user from the demo codes file.
inline std::pair<std::string, std::string> demoCodes(const std::string &file, const std::string &user)
{
    std::ifstream in(file);
    std::string line;
    bool inUser = false;
    std::pair<std::string, std::string> codes;
    while (std::getline(in, line)) {
        if (line.starts_with("[")) {
            // Each section header switches the match on or off, so codes of other users are
            // skipped; an unknown user yields two empty strings.
            inUser = line == "[" + user + "]";
        } else if (inUser && line.starts_with("access=")) {
            codes.first = line.substr(7);
        } else if (inUser && line.starts_with("verify=")) {
            codes.second = line.substr(7);
        }
    }
    return codes;
}

} // namespace server::data
