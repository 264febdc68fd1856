// "LMK LISTER" and "LMK FINDER": pages through an index and looks values up
// in indexes. Every walk is an SQLite index range, so a page costs the same
// whatever the size of the file.
#include "server/data/data_text.h"
#include "server/data/field_values.h"
#include "server/data/lmk_common.h"
#include "server/data/lmk_routines.h"
#include "server/data/screen.h"
#include "server/data/store.h"
#include "wire/reply_markers.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace server::data {

namespace {

bool has(const std::string &letters, char letter)
{
    return letters.find(letter) != std::string::npos;
}

// What both routines share: the file, the fields, the screen, the limit.
struct Query
{
    // Null when the request names no usable file. readQuery then returns early and the remaining
    // members keep their defaults.
    const FileDef *file = nullptr;
    std::vector<const FieldDef *> fields;
    std::string flags;
    std::string options;
    EntryFilter filter;
    // The most entries one reply may show. Both routines fetch one entry beyond it, so a fuller
    // result tells them that more entries match.
    int max = kMostEntriesPerCall;
    bool wantWriteIds = false;
};

// `file` may be null, in which case the error carries an empty file number. The offending value
// travels as the error's single parameter.
DataError badParameter(const FileDef *file, std::string text, std::string value)
{
    return {ErrorCode::BadParameter, file ? file->number : std::string(), {}, {}, std::move(text),
            {std::move(value)}};
}

// Reads what both routines share; errors go to `errors`.
Query readQuery(const ListParam &request, std::vector<DataError> &errors)
{
    // Gathers problems instead of stopping at the first, so that one refusal can name several bad
    // parameters at once. A missing file is the exception, because fields, screen and messages all
    // depend on it.
    Query query;
    query.file = requestFile(request, errors);
    if (!query.file) {
        return query;
    }
    const FileDef &file = *query.file;
    query.flags = upperText(request.value("FLAGS"));
    query.options = upperText(request.value("OPTIONS"));
    // OPTIONS is searched as plain text, so WID counts wherever it stands among the other options.
    query.wantWriteIds = query.options.find("WID") != std::string::npos;
    query.fields = requestFields(file, request.value("FIELDS"), {}, errors);
    for (const FieldDef *field : query.fields) {
        // A page gives each value exactly one line or one "^" piece. A field made of several lines
        // would shift the values that follow it.
        if (field->kind == FieldKind::WordProcessing) {
            errors.push_back({ErrorCode::BadParameter,
                              file.number,
                              {},
                              field->number,
                              field->label + " holds lines of text and cannot be listed.",
                              {}});
        }
    }
    // Rejected with an error rather than ignored, so the caller does not take the reply for one
    // that includes the identifier output.
    if (!request.value("ID").empty()) {
        errors.push_back({ErrorCode::UnsupportedCode,
                          file.number,
                          {},
                          {},
                          "Identifier code is never run by this server; ask for the fields instead.",
                          {}});
    }
    if (!request.value("IENS").empty()) {
        errors.push_back(
            badParameter(query.file, "File " + file.number + " has no parent entry.", request.value("IENS")));
    }
    // A screen that does not parse gives no filter. That must be an error, because carrying on
    // would list entries the caller meant to leave out.
    const ScreenResult screen = parseScreen(file, request.value("SCREEN"));
    if (screen.filter) {
        query.filter = *screen.filter;
    } else {
        errors.push_back(
            {ErrorCode::UnknownScreen, file.number, {}, {}, screen.error, {request.value("SCREEN")}});
    }
    const std::string max = request.value("MAX");
    // Leaving MAX out and sending "*" mean the same: the limit stays at kMostEntriesPerCall.
    if (!max.empty() && max != "*") {
        // The digit test has to come first, since std::stoll throws on text that is not a number.
        // Zero is refused as well.
        if (!isEntryNumber(max) || std::stoll(max) < 1) {
            errors.push_back(badParameter(query.file, "MAX must be a positive whole number or \"*\".", max));
        } else {
            // A larger MAX is lowered without an error. The minimum is taken as long long, before
            // the cast, so a big number cannot wrap when it is narrowed to int.
            query.max = static_cast<int>(std::min<long long>(std::stoll(max), kMostEntriesPerCall));
        }
    }
    return query;
}

// Returns null exactly when it has added an error, so a caller that stops on errors may use the
// index unchecked.
const IndexDef *requestIndex(const FileDef &file, const std::string &name, std::vector<DataError> &errors)
{
    const IndexDef *index = findIndex(file, name);
    if (!index) {
        errors.push_back({ErrorCode::UnknownIndex,
                          file.number,
                          {},
                          {},
                          "File " + file.number + " has no index \"" + name + "\".",
                          {name}});
    }
    return index;
}

// Empty parts are dropped: "B^^C" gives B and C, and an empty text gives no parts at all, which
// the callers read as "use the default index". A trailing separator leaves `start` equal to the
// size, where substr is still valid and yields an empty part.
std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find(separator, start);
        std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty()) {
            parts.push_back(part);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return parts;
}

