#include "server/core/job.h"

#include "server/core/audit.h"
#include "server/core/database.h"
#include "wire/framing.h"

#include <chrono>
#include <thread>

namespace server {

Job::Job(const Services &services, Connection *db, std::string peer)
    : m_services(services), m_parser(services.config.maxRequestBytes)
{
    m_context.db = db;
    m_context.peer = std::move(peer);
    m_context.now = services.clock;
    m_context.audit = [this](std::string_view event, std::string_view detail) { audit(event, detail); };
}

Job::~Job()
{
    m_services.auditTally->flush(m_context.db, m_context.peer);
}

namespace {

// What anyone who reaches the port can repeat at will before signing on.
bool countedBeforeSignOn(std::string_view event)
{
    return event == "refused" || event == "malformed request" || event == "sign-on refused" ||
           event == "sign-on timeout" || event == "token sign-on refused" || event == "proxy token refused";
}

} // namespace

void Job::audit(std::string_view event, std::string_view detail)
{
    const std::int64_t user = m_context.duz != 0 ? m_context.duz : m_context.pendingDuz;
    if (user == 0 && countedBeforeSignOn(event)) {
        m_services.auditTally->count(m_context.db, m_services.clock(), m_context.peer, event, detail);
        return;
    }
    writeAudit(m_context.db, m_services.clock(), m_context.peer, user, event, detail);
}

void Job::feed(std::string_view bytes)
{
    if (!m_finished) {
        m_parser.feed(bytes);
    }
}

std::optional<std::string> Job::nextReply()
{
    if (m_finished) {
        return std::nullopt;
    }
    try {
        const auto request = m_parser.next();
        if (!request) {
            return std::nullopt;
        }
        return answer(*request);
    } catch (const wire::ParseError &error) {
        audit("malformed request", error.what());
        m_finished = true;
        return wire::BuildReply({}, "Malformed request; the link is closed.");
    }
}

std::string Job::answer(const wire::Request &request)
{
    switch (request.kind) {
    case wire::Request::Kind::Disconnect:
        m_finished = true;
        return wire::BuildReply("#BYE#");
    case wire::Request::Kind::Connect:
        return wire::BuildReply({}, "A connect request is not expected on an open link.");
    case wire::Request::Kind::Call:
        break;
    }
    return runCall(request.call);
}

std::string Job::runCall(const wire::CallRequest &call)
{
    // Names are cut before they reach a reply or the audit log.
    const std::string shown = call.remoteProcedure.substr(0, 60);
    const Routine *routine = m_services.registry.find(call.remoteProcedure);
    if (!routine) {
        audit("refused", shown + ": not known");
        return wire::BuildReply({}, "Remote procedure " + shown + " is not known on this server.");
    }
    std::optional<std::string> why;
    try {
        why = refusalFor(*routine, m_context); // reads the options, so may meet a lost database
    } catch (const std::exception &error) {
        return failed(shown, error);
    }
    if (why) {
        audit("refused", shown + ": " + *why);
        return wire::BuildReply({}, *why);
    }
    // A call that lost a conflict with another server's transaction runs
    // again, as long as none of its own transactions was kept.
    constexpr int kAttempts = 5;
    for (int attempt = 1;; ++attempt) {
        const std::uint64_t committed = m_context.db->commits();
        try {
            RoutineResult result = routine->handler(m_context, call.params);
            if (result.error) {
                return wire::BuildReply({}, *result.error);
            }
            return wire::BuildReply(wire::JoinLines(result.lines));
        } catch (const RetryableError &error) {
            if (attempt < kAttempts && m_context.db->commits() == committed) {
                std::this_thread::sleep_for(std::chrono::milliseconds(attempt * attempt));
                continue;
            }
            return failed(shown, error);
        } catch (const std::exception &error) {
            return failed(shown, error);
        }
    }
}

std::string Job::failed(const std::string &shown, const std::exception &error)
{
    logLine("routine " + shown + " failed for " + m_context.peer + ": " + error.what());
    return wire::BuildReply(std::string(1, wire::kCan) + "The server could not complete " + shown + ".");
}

} // namespace server
