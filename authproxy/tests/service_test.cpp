// The proxy as Windows runs it: tolvane-authproxy.exe installs itself with
// the service control manager, which starts it, asks it to stop and sees it
// stop; meanwhile a caller on this computer gets its token through the
// service's named pipe. Run by with_reference_server.sh (under Wine, whose
// services.exe is the manager), which starts the server the tokens come from.
#include "authproxy/tests/local_caller.h"
#include "platform/platform.h"
#include "platform/windows_support.h"
#include "wire/text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The name under which the tests open the service. It has to match the one the program's own
// install command registers, since no test passes a name to it.
const wchar_t *kService = L"tolvane-authproxy";
// Each doubled backslash is one character. SetUp writes this name as `socket` in the config and
// startServeAndStop asks through it, so both sides must use the same constant.
const char *kPipe = "\\\\.\\pipe\\tolvane-authproxy-service-test";

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

using platform::ServiceHandle;

// A failed query is reported as state 0, which is no service state (SERVICE_STOPPED is 1). A
// caller waiting for a state then keeps polling instead of taking the failure for an answer.
SERVICE_STATUS_PROCESS statusOf(SC_HANDLE service)
{
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE *>(&status),
                                sizeof status, &needed)) {
        status.dwCurrentState = 0;
    }
    return status;
}

// The service's status once it is in `state`, or its last one after 30 s.
SERVICE_STATUS_PROCESS waitForState(SC_HANDLE service, DWORD state)
{
    const auto until = platform::Clock::now() + 30s;
    SERVICE_STATUS_PROCESS status = statusOf(service);
    // On timeout the loop ends without an error, so callers must compare dwCurrentState
    // themselves.
    while (status.dwCurrentState != state && platform::Clock::now() < until) {
        ::Sleep(50);
        status = statusOf(service);
    }
    return status;
}

class ServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const int port = std::atoi(environment("TOLVANE_TEST_SERVER_PORT").c_str());
        m_db = environment("TOLVANE_TEST_DB");
        // Skipping here leaves m_manager null. The test body does not run then, but TearDown still
        // does.
        if (port <= 0 || m_db.empty()) {
            GTEST_SKIP() << "no reference server named (run through with_reference_server.sh)";
        }
        m_request = "127.0.0.1," + std::to_string(port);
        std::ofstream(m_db + ".proxy-names") << "127.0.0.1:" << port << "\n";
        // The service starts in the system's folder: every path in full.
        m_config = std::filesystem::absolute(m_db + ".service.conf").string();
        std::ofstream(m_config) << "socket = " << kPipe << "\n"
                                << "secret_file = "
                                << std::filesystem::absolute(m_db + ".proxy-secret").string() << "\n"
                                << "allowed_server = 127.0.0.1:" << port << "\n";
        // The program is expected beside this test's own executable.
        m_program = (platform::executableFolder() / "tolvane-authproxy.exe").wstring();
        m_manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(m_manager, nullptr) << ::GetLastError();
        std::string ignored;
        // Needs m_program and m_db, so it comes after both. The result is ignored because there is
        // usually nothing to remove.
        run(L"uninstall", ignored); // one a failed run left behind
    }

    void TearDown() override
    {
        // Null after a skipped SetUp or when the manager could not be opened; there is nothing to
        // uninstall then.
        if (m_manager != nullptr) {
            std::string ignored;
            run(L"uninstall", ignored);
            ::CloseServiceHandle(m_manager);
        }
    }

    // tolvane-authproxy.exe with `arguments`; its exit code, -1 when it does
    // not end within 60 s, and what it wrote.
    int run(const std::wstring &arguments, std::string &output)
    {
        const std::wstring log = std::filesystem::absolute(m_db + ".run.log").wstring();
        // TRUE makes the log handle inheritable. Together with bInheritHandles in CreateProcessW,
        // that lets the child write to it; without either, the output would be lost.
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        const HANDLE file = ::CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        // When the log or the process cannot be created, `output` keeps what it held before the
        // call.
        if (file == INVALID_HANDLE_VALUE) {
            return -1;
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nullptr;
        startup.hStdOutput = file;
        startup.hStdError = file;
        PROCESS_INFORMATION process{};
        // A separate, writable string, because CreateProcessW may modify the command line it is
        // given. The quotes keep a program path with spaces in one piece.
        std::wstring commandLine = L"\"" + m_program + L"\" " + arguments;
        const BOOL started = ::CreateProcessW(m_program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                              0, nullptr, nullptr, &startup, &process);
        ::CloseHandle(file);
        if (!started) {
            return -1;
        }
        // Stays in place when the wait times out, and becomes -1 as an int. That differs from the
        // 0 and 1 the tests expect of the program.
        DWORD code = static_cast<DWORD>(-1);
        if (::WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) {
            ::GetExitCodeProcess(process.hProcess, &code);
        }
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        std::ostringstream text;
        // CREATE_ALWAYS emptied the log at the start, so this is the output of this run alone.
        text << std::ifstream(std::filesystem::path(log)).rdbuf();
        output = text.str();
        return static_cast<int>(code);
    }

    std::wstring installArguments() const
    {
        return L"install --config \"" + std::filesystem::path(m_config).wstring() + L"\"";
    }

    // Start, a token through the pipe while it runs, stop, the process gone.
    void startServeAndStop(SC_HANDLE service);

    std::string m_db;
    std::string m_request;
    std::string m_config;
    std::wstring m_program;
    SC_HANDLE m_manager = nullptr;
};