// The values one entry shows: the requested fields, then its write identifiers.
struct EntryValues
{
    // The values stand in the order of Query::fields and the file's writeIdFields. Nothing here
    // repeats the field numbers, so that order is the sole link back to them.
    std::vector<std::string> fields;
    std::vector<std::string> writeIds;
};

// The names a page shows for its pointer fields, read for the whole page at
// once; any other name is looked up as it is asked for.
class PageNames : public EntryLookup
{
public:
    explicit PageNames(Store &store) : m_store(store) {}

    // Fills the cache with one read for all the entries given, in place of one lookup per pointer
    // shown. Skipping it changes the cost but not the answer, because entryName falls back to the
    // store.
    void preload(const FileDef &file, const std::vector<std::int64_t> &iens)
    {
        // Files that are not generic are left out of the cache, and their names come from the
        // store one at a time.
        if (!file.generic()) {
            return;
        }
        const FieldDef &name = *findField(file, ".01");
        for (const auto &[ien, stored] : m_store.valuesOf(file, iens)) {
            // The name is turned into its external form through the store and not through this
            // object, so a .01 field that is itself a pointer does not use the cache being filled.
            const auto it = stored.find(name.number);
            m_names[{file.number, ien}] =
                externalValue(name, it == stored.end() ? std::string() : it->second, m_store);
        }
        // try_emplace leaves the names set above alone and adds an empty one for the rest. Without
        // it, an entry that has no stored values would be looked up again for each row that points
        // at it.
        for (const std::int64_t ien : iens) {
            m_names.try_emplace({file.number, ien}); // no values: no name
        }
    }

    bool entryExists(const FileDef &file, std::int64_t ien) override
    {
        return m_store.entryExists(file, ien);
    }
    std::vector<std::int64_t> entriesNamed(const FileDef &file, std::string_view name) override
    {
        return m_store.entriesNamed(file, name);
    }
    std::string entryName(const FileDef &file, std::int64_t ien) override
    {
        const auto it = m_names.find({file.number, ien});
        // An empty cached name is a valid answer. The test is whether the entry is in the map, not
        // whether the text is empty.
        return it == m_names.end() ? m_store.entryName(file, ien) : it->second;
    }

private:
    Store &m_store;
    std::map<std::pair<std::string, std::int64_t>, std::string> m_names;
};

using StoredValues = std::map<std::string, std::string>;

// The fields an entry of the page shows, requested and write identifiers.
std::vector<const FieldDef *> shownFields(const Query &query)
{
    // The result serves to find the pointers a page has to resolve, so a field that is both
    // requested and a write identifier may appear twice without harm.
    std::vector<const FieldDef *> fields = query.fields;
    if (query.wantWriteIds) {
        for (const auto &number : query.file->writeIdFields) {
            fields.push_back(findField(*query.file, number));
        }
    }
    return fields;
}

