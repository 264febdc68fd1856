// One link's job, over bytes: requests in, replies out. The socket loop and
// the fuzz target both drive it.
#pragma once

#include "server/core/services.h"
#include "wire/request_parser.h"

#include <string>
#include <string_view>

namespace server {

class Job
{
public:
    Job(const Services &services, sqlite3 *db, std::string peer);

    // Feeds bytes from the link; returns every reply they complete, in order.
    // After the disconnect message or a malformed request the job is finished
    // and ignores further bytes.
    std::string receive(std::string_view bytes);
    bool finished() const { return m_finished; }

    const JobContext &context() const { return m_context; }
    // Writes an audit entry as this job (peer and user).
    void audit(std::string_view event, std::string_view detail = {});

private:
    std::string answer(const wire::Request &request);
    std::string runCall(const wire::CallRequest &call);

    const Services &m_services;
    wire::RequestParser m_parser;
    JobContext m_context;
    bool m_finished = false;
};

} // namespace server
