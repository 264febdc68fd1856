/*
 * Builds the FHIR transaction that reports one hearing exam, and turns it into text.
 * transactionBundle first fixes the shared patient URL, date and status in a Context, then adds
 * the patient, one Observation per threshold, withdrawn thresholds, the panel, the document and,
 * for a numbered message, a Communication. Entries point at each other by URLs hashed from type,
 * system and identifier, so both sides of a reference must use the same three values. Observations
 * and the document are updated by identifier when sent again, while the patient and the
 * Communication are created only if no match exists.
 */
#include "server/fhir/bundle.h"

#include <sodium.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace server::fhir {

namespace {

constexpr const char *kLoinc = "http://loinc.org";
constexpr const char *kUcum = "http://unitsofmeasure.org";
constexpr const char *kInterpretation = "http://terminology.hl7.org/CodeSystem/v3-ObservationInterpretation";
constexpr const char *kAbsentReason = "http://terminology.hl7.org/CodeSystem/data-absent-reason";
constexpr const char *kCategory = "http://terminology.hl7.org/CodeSystem/observation-category";

struct LoincPair
{
    int hertz;
    const char *left;
    const char *right;
};

// thresholdLoinc searches this table, and a frequency missing here is left out of the bundle
// altogether. The array size must follow the number of rows, since a larger one would add entries
// with null codes.
constexpr std::array<LoincPair, 10> kThresholdCodes = {{
    {250, "91375-6", "91374-9"},
    {500, "89024-4", "89025-1"},
    {750, "91379-8", "91378-0"},
    {1000, "89016-0", "89017-8"},
    {1500, "91373-1", "91372-3"},
    {2000, "89018-6", "89019-4"},
    {3000, "89020-2", "89021-0"},
    {4000, "89022-8", "89023-6"},
    {6000, "89026-9", "89027-7"},
    {8000, "89028-5", "89029-3"},
}};

// Local codes of what the LOINC value sets do not cover.
struct LocalCode
{
    const char *code;
    const char *display;
};
constexpr LocalCode kAirMasking{"air-masking", "Air conduction masking level"};
constexpr LocalCode kBoneThreshold{"bone-threshold", "Bone conduction threshold"};
constexpr LocalCode kBoneMasking{"bone-masking", "Bone conduction masking level"};
constexpr LocalCode kTransducer{"transducer", "Transducer"};

// A transducer code not listed here is still sent, with the code itself as its display text.
const std::map<std::string, std::string> kTransducers = {{"E", "Earphones"}, {"I", "Inserts"}};

// Encodes for use in a search URL: letters, digits and "-._~:/" stay, and any other byte becomes %
// and two hex digits, so "a b" gives "a%20b". The loop takes unsigned bytes because a negative
// char would break both isalnum and the index into hex.
std::string percentEncoded(const std::string &text)
{
    static const char *hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) ||
            std::string_view("-._~:/").find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string identifierQuery(const std::string &system, const std::string &value)
{
    // The bar between system and value stays raw as the separator; a bar inside either part
    // becomes %7C and cannot be mistaken for it.
    return "identifier=" + percentEncoded(system) + "|" + percentEncoded(value);
}

std::string identifierSearch(const std::string &type, const std::string &system, const std::string &value)
{
    return type + "?" + identifierQuery(system, value);
}

// The same resource gets the same entry URL in every bundle.
std::string entryUrl(const std::string &type, const std::string &system, const std::string &value)
{
    const std::string name = type + "|" + system + "|" + value;
    std::array<unsigned char, 16> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char *>(name.data()),
                       name.size(), nullptr, 0);
    // These two lines overwrite the version digit with 5 and the top variant bits with binary 10,
    // so the hash has the form of a valid UUID. A hash byte of 0xa7 at index 6 becomes 0x57.
    hash[6] = static_cast<unsigned char>((hash[6] & 0x0f) | 0x50);
    hash[8] = static_cast<unsigned char>((hash[8] & 0x3f) | 0x80);
    // 32 hex digits, four hyphens and the terminating zero make 37.
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  hash[0], hash[1], hash[2], hash[3], hash[4], hash[5], hash[6], hash[7], hash[8], hash[9],
                  hash[10], hash[11], hash[12], hash[13], hash[14], hash[15]);
    return std::string("urn:uuid:") + text;
}

std::string base64(const std::string &bytes)
{
    // The length from libsodium includes a terminating zero: three bytes need four characters plus
    // one, so five are reserved and the last is cut off below.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char *>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1); // the terminating zero
    return out;
}