// Every entry's values, and the names of the entries their pointers show.
std::vector<StoredValues> readPage(Store &store, PageNames &names, const Query &query,
                                   const std::vector<IndexEntry> &entries, bool internal)
{
    std::vector<std::int64_t> iens;
    for (const auto &entry : entries) {
        iens.push_back(entry.ien);
    }
    // The values come back keyed by entry number, which loses the order of the index walk. The
    // loop below restores it, so that page[i] belongs to entries[i]; appendPacked relies on this.
    auto byIen = store.valuesOf(*query.file, iens);
    std::vector<StoredValues> page;
    for (const std::int64_t ien : iens) {
        // An entry without stored values gets an empty map here, which keeps the page as long as
        // `entries`.
        page.push_back(byIen[ien]);
    }
    if (internal && !query.wantWriteIds) {
        return page; // no name is shown
    }
    // Targets are grouped by the file they lie in, so two pointer fields into the same file share
    // one preload.
    std::map<std::string, std::vector<std::int64_t>> pointed; // by file
    for (const FieldDef *field : shownFields(query)) {
        if (field->kind != FieldKind::Pointer) {
            continue;
        }
        for (const auto &stored : page) {
            // A pointer that is empty or not a number is passed over, as std::stoll would throw on
            // it.
            if (const auto it = stored.find(field->number); it != stored.end() && isEntryNumber(it->second)) {
                pointed[field->pointerFile].push_back(std::stoll(it->second));
            }
        }
    }
    for (const auto &[number, targets] : pointed) {
        if (const FileDef *target = findFile(number)) {
            names.preload(*target, targets);
        }
    }
    return page;
}

// `names` should be the PageNames that readPage filled for this page; another lookup gives the
// same text at the cost of a query per pointer.
EntryValues readEntry(const StoredValues &stored, EntryLookup &names, const Query &query, bool internal)
{
    EntryValues entry;
    const auto valueOf = [&](const FieldDef &field, bool asInternal) {
        const auto it = stored.find(field.number);
        // A field the entry does not hold reads as empty text, so it still takes up its line or
        // piece.
        const std::string value = it == stored.end() ? std::string() : it->second;
        return asInternal ? value : externalValue(field, value, names);
    };
    for (const FieldDef *field : query.fields) {
        entry.fields.push_back(valueOf(*field, internal));
    }
    if (query.wantWriteIds) {
        for (const auto &number : query.file->writeIdFields) {
            entry.writeIds.push_back(valueOf(*findField(*query.file, number), false));
        }
    }
    return entry;
}

std::string joinedFieldNumbers(const Query &query)
{
    std::string joined;
    for (const FieldDef *field : query.fields) {
        // Fields .01 and .02 give ".01;.02"; the separator is left out before the first.
        joined += (joined.empty() ? "" : ";") + field->number;
    }
    return joined;
}

// The unpacked form: identifier values, index values, the entry numbers and
// the write identifiers, each in its own marked section.
void appendUnpacked(std::vector<std::string> &lines, Store &store, const Query &query,
                    const std::vector<IndexEntry> &entries, bool internal, const IndexDef *ixIndex)
{
    PageNames names(store);
    std::vector<EntryValues> values;
    for (const auto &stored : readPage(store, names, query, entries, internal)) {
        // The values are collected first because two sections use them, the identifier values and
        // the write identifiers. The index i further down pairs them with `entries`.
        values.push_back(readEntry(stored, names, query, internal));
    }
    if (!query.fields.empty()) {
        lines.emplace_back(wire::marker::kBeginIdValues);
        // The field count lets a reader cut the flat run of lines into entries: with ".01;.02^2"
        // and three entries, six lines follow, the first two belonging to the first entry.
        lines.push_back(joinedFieldNumbers(query) + "^" + std::to_string(query.fields.size()));
        for (const auto &v : values) {
            lines.insert(lines.end(), v.fields.begin(), v.fields.end());
        }
        lines.emplace_back(wire::marker::kEndIdValues);
    }
    // Null when the caller did not ask for index values, and then the section is left out
    // altogether.
    if (ixIndex) {
        lines.emplace_back(wire::marker::kBeginIndexValues);
        lines.push_back("1");
        for (const auto &entry : entries) {
            lines.push_back(store.indexValue(*query.file, *ixIndex, entry.ien, internal));
        }
        lines.emplace_back(wire::marker::kEndIndexValues);
    }
    // This section is written even for an empty result, where the two markers stand with nothing
    // between them.
    lines.emplace_back(wire::marker::kBeginIens);
    for (const auto &entry : entries) {
        lines.push_back(std::to_string(entry.ien));
    }
    lines.emplace_back(wire::marker::kEndIens);
    if (query.wantWriteIds) {
        lines.emplace_back(wire::marker::kBeginWriteIds);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Entry 12 with two write identifiers gives "WID^12^2" and then two lines, so the
            // count says where the next header begins.
            lines.push_back("WID^" + std::to_string(entries[i].ien) + "^" +
                            std::to_string(values[i].writeIds.size()));
            lines.insert(lines.end(), values[i].writeIds.begin(), values[i].writeIds.end());
        }
        lines.emplace_back(wire::marker::kEndWriteIds);
    }
}

