// "LMK FILER": adds and edits entries. Every value is checked against the
// dictionary here, whatever the client checked before; the whole call is one
// transaction, so a refused call changes nothing.
#include "server/core/database.h"
#include "server/core/utf8.h"
#include "server/data/data_text.h"
#include "server/data/field_values.h"
#include "server/data/lmk_common.h"
#include "server/data/lmk_routines.h"
#include "server/data/store.h"
#include "wire/reply_markers.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace server::data {

namespace {

constexpr std::string_view kRootMarker = "LMKROOT(";

// One value of the request: "file^field^IENS^value".
struct Change
{
    std::string sequence; // its subscript
    const FileDef *file = nullptr;
    const FieldDef *field = nullptr;
    // Ends in a comma unless it is empty. Together with the file number it is the key into
    // m_targets.
    std::string iensText;
    Iens iens;
    std::string value;
    // Set when value starts with kRootMarker; value then only names a root, and the text itself is
    // in lines.
    bool wordProcessing = false;
    std::vector<std::string> lines;
    std::string internal; // after checking; empty deletes
};

// An entry the call touches, keyed by file and IENS text.
struct Target
{
    const FileDef *file = nullptr;
    Iens iens;
    std::string iensText;
    std::int64_t ien = 0; // assigned for new entries
    // The number the client asked for, or 0 when it asked for none.
    std::int64_t requested = 0;
};

// Cuts at the first three "^" only: "2^.01^+1,^A^B" gives "2", ".01", "+1," and "A^B". Text with
// fewer than three "^" gives fewer than four pieces, which readChange refuses.
std::vector<std::string> splitPieces(const std::string &text)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const auto end = text.find('^', start);
        if (end == std::string::npos) {
            break;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    pieces.push_back(text.substr(start)); // the value keeps any further "^"
    return pieces;
}

// Carries one call from request to reply. readRequest fills m_changes and m_requestedIens,
// checkChange completes each change, checkTargets gathers the entries in m_targets, and apply
// writes them. The checks add to m_errors instead of ending the call, and apply may run only while
// that list is empty. Since the members pile up state, an object serves a single run.
class Filing
{
public:
    Filing(JobContext &job, const std::vector<wire::Param> &params) : m_job(job), m_store(job.db)
    {
        m_mode = upperText(literal(params, 0));
        m_flags = upperText(literal(params, 2));
        m_request = ListParam::firstOf(params);
    }

    RoutineResult run();

private:
    void readRequest();
    void readChange(const ListParam::Entry &entry);
    void checkChange(Change &change);
    void checkTargets();
    void checkNewEntry(const Target &target);
    void apply();
    void error(ErrorCode code, const Change *change, std::string text, std::vector<std::string> params = {});