Json coding(const std::string &system, const std::string &code, const std::string &display = {})
{
    Json c = {{"system", system}, {"code", code}};
    if (!display.empty()) {
        c["display"] = display;
    }
    return c;
}

Json localConcept(const Site &site, const LocalCode &code)
{
    return {{"coding", Json::array({coding(site.localCodeSystem, code.code, code.display)})},
            {"text", code.display}};
}

Json decibels(int level)
{
    return {{"value", level}, {"unit", "dB"}, {"system", kUcum}, {"code", "dB"}};
}

// Accepts a whole number only if it fills the entire text. "-10" gives -10, while "", "45+" and
// "45 " give nothing, which lets callers fall back to sending the text as it is.
std::optional<int> levelOf(const std::string &text)
{
    int level = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), level);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return level;
}

// A threshold as stored, written into an Observation or a component: a
// level, a level with no response ("45+"), CNT or DNT.
void putThreshold(Json &target, const std::string &stored)
{
    if (stored == "CNT" || stored == "DNT") {
        // Both codes map to the same absent reason, so the text is what keeps CNT and DNT apart.
        target["dataAbsentReason"] = {
            {"coding", Json::array({coding(kAbsentReason, "not-performed", "Not Performed")})},
            {"text", stored}};
        return;
    }
    // "45+" is cut to "45" and sent as a quantity of > 45 dB with an interpretation. A lone "+"
    // leaves an empty text, which is no level, so it goes out as a string.
    const bool noResponse = stored.ends_with('+');
    const auto level = levelOf(noResponse ? stored.substr(0, stored.size() - 1) : stored);
    if (!level) {
        target["valueString"] = stored;
        return;
    }
    Json quantity = decibels(*level);
    if (noResponse) {
        quantity =
            Json{{"value", *level}, {"comparator", ">"}, {"unit", "dB"}, {"system", kUcum}, {"code", "dB"}};
        target["interpretation"] =
            Json::array({{{"coding", Json::array({coding(kInterpretation, ">", "Off scale high")})},
                          {"text", "No response at the level given"}}});
    }
    target["valueQuantity"] = quantity;
}

// Unlike putThreshold, this gives a trailing plus no special meaning: "45+" would be sent as a
// string.
Json maskingComponent(const Site &site, const LocalCode &code, const std::string &stored)
{
    Json component = {{"code", localConcept(site, code)}};
    if (const auto level = levelOf(stored)) {
        component["valueQuantity"] = decibels(*level);
    } else {
        component["valueString"] = stored; // "CNM": could not mask
    }
    return component;
}

// Collects what accompanies the air conduction threshold, which is itself the main value of the
// Observation and so is not listed here. Empty fields add nothing, and the result may be an empty
// array.
Json components(const ThresholdRow &row, const ExamRecord &exam, const Site &site)
{
    Json list = Json::array();
    if (!row.airMasking.empty()) {
        list.push_back(maskingComponent(site, kAirMasking, row.airMasking));
    }
    if (!row.bone.empty()) {
        Json bone = {{"code", localConcept(site, kBoneThreshold)}};
        putThreshold(bone, row.bone);
        list.push_back(bone);
    }
    if (!row.boneMasking.empty()) {
        list.push_back(maskingComponent(site, kBoneMasking, row.boneMasking));
    }
    // The transducer is stated only beside an air conduction value, so a row with bone values
    // alone does not carry it.
    if (!exam.transducer.empty() && !row.air.empty()) {
        const auto name = kTransducers.find(exam.transducer);
        const std::string display = name == kTransducers.end() ? exam.transducer : name->second;
        list.push_back({{"code", localConcept(site, kTransducer)},
                        {"valueCodeableConcept",
                         {{"coding", Json::array({coding(site.localCodeSystem, exam.transducer, display)})},
                          {"text", display}}}});
    }
    return list;
}