// One line per entry: the entry number, the requested fields, then the write identifiers. Entry 12
// with two fields reads "12^first^second". Pieces have no labels, so a missing value still adds
// its "^".
void appendPacked(std::vector<std::string> &lines, Store &store, const Query &query,
                  const std::vector<IndexEntry> &entries, bool internal)
{
    lines.emplace_back(wire::marker::kBeginData);
    PageNames names(store);
    const auto page = readPage(store, names, query, entries, internal);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const EntryValues values = readEntry(page[i], names, query, internal);
        std::string line = std::to_string(entries[i].ien);
        for (const auto &v : values.fields) {
            line += "^" + v;
        }
        for (const auto &v : values.writeIds) {
            line += "^" + v;
        }
        lines.push_back(std::move(line));
    }
    lines.emplace_back(wire::marker::kEndData);
}

// A refused request is answered with the error section alone, without any part of a page.
RoutineResult refusedWith(const std::vector<DataError> &errors)
{
    std::vector<std::string> lines;
    appendErrors(lines, errors);
    return {lines, std::nullopt};
}

// ---- finding ------------------------------------------------------------------

class Finder
{
public:
    // The store and the query are kept by reference and must outlive the Finder. One Finder serves
    // a whole request, so that duplicates and the limit are tracked across all its searches.
    Finder(Store &store, const Query &query, std::string value, std::string flags)
        : m_store(store), m_query(query), m_value(std::move(value)), m_flags(std::move(flags))
    {}

    // Entries of one index matching the value, exactly or as a prefix.
    void search(const IndexDef &index, bool exact);
    // Full means one more than the limit, not the limit itself. With a limit of 5 the search goes
    // on to a sixth entry, whose presence proves that there are more.
    bool full() const { return static_cast<int>(m_found.size()) > m_query.max; }
    const std::vector<IndexEntry> &found() const { return m_found; }

private:
    void collect(IndexWalk walk);
    void searchPointer(const IndexDef &index, bool exact);

    Store &m_store;
    const Query &m_query;
    std::string m_value;
    std::string m_flags;
    std::vector<IndexEntry> m_found;
    // An entry can match in several indexes, or under several keys of one index. It is kept the
    // first time it turns up.
    std::set<std::int64_t> m_seen;
};

// The walk is taken by value because the resume position is changed below. searchPointer reuses
// its own walk for the next name, and that one must start again from the beginning.
void Finder::collect(IndexWalk walk)
{
    walk.limit = m_query.max + 1;
    // One page may not be enough, since entries already seen take up room in it without adding to
    // the result. The last page can overshoot the limit, and findEntries cuts the surplus.
    while (!full()) {
        const auto page = m_store.walk(walk);
        for (const auto &entry : page) {
            if (m_seen.insert(entry.ien).second) {
                m_found.push_back(entry);
            }
        }
        // A page shorter than was asked for means the range is exhausted. Leaving here also keeps
        // back() below from being called on an empty page.
        if (static_cast<int>(page.size()) < walk.limit) {
            return;
        }
        // The key alone would not fix the place when several entries share it, so the entry number
        // goes along.
        walk.fromKey = page.back().key;
        walk.fromIen = page.back().ien;
    }
}

