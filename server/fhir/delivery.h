// What the relay has done with each outbox message: delivered (with the
// receiver's resource locations), refused (a 4xx, with the answer) or still
// being retried. The outbox itself stays as the data module keeps it.
#pragma once

#include "server/core/database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace server {
class Connection;
}

namespace server::fhir {

// The module's schema (its own version counter "fhir").
SchemaModule fhirSchema();

struct OutboxMessage
{
    std::int64_t number = 0;
    std::string kind;
    std::int64_t exam = 0;
    std::string result;
};

// The lowest-numbered message not yet delivered.
std::optional<OutboxMessage> nextUndelivered(Connection *db);
// The result of the last message of the same exam before this one.
std::optional<std::string> previousResult(Connection *db, const OutboxMessage &message);

struct Attempt
{
    long httpStatus = 0;   // 0: no answer
    std::string error;     // the network fault, or what the answer said
    std::string answer;    // the receiver's body
    std::string locations; // one per line, for a delivered message
};

enum class DeliveryState
{
    Delivered,
    Refused,
    Retrying,
    Failed, // given up for this run: retries used up, or a TLS fault
};

// One attempt's outcome, with the attempt counted; `when` is the clock's text.
void recordAttempt(Connection *db, std::int64_t message, DeliveryState state, const Attempt &attempt,
                   const std::string &when);

// "delivered 200", "refused 422 (1 attempt): ...", "failed (8 attempts): ...", or empty when
// the relay has not tried it yet.
std::string deliverySummary(Connection *db, std::int64_t message);
// The summary, the time, the answer and the locations, for one message;
// empty when the relay has not tried it yet.
std::string deliveryDetail(Connection *db, std::int64_t message);

} // namespace server::fhir
