/*
 * Builds an exam's result for display and records transmissions as rows of data_outbox, which
 * printOutbox lists or shows in full. Both transmit routines take the patient, the exam and three
 * sender texts, check the exam inside a transaction, write the message through addMessage and
 * commit before they audit. The text of a live exam is built afresh, while that of a deleted one
 * comes from data_deleted_exams. A refused transmission is an ordinary answer line starting with
 * 0, whereas examResult refuses through RoutineResult::refuse.
 */
#include "server/data/exam_routines.h"

#include "server/core/database.h"
#include "server/data/data_text.h"
#include "server/data/date_time.h"
#include "server/data/exam_result.h"
#include "server/data/lmk_common.h"
#include "server/data/store.h"

#include <algorithm>
#include <cctype>
#include <ostream>

namespace server::data {

namespace {

// Gives nothing for text that is not an entry number, so callers test the result before using it,
// and stoll sees only text that isEntryNumber accepted.
std::optional<std::int64_t> number(const std::string &text)
{
    if (!isEntryNumber(text)) {
        return std::nullopt;
    }
    return std::stoll(text);
}

// The answer the editor reads: piece 1 below 1 means refused.
RoutineResult answer(std::string line)
{
    return {{std::move(line)}, std::nullopt};
}

// The reason follows the 0 as piece 2, for example "0^No deleted exam 12 is known."
RoutineResult notSent(const std::string &why)
{
    return answer("0^" + why);
}

// Text that fromInternal cannot read is shown as stored, so the outbox listing still shows
// something for it.
std::string shownDate(const std::string &internal)
{
    const auto value = fromInternal(internal);
    return value ? toExternal(*value) : internal;
}

// Each line, the last included, ends in CR LF, so printOutbox can write the stored text without
// adding a line break.
std::string joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const auto &line : lines) {
        text += line + "\r\n";
    }
    return text;
}

struct Sender
{
    std::string station;
    std::string userName;
    std::string userInfo;
};

// Parameters 0 and 1 are the patient and the exam in both transmit routines, so the sender starts
// at 2.
Sender senderOf(const std::vector<wire::Param> &params)
{
    return {literal(params, 2), literal(params, 3), literal(params, 4)};
}

// Returns the number the database gave the new row. It opens no transaction of its own, so the
// insert belongs to the caller's.
std::int64_t addMessage(Connection *db, const std::string &kind, std::int64_t exam, std::int64_t patient,
                        const Sender &sender, std::int64_t sentBy, const std::string &created,
                        const std::string &result)
{
    server::Statement insert(db,
                             "INSERT INTO data_outbox(kind, exam, patient, station, user_name, user_info, "
                             "sent_by, created, result) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING number");
    // The bound values follow the column list one for one; reordering the columns needs the same
    // change here.
    return server::insertReturning(insert.bindAll(kind, exam, patient, sender.station, sender.userName,
                                                  sender.userInfo, sentBy, created, result));
}

} // namespace

RoutineResult examResult(JobContext &job, const std::vector<wire::Param> &params)
{
    const auto dfn = number(literal(params, 0));
    const auto ien = number(literal(params, 1));
    Store store(job.db);
    const FileDef &exams = *findFile(kExamFile);
    // The values can be present only if ien was a number, so once they are known to exist, *ien
    // may be dereferenced.
    auto values = ien ? store.entryValues(exams, *ien) : std::nullopt;
    if (!values) {
        return RoutineResult::refuse("There is no audiometric exam " + literal(params, 1) + ".");
    }
    const auto patient = values->find(".02");
    // A missing .02 value counts as a mismatch. The number is turned back into text because the
    // stored values are strings.
    if (dfn && (patient == values->end() || std::to_string(*dfn) != patient->second)) {
        return RoutineResult::refuse("Exam " + std::to_string(*ien) + " does not belong to patient " +
                                     std::to_string(*dfn) + ".");
    }
    return {buildExamResult(store, *ien, std::move(*values)), std::nullopt};
}

