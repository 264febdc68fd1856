// One link's job, over bytes: requests in, replies out. The socket loop and
// the fuzz target both drive it.
#pragma once

#include "server/routine.h"

#include "server/core/services.h"
#include "wire/request_parser.h"

#include <optional>
#include <string>
#include <string_view>

namespace server {

class Job
{
public:
    Job(const Services &services, Connection *db, std::string peer);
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
    wire::RequestParser m_parser;
    JobContext m_context;
    bool m_finished = false;
};

} // namespace server
