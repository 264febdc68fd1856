// A FHIR receiver on loopback for the relay tests: plain HTTP, one request
// per connection, transaction Bundles applied with conditional create and
// update by identifier, and each request answered as the test scripted.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace server::fhir::testing {

using Json = nlohmann::json;

// What the receiver does with one request.
struct Step
{
    enum class Kind
    {
        Answer,         // apply the Bundle when the status is 2xx, then answer with the status
        DropMidRequest, // read half of the body, then close without answering
        KillSender,     // apply the Bundle, SIGKILL the sender, then close without answering
    };
    Kind kind = Kind::Answer;
    int status = 200;
    std::string body; // of an answer of 300 or more, instead of an OperationOutcome
};

struct StoredResource
{
    std::string type;
    int id = 0;
    int version = 0;
    Json resource;
};

class TestReceiver
{
public:
    TestReceiver();
    ~TestReceiver();
    TestReceiver(const TestReceiver &) = delete;
    TestReceiver &operator=(const TestReceiver &) = delete;

    std::string url() const;
    // Steps for the coming requests; once they are used up every request is answered 200.
    void script(std::vector<Step> steps);
    // The process a KillSender step kills.
    void setSender(pid_t pid) { m_sender = pid; }

    // The Bundle identifiers (message numbers) of the Bundles applied, in order.
    std::vector<std::string> applied() const;
    int requests() const;
    std::string lastAuthorization() const;
    // Every resource, keyed by type and identifier ("Observation|system|value").
    std::map<std::string, StoredResource> resources() const;

private:
    void serve();
    void handle(int fd);
    std::string apply(const Json &bundle); // the transaction-response, or empty when refused

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<pid_t> m_sender{0};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::deque<Step> m_steps;
    std::vector<std::string> m_applied;
    int m_requests = 0;
    std::string m_authorization;
    std::map<std::string, StoredResource> m_resources;
    int m_nextId = 1;
};

} // namespace server::fhir::testing