RoutineResult transmitExam(JobContext &job, const std::vector<wire::Param> &params)
{
    const auto dfn = number(literal(params, 0));
    const auto ien = number(literal(params, 1));
    if (!dfn || !ien) {
        return notSent("The patient and the exam must be given as numbers.");
    }
    Store store(job.db);
    const FileDef &exams = *findFile(kExamFile);
    server::Transaction transaction(job.db);
    // Taken before the checks, so that the entry they read is the one stamped and sent below.
    store.lockEntry(exams, *ien);
    if (!store.entryExists(exams, *ien)) {
        return notSent("There is no audiometric exam " + std::to_string(*ien) + ".");
    }
    if (store.value(exams, *ien, *findField(exams, ".02")) != std::to_string(*dfn)) {
        return notSent("Exam " + std::to_string(*ien) + " does not belong to patient " +
                       std::to_string(*dfn) + ".");
    }
    if (store.value(exams, *ien, *findField(exams, ".09")).empty()) {
        return notSent("Exam " + std::to_string(*ien) + " has no date signed and cannot be sent.");
    }
    const std::string now = toInternal(jobNow(job));
    // Read before the stamp, because filling .12 would make a first send look like a repeat. The
    // first send fills .12 and is an EXAM; a later one leaves .12 alone, overwrites .15 and is a
    // RETRANSMISSION.
    const bool first = store.value(exams, *ien, *findField(exams, ".12")).empty();
    store.setValue(exams, *ien, *findField(exams, first ? ".12" : ".15"), now);
    // Built after the stamp, so the result is drawn from the entry as just updated. The stamp and
    // the message share one transaction, so neither is committed without the other.
    const std::int64_t message =
        addMessage(job.db, first ? "EXAM" : "RETRANSMISSION", *ien, *dfn, senderOf(params), job.duz, now,
                   joined(buildExamResult(store, *ien)));
    transaction.commit();
    // Comes after the commit, so the audit names only a message that was committed. The callback
    // may be unset.
    if (job.audit) {
        job.audit("data.transmit", "exam " + std::to_string(*ien) + " message " + std::to_string(message));
    }
    // A first send stored as message 17 answers "17^EXAM".
    return answer(std::to_string(message) + "^" + (first ? "EXAM" : "RETRANSMISSION"));
}

RoutineResult transmitDeletion(JobContext &job, const std::vector<wire::Param> &params)
{
    const auto dfn = number(literal(params, 0));
    const auto ien = number(literal(params, 1));
    if (!dfn || !ien) {
        return notSent("The patient and the exam must be given as numbers.");
    }
    Store store(job.db);
    server::Transaction transaction(job.db);
    if (store.entryExists(*findFile(kExamFile), *ien)) {
        return notSent("Exam " + std::to_string(*ien) + " is still on file; delete it first.");
    }
    // The exam entry no longer exists, so its patient, transmission stamp and result text are read
    // from the row kept for it.
    server::Statement deleted(job.db,
                              "SELECT patient, transmitted, result FROM data_deleted_exams WHERE ien = ?");
    deleted.bind(1, *ien);
    if (!deleted.step()) {
        return notSent("No deleted exam " + std::to_string(*ien) + " is known.");
    }
    if (deleted.columnInt(0) != *dfn) {
        return notSent("Exam " + std::to_string(*ien) + " did not belong to patient " + std::to_string(*dfn) +
                       ".");
    }
    // Without an earlier transmission there is nothing for a deletion message to withdraw.
    if (deleted.columnText(1).empty()) {
        return notSent("Exam " + std::to_string(*ien) + " was never transmitted.");
    }
    const std::string result = deleted.columnText(2);
    const std::int64_t message = addMessage(job.db, "DELETION", *ien, *dfn, senderOf(params), job.duz,
                                            toInternal(jobNow(job)), result);
    transaction.commit();
    if (job.audit) {
        job.audit("data.transmit",
                  "deletion of exam " + std::to_string(*ien) + " message " + std::to_string(message));
    }
    return answer(std::to_string(message) + "^" + std::to_string(message));
}

// Returns 0 when the list or the message was printed, 1 when no message has that number and 2 for
// wrong arguments. An empty outbox still prints the heading and returns 0.
int printOutbox(Connection *db, const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    if (args.size() > 1) {
        err << "usage: admin outbox [message number]\n";
        return 2;
    }
    if (args.size() == 1) {
        const auto wanted = number(args[0]);
        if (!wanted) {
            err << "admin outbox: \"" << args[0] << "\" is not a message number\n";
            return 2;
        }
        server::Statement message(
            db, "SELECT kind, exam, patient, created, result FROM data_outbox WHERE number = ?");
        message.bind(1, *wanted);
        if (!message.step()) {
            err << "admin outbox: there is no message " << *wanted << "\n";
            return 1;
        }
        out << "Message " << *wanted << ": " << message.columnText(0) << " of exam " << message.columnInt(1)
            << ", patient " << message.columnInt(2) << ", " << shownDate(message.columnText(3)) << "\n"
            << message.columnText(4);
        return 0;
    }
    server::Statement list(db,
                           "SELECT number, kind, exam, patient, station, user_name, created FROM data_outbox "
                           "ORDER BY number");
    out << "NUMBER^KIND^EXAM^PATIENT^STATION^USER^CREATED\n";
    while (list.step()) {
        out << list.columnInt(0) << "^" << list.columnText(1) << "^" << list.columnInt(2) << "^"
            << list.columnInt(3) << "^" << list.columnText(4) << "^" << list.columnText(5) << "^"
            << shownDate(list.columnText(6)) << "\n";
    }
    return 0;
}

} // namespace server::data