std::string twoDigits(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// Gives a date alone when the visit has no time, otherwise date, time and UTC offset, with the
// seconds set to 00. An unreadable date throws, which stops the whole bundle.
std::string fhirDateTime(const std::string &external, const BundleInput &input)
{
    const auto parsed = data::parseDateInput(external, data::CivilTime{});
    if (!parsed.value) {
        throw std::runtime_error("the visit date \"" + external + "\" cannot be read");
    }
    const data::CivilTime &t = *parsed.value;
    std::string text = std::to_string(t.year) + "-" + twoDigits(t.month) + "-" + twoDigits(t.day);
    if (!t.hasTime) {
        return text;
    }
    const int offset = input.utcOffsetMinutes(t);
    // The sign is taken off before dividing, because the remainder of a negative number is
    // negative too. An offset of -330 gives 330 / 60 = 5 and 330 % 60 = 30, written "-05:30".
    const int magnitude = offset < 0 ? -offset : offset;
    return text + "T" + twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":00" + (offset < 0 ? "-" : "+") +
           twoDigits(magnitude / 60) + ":" + twoDigits(magnitude % 60);
}

std::string observationStatus(const BundleInput &input)
{
    switch (input.kind) {
    case MessageKind::Deletion:
        return "entered-in-error";
    case MessageKind::Retransmission:
        return "amended";
    case MessageKind::Exam:
        return "final";
    case MessageKind::None:
        break;
    }
    // Reached for MessageKind::None only, where the signature decides; for the other kinds the
    // message kind alone sets the status.
    return input.exam.isSigned ? "final" : "preliminary";
}

// Exam "12", right ear, 1000 Hz gives "12-R-1000". Receivers match updates on this text, so a
// changed format would create new Observations beside those already sent.
std::string rowIdentifier(const ExamRecord &exam, const ThresholdRow &row)
{
    return exam.ien + "-" + row.ear + "-" + std::to_string(row.hertz);
}

// What every resource of the exam shares.
struct Context
{
    // Both members are references, so a Context must not outlive the input and site it was built
    // from.
    const BundleInput &input;
    const Site &site;
    std::string patientUrl;
    std::string effective;
    std::string status;
};

// Wraps a resource as a conditional update: the receiver looks it up by identifier, replaces a
// match and creates it otherwise. URL and search come from the same arguments, and the identifier
// inside the resource has to agree with them.
Json entry(const std::string &type, const std::string &system, const std::string &identifier, Json resource)
{
    return {{"fullUrl", entryUrl(type, system, identifier)},
            {"resource", std::move(resource)},
            {"request", {{"method", "PUT"}, {"url", identifierSearch(type, system, identifier)}}}};
}

Json observationBase(const Context &context, const std::string &identifier, const std::string &status,
                     Json code)
{
    Json observation = {
        {"resourceType", "Observation"},
        {"identifier", Json::array({{{"system", context.site.examSystem}, {"value", identifier}}})},
        {"status", status},
        {"category", Json::array({{{"coding", Json::array({coding(kCategory, "exam", "Exam")})}}})},
        {"code", std::move(code)},
        {"subject", {{"reference", context.patientUrl}}},
        {"effectiveDateTime", context.effective},
    };
    // The audiologist is known by name only, so the performer has a display text and no reference
    // to an entry.
    if (!context.input.exam.audiologist.empty()) {
        observation["performer"] =
            Json::array({{{"type", "Practitioner"}, {"display", context.input.exam.audiologist}}});
    }
    return observation;
}

// The exam is passed apart from the context because a withdrawn row belongs to the previous
// record. Identifier and transducer then come from that record, while patient, date and performer
// still come from the current one.
Json thresholdEntry(const Context &context, const ExamRecord &exam, const ThresholdRow &row,
                    const std::string &status)
{
    const std::string identifier = rowIdentifier(exam, row);
    const std::string text = std::string("Air conduction hearing threshold, ") +
                             (row.ear == 'R' ? "right" : "left") + " ear, " + std::to_string(row.hertz) +
                             " Hz";
    Json observation = observationBase(
        context, identifier, status,
        {{"coding", Json::array({coding(kLoinc, thresholdLoinc(row.hertz, row.ear))})}, {"text", text}});
    // A row can hold bone or masking values without an air threshold; the Observation then says
    // why its main value is absent and carries the rest as components.
    if (row.air.empty()) {
        observation["dataAbsentReason"] = {
            {"coding", Json::array({coding(kAbsentReason, "unknown", "Unknown")})},
            {"text", "No air conduction threshold"}};
    } else {
        putThreshold(observation, row.air);
    }
    Json parts = components(row, exam, context.site);
    if (!parts.empty()) {
        observation["component"] = std::move(parts);
    }
    return entry("Observation", context.site.examSystem, identifier, std::move(observation));
}

Json patientEntry(const ExamRecord &exam, const Site &site)
{
    // Only digits are kept, so "12-3" and "123" match the same patient. A text without digits
    // counts as no number at all.
    std::string ssnDigits;
    for (const char c : exam.ssn) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            ssnDigits += c;
        }
    }
    Json identifiers = Json::array();
    if (!ssnDigits.empty()) {
        identifiers.push_back({{"system", site.ssnSystem}, {"value", ssnDigits}});
    }
    identifiers.push_back({{"system", site.patientSystem}, {"value", exam.dfn}});
    Json name = {{"text", exam.patientName}};
    const auto comma = exam.patientName.find(',');
    // Without a comma, find returns npos and the whole name becomes the family name. "LAST,FIRST
    // MIDDLE" gives the family LAST and the given names FIRST and MIDDLE.
    name["family"] = exam.patientName.substr(0, comma);
    if (comma != std::string::npos) {
        Json given = Json::array();
        std::istringstream words(exam.patientName.substr(comma + 1));
        for (std::string word; words >> word;) {
            given.push_back(word);
        }
        if (!given.empty()) {
            name["given"] = std::move(given);
        }
    }
    // The search prefers the SSN and falls back to the DFN.
    const std::string match = ssnDigits.empty() ? identifierQuery(site.patientSystem, exam.dfn)
                                                : identifierQuery(site.ssnSystem, ssnDigits);
    // The URL is built from the DFN even when the search uses the SSN, because Context::patientUrl
    // is built that way and every subject reference must resolve to this entry.
    return {{"fullUrl", entryUrl("Patient", site.patientSystem, exam.dfn)},
            {"resource",
             {{"resourceType", "Patient"},
              {"identifier", std::move(identifiers)},
              {"name", Json::array({name})}}},
            {"request", {{"method", "POST"}, {"url", "Patient"}, {"ifNoneExist", match}}}};
}

