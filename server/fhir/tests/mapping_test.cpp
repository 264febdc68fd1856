// The mapping over the demo exams: each best threshold in the Observation of
// its ear and frequency under the published LOINC code, the no-response, CNT
// and DNT forms, the panel, the patient, the whole result as a document, the
// status each kind of message gives, and the Bundle checked against the R4
// schema when node is at hand.
#include "demo_outbox.h"

#include "server/data/exam_result.h"
#include "server/data/store.h"
#include "server/fhir/bundle.h"
#include "server/testing/test_database.h"
#include "wire/text.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace server::fhir::testing {
namespace {

// The issue's table: Hz, left, right.
const std::map<int, std::pair<std::string, std::string>> kCodes = {
    {250, {"91375-6", "91374-9"}},  {500, {"89024-4", "89025-1"}},  {750, {"91379-8", "91378-0"}},
    {1000, {"89016-0", "89017-8"}}, {1500, {"91373-1", "91372-3"}}, {2000, {"89018-6", "89019-4"}},
    {3000, {"89020-2", "89021-0"}}, {4000, {"89022-8", "89023-6"}}, {6000, {"89026-9", "89027-7"}},
    {8000, {"89028-5", "89029-3"}},
};

// Pieces are counted from 1: piece 3 of "1000^^X^25" is "X", and two carets in a row leave an
// empty piece between them.
std::string piece(const std::string &line, int n)
{
    return wire::Piece(line, "^", n);
}

// Finds the first entry whose resource has this type and whose first identifier has this value;
// the identifier's system is not compared. The pointer leads into the bundle, so the bundle must
// outlive it. The contains check has to come before the lookup, because reading a missing key of a
// const Json is undefined.
const Json *entryOf(const Json &bundle, const std::string &type, const std::string &identifier)
{
    for (const auto &entry : bundle["entry"]) {
        const Json &resource = entry["resource"];
        if (resource["resourceType"] == type && resource.contains("identifier") &&
            resource["identifier"][0]["value"] == identifier) {
            return &entry;
        }
    }
    return nullptr;
}

// Looks a component up by its first code and gives null when the observation has no components or
// none with that code. Like entryOf, it returns a pointer into the Json it was given.
const Json *componentOf(const Json &observation, const std::string &code)
{
    if (!observation.contains("component")) {
        return nullptr;
    }
    for (const auto &component : observation["component"]) {
        if (component["code"]["coding"][0]["code"] == code) {
            return &component;
        }
    }
    return nullptr;
}

// The bytes of the exam's result document.
std::string attachmentText(const Json &bundle, const std::string &exam)
{
    const Json *document = entryOf(bundle, "DocumentReference", exam);
    if (!document) {
        return {};
    }
    const std::string encoded = (*document)["resource"]["content"][0]["attachment"]["data"];
    // Base64 text is longer than the bytes it stands for, four characters for three bytes, so a
    // buffer of the encoded size is large enough. It is cut to the decoded length afterwards.
    std::string decoded(encoded.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char *>(decoded.data()), decoded.size(), encoded.c_str(),
                          encoded.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        // Text that does not decode gives an empty string, just as a missing document does, so the
        // caller's comparison with the expected text fails.
        return {};
    }
    decoded.resize(length);
    return decoded;
}

// Which of the stored forms a test met.
struct Seen
{
    // Counted by expectThreshold, so that a test can show it met each form and did not pass merely
    // because the demo data lacked one.
    int levels = 0, noResponses = 0, cnt = 0, dnt = 0;
};

// Checks one stored value against the Json made from it. The node may be a whole Observation (air)
// or one of its components (bone), since both carry the value, the absent reason and the
// interpretation under the same names.
void expectThreshold(const Json &node, const std::string &stored, Seen &seen)
{
    if (stored == "CNT" || stored == "DNT") {
        ++(stored == "CNT" ? seen.cnt : seen.dnt);
        EXPECT_FALSE(node.contains("valueQuantity"));
        EXPECT_EQ(node["dataAbsentReason"]["coding"][0]["code"], "not-performed");
        EXPECT_EQ(node["dataAbsentReason"]["text"], stored);
        // CNT and DNT hold no number, so the checks below, which need a quantity, must not run for
        // them.
        return;
    }
    const bool noResponse = stored.ends_with('+');
    ++(noResponse ? seen.noResponses : seen.levels);
    const Json &quantity = node["valueQuantity"];
    // stoi stops at the first character that is not a digit, so a stored "110+" is compared as 110
    // and the "+" shows up only in the comparator.
    EXPECT_EQ(quantity["value"], std::stoi(stored));
    EXPECT_EQ(quantity["unit"], "dB");
    EXPECT_EQ(quantity["code"], "dB");
    EXPECT_EQ(quantity["system"], "http://unitsofmeasure.org");
    if (noResponse) {
        EXPECT_EQ(quantity["comparator"], ">");
        const Json &coding = node["interpretation"][0]["coding"][0];
        EXPECT_EQ(coding["system"], "http://terminology.hl7.org/CodeSystem/v3-ObservationInterpretation");
        EXPECT_EQ(coding["code"], ">");
        EXPECT_EQ(coding["display"], "Off scale high");
    } else {
        EXPECT_FALSE(quantity.contains("comparator"));
        EXPECT_FALSE(node.contains("interpretation"));
    }
}

// Each test gets a new fixture and so its own seeded database and default Site; values changed by
// one test do not reach the next.
class MappingTest : public ::testing::Test
{
protected:
    std::vector<std::string> result(std::int64_t exam)
    {
        data::Store store(outbox.db());
        return data::buildExamResult(store, exam);
    }
    BundleInput input(std::int64_t exam, MessageKind kind = MessageKind::None, std::int64_t message = 0)
    {
        BundleInput in;
        in.exam = readExamResult(result(exam));
        in.kind = kind;
        in.message = message;
        // A fixed offset of 300 minutes behind UTC makes the expected times end in "-05:00"
        // whatever the time zone of the machine.
        in.utcOffsetMinutes = [](const data::CivilTime &) { return -300; };
        return in;
    }