// A pointer index is searched through the names of the entries it points at,
// or by entry number ("`12", or digits with the A flag).
void Finder::searchPointer(const IndexDef &index, bool exact)
{
    IndexWalk walk = IndexWalk::over(m_query.file, &index);
    walk.filter = m_query.filter;
    std::string number = m_value;
    if (!number.empty() && number.front() == '`') {
        // "`12" becomes "12" with or without the A flag. Plain "12" counts as an entry number only
        // under A; otherwise it is cleared and the value is searched as a name.
        number.erase(number.begin());
    } else if (!has(m_flags, 'A')) {
        number.clear();
    }
    if (isEntryNumber(number)) {
        walk.exactKey = number;
        collect(walk);
        return;
    }
    // The index's field must exist in the file, as the result is used unchecked. A target file
    // that is unknown or has no "B" index leads to no matches rather than an error.
    const FileDef *target = findFile(findField(*m_query.file, index.field)->pointerFile);
    const IndexDef *names = target ? findIndex(*target, "B") : nullptr;
    if (!names) {
        return;
    }
    // The screen is not set on this walk: it tests entries of the queried file, while these are
    // entries of the file pointed at.
    IndexWalk nameWalk = IndexWalk::over(target, names);
    if (exact) {
        nameWalk.exactKey = upperText(m_value);
    } else {
        nameWalk.prefix = upperText(m_value);
    }
    // Bounds how many matching names are followed. They are read in a single walk, not page by
    // page.
    nameWalk.limit = kMostEntriesPerCall;
    for (const auto &named : m_store.walk(nameWalk)) {
        if (full()) {
            return;
        }
        // A pointer index is keyed by the entry number pointed at, so each matching name becomes
        // one exact search.
        walk.exactKey = std::to_string(named.ien);
        collect(walk);
    }
}

void Finder::search(const IndexDef &index, bool exact)
{
    // An empty prefix covers the whole index, as it does in listEntries, so an empty value must
    // not get that far. Once full, the remaining indexes are skipped.
    if (m_value.empty() || full()) {
        return;
    }
    if (index.rule == KeyRule::Number) {
        searchPointer(index, exact);
        return;
    }
    IndexWalk walk = IndexWalk::over(m_query.file, &index);
    walk.filter = m_query.filter;
    // Keys are compared in upper case except in raw-text indexes, where the value must match as
    // typed.
    const std::string key = index.rule == KeyRule::RawText ? m_value : upperText(m_value);
    if (exact) {
        walk.exactKey = key;
    } else {
        walk.prefix = key;
    }
    collect(walk);
}

} // namespace

// Walks one index, from FROM onwards or within PART, and shows the page it yields. All checks on
// the request come before the store is opened, and a refusal carries no entries.
RoutineResult listEntries(JobContext &job, const std::vector<wire::Param> &params)
{
    const ListParam request = ListParam::firstOf(params);
    std::vector<DataError> errors;
    const Query query = readQuery(request, errors);
    const IndexDef *index = nullptr;
    if (query.file) {
        const auto names = split(request.value("XREF"), '^');
        // XREF may name several indexes, but a listing has a single order, so the first name
        // decides; without one it is "B".
        index = requestIndex(*query.file, names.empty() ? "B" : names.front(), errors);
    }
    if (!errors.empty()) {
        return refusedWith(errors);
    }
    IndexWalk walk = IndexWalk::over(query.file, index);
    walk.backwards = has(query.flags, 'B');
    walk.filter = query.filter;
    // The extra entry is never shown. It tells a page that ends exactly at the limit from one that
    // has more behind it.
    walk.limit = query.max + 1;
    const std::string part = request.value("PART");
    if (index->rule == KeyRule::Number) {
        if (!part.empty()) {
            walk.exactKey = part; // numbers have no prefix; a partial number is the number
        }
    } else {
        walk.prefix = index->rule == KeyRule::RawText ? part : upperText(part);
    }
    if (const auto from = request.get("FROM"); from && !from->empty()) {
        // Keys of such an index are entry numbers, so other text has no place in its order to
        // start from.
        if (index->rule == KeyRule::Number && !isEntryNumber(*from)) {
            return refusedWith(
                {badParameter(query.file, "FROM must be a number for index " + index->name + ".", *from)});
        }
        // Taken as sent, without upper-casing, so the key given out in a MORE line can be passed
        // back unchanged.
        walk.fromKey = *from;
        // Settles where to start among entries with the same key. A value that is not a number is
        // ignored, and the walk starts from the key alone.
        if (const auto fromIen = request.get("FROM", "IEN"); fromIen && isEntryNumber(*fromIen)) {
            walk.fromIen = std::stoll(*fromIen);
        }
    }
    Store store(job.db);
    auto entries = store.walk(walk);
    std::vector<std::string> lines;
    // With a limit of 3 the walk asks for 4. If 4 come back, the last is dropped and MORE names
    // the third, whose key and number can serve as FROM and FROM,IEN of the next call.
    if (static_cast<int>(entries.size()) > query.max) {
        entries.resize(query.max);
        lines.emplace_back(wire::marker::kMisc);
        lines.push_back("MORE^" + entries.back().key + "^" + std::to_string(entries.back().ien));
    }
    const bool internal = has(query.flags, 'I');
    if (has(query.flags, 'P')) {
        appendPacked(lines, store, query, entries, internal);
    } else {
        // Index values exist in the unpacked form only; with the P flag the IX option has no
        // effect.
        const bool ix = query.options.find("IX") != std::string::npos;
        appendUnpacked(lines, store, query, entries, internal, ix ? index : nullptr);
    }
    return {lines, std::nullopt};
}