Json documentEntry(const Context &context)
{
    const BundleInput &input = context.input;
    const Site &site = context.site;
    std::string text;
    for (const auto &line : input.exam.lines) {
        // Every line, the last one included, ends with CR LF before the text is encoded.
        text += line + "\r\n";
    }
    Json document = {
        {"resourceType", "DocumentReference"},
    };
    if (input.message > 0) {
        document["masterIdentifier"] = {{"system", site.messageSystem},
                                        {"value", std::to_string(input.message)}};
    }
    document["identifier"] = Json::array({{{"system", site.examSystem}, {"value", input.exam.ien}}});
    document["status"] = input.kind == MessageKind::Deletion ? "entered-in-error" : "current";
    const std::string status = observationStatus(input);
    // A deletion is already marked in status, so docStatus is left out.
    if (status != "entered-in-error") {
        document["docStatus"] = status;
    }
    document["type"] = {{"text", "Audiometric exam result"}};
    document["subject"] = {{"reference", context.patientUrl}};
    if (!input.exam.audiologist.empty()) {
        document["author"] = Json::array({{{"type", "Practitioner"}, {"display", input.exam.audiologist}}});
    }
    document["content"] =
        Json::array({{{"attachment",
                       {{"contentType", "text/plain"}, {"data", base64(text)}, {"title", "Exam result"}}}}});
    document["context"] = {{"period", {{"start", context.effective}, {"end", context.effective}}}};
    // Shares the bare exam identifier with the panel; the resource type keeps their URLs and
    // searches apart.
    return entry("DocumentReference", site.examSystem, input.exam.ien, std::move(document));
}

// The transmission itself: created once per message, never updated, so that
// a message sent again adds nothing.
Json communicationEntry(const Context &context, const Json &document, const Json &panel)
{
    const Site &site = context.site;
    const std::string message = std::to_string(context.input.message);
    Json communication = {
        {"resourceType", "Communication"},
        {"identifier", Json::array({{{"system", site.messageSystem}, {"value", message}}})},
        {"status", "completed"},
        {"subject", {{"reference", context.patientUrl}}},
        {"about", Json::array({{{"reference", panel["fullUrl"]}}})},
        {"payload", Json::array({{{"contentReference", {{"reference", document["fullUrl"]}}}}})},
    };
    return {{"fullUrl", entryUrl("Communication", site.messageSystem, message)},
            {"resource", std::move(communication)},
            {"request",
             {{"method", "POST"},
              {"url", "Communication"},
              {"ifNoneExist", identifierQuery(site.messageSystem, message)}}}};
}

} // namespace

// The comparison is exact and case-sensitive. Other text, the empty string included, throws, so
// MessageKind::None never comes from here.
MessageKind messageKindOf(const std::string &kind)
{
    if (kind == "EXAM") {
        return MessageKind::Exam;
    }
    if (kind == "RETRANSMISSION") {
        return MessageKind::Retransmission;
    }
    if (kind == "DELETION") {
        return MessageKind::Deletion;
    }
    throw std::runtime_error("unknown message kind \"" + kind + "\"");
}

