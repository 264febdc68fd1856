// One link's job, over bytes: requests in, replies out. The socket loop and
// the fuzz target both drive it.
#pragma once

#include "server/routine.h"

#include "server/core/connection_pool.h"
#include "server/core/services.h"
#include "wire/request_parser.h"

#include <optional>
#include <string>
#include <string_view>

namespace server {

class Job
{
public:
    // Each call takes a connection from the pool for its length.
    Job(const Services &services, ConnectionPool &pool, std::string peer);
    ~Job(); // writes the refusals it counted
    Job(const Job &) = delete;
    Job &operator=(const Job &) = delete;

    // Feeds bytes from the link. After the disconnect message or a malformed
    // request the job is finished and ignores further bytes.
    void feed(std::string_view bytes);
    // Answers the next complete request fed; nothing when none is complete.
    // One at a time, so that the caller writes each reply before the next
    // one is built.
    std::optional<std::string> nextReply();
    // nextReply() in two steps, for a caller that reads on one thread and
    // answers on another: ready() parses what was fed (cheap, no database)
    // and is true when a request, or a malformed stream, waits for
    // answerReady(), which runs the call.
    bool ready();
    std::string answerReady();
    // The request ready() found; null before, and for a malformed stream.
    const wire::Request *readyRequest() const { return m_ready ? &*m_ready : nullptr; }
    // Bytes of a request that is not complete yet.
    bool partialRequest() const { return m_parser.pending() > 0; }
    bool finished() const { return m_finished; }
    bool signedOn() const { return m_context.duz != 0; }

    const JobContext &context() const { return m_context; }
    // Writes an audit entry as this job (peer and user); refusals before
    // sign-on are counted instead (AuditTally).
    void audit(std::string_view event, std::string_view detail = {});

private:
    std::string answer(const wire::Request &request);
    std::string runCall(const wire::CallRequest &call);
    // The reply of a call that failed: the cause is logged, never sent.
    std::string failed(const std::string &shown, const std::exception &error);

    const Services &m_services;
    ConnectionPool &m_pool;
    wire::RequestParser m_parser;
    std::optional<wire::Request> m_ready;
    std::optional<std::string> m_malformed;
    JobContext m_context;
    bool m_finished = false;
};

} // namespace server