TEST_F(ServiceTest, InstalledServiceRunsServesThroughThePipeAndStopsWhenAsked)
{
    std::string output;
    ASSERT_EQ(run(installArguments(), output), 0) << output;
    {
        // The inner scope closes this handle before the uninstall below. The manager keeps a
        // deleted service listed for as long as a handle to it is open.
        ServiceHandle service(::OpenServiceW(m_manager, kService, SERVICE_ALL_ACCESS));
        ASSERT_TRUE(service) << ::GetLastError();
        // QueryServiceConfigW puts the strings behind the structure in the same buffer, so
        // lpBinaryPathName and lpServiceStartName are valid only while it lives. 8192 bytes is the
        // most the call accepts.
        std::vector<unsigned char> buffer(8192);
        DWORD needed = 0;
        auto *config = reinterpret_cast<QUERY_SERVICE_CONFIGW *>(buffer.data());
        ASSERT_TRUE(::QueryServiceConfigW(service.get(), config, static_cast<DWORD>(buffer.size()), &needed));
        EXPECT_EQ(config->dwStartType, static_cast<DWORD>(SERVICE_AUTO_START));
        EXPECT_EQ(config->dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
        const std::wstring command = config->lpBinaryPathName;
        // rfind with position 0 tests for a prefix: the command must start with the quoted program
        // and the `service` command. The config path after it is not compared.
        EXPECT_EQ(command.rfind(L"\"" + m_program + L"\" service --config ", 0), 0u)
            << std::filesystem::path(command).string();
        EXPECT_EQ(std::wstring(config->lpServiceStartName == nullptr ? L"" : config->lpServiceStartName),
                  L"LocalSystem");
        startServeAndStop(service.get());
    }
    // Removed once no handle holds it.
    ASSERT_EQ(run(L"uninstall", output), 0) << output;
    EXPECT_EQ(::OpenServiceW(m_manager, kService, SERVICE_QUERY_STATUS), nullptr);
    // A null handle could also mean denied access; the error code shows that the service is really
    // absent.
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
}

// A failed ASSERT leaves only this function, so the calling test still goes on to its uninstall.
void ServiceTest::startServeAndStop(SC_HANDLE service)
{
    ASSERT_TRUE(::StartServiceW(service, 0, nullptr)) << ::GetLastError();
    const SERVICE_STATUS_PROCESS running = waitForState(service, SERVICE_RUNNING);
    ASSERT_EQ(running.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(running.dwControlsAccepted & (SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN),
              static_cast<DWORD>(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN));
    ASSERT_NE(running.dwProcessId, 0u);
    // Opened while the service runs, since the manager stops naming the process once it has ended.
    // The handle keeps the process object, and with it the exit code, available after the exit.
    const HANDLE process =
        ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, running.dwProcessId);
    ASSERT_NE(process, nullptr);

    // Running means serving: the caller's own account, from the pipe's client.
    const std::string answer = authproxy::testing::ask(kPipe, m_request);
    // "1" is the answer for an account no sign-on has mapped yet; nothing in this test redeems the
    // token.
    EXPECT_EQ(wire::Piece(answer, "^", 1), "1") << answer;
    EXPECT_EQ(wire::Piece(answer, "^", 4), platform::accountName()) << answer;

    SERVICE_STATUS asked{};
    ASSERT_TRUE(::ControlService(service, SERVICE_CONTROL_STOP, &asked)) << ::GetLastError();
    // The service may be still stopping or already done when the control call returns, so both
    // states are accepted.
    EXPECT_TRUE(asked.dwCurrentState == SERVICE_STOP_PENDING || asked.dwCurrentState == SERVICE_STOPPED)
        << asked.dwCurrentState;
    const SERVICE_STATUS_PROCESS stopped = waitForState(service, SERVICE_STOPPED);
    EXPECT_EQ(stopped.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(stopped.dwWin32ExitCode, static_cast<DWORD>(NO_ERROR));
    // Reporting SERVICE_STOPPED and ending the process are separate events, so the process gets
    // its own wait.
    EXPECT_EQ(::WaitForSingleObject(process, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    // Starts as a value other than 0, so that a failed query cannot pass for a clean exit.
    DWORD exitCode = STILL_ACTIVE;
    ::GetExitCodeProcess(process, &exitCode);
    EXPECT_EQ(exitCode, 0u);
    ::CloseHandle(process);
    // With the process gone, its pipe must be gone too.
    platform::LocalStream gone;
    EXPECT_FALSE(gone.connect(kPipe, platform::Clock::now() + 1s));
}

// Its config gone after the install: the service must not say it runs; the
// manager sees it stop with its error code.
TEST_F(ServiceTest, AServiceThatCannotServeStopsWithAnErrorInsteadOfRunning)
{
    std::string output;
    ASSERT_EQ(run(installArguments(), output), 0) << output;
    // Removed only after the install, because the install itself refuses a config it cannot read.
    ASSERT_TRUE(std::filesystem::remove(m_config));
    ServiceHandle service(::OpenServiceW(m_manager, kService, SERVICE_ALL_ACCESS));
    ASSERT_TRUE(service) << ::GetLastError();

    // Success only means the process was launched; the failure shows up in the status afterwards.
    ASSERT_TRUE(::StartServiceW(service.get(), 0, nullptr)) << ::GetLastError();
    const SERVICE_STATUS_PROCESS stopped = waitForState(service.get(), SERVICE_STOPPED);
    EXPECT_EQ(stopped.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    // This code tells the manager to look in dwServiceSpecificExitCode for the service's own
    // error, here 1.
    EXPECT_EQ(stopped.dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
    EXPECT_EQ(stopped.dwServiceSpecificExitCode, 1u);
}

// What the service could not run is refused where someone can read why.
TEST_F(ServiceTest, CommandsRefuseWhatTheServiceCouldNotRun)
{
    const struct
    {
        std::wstring arguments;
        std::string says;
    } cases[] = {
        {L"service --config \"" + std::filesystem::path(m_config).wstring() + L"\"",
         "not started by the service control manager"},
        {L"install --secret proxy-secret", "needs the full path"},
        {L"install --config \"" + std::filesystem::path(m_config + ".missing").wstring() + L"\"",
         "cannot read config file"},
    };
    for (const auto &c : cases) {
        std::string output;
        // Exactly 1 is required: -1 from run would mean that the program did not start or did not
        // end.
        EXPECT_EQ(run(c.arguments, output), 1) << std::filesystem::path(c.arguments).string();
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
    }
    // SetUp removed any earlier service, so one found here would come from a refused install.
    EXPECT_EQ(::OpenServiceW(m_manager, kService, SERVICE_QUERY_STATUS), nullptr);
}

} // namespace
