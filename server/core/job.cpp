#include "server/core/job.h"

#include "server/core/audit.h"
#include "server/core/database.h"
#include "wire/framing.h"

#include <chrono>
#include <thread>
#include <utility>

namespace server {

namespace {

// What a link's parser may keep between requests: most requests are short,
// and a buffer made anew for each would cost a call two allocations.
constexpr std::size_t kKeptParserBuffer = 16 * 1024;

} // namespace

Job::Job(const Services &services, ConnectionPool &pool, std::string peer)
    : m_services(services), m_pool(pool), m_parser(services.config.maxRequestBytes)
{
    m_context.peer = std::move(peer);
    m_context.now = services.clock;
    m_context.audit = [this](std::string_view event, std::string_view detail) { audit(event, detail); };
}

Job::~Job()
{
    try {
        const auto lease = m_pool.take();
        m_services.auditTally->flush(lease.get(), m_context.peer);
    } catch (const std::exception &error) {
        logLine("counted refusals of " + m_context.peer + " lost: " + error.what());
    }
}

namespace {

// What anyone who reaches the port can repeat at will before signing on.
bool countedBeforeSignOn(std::string_view event)
{
    return event == "refused" || event == "malformed request" || event == "sign-on refused" ||
           event == "sign-on timeout" || event == "token sign-on refused" || event == "proxy token refused" ||
           event == "request timeout" || event == "reply timeout";
}

} // namespace

void Job::audit(std::string_view event, std::string_view detail)
{
    // Inside a call the call's connection writes it; else one is taken for it.
    if (!m_context.db) {
        const auto lease = m_pool.take();
        m_context.db = lease.get();
        try {
            audit(event, detail);
        } catch (...) {
            m_context.db = nullptr;
            throw;
        }
        m_context.db = nullptr;
        return;
    }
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
    if (!ready()) {
        return std::nullopt;
    }
    return answerReady();
}

bool Job::ready()
{
    if (m_finished) {
        return false;
    }
    if (m_ready || m_malformed) {
        return true;
    }
    try {
        m_ready = m_parser.next();
    } catch (const wire::ParseError &error) {
        m_malformed = error.what();
        return true;
    }
    if (m_ready && m_parser.pending() == 0 && m_parser.capacity() > kKeptParserBuffer) {
        // A long request leaves no buffer of its size behind.
        m_parser = wire::RequestParser(m_services.config.maxRequestBytes);
    }
    return m_ready.has_value();
}

std::string Job::answerReady()
{
    if (m_malformed) {
        m_finished = true;
        const std::string why = *std::exchange(m_malformed, std::nullopt);
        try {
            audit("malformed request", why);
        } catch (const std::exception &error) {
            logLine("audit entry lost (malformed request from " + m_context.peer + "): " + error.what());
        }
        return wire::BuildReply({}, "Malformed request; the link is closed.");
    }
    const wire::Request request = std::move(*m_ready);
    m_ready.reset();
    return answer(request);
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
    // One address's code checks wait their turn here, before they take a
    // connection that others could use meanwhile.
    std::optional<PeerGate::Pass> pass;
    if (routine && routine->checksCodes) {
        pass.emplace(*m_services.signonGate, m_context.peer);
    }
    // A routine that needs no database runs without a connection; a refusal's
    // audit entry then takes one of its own.
    std::optional<ConnectionPool::Lease> lease;
    if (!routine || routine->usesDatabase) {
        try {
            lease.emplace(m_pool.take());
        } catch (const std::exception &error) {
            // The cause is named, as when a call's connection breaks.
            logLine("routine " + shown + " for " + m_context.peer + ": " + error.what());
            return wire::BuildReply(std::string(1, wire::kCan) + "The server could not complete " + shown +
                                    ": the database is not reachable.");
        }
        m_context.db = lease->get();
    }
    struct Release
    {
        JobContext &context;
        ~Release() { context.db = nullptr; }
    } release{m_context};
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
    const auto commits = [this] { return m_context.db ? m_context.db->commits() : 0; };
    for (int attempt = 1;; ++attempt) {
        const std::uint64_t committed = commits();
        try {
            RoutineResult result = routine->handler(m_context, call.params);
            if (result.error) {
                return wire::BuildReply({}, *result.error);
            }
            return wire::BuildReply(wire::JoinLines(result.lines));
        } catch (const RetryableError &error) {
            if (attempt < kAttempts && commits() == committed) {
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
    // The text goes out as data led by the kCan byte, unlike refusals, which fill BuildReply's
    // second argument.
    return wire::BuildReply(std::string(1, wire::kCan) + "The server could not complete " + shown + ".");
}

} // namespace server
