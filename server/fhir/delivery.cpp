/*
 * Keeps one row per outbox message saying how its delivery stands, and reads the outbox to decide
 * what goes next. The relay takes a message from nextUndelivered, may ask previousResult for the
 * exam's earlier state, and writes each outcome back with recordAttempt, which in turn changes
 * what nextUndelivered returns. The two summary functions turn the same row into text for the
 * admin commands. The outbox table is only read here, so progress lives entirely in fhir_delivery.
 */
#include "server/fhir/delivery.h"

namespace server::fhir {

namespace {

// The primary key on message allows one row per message, and the ON CONFLICT clause in
// recordAttempt depends on it.
constexpr std::string_view kFhirSchemaV1 = R"sql(
CREATE TABLE fhir_delivery(
    message INTEGER PRIMARY KEY,
    state TEXT NOT NULL,
    attempts INTEGER NOT NULL,
    last_attempt TEXT NOT NULL,
    http_status INTEGER NOT NULL,
    error TEXT NOT NULL,
    answer TEXT NOT NULL,
    locations TEXT NOT NULL
);
)sql";

// The same columns for PostgreSQL, where INTEGER has only 32 bits; BIGINT holds the 64-bit message
// numbers. Keep both texts in step, since the queries are shared.
constexpr std::string_view kFhirPostgresV1 = R"sql(
CREATE TABLE fhir_delivery(
    message BIGINT PRIMARY KEY,
    state TEXT NOT NULL,
    attempts BIGINT NOT NULL,
    last_attempt TEXT NOT NULL,
    http_status BIGINT NOT NULL,
    error TEXT NOT NULL,
    answer TEXT NOT NULL,
    locations TEXT NOT NULL
);
)sql";

// These words are stored in the table, and "delivered" is also compared as text in nextUndelivered
// and summaryOf, so changing it here alone would send delivered messages again.
const char *stateName(DeliveryState state)
{
    switch (state) {
    case DeliveryState::Delivered:
        return "delivered";
    case DeliveryState::Refused:
        return "refused";
    case DeliveryState::Failed:
        return "failed";
    case DeliveryState::Retrying:
        break;
    }
    return "retrying";
}

// Expects the row's first four columns to be state, attempts, http_status and error, in that
// order. A status of 0 is left out, so a network fault reads "failed (8 attempts): ..." and a
// refusal "refused 422 (1 attempt): ...".
std::string summaryOf(const Statement &row)
{
    const std::string state = row.columnText(0);
    const std::string status = row.columnInt(2) ? " " + std::to_string(row.columnInt(2)) : std::string();
    if (state == "delivered") {
        return state + status;
    }
    const std::string error = row.columnText(3);
    const std::int64_t attempts = row.columnInt(1);
    return state + status + " (" + std::to_string(attempts) + (attempts == 1 ? " attempt)" : " attempts)") +
           (error.empty() ? "" : ": " + error);
}

} // namespace

SchemaModule fhirSchema()
{
    return {"fhir", {{1, kFhirSchemaV1, kFhirPostgresV1}}};
}

std::optional<OutboxMessage> nextUndelivered(Connection *db)
{
    // The left join keeps messages without a delivery row, whose state is then NULL. With 1
    // delivered, 2 refused and 3 untried this returns 2: a refused or failed message stays at the
    // head until it is delivered.
    Statement next(db, "SELECT o.number, o.kind, o.exam, o.result FROM data_outbox o "
                       "LEFT JOIN fhir_delivery d ON d.message = o.number "
                       "WHERE d.state IS NULL OR d.state <> 'delivered' ORDER BY o.number LIMIT 1");
    if (!next.step()) {
        return std::nullopt;
    }
    return OutboxMessage{next.columnInt(0), next.columnText(1), next.columnInt(2), next.columnText(3)};
}

std::optional<std::string> previousResult(Connection *db, const OutboxMessage &message)
{
    // The earlier message counts whatever its delivery state. For an exam with messages 3, 7 and
    // 9, message 9 gets the result of 7, and message 3 gets nothing.
    Statement previous(db, "SELECT result FROM data_outbox WHERE exam = ? AND number < ? "
                           "ORDER BY number DESC LIMIT 1");
    previous.bindAll(message.exam, message.number);
    if (!previous.step()) {
        return std::nullopt;
    }
    return previous.columnText(0);
}

void recordAttempt(Connection *db, std::int64_t message, DeliveryState state, const Attempt &attempt,
                   const std::string &when)
{
    // The first attempt inserts a count of 1 and later ones add 1 to the stored count, across
    // relay runs too. The other columns are overwritten, so a success clears the error of an
    // earlier failure.
    Statement(db,
              "INSERT INTO fhir_delivery(message, state, attempts, last_attempt, http_status, error, answer, "
              "locations) VALUES(?, ?, 1, ?, ?, ?, ?, ?) ON CONFLICT(message) DO UPDATE SET "
              "state = excluded.state, attempts = fhir_delivery.attempts + 1, last_attempt = "
              "excluded.last_attempt, "
              "http_status = excluded.http_status, error = excluded.error, answer = excluded.answer, "
              "locations = excluded.locations")
        .bindAll(message, stateName(state), when, static_cast<std::int64_t>(attempt.httpStatus),
                 attempt.error, attempt.answer, attempt.locations)
        .run();
}

std::string deliverySummary(Connection *db, std::int64_t message)
{
    Statement row(db, "SELECT state, attempts, http_status, error FROM fhir_delivery WHERE message = ?");
    row.bind(1, message);
    return row.step() ? summaryOf(row) : std::string();
}

std::string deliveryDetail(Connection *db, std::int64_t message)
{
    Statement row(db, "SELECT state, attempts, http_status, error, last_attempt, answer, locations "
                      "FROM fhir_delivery WHERE message = ?");
    row.bind(1, message);
    if (!row.step()) {
        return {}; // not yet tried: the message as the data module shows it
    }
    std::string text = "Delivery: " + summaryOf(row) + ", last attempt " + row.columnText(4) + "\n";
    // Each location already ends in a newline, while the answer gets one added.
    if (!row.columnText(6).empty()) {
        text += "Resources:\n" + row.columnText(6);
    }
    if (!row.columnText(5).empty()) {
        text += "Answer:\n" + row.columnText(5) + "\n";
    }
    return text;
}

} // namespace server::fhir
