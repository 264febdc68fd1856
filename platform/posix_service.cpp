// A service on POSIX: stopping on the signals an init system sends; running
// under a service manager is the init system's (a foreground program).
#include "platform/platform.h"

#include <csignal>
#include <cstring>
#include <pthread.h>

namespace platform {

// ---- stopping a service ----

static_assert(sizeof(sigset_t) <= sizeof(unsigned long long[16]));

namespace {

sigset_t stopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

} // namespace

StopRequests::StopRequests()
{
    const sigset_t signals = stopSignals();
    sigset_t saved;
    pthread_sigmask(SIG_BLOCK, &signals, &saved);
    std::memcpy(m_saved, &saved, sizeof saved);
}

StopRequests::~StopRequests()
{
    sigset_t saved;
    std::memcpy(&saved, m_saved, sizeof saved);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

void StopRequests::wait()
{
    const sigset_t signals = stopSignals();
    int received = 0;
    sigwait(&signals, &received);
}

// ---- running as a service ----

// An init system (systemd, rc scripts) runs a service as an ordinary
// foreground program and stops it with SIGTERM: nothing to report to, nothing
// to register.
namespace {
const char *kForegroundServices =
    "services here are run in the foreground by the init system; run \"serve\" from its unit";
}

std::string runService(const std::string &, const std::function<int(ServiceReport &)> &)
{
    return kForegroundServices;
}

std::string installService(const ServiceDefinition &)
{
    return kForegroundServices;
}

std::string uninstallService(const std::string &)
{
    return kForegroundServices;
}

} // namespace platform