    DemoOutbox outbox;
    Site site;
};

TEST_F(MappingTest, EveryBestThresholdLandsInTheObservationOfItsEarAndFrequency)
{
    // Differs from the default, so the check of each component's system below proves that the
    // setting is used.
    site.localCodeSystem = "https://audiology.example.org/codes";
    Seen air;
    Seen bone;
    for (std::int64_t exam = 1; exam <= 3; ++exam) {
        SCOPED_TRACE("exam " + std::to_string(exam));
        const auto lines = result(exam);
        const Json bundle = transactionBundle(input(exam), site);
        // These are the threshold lines: ten frequencies for two ears make twenty. Indexes 12 and
        // 13 lie between the two groups and are left out. The ear and the frequency are read from
        // the line itself, not worked out from the index.
        for (int index : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}) {
            const std::string &line = lines[static_cast<std::size_t>(index)];
            const std::string hertz = piece(line, 1);
            const std::string ear = piece(line, 3);
            const std::string airValue = piece(line, 4);
            const std::string boneValue = piece(line, 7);
            SCOPED_TRACE(line);
            // The identifier joins exam, ear and frequency, so the right ear at 8000 Hz in exam 1
            // is "1-R-8000".
            const Json *entry =
                entryOf(bundle, "Observation", std::to_string(exam) + "-" + ear + "-" + hertz);
            // Nothing stored in any of the four pieces means that no Observation may exist at all,
            // rather than an empty one.
            if (airValue.empty() && boneValue.empty() && piece(line, 6).empty() && piece(line, 9).empty()) {
                EXPECT_EQ(entry, nullptr);
                continue;
            }
            ASSERT_NE(entry, nullptr);
            const Json &observation = (*entry)["resource"];
            const auto &codes = kCodes.at(std::stoi(hertz));
            EXPECT_EQ(observation["code"]["coding"][0]["system"], "http://loinc.org");
            // In kCodes the left ear's code comes first, so 1000 Hz expects 89016-0 for "L" and
            // 89017-8 for the right.
            EXPECT_EQ(observation["code"]["coding"][0]["code"], ear == "L" ? codes.first : codes.second);
            if (!airValue.empty()) {
                expectThreshold(observation, airValue, air);
            }
            const Json *boneComponent = componentOf(observation, "bone-threshold");
            // Comparing two conditions checks both directions: a stored bone value must have its
            // component, and a component must not appear without one. The masking check below
            // works the same way.
            ASSERT_EQ(boneComponent != nullptr, !boneValue.empty());
            if (boneComponent) {
                expectThreshold(*boneComponent, boneValue, bone);
            }
            const Json *masking = componentOf(observation, "air-masking");
            ASSERT_EQ(masking != nullptr, !piece(line, 6).empty());
            // An observation without components yields the empty array, so the loop then does
            // nothing instead of failing on a missing key.
            for (const auto &component : observation.value("component", Json::array())) {
                EXPECT_EQ(component["code"]["coding"][0]["system"], site.localCodeSystem);
            }
        }
    }
    // The demo exams hold every form of a threshold, in air and in bone.
    for (const Seen &seen : {air, bone}) {
        EXPECT_GT(seen.levels, 0);
        EXPECT_GT(seen.noResponses, 0);
        EXPECT_GT(seen.cnt, 0);
        EXPECT_GT(seen.dnt, 0);
    }
}