    JobContext &m_job;
    Store m_store;
    std::string m_mode;
    std::string m_flags;
    ListParam m_request;
    std::vector<Change> m_changes;
    std::map<std::string, std::int64_t> m_requestedIens; // sequence -> IEN
    // Keyed by file number and IENS text, so "+1," in two files means two entries. The text order
    // of the keys also sets the order in which entries are added and reported: "+10," comes before
    // "+2,".
    std::map<std::pair<std::string, std::string>, Target> m_targets;
    std::vector<DataError> m_errors;
    std::vector<HelpBlock> m_help;
};

// A null change marks an error of the call as a whole. While a change is still being read its file
// or field can be null, and that part of the error then stays empty.
void Filing::error(ErrorCode code, const Change *change, std::string text, std::vector<std::string> params)
{
    DataError e{code, {}, {}, {}, std::move(text), std::move(params)};
    if (change) {
        e.file = change->file ? change->file->number : std::string();
        e.iens = change->iensText;
        e.field = change->field ? change->field->number : std::string();
    }
    m_errors.push_back(std::move(e));
}

void Filing::readChange(const ListParam::Entry &entry)
{
    const auto pieces = splitPieces(entry.value);
    Change change;
    // readRequest passes only entries with exactly one subscript, so this index is valid.
    change.sequence = entry.subscripts[0];
    if (pieces.size() < 4) {
        error(ErrorCode::BadParameter, nullptr,
              "Change " + change.sequence + " is not \"file^field^IENS^value\".",
              {entry.value.substr(0, 80)});
        return;
    }
    change.iensText = pieces[2];
    // The comma is added so that "5" and "5," in one request lead to the same target.
    if (!change.iensText.empty() && change.iensText.back() != ',') {
        change.iensText += ',';
    }
    change.value = pieces[3];
    change.file = findFile(pieces[0]);
    if (!change.file) {
        error(ErrorCode::UnknownFile, &change, "File " + pieces[0] + " does not exist.", {pieces[0]});
        return;
    }
    change.field = findField(*change.file, pieces[1]);
    if (!change.field) {
        error(ErrorCode::UnknownField, &change,
              "Field " + pieces[1] + " does not exist in file " + change.file->number + ".", {pieces[1]});
        // error() had no field definition to take a number from, so the number is put in as the
        // client sent it.
        m_errors.back().field = pieces[1];
        return;
    }
    if (change.value.starts_with(kRootMarker)) {
        change.wordProcessing = true;
        const std::string root =
            change.value.substr(kRootMarker.size(), change.value.find(')') - kRootMarker.size());
        std::map<long, std::string> lines;
        for (const auto &line : m_request.entries()) {
            if (line.subscripts.size() == 2 && line.subscripts[0] == root &&
                isEntryNumber(line.subscripts[1])) {
                lines[std::stol(line.subscripts[1])] = line.value;
            }
        }
        for (auto &[number, text] : lines) {
            change.lines.push_back(text);
        }
    }
    // Only changes with a known file and field are kept, which is why checkChange may dereference
    // both.
    m_changes.push_back(std::move(change));
}

void Filing::readRequest()
{
    if (m_mode != "ADD" && m_mode != "EDIT") {
        error(ErrorCode::BadParameter, nullptr,
              "The filing mode must be ADD or EDIT, not \"" + m_mode + "\".", {m_mode});
    }
    // An empty flag text passes as well as K. A bad mode or flag does not end the reading, so
    // errors in the values are reported along with it.
    if (m_flags.find_first_not_of("K") != std::string::npos) {
        error(ErrorCode::BadParameter, nullptr, "Filing flags \"" + m_flags + "\" are not known.", {m_flags});
    }
    // Three shapes are known: one number for a change, "IENS" with a sequence for a requested
    // entry number, and two numbers for a line of text. Lines of text are just let through here,
    // because readChange searches the whole request for them when it meets their root.
    for (const auto &entry : m_request.entries()) {
        const auto &subs = entry.subscripts;
        if (subs.size() == 1 && isEntryNumber(subs[0])) {
            readChange(entry);
        } else if (subs.size() == 2 && upperText(subs[0]) == "IENS") {
            // Well below the highest number every routine reads, so that the numbers given
            // after a requested one stay readable too.
            constexpr std::int64_t kHighestRequested = 999999999;
            // isEntryNumber has to come first: it holds the text to 15 digits, so stoll can
            // neither fail nor overflow.
            if (!isEntryNumber(entry.value) || std::stoll(entry.value) < 1 ||
                std::stoll(entry.value) > kHighestRequested) {
                error(ErrorCode::BadParameter, nullptr,
                      "The requested entry number " + entry.value.substr(0, 40) +
                          " is not a whole number from 1 to " + std::to_string(kHighestRequested) + ".",
                      {entry.value.substr(0, 40)});
            } else {
                // The writer names the sequence as the text after "+", "1," for "+1,".
                std::string sequence = subs[1];
                if (sequence.ends_with(',')) {
                    sequence.pop_back();
                }
                m_requestedIens[sequence] = std::stoll(entry.value);
            }
        } else if (!(subs.size() == 2 && isEntryNumber(subs[0]) && isEntryNumber(subs[1]))) {
            error(ErrorCode::BadParameter, nullptr, "The request holds an entry the filer does not know.",
                  {entry.value.substr(0, 80)});
        }
    }
    // If an error has been noted already, it explains the lack of changes, and this one would only
    // add noise.
    if (m_changes.empty() && m_errors.empty()) {
        error(ErrorCode::MissingParameter, nullptr, "The request holds no values to file.");
    }
}

// Stops at the first reason to refuse this change, but the caller goes on to the next one. A
// change that passes leaves with iens set and with internal holding the value to store, or empty
// where the value is to be deleted.
void Filing::checkChange(Change &change)
{
    const FileDef &file = *change.file;
    const FieldDef &field = *change.field;
    const auto iens = parseIens(change.iensText);
    if (!file.writable) {
        error(ErrorCode::ReadOnlyFile, &change,
              "File " + file.number + " cannot be changed through this routine.");
        return;
    }
    if (!iens) {
        error(ErrorCode::BadIens, &change, "\"" + change.iensText + "\" does not name an entry.",
              {change.iensText});
        return;
    }
    // ADD mode still takes changes to existing entries; only a new entry such as "+1," in EDIT
    // mode is refused.
    if (iens->isNew() && m_mode != "ADD") {
        error(ErrorCode::BadIens, &change, "New entries are only added in ADD mode.", {change.iensText});
        return;
    }
    change.iens = *iens;
    if (!field.editable) {
        error(ErrorCode::NotEditable, &change, field.label + " is set by the server and cannot be filed.");
        return;
    }
    // Both engines keep UTF-8 text only: checked here, before either sees it.
    if (!server::isUtf8(change.value) ||
        !std::all_of(change.lines.begin(), change.lines.end(),
                     [](const auto &line) { return server::isUtf8(line); })) {
        error(ErrorCode::InvalidValue, &change, field.label + " holds bytes that are not UTF-8 text.");
        return;
    }
    // The marker in the value and the kind of the field must agree. A plain "@" is therefore
    // refused for a word-processing field, whose text is cleared by a root with no lines or with
    // the single line "@".
    if (change.wordProcessing != (field.kind == FieldKind::WordProcessing)) {
        error(ErrorCode::InvalidValue, &change,
              field.label +
                  (change.wordProcessing ? " does not take lines of text." : " takes lines of text."));
        return;
    }
    if (change.wordProcessing) {
        std::size_t characters = 0;
        for (const auto &line : change.lines) {
            characters += line.size();
            // Read as unsigned char, the bytes of multi-byte characters are 128 or more and pass;
            // as negative chars they would look like control characters. Tabs are refused with the
            // rest.
            if (std::any_of(line.begin(), line.end(), [](unsigned char c) { return c < 32 || c == 127; })) {
                error(ErrorCode::InvalidValue, &change, field.label + " may not contain control characters.");
                return;
            }
        }
        if (static_cast<int>(characters) > field.maxLength) {
            error(ErrorCode::InvalidValue, &change,
                  field.label + " is limited to " + std::to_string(field.maxLength) + " characters.");
        }
        const bool blank = change.lines.empty() || (change.lines.size() == 1 && isDeletion(change.lines[0]));
        if (blank) {
            change.lines.clear();
        }
        return;
    }
    if (isDeletion(change.value)) {
        if (field.required) {
            error(ErrorCode::RequiredValue, &change, field.label + " is required and cannot be deleted.",
                  {change.value});
        }
        return; // internal stays empty: delete
    }
    // Pointer values are looked up through m_store, inside the write transaction. Entries this
    // call will add do not exist yet, so no value can point to them.
    const CheckedValue checked = checkValue(field, change.value, jobNow(m_job), m_store);
    if (!checked.ok) {
        error(ErrorCode::InvalidValue, &change,
              "The value \"" + change.value.substr(0, 60) + "\" is not valid for " + field.label + ". " +
                  checked.error,
              {change.value});
        m_help.push_back(fieldHelp(file, field));
        return;
    }
    change.internal = checked.internal;
}

// Goes through all required fields without stopping, so the client learns of each missing one in a
// single reply. It relies on checkChange having filled internal for the changes.
void Filing::checkNewEntry(const Target &target)
{
    for (const auto &field : target.file->fields) {
        if (!field.required) {
            continue;
        }
        // Fields are compared by address, which works only while findFile and findField return
        // pointers into the same dictionary tables that this loop walks.
        const bool given = std::any_of(m_changes.begin(), m_changes.end(), [&](const Change &c) {
            return c.file == target.file && c.iensText == target.iensText && c.field == &field &&
                   !c.internal.empty();
        });
        if (!given) {
            m_errors.push_back({ErrorCode::RequiredValue,
                                target.file->number,
                                target.iensText,
                                field.number,
                                "A new entry needs " + field.label + ".",
                                {}});
        }
    }
    if (target.requested > 0 && m_store.entryExists(*target.file, target.requested)) {
        m_errors.push_back({ErrorCode::NumberTaken,
                            target.file->number,
                            target.iensText,
                            {},
                            "Entry number " + std::to_string(target.requested) + " is already in use.",
                            {std::to_string(target.requested)}});
    }
}

// Needs changes that have all passed checkChange, since it copies iens from them. Several changes
// to one entry share a target: the first creates it and the others are skipped, so each entry is
// checked once.
void Filing::checkTargets()
{
    for (const auto &change : m_changes) {
        auto [it, added] = m_targets.try_emplace({change.file->number, change.iensText});
        if (!added) {
            continue;
        }
        Target &target = it->second;
        target.file = change.file;
        target.iens = change.iens;
        target.iensText = change.iensText;
        if (target.iens.isNew()) {
            const auto requested = m_requestedIens.find(target.iens.sequence);
            target.requested = requested == m_requestedIens.end() ? 0 : requested->second;
            checkNewEntry(target);
            continue;
        }
        target.ien = target.iens.ien;
        if (!m_store.entryExists(*target.file, target.ien)) {
            m_errors.push_back(
                {ErrorCode::MissingEntry,
                 target.file->number,
                 target.iensText,
                 {},
                 "Entry " + target.iensText + " does not exist in file " + target.file->number + ".",
                 {target.iensText}});
            continue;
        }
        // The result may be null for a file without this field. It is dereferenced only after the
        // file number has matched the exam file, whose dictionary entry must therefore keep .12.
        const FieldDef *transmitted = findField(*target.file, ".12");
        if (target.file->number == kExamFile &&
            !m_store.value(*target.file, target.ien, *transmitted).empty()) {
            m_errors.push_back({ErrorCode::Transmitted,
                                target.file->number,
                                target.iensText,
                                ".12",
                                "The exam has been transmitted and can no longer be edited.",
                                {}});
        }
    }
}

// Writes in three passes. New entries are added first, so that every target has its number before
// values are stored. Reindexing comes last because a key can be made from two fields, such as an
// initial and the last four digits of another field, and has to see the final values of both.
void Filing::apply()
{
    for (auto &[key, target] : m_targets) {
        if (target.iens.isNew()) {
            target.ien = m_store.addEntry(*target.file, target.requested);
            if (const FieldDef *entered = findField(*target.file, ".11");
                entered && target.file->number == kExamFile) {
                m_store.setValue(*target.file, target.ien, *entered, toInternal(jobNow(m_job)));
            }
        }
    }
    for (const auto &change : m_changes) {
        // at() finds a target for each change, because checkTargets built the map from these same
        // key pairs.
        const Target &target = m_targets.at({change.file->number, change.iensText});
        if (change.wordProcessing) {
            m_store.setWordProcessing(*change.file, target.ien, *change.field, change.lines);
        } else {
            m_store.setValue(*change.file, target.ien, *change.field, change.internal);
        }
    }
    for (const auto &[key, target] : m_targets) {
        m_store.reindex(*target.file, target.ien);
    }
}

RoutineResult Filing::run()
{
    // This step needs no database. It has to come before the locking below, which takes the
    // entries to hold from m_changes.
    readRequest();
    // The write lock is taken before anything is read, so that what is checked
    // is what gets changed; the lock flag asks for nothing more than this.
    server::Transaction transaction(m_job.db);
    // The entries changed are held first: a filing of the same entry through
    // another server waits, then checks what this one filed.
    for (const auto &change : m_changes) {
        // The IENS is parsed here as well, because change.iens is filled by checkChange, which
        // must wait until the entries are held.
        if (const auto iens = parseIens(change.iensText); change.file && iens && !iens->isNew()) {
            m_store.lockEntry(*change.file, iens->ien);
        }
    }
    for (auto &change : m_changes) {
        checkChange(change);
    }
    // With an error already noted, some changes may lack iens or internal. Checking targets then
    // would report missing values that are only a result of the first error.
    if (m_errors.empty()) {
        checkTargets();
    }
    // Every error of the call is reported at once; any of them refuses it all.
    std::vector<std::string> lines;
    // No value has been stored by now, since storing starts in apply, and this return leaves the
    // transaction uncommitted.
    if (!m_errors.empty()) {
        appendErrors(lines, m_errors);
        if (!m_help.empty()) {
            appendHelp(lines, m_help);
        }
        return {lines, std::nullopt};
    }
    apply();
    // The commit comes before the reply and the audit, so if it throws, neither of them reports
    // the filing.
    transaction.commit();
    lines.emplace_back(wire::marker::kData);
    for (const auto &[key, target] : m_targets) {
        // Only new entries get a line, which pairs the name the client used with the number
        // assigned, as in "+1,^57". A call that only edits returns the marker alone.
        if (target.iens.isNew()) {
            lines.push_back("+" + target.iens.sequence + ",^" + std::to_string(target.ien));
        }
        if (m_job.audit) {
            m_job.audit("data.file", target.file->number + " " + std::to_string(target.ien) + ",");
        }
    }
    return {lines, std::nullopt};
}

} // namespace

RoutineResult fileData(JobContext &job, const std::vector<wire::Param> &params)
{
    return Filing(job, params).run();
}

} // namespace server::data
