// Reading, validating, deleting and field help.
#include "server/data/lmk_routines.h"

#include "server/core/database.h"
#include "server/data/exam_result.h"
#include "server/data/field_values.h"
#include "server/data/lmk_common.h"
#include "server/data/store.h"
#include "wire/reply_markers.h"

namespace server::data {

namespace {

RoutineResult reply(std::vector<std::string> lines)
{
    return {std::move(lines), std::nullopt};
}

// Entry 12 is written "12,", the form in which the replies name an entry.
std::string iensText(std::int64_t ien)
{
    return std::to_string(ien) + ",";
}

DataError missingEntry(const FileDef &file, const std::string &iens)
{
    return {ErrorCode::MissingEntry,
            file.number,
            iens,
            {},
            "Entry " + iens + " does not exist in file " + file.number + ".",
            {iens}};
}

// Takes the entry text as the client sent it, since it may be text that could not be parsed at
// all.
DataError badIens(const std::string &file, const std::string &iens)
{
    return {ErrorCode::BadIens, file, iens, {}, "\"" + iens + "\" does not name an entry.", {iens}};
}

// One field's data lines of a GETS reply.
void appendField(std::vector<std::string> &lines, Store &store, const FileDef &file, std::int64_t ien,
                 const FieldDef &field)
{
    // All forms of a field start with the same three pieces, such as "50^12,^.01"; the piece after
    // them tells the reader how to take the lines that follow.
    const std::string head = file.number + "^" + iensText(ien) + "^" + field.number;
    if (field.kind == FieldKind::WordProcessing) {
        const auto text = store.wordProcessing(file, ien, field);
        // The line count comes first, so the reader needs no end mark and the text may hold
        // anything. An empty text gives a count of 0 and no lines.
        lines.push_back(head + "^W^" + std::to_string(text.size()));
        lines.insert(lines.end(), text.begin(), text.end());
        return;
    }
    // Both forms always travel: the reader takes two value lines after "B".
    const std::string internal = store.value(file, ien, field);
    lines.push_back(head + "^B");
    lines.push_back(externalValue(field, internal, store));
    lines.push_back(internal);
}

} // namespace

// Answers with the data section, then help, then errors. The data markers are written even when
// nothing could be read, so a reader finds the same frame in either case.
RoutineResult getsEntryData(JobContext &job, const std::vector<wire::Param> &params)
{
    const ListParam request = ListParam::firstOf(params);
    std::vector<DataError> errors;
    std::vector<std::string> lines = {std::string(wire::marker::kBeginData)};
    std::vector<HelpBlock> help;
    const FileDef *file = requestFile(request, errors);
    const std::string iensValue = request.value("IENS");
    const auto iens = parseIens(iensValue);
    // A new entry has nothing stored to read, so its form is refused just like text that does not
    // parse. The branches below may therefore use iens->ien.
    if (file && (!iens || iens->isNew())) {
        errors.push_back(badIens(file->number, iensValue));
    } else if (file) {
        Store store(job.db);
        // Resolved before the entry is looked up, so a bad field and a missing entry are reported
        // in the same reply.
        const auto fields = requestFields(*file, request.value("FIELDS"), iensValue, errors);
        if (!store.entryExists(*file, iens->ien)) {
            errors.push_back(missingEntry(*file, iensValue));
        } else {
            // Runs even if another field raised an error: the fields that were found are still
            // answered, with the errors after them.
            for (const FieldDef *field : fields) {
                appendField(lines, store, *file, iens->ien, *field);
            }
        }
        // Help describes the field and not the entry, so it is given even when the entry does not
        // exist.
        if (request.value("OPTIONS").find('?') != std::string::npos) {
            for (const FieldDef *field : fields) {
                help.push_back(fieldHelp(*file, *field));
            }
        }
    }
    lines.emplace_back(wire::marker::kEndData);
    if (!help.empty()) {
        appendHelp(lines, help);
    }
    appendErrors(lines, errors);
    return reply(std::move(lines));
}

// On success the marker is followed by the internal and then the external value. The checks form
// one chain and stop at the first failure, and later branches lean on earlier ones: `field` and
// `iens` are used only after the branches that catch them missing.
RoutineResult validateValue(JobContext &job, const std::vector<wire::Param> &params)
{
    const ListParam request = ListParam::firstOf(params);
    std::vector<DataError> errors;
    std::vector<HelpBlock> help;
    std::vector<std::string> lines = {std::string(wire::marker::kData)};
    const FileDef *file = requestFile(request, errors);
    const std::string iensValue = request.value("IENS");
    const std::string fieldNumber = request.value("FIELD");
    const FieldDef *field = file ? findField(*file, fieldNumber) : nullptr;
    const auto iens = parseIens(iensValue);
    Store store(job.db);
    if (file && !field) {
        errors.push_back({ErrorCode::UnknownField,
                          file->number,
                          iensValue,
                          fieldNumber,
                          "Field " + fieldNumber + " does not exist in file " + file->number + ".",
                          {fieldNumber}});
    } else if (file && !iens) {
        // A new entry is accepted here, unlike in reading and deleting, so values can be checked
        // before the entry is stored. The existence test below skips it for that reason.
        errors.push_back(badIens(file->number, iensValue));
    } else if (file && !iens->isNew() && !store.entryExists(*file, iens->ien)) {
        errors.push_back(missingEntry(*file, iensValue));
    } else if (file && !field->editable) {
        errors.push_back({ErrorCode::NotEditable,
                          file->number,
                          iensValue,
                          field->number,
                          field->label + " is set by the server and cannot be entered.",
                          {}});
    } else if (file) {
        const std::string value = request.value("VALUE");
        // Deletion is settled before checkValue, so the deletion mark is not judged as a value of
        // the field's kind.
        if (isDeletion(value)) {
            if (field->required) {
                errors.push_back({ErrorCode::RequiredValue,
                                  file->number,
                                  iensValue,
                                  field->number,
                                  field->label + " is required and cannot be deleted.",
                                  {value}});
            } else {
                // "@" stands in the internal place and the external value is empty, which keeps
                // the two lines a reader expects.
                lines.insert(lines.end(), {"@", ""});
            }
        } else {
            const CheckedValue checked = checkValue(*field, value, jobNow(job), store);
            if (checked.ok) {
                lines.insert(lines.end(), {checked.internal, checked.external});
            } else {
                errors.push_back({ErrorCode::InvalidValue,
                                  file->number,
                                  iensValue,
                                  field->number,
                                  "The value \"" + value.substr(0, 60) + "\" is not valid for " +
                                      field->label + ". " + checked.error,
                                  {value}});
                help.push_back(fieldHelp(*file, *field));
            }
        }
    }
    if (!errors.empty()) {
        // Drops whatever follows the marker and puts a single "^" in place of the two value lines.
        // Errors come before help here, the reverse of getsEntryData.
        lines.resize(1);
        lines.push_back("^");
        appendErrors(lines, errors);
        if (!help.empty()) {
            appendHelp(lines, help);
        }
    }
    return reply(std::move(lines));
}

// Answers "1" alone when the entry was deleted, otherwise "0" and the errors.
RoutineResult deleteEntry(JobContext &job, const std::vector<wire::Param> &params)
{
    const ListParam request = ListParam::firstOf(params);
    std::vector<DataError> errors;
    const FileDef *file = requestFile(request, errors);
    const std::string iensValue = request.value("IENS");
    const auto iens = parseIens(iensValue);
    // Tested first, so a read-only file is refused whatever entry is named and no lock is taken.
    if (file && !file->writable) {
        errors.push_back({ErrorCode::ReadOnlyFile,
                          file->number,
                          iensValue,
                          {},
                          "File " + file->number + " cannot be changed through this routine.",
                          {}});
    } else if (file && (!iens || iens->isNew())) {
        errors.push_back(badIens(file->number, iensValue));
    } else if (file) {
        Store store(job.db);
        server::Transaction transaction(job.db);
        // The lock is taken inside the transaction and before the existence test, so the answer to
        // that test still holds when the entry is deleted.
        store.lockEntry(*file, iens->ien);
        if (!store.entryExists(*file, iens->ien)) {
            errors.push_back(missingEntry(*file, iensValue));
        } else {
            // Must run before the deletion, while the exam can still be read, and in the same
            // transaction, so the record and the deletion are stored together.
            if (file->number == kExamFile) {
                rememberDeletedExam(store, iens->ien, toInternal(jobNow(job)));
            }
            store.deleteEntry(*file, iens->ien);
            transaction.commit();
            // Reported after the commit, so the audit does not name a deletion that failed to be
            // stored. The callback is optional.
            if (job.audit) {
                job.audit("data.delete", file->number + " " + iensValue);
            }
            return reply({"1"});
        }
    }
    std::vector<std::string> lines = {"0"};
    appendErrors(lines, errors);
    return reply(std::move(lines));
}

RoutineResult fieldHelpText(JobContext &, const std::vector<wire::Param> &params)
{
    const ListParam request = ListParam::firstOf(params);
    std::vector<DataError> errors;
    std::vector<HelpBlock> help;
    const FileDef *file = requestFile(request, errors);
    const std::string fieldNumber = request.value("FIELD");
    // Only a missing FLAGS defaults to "?". One sent with an empty value stays empty and is
    // refused below.
    const std::string flags = request.get("FLAGS").value_or("?");
    const FieldDef *field = file ? findField(*file, fieldNumber) : nullptr;
    if (file && !field) {
        errors.push_back({ErrorCode::UnknownField,
                          file->number,
                          {},
                          fieldNumber,
                          "Field " + fieldNumber + " does not exist in file " + file->number + ".",
                          {fieldNumber}});
    } else if (file && flags != "?" && flags != "??") {
        errors.push_back({ErrorCode::BadParameter,
                          file->number,
                          {},
                          fieldNumber,
                          "Help flags \"" + flags + "\" are not known; use ? or ??.",
                          {flags}});
    } else if (file) {
        HelpBlock block = fieldHelp(*file, *field);
        if (flags == "??") {
            for (const auto &code : field->codes) {
                block.lines.push_back("  " + code.code + " = " + code.external);
            }
        }
        help.push_back(std::move(block));
    }
    std::vector<std::string> lines;
    // The help section is always present, with nothing between its markers when an error follows.
    appendHelp(lines, help);
    appendErrors(lines, errors);
    return reply(std::move(lines));
}

} // namespace server::data