TEST_F(MappingTest, ThePanelHoldsTheThresholdsAndThePatientAndDocumentCarryTheRest)
{
    site.ssnSystem = "urn:oid:2.16.840.1.113883.4.1";
    const Json bundle = transactionBundle(input(1), site);
    EXPECT_EQ(bundle["type"], "transaction");
    // The patient is expected as the first entry. The ASSERT below stops the test if another
    // resource stands there.
    const Json &patient = bundle["entry"][0];
    ASSERT_EQ(patient["resource"]["resourceType"], "Patient");
    EXPECT_EQ(patient["resource"]["identifier"][0]["system"], site.ssnSystem);
    EXPECT_EQ(patient["resource"]["identifier"][0]["value"], "666123456");
    EXPECT_EQ(patient["resource"]["name"][0]["family"], "SMITH");
    EXPECT_EQ(patient["resource"]["name"][0]["given"], Json::array({"JOHN", "A"}));
    EXPECT_EQ(patient["request"]["method"], "POST");
    // With ifNoneExist the POST creates the patient only when no patient with this identifier is
    // on the receiver. The "|" parts system from value, which is why loadSite refuses that
    // character in a system.
    EXPECT_EQ(patient["request"]["ifNoneExist"], "identifier=urn:oid:2.16.840.1.113883.4.1|666123456");

    const Json *panel = entryOf(bundle, "Observation", "1");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ((*panel)["resource"]["code"]["coding"][0]["code"], "89015-2");
    // A PUT to a search URL is a conditional update: sent again, it changes the resource with this
    // identifier instead of adding a second one.
    EXPECT_EQ((*panel)["request"]["url"], "Observation?identifier=urn:tolvane:exam|1");
    std::set<std::string> members;
    for (const auto &member : (*panel)["resource"]["hasMember"]) {
        members.insert(member["reference"]);
    }
    std::set<std::string> thresholds;
    for (const auto &entry : bundle["entry"]) {
        const Json &resource = entry["resource"];
        if (resource["resourceType"] != "Patient") {
            // Resources inside the bundle point at the patient by the entry's fullUrl, so the two
            // strings must be equal for the reference to resolve.
            EXPECT_EQ(resource["subject"]["reference"], patient["fullUrl"]);
            EXPECT_EQ(entry["request"]["method"], "PUT");
        }
        // The address tells the panel from the thresholds, which share its resource type. This
        // works because the loop variable is a reference into the same bundle that entryOf
        // searched.
        if (resource["resourceType"] == "Observation" && &entry != panel) {
            thresholds.insert(entry["fullUrl"]);
            EXPECT_EQ(resource["effectiveDateTime"], "2005-08-03T10:45:00-05:00");
            EXPECT_EQ(resource["performer"][0]["display"], "AUDIOLOGIST,ANNA");
        }
    }
    // Equal sets mean that the panel leaves out no threshold and names nothing else. The size of
    // 20 then shows that exam 1 has all ten frequencies for both ears.
    EXPECT_EQ(members, thresholds);
    EXPECT_EQ(thresholds.size(), 20u);

    const Json *document = entryOf(bundle, "DocumentReference", "1");
    ASSERT_NE(document, nullptr);
    EXPECT_EQ((*document)["resource"]["content"][0]["attachment"]["contentType"], "text/plain");
    std::string expected;
    for (const auto &line : result(1)) {
        // The document ends every line with CRLF, the last one included, so the expected text must
        // do so too.
        expected += line + "\r\n";
    }
    EXPECT_EQ(attachmentText(bundle, "1"), expected);
}

