// The Windows service: stopping on the console's events or the service
// control manager's, running under it, installing and removing it.
#include "platform/platform.h"
#include "platform/windows_support.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace platform {

// ---- stopping a service ----

namespace {

// A service keeps running when a user logs off.
std::atomic<bool> servingAsService{false};

HANDLE stopEvent()
{
    static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

// Ctrl+C, Ctrl+Break, the console closing, log-off and shut-down all ask to
// stop; a service hears every user's log-off and ignores it.
BOOL WINAPI onConsoleControl(DWORD event)
{
    if (event == CTRL_LOGOFF_EVENT && servingAsService) {
        return TRUE;
    }
    ::SetEvent(stopEvent());
    return TRUE;
}

} // namespace

StopRequests::StopRequests()
{
    ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

StopRequests::~StopRequests()
{
    ::SetConsoleCtrlHandler(onConsoleControl, FALSE);
}

void StopRequests::wait()
{
    ::WaitForSingleObject(stopEvent(), INFINITE);
}

// ---- running as a service ----

namespace {

constexpr DWORD kStartHint = 15000; // resolving the allowed servers may take a while
constexpr DWORD kStopHint = 15000;  // callers being served may take their server's time

// The service this process runs, for the dispatcher's callbacks, which get
// nothing else.
class ServiceRun : public ServiceReport
{
public:
    ServiceRun(const std::string &name, const std::function<int(ServiceReport &)> &serve)
        : m_name(wide(name)), m_serve(serve)
    {}

    wchar_t *name() { return m_name.data(); }

    void main()
    {
        m_status = ::RegisterServiceCtrlHandlerExW(m_name.c_str(), onControl, this);
        if (m_status == nullptr) {
            return;
        }
        m_eventSource = ::RegisterEventSourceW(nullptr, m_name.c_str());
        report(SERVICE_START_PENDING, 0, kStartHint);
        int code = 1;
        try {
            code = m_serve(*this);
        } catch (const std::exception &failure) {
            error(failure.what());
        } catch (...) {
            error("stopped by an unknown failure");
        }
        {
            const std::lock_guard lock(m_mutex);
            if (m_eventSource != nullptr) {
                ::DeregisterEventSource(m_eventSource);
                m_eventSource = nullptr;
            }
        }
        // The manager may end the process from here on.
        report(SERVICE_STOPPED, static_cast<DWORD>(code), 0);
    }

    void running() override { report(SERVICE_RUNNING, 0, 0); }
    void info(const std::string &line) override { write(EVENTLOG_INFORMATION_TYPE, line); }
    void error(const std::string &line) override { write(EVENTLOG_ERROR_TYPE, line); }

private:
    static DWORD WINAPI onControl(DWORD control, DWORD, void *, void *context)
    {
        switch (control) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN:
            static_cast<ServiceRun *>(context)->report(SERVICE_STOP_PENDING, 0, kStopHint);
            ::SetEvent(stopEvent()); // what StopRequests::wait() waits for
            return NO_ERROR;
        case SERVICE_CONTROL_INTERROGATE:
            return NO_ERROR;
        default:
            return ERROR_CALL_NOT_IMPLEMENTED;
        }
    }

    void report(DWORD state, DWORD exitCode, DWORD waitHint)
    {
        const std::lock_guard lock(m_mutex);
        if (m_state.dwCurrentState == SERVICE_STOPPED) {
            return;
        }
        const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
        m_state.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        m_state.dwCurrentState = state;
        m_state.dwControlsAccepted =
            state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
        m_state.dwWin32ExitCode = exitCode == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
        m_state.dwServiceSpecificExitCode = exitCode;
        m_state.dwCheckPoint = pending ? m_state.dwCheckPoint + 1 : 0;
        m_state.dwWaitHint = waitHint;
        ::SetServiceStatus(m_status, &m_state);
    }

    void write(WORD type, const std::string &line)
    {
        const std::lock_guard lock(m_mutex);
        if (m_eventSource == nullptr) {
            return;
        }
        const std::wstring text = wide(line);
        const wchar_t *strings[] = {text.c_str()};
        ::ReportEventW(m_eventSource, type, 0, 0, nullptr, 1, 0, strings, nullptr);
    }

    std::wstring m_name;
    const std::function<int(ServiceReport &)> &m_serve;
    std::mutex m_mutex;
    SERVICE_STATUS_HANDLE m_status = nullptr;
    SERVICE_STATUS m_state{};
    HANDLE m_eventSource = nullptr;
};

ServiceRun *theService = nullptr;

void WINAPI serviceMain(DWORD, wchar_t **)
{
    theService->main();
}

// One argument as the C runtime splits a command line: quoted when it holds
// a blank or a quote, backslashes doubled only before a quote.
std::wstring quotedArgument(const std::wstring &argument, bool always)
{
    if (!always && !argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

// Waits up to `limit` for the service to stop; true once it has.
bool waitStopped(SC_HANDLE service, std::chrono::milliseconds limit)
{
    const auto until = Clock::now() + limit;
    SERVICE_STATUS status{};
    while (::QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED) {
        if (Clock::now() >= until) {
            return false;
        }
        ::Sleep(100);
    }
    return status.dwCurrentState == SERVICE_STOPPED;
}

} // namespace

std::string runService(const std::string &name, const std::function<int(ServiceReport &)> &serve)
{
    ServiceRun run(name, serve);
    theService = &run;
    servingAsService = true;
    SERVICE_TABLE_ENTRYW table[] = {{run.name(), serviceMain}, {nullptr, nullptr}};
    const BOOL ran = ::StartServiceCtrlDispatcherW(table);
    const DWORD why = ::GetLastError();
    servingAsService = false;
    theService = nullptr;
    if (ran) {
        return {};
    }
    if (why == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
        return "not started by the service control manager (from a console, run \"serve\")";
    }
    return systemMessage(why);
}

std::string installService(const ServiceDefinition &service)
{
    const std::wstring program = executablePath();
    if (program.empty()) {
        return "this program's path cannot be told";
    }
    // The path always quoted: unquoted, "C:\Program Files\..." would start
    // "C:\Program.exe" first.
    std::wstring command = quotedArgument(program, true);
    for (const std::string &argument : service.arguments) {
        command += L" " + quotedArgument(wide(argument), false);
    }
    const ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
    if (!manager) {
        return "the service control manager: " + systemMessage(::GetLastError());
    }
    const std::wstring name = wide(service.name);
    const std::wstring displayName = wide(service.displayName);
    // No account named: LocalSystem.
    const ServiceHandle created(::CreateServiceW(manager.get(), name.c_str(), displayName.c_str(),
                                                 SERVICE_CHANGE_CONFIG, SERVICE_WIN32_OWN_PROCESS,
                                                 SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, command.c_str(),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr));
    if (!created) {
        return systemMessage(::GetLastError());
    }
    std::wstring text = wide(service.description);
    SERVICE_DESCRIPTIONW description{text.data()};
    ::ChangeServiceConfig2W(created.get(), SERVICE_CONFIG_DESCRIPTION, &description);
    return {};
}

std::string uninstallService(const std::string &name)
{
    const ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) {
        return "the service control manager: " + systemMessage(::GetLastError());
    }
    const ServiceHandle service(
        ::OpenServiceW(manager.get(), wide(name).c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
    if (!service) {
        return systemMessage(::GetLastError());
    }
    SERVICE_STATUS status{};
    bool stopped = true;
    if (::ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
        stopped = waitStopped(service.get(), std::chrono::seconds(30));
    } else if (::GetLastError() != ERROR_SERVICE_NOT_ACTIVE) {
        return "it could not be stopped: " + systemMessage(::GetLastError());
    }
    if (!::DeleteService(service.get())) {
        return systemMessage(::GetLastError());
    }
    return stopped ? std::string() : "it did not stop within 30 s; it is removed once it stops";
}

} // namespace platform