// Searches the chosen indexes in turn through one Finder, so results stand in index order, and in
// key order within an index. Unlike a listing, it refuses flags it does not know.
RoutineResult findEntries(JobContext &job, const std::vector<wire::Param> &params)
{
    const ListParam request = ListParam::firstOf(params);
    std::vector<DataError> errors;
    const Query query = readQuery(request, errors);
    const std::string value = request.value("VALUE");
    std::vector<const IndexDef *> indexes;
    if (query.file) {
        if (value.empty()) {
            errors.push_back(missingParameter("VALUE", query.file->number));
        }
        if (query.flags.find_first_not_of("AMOQX") != std::string::npos) {
            errors.push_back(
                badParameter(query.file, "Finder flags \"" + query.flags + "\" are not known.", query.flags));
        }
        auto names = split(request.value("XREF"), '^');
        // M widens the search to all the file's indexes only when XREF names none. Indexes that
        // are named are searched in the order given, whatever the flag.
        if (names.empty() && has(query.flags, 'M')) {
            for (const auto &index : query.file->indexes) {
                names.push_back(index.name);
            }
        }
        if (names.empty()) {
            names.push_back("B");
        }
        for (const auto &name : names) {
            if (const IndexDef *index = requestIndex(*query.file, name, errors)) {
                indexes.push_back(index);
            }
        }
    }
    if (!errors.empty()) {
        return refusedWith(errors);
    }
    Store store(job.db);
    Finder finder(store, query, value, query.flags);
    const bool exactOnly = has(query.flags, 'X');
    for (const IndexDef *index : indexes) {
        // With X or O the first round takes exact matches only; otherwise it searches by prefix
        // straight away.
        finder.search(*index, exactOnly || has(query.flags, 'O'));
    }
    // O falls back to prefixes only if no index gave an exact match. If SMITH exists, searching
    // for it does not bring SMITHSON too; X rules the second round out.
    if (finder.found().empty() && has(query.flags, 'O') && !exactOnly) {
        for (const IndexDef *index : indexes) {
            finder.search(*index, false);
        }
    }
    std::vector<IndexEntry> entries = finder.found();
    std::vector<std::string> lines;
    if (static_cast<int>(entries.size()) > query.max) {
        entries.resize(query.max);
        lines.emplace_back(wire::marker::kMisc);
        // Both pieces stay empty because the result merges several walks, and no single key and
        // number could resume them all.
        lines.push_back("MORE^^");
    }
    appendUnpacked(lines, store, query, entries, false, nullptr); // the finder answers external values
    return {lines, std::nullopt};
}

} // namespace server::data