TEST_F(MappingTest, EachKindOfMessageGivesItsStatusAndTheSameInputTheSameBundle)
{
    struct Case
    {
        std::int64_t exam;
        MessageKind kind;
        const char *observation;
        const char *document;
    };
    const std::vector<Case> cases = {
        {1, MessageKind::None, "final", "current"},       // exported, signed
        {2, MessageKind::None, "preliminary", "current"}, // exported, not signed
        {1, MessageKind::Exam, "final", "current"},
        {1, MessageKind::Retransmission, "amended", "current"},
        {1, MessageKind::Deletion, "entered-in-error", "entered-in-error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.exam) + " " + c.observation);
        // An export belongs to no message and takes 0; the other kinds take 7, the number that the
        // Communication's condition below ends in.
        const std::int64_t message = c.kind == MessageKind::None ? 0 : 7;
        const Json bundle = transactionBundle(input(c.exam, c.kind, message), site);
        // Both bundles are built separately from equal input. A random id or the current time in
        // either of them would make the texts differ.
        EXPECT_EQ(bundle.dump(), transactionBundle(input(c.exam, c.kind, message), site).dump());
        EXPECT_EQ(bundle.contains("identifier"), message != 0);
        const Json *communication = entryOf(bundle, "Communication", std::to_string(message));
        // For an export the lookup asks for message "0" and must find nothing, so the bundle
        // carries a Communication exactly when it belongs to a message.
        EXPECT_EQ(communication != nullptr, message != 0);
        if (communication) {
            EXPECT_EQ((*communication)["request"]["ifNoneExist"], "identifier=urn:tolvane:message|7");
        }
        for (const auto &entry : bundle["entry"]) {
            const Json &resource = entry["resource"];
            if (resource["resourceType"] == "Observation") {
                EXPECT_EQ(resource["status"], c.observation);
            } else if (resource["resourceType"] == "DocumentReference") {
                EXPECT_EQ(resource["status"], c.document);
                EXPECT_EQ(resource.contains("masterIdentifier"), message != 0);
            }
        }
    }
}

TEST_F(MappingTest, AThresholdTheLastMessageSentAndThisOneLacksIsMarkedEnteredInError)
{
    // Must be read before the value is removed, because it stands for the exam as the earlier
    // message sent it.
    BundleInput before = input(1, MessageKind::Exam, 1);
    outbox.setExamValue(1, "10.11", "@"); // right 8000 Hz removed
    BundleInput now = input(1, MessageKind::Retransmission, 2);
    // The earlier exam is what lets the mapping see that a threshold is gone: the current exam
    // alone no longer mentions 8000 Hz on the right.
    now.previous = before.exam;
    const Json bundle = transactionBundle(now, site);
    const Json *removed = entryOf(bundle, "Observation", "1-R-8000");
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ((*removed)["resource"]["status"], "entered-in-error");
    // The withdrawn Observation is still sent so that the receiver changes its status, but the
    // panel must no longer list it as a member.
    for (const auto &member : (*entryOf(bundle, "Observation", "1"))["resource"]["hasMember"]) {
        EXPECT_NE(member["reference"], (*removed)["fullUrl"]);
    }
    EXPECT_EQ((*entryOf(bundle, "Observation", "1-R-6000"))["resource"]["status"], "amended");
}

TEST_F(MappingTest, StoredBytesThatAreNotUtf8AreReplacedInTheTextButKeptInTheDocument)
{
    if (server::testing::testsOnPostgres()) {
        GTEST_SKIP() << "PostgreSQL holds UTF-8 text only: such bytes cannot be on file there";
    }
    // SQLite takes the bytes of a blob cast to TEXT as they are, without checking their encoding,
    // so a name that is not UTF-8 can be put on file.
    Statement(outbox.db(), "UPDATE data_values SET value = CAST(x'534DE954482C4A4F484E' AS TEXT) "
                           "WHERE file = '2' AND ien = 1 AND field = '.01'")
        .run();
    BundleInput in = input(1);
    ASSERT_NE(in.exam.patientName.find('\xE9'), std::string::npos); // a Latin-1 byte, not UTF-8
    // The bundle goes through its text form and back because the parser refuses invalid UTF-8;
    // getting past this line already shows that the text is well formed.
    const Json bundle = Json::parse(bundleText(transactionBundle(in, site)));
    EXPECT_EQ(bundle["entry"][0]["resource"]["name"][0]["family"], "SM\uFFFDTH");
    // Base64 carries any byte, so the attachment keeps the original one. In the literal the hex
    // escape ends at "T" only because that is not a hex digit; a following A to F would be read as
    // part of it.
    EXPECT_NE(attachmentText(bundle, "1").find("^SM\xE9TH,JOHN^"), std::string::npos);
}

TEST_F(MappingTest, LinesThatAreNotAnExamResultAreRefused)
{
    auto lines = result(1);
    auto shortened = lines;
    shortened.pop_back();
    auto earless = lines;
    // Index 5 is the 1000 Hz line of the first group; "X" is neither of the two ears. The other
    // bad input has correct lines but is one short.
    earless[5] = "1000^^X^25";
    for (const auto &bad : {shortened, earless}) {
        EXPECT_THROW(readExamResult(bad), std::runtime_error);
    }
}

TEST_F(MappingTest, AdminExportPrintsTheBundleOfAnExamOnFile)
{
    const std::string log = outbox.folder() + "/export.log";
    ASSERT_EQ(outbox.admin({"export", "--fhir", "--exam", "3"}, log), 0);
    BundleInput in = input(3);
    // The binary uses the local offset of the machine, so the expected bundle needs the same
    // function in place of the fixture's fixed one.
    in.utcOffsetMinutes = localUtcOffsetMinutes;
    // Both sides are compared as Json values, so the layout of the printed text does not matter.
    EXPECT_EQ(Json::parse(readFile(log)), transactionBundle(in, site));
    EXPECT_EQ(outbox.admin({"export", "--fhir", "--exam", "99"}, log), 1);
    EXPECT_NE(readFile(log).find("there is no audiometric exam 99"), std::string::npos);
    // Without --fhir the exit code is 2, apart from the 1 given for an exam that is not on file.
    EXPECT_EQ(outbox.admin({"export", "--exam", "3"}, log), 2);
}

TEST_F(MappingTest, SiteSettingsNameTheSystemsAndABadLineIsRefusedWithItsPlace)
{
    const std::string file = outbox.folder() + "/fhir.conf";
    // The CRLF endings, the comment and the missing spaces around the second "=" are all input
    // that loadSite has to accept.
    std::ofstream(file) << "# the hospital's systems\r\nssn_system = urn:oid:2.16.840.1.113883.4.1\r\n"
                           "local_code_system=https://audiology.example.org/codes\r\n";
    const Site loaded = loadSite(file);
    EXPECT_EQ(loaded.ssnSystem, "urn:oid:2.16.840.1.113883.4.1");
    EXPECT_EQ(loaded.localCodeSystem, "https://audiology.example.org/codes");
    EXPECT_EQ(loaded.examSystem, Site().examSystem);
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"exam_system urn:x", ":2: expected key = value"},
        {"exam_sistem = urn:x", ":2: unknown key \"exam_sistem\""},
        {"exam_system = urn:x|y", ":2: exam_system must be a URI"},
        {"exam_system = ", ":2: exam_system must be a URI"},
    };
    for (const auto &[line, message] : bad) {
        // Opening the file again empties it, so each bad line stands alone as the second line,
        // after a comment that still counts. Hence ":2:" in every expected message.
        std::ofstream(file) << "# first\n" << line << "\n";
        try {
            loadSite(file);
            // Reached only when loadSite accepts the bad line.
            ADD_FAILURE() << line << " was taken";
        } catch (const std::runtime_error &error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
}

// The validator comes from the npm registry into the build tree.
bool validatorReady(std::string &why)
{
    if (std::system("node --version >/dev/null 2>&1") != 0) {
        why = "node is not installed (scripts/setup installs it)";
        return false;
    }
    const std::string folder = FHIR_VALIDATOR_FOLDER;
    // This file marks an earlier install in the build tree; when it is there, npm and the network
    // are not needed.
    if (std::filesystem::exists(folder + "/node_modules/fhir/package.json")) {
        return true;
    }
    std::filesystem::create_directories(folder);
    const std::string install = "npm install --no-audit --no-fund --prefix '" + folder + "' fhir@^4.12.0 >'" +
                                folder + "/npm.log' 2>&1";
    if (std::system(install.c_str()) != 0) {
        why = "the npm registry did not give the fhir package: " + readFile(folder + "/npm.log");
        return false;
    }
    return true;
}

int validate(const std::vector<std::string> &files, const std::string &log)
{
    // The compiler joins these neighbouring literals, so both macros must expand to string
    // literals.
    std::string command = "node '" FHIR_VALIDATOR_SCRIPT "' '" FHIR_VALIDATOR_FOLDER "'";
    for (const auto &file : files) {
        command += " '" + file + "'";
    }
    // The result is the raw status from system(), so callers may compare it only with zero. The
    // redirection replaces the log of an earlier run.
    return std::system((command + " >'" + log + "' 2>&1").c_str());
}

TEST_F(MappingTest, BundlesValidateAgainstTheR4Schema)
{
    std::string why;
    if (!validatorReady(why)) {
        GTEST_SKIP() << "FHIR validation skipped: " << why;
    }
    std::vector<std::string> files;
    const auto write = [&](const std::string &name, const Json &bundle) {
        files.push_back(outbox.folder() + "/" + name + ".json");
        // The temporary stream closes at the end of the statement, so the file is complete before
        // node reads it.
        std::ofstream(files.back()) << bundle.dump(2);
    };
    for (std::int64_t exam = 1; exam <= 3; ++exam) {
        write("exam" + std::to_string(exam), transactionBundle(input(exam), site));
    }
    write("retransmission", transactionBundle(input(1, MessageKind::Retransmission, 2), site));
    write("deletion", transactionBundle(input(2, MessageKind::Deletion, 3), site));
    const std::string log = outbox.folder() + "/validate.log";
    EXPECT_EQ(validate(files, log), 0) << readFile(log);

    // The validator does catch a fault of the kind a mapping could make.
    Json broken = transactionBundle(input(1), site);
    // Entry 0 is the patient, so entry 1 is used here. Its value turns from a number into a string
    // that looks the same when printed.
    broken["entry"][1]["resource"]["valueQuantity"]["value"] = "15";
    write("broken", broken);
    // Only the file just written is passed, so the failure can come from nothing but the broken
    // bundle.
    EXPECT_NE(validate({files.back()}, log), 0) << readFile(log);
}

} // namespace
} // namespace server::fhir::testing