// Finds the offset by reading the UTC fields of the moment as if they were local time and taking
// the difference. For 12:00 at two hours ahead of UTC, the UTC fields say 10:00; read as local
// time that is two hours earlier, which gives 120. The result depends on the time zone of the
// process.
int localUtcOffsetMinutes(const data::CivilTime &local)
{
    std::tm fields{};
    fields.tm_year = local.year - 1900;
    fields.tm_mon = local.month - 1;
    fields.tm_mday = local.day;
    fields.tm_hour = local.hour;
    fields.tm_min = local.minute;
    // -1 lets mktime work out whether summer time applies and store the answer in the field.
    fields.tm_isdst = -1;
    const std::time_t when = std::mktime(&fields);
    std::tm utc{};
    gmtime_r(&when, &utc);
    // gmtime_r clears this flag. Without the copy, a summer time would be read back as standard
    // time and the offset would usually come out an hour short.
    utc.tm_isdst = fields.tm_isdst;
    return static_cast<int>(std::difftime(when, std::mktime(&utc)) / 60);
}

std::string thresholdLoinc(int hertz, char ear)
{
    for (const auto &code : kThresholdCodes) {
        if (code.hertz == hertz) {
            return ear == 'L' ? code.left : code.right;
        }
    }
    // Empty means that no code exists, for example at 125 Hz; transactionBundle relies on this to
    // skip the row.
    return {};
}

Json transactionBundle(const BundleInput &input, const Site &site)
{
    const ExamRecord &exam = input.exam;
    // Comes first because the entries below need these values, and because an unreadable visit
    // date throws here.
    Context context{input, site, entryUrl("Patient", site.patientSystem, exam.dfn),
                    fhirDateTime(exam.visitDate, input), observationStatus(input)};
    Json entries = Json::array({patientEntry(exam, site)});
    Json members = Json::array();
    std::set<std::string> present;
    for (const auto &row : exam.rows) {
        if (row.empty() || thresholdLoinc(row.hertz, row.ear).empty()) {
            continue;
        }
        Json item = thresholdEntry(context, exam, row, context.status);
        // The URL has to be read before item is moved into entries.
        members.push_back({{"reference", item["fullUrl"]}});
        present.insert(rowIdentifier(exam, row));
        entries.push_back(std::move(item));
    }
    // A threshold the last message sent and this one no longer has.
    if (input.previous) {
        for (const auto &row : input.previous->rows) {
            // Compares by ear and frequency under the current exam. Rows that are now empty were
            // never put into present, so a cleared threshold is withdrawn just like a removed one.
            if (!row.empty() && !thresholdLoinc(row.hertz, row.ear).empty() &&
                !present.contains(rowIdentifier(exam, row))) {
                entries.push_back(thresholdEntry(context, *input.previous, row, "entered-in-error"));
            }
        }
    }
    // The panel is sent even without thresholds, then without hasMember. Withdrawn rows are not
    // among its members.
    Json panel = observationBase(context, exam.ien, context.status,
                                 {{"coding", Json::array({coding(kLoinc, kPanelLoinc)})},
                                  {"text", "Pure tone threshold audiometry panel"}});
    if (!members.empty()) {
        panel["hasMember"] = std::move(members);
    }
    entries.push_back(entry("Observation", site.examSystem, exam.ien, std::move(panel)));
    entries.push_back(documentEntry(context));
    if (input.message > 0) {
        // Relies on the two pushes just above: the last entry is the document and the one before
        // it the panel. Another entry added between them and this line would shift both.
        entries.push_back(communicationEntry(context, entries.back(), entries[entries.size() - 2]));
    }
    Json bundle = {{"resourceType", "Bundle"}};
    if (input.message > 0) {
        bundle["identifier"] = {{"system", site.messageSystem}, {"value", std::to_string(input.message)}};
    }
    bundle["type"] = "transaction";
    bundle["entry"] = std::move(entries);
    return bundle;
}

std::string bundleText(const Json &bundle, int indent)
{
    // Invalid UTF-8 in a stored text is replaced with U+FFFD instead of making dump throw. The
    // exam text is not affected, as it was encoded in base64 beforehand. A negative indent gives a
    // single line.
    return bundle.dump(indent, ' ', false, Json::error_handler_t::replace);
}

} // namespace server::fhir
