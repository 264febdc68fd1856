// The record-access routines against the server on loopback, read back in
// the forms the client components parse.
#include "data_test_support.h"

namespace server::data::testing {
namespace {

using Lines = std::vector<std::string>;

// Sends the record-access calls that read, validate, file, look up, delete and explain fields, and
// checks the reply sections that come back. Most tests create an exam with newExam, change it
// through file() and read the stored value with gets(), so a refusal is checked by its error
// number and often also by what is on file afterwards. Errors arrive in their own section, where a
// header line gives the counts of the text and parameter lines after it; errorNumbers relies on
// these counts to step from one error to the next.
class RecordAccessTest : public DataServerTest
{
};

TEST_F(RecordAccessTest, GetsAnswersBothFormsWordProcessingAndHelp)
{
    const std::string exam = newExam(smith);
    // Subscript 1 is the first change and 1,1 to 1,3 are the text lines that LMKROOT(1) points at;
    // the comma keeps them apart. The middle line is empty on purpose, since it must survive the
    // round trip.
    ASSERT_EQ(file("EDIT", {{"1", "509850.9^122^" + exam + ",^LMKROOT(1)"},
                            {"1,1", "First line"},
                            {"1,2", ""},
                            {"1,3", "Third line"},
                            {"2", "509850.9^.08^" + exam + ",^I"}})
                  .line(0),
              "[Data]");
    // IE asks for the external and internal forms, and the question mark in the options brings the
    // help section checked below.
    const WireReply reply = call("LMK GETS ENTRY DATA", {{"FILE", "509850.9"},
                                                         {"FIELDS", ".01;.02;.08;122;"},
                                                         {"IENS", exam + ","},
                                                         {"FLAGS", "IE"},
                                                         {"OPTIONS", "U?"}});
    const std::string iens = exam + ",";
    const Lines data = section(reply.lines, "[BEGIN_qyDATA]", "[END_qyDATA]");
    // A header ending in B is followed by two lines, external then internal; one ending in W^3 by
    // three lines of text. The internal date begins with the year less 1700: 2005 gives 305, then
    // 0803 and the time, so 3050803.1045.
    EXPECT_EQ(data, (Lines{"509850.9^" + iens + "^.01^B", "AUG 03, 2005@10:45", "3050803.1045",
                           "509850.9^" + iens + "^.02^B", "SMITH,JOHN A", std::to_string(smith),
                           "509850.9^" + iens + "^.08^B", "Inserts", "I", "509850.9^" + iens + "^122^W^3",
                           "First line", "", "Third line"}));
    const Lines help = section(reply.lines, "[BEGIN_qyHELP]", "[END_qyHELP]");
    // Stops the test before help[0] is read from an empty section.
    ASSERT_FALSE(help.empty());
    EXPECT_EQ(wire::Piece(help[0], "^", 1, 3), "509850.9^.01^?");
    EXPECT_TRUE(errorNumbers(reply.lines).empty());
}

TEST_F(RecordAccessTest, GetsReportsUnknownFileFieldAndEntry)
{
    const std::string exam = newExam(smith);
    const WireReply unknownField =
        call("LMK GETS ENTRY DATA",
             {{"FILE", "509850.9"}, {"FIELDS", ".01;.77;"}, {"IENS", exam + ","}, {"OPTIONS", "U"}});
    // An unknown field costs one error and leaves the rest of the reply intact.
    EXPECT_EQ(errorNumbers(unknownField.lines), Lines{"311"});
    EXPECT_TRUE(contains(unknownField.lines, "3050803.1045")); // the known field still comes
    // at(0) throws when the section is empty, so a missing error fails the test instead of reading
    // past the end. Pieces 3 to 5 name the file, the entry and the field.
    const auto header = section(unknownField.lines, "[BEGIN_qyERRORS]", "[END_qyERRORS]").at(0);
    EXPECT_EQ(wire::Piece(header, "^", 3, 5), "509850.9^" + exam + ",^.77");

    // An unknown file and an unknown entry have numbers of their own, 310 and 320, apart from the
    // 311 of an unknown field.
    EXPECT_EQ(errorNumbers(
                  call("LMK GETS ENTRY DATA", {{"FILE", "999"}, {"FIELDS", ".01;"}, {"IENS", "1,"}}).lines),
              Lines{"310"});
    EXPECT_EQ(errorNumbers(
                  call("LMK GETS ENTRY DATA", {{"FILE", "2"}, {"FIELDS", ".01;"}, {"IENS", "999,"}}).lines),
              Lines{"320"});
}

TEST_F(RecordAccessTest, ValidatorGivesInternalAndExternalOrRefuses)
{
    // Each row is field, value as typed, internal form, external form. For example 5/3/02@1:45p
    // becomes 3020503.1345 and reads MAY 03, 2002@13:45, and +40 is put in order as 40+. A lone @
    // stays @ inside and has an empty external form.
    const std::vector<std::tuple<std::string, std::string, std::string, std::string>> accepted = {
        {".01", "5/3/02@1:45p", "3020503.1345", "MAY 03, 2002@13:45"},
        {".02", "SMITH,JOHN A", std::to_string(smith), "SMITH,JOHN A"},
        {".04", "`" + std::to_string(clinic), std::to_string(clinic), "AUDIOLOGY CLINIC"},
        {".08", "e", "E", "Earphones"},
        {".1", std::to_string(division), std::to_string(division), "TEST MEDICAL CENTER"},
        {"10.02", "105+", "105+", "105+"},
        {"10.02", "dnt", "DNT", "DNT"},
        {"10.02", "+40", "40+", "40+"},
        {"110.04", "88+", "88+", "88+"},
        {"70.01", "-10", "-10", "-10"},
        {"51.02", "cnm", "CNM", "CNM"},
        {"120.01", "+150", "+150", "+150"},
        {"120.02", ".5", "0.5", "0.5"},
        {"120.12", "1", "1", "positive"},
        {"110.28", "3b", "3B", "3B"},
        {"115.11", "0.17", "0.17", "0.17"},
        {".05", "@", "@", ""},
    };
    for (const auto &[field, value, internal, external] : accepted) {
        // +1, stands for an entry that is not yet on file, so values can be checked before an exam
        // exists.
        const WireReply reply = call(
            "LMK VALIDATOR", {{"FILE", "509850.9"}, {"IENS", "+1,"}, {"FIELD", field}, {"VALUE", value}});
        EXPECT_EQ(reply.line(0), "[Data]");
        // The validator answers internal first and external second, the reverse of the GETS reply.
        EXPECT_EQ(reply.line(1), internal) << field << " " << value;
        EXPECT_EQ(reply.line(2), external) << field << " " << value;
        EXPECT_TRUE(errorNumbers(reply.lines).empty()) << field << " " << value;
    }
    // Several rows sit just past a value accepted above: 106 where 105+ passes, a plus without a
    // number where +40 passes, and @ for .02, which is required, where .05 takes it.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {".01", "T"},
        {".01", "1/1/2099@10:00"},
        {".02", "NOBODY,HERE"},
        {"10.02", "106"},
        {"70.02", "85"},
        {"15.02", "CNT"},
        {"51.02", "110"},
        {"10.02", "+"},
        {"120.02", "0.005"},
        {"120.01", "-650"},
        {"110.28", "5A"},
        {".07", "A^B"},
        {".14", std::string(20, '1')},
        {"120.2", "X"},
        {".02", "@"},
    };
    for (const auto &[field, value] : refused) {
        const WireReply reply = call(
            "LMK VALIDATOR", {{"FILE", "509850.9"}, {"IENS", "+1,"}, {"FIELD", field}, {"VALUE", value}});
        // A caret stands where the internal value would be, so a caller can tell a refusal from an
        // empty value.
        EXPECT_EQ(reply.line(1), "^") << field << " " << value;
        const auto numbers = errorNumbers(reply.lines);
        EXPECT_EQ(numbers.size(), 1u) << field << " " << value;
        const auto errors = section(reply.lines, "[BEGIN_qyERRORS]", "[END_qyERRORS]");
        // errors[0] is read next, and the size check above does not end the test when it fails.
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(wire::Piece(errors[0], "^", 5), field);
    }
    // A server-set field and a missing entry are refused too.
    EXPECT_EQ(errorNumbers(call("LMK VALIDATOR",
                                {{"FILE", "509850.9"}, {"IENS", "+1,"}, {"FIELD", ".12"}, {"VALUE", "T"}})
                               .lines),
              Lines{"314"});
    // The value E is valid for this field, so the error comes from entry 77, which is not on file.
    EXPECT_EQ(errorNumbers(call("LMK VALIDATOR",
                                {{"FILE", "509850.9"}, {"IENS", "77,"}, {"FIELD", ".08"}, {"VALUE", "E"}})
                               .lines),
              Lines{"320"});
}

TEST_F(RecordAccessTest, FilerAddsSeveralEntriesWithRequestedNumbers)
{
    // The placeholders +1, and +2, sort the changes into two new entries. The last item asks for
    // number 500 for the second; its subscript already begins with a quote, so request() passes it
    // on as it is.
    const WireReply reply = file("ADD", {{"1", "509850.9^.01^+1,^T-2@0900"},
                                         {"2", "509850.9^.02^+1,^" + std::to_string(smith)},
                                         {"3", "509850.9^.01^+2,^T-1@0900"},
                                         {"4", "509850.9^.02^+2,^" + std::to_string(sanchez)},
                                         {"\"IENs\",\"2,\"", "500"}}); // as the writer names it
    ASSERT_EQ(reply.line(0), "[Data]") << reply.data;
    // The reply pairs each placeholder with the number it received, which is how the caller learns
    // the numbers.
    EXPECT_TRUE(contains(reply.lines, "+2,^500"));
    const std::string first = wire::Piece(reply.line(1), "^", 2);
    EXPECT_EQ(gets("509850.9", first + ",", ".02").first, "SMITH,JOHN A");
    EXPECT_EQ(gets("509850.9", "500,", ".02").first, "SANCHEZ,ROBERT");
    // A requested number that is taken is refused, and nothing of the call is filed.
    const WireReply taken = file("ADD", {{"1", "509850.9^.01^+1,^T-1@0800"},
                                         {"2", "509850.9^.02^+1,^" + std::to_string(smith)},
                                         {"\"IENs\",\"1\"", "500"}});
    // The subscript here is "1" without the trailing comma used above; both spellings reach the
    // requested-number check.
    EXPECT_EQ(errorNumbers(taken.lines), Lines{"322"});
    // A number beyond what the routines read is refused by name; the next exam is numbered as before.
    for (const std::string number : {"999999999999999", "1000000000", "0", "12x"}) {
        const WireReply outside = file("ADD", {{"1", "509850.9^.01^+1,^T-1@0800"},
                                               {"2", "509850.9^.02^+1,^" + std::to_string(smith)},
                                               {"\"IENs\",\"1\"", number}});
        // Too large, zero and not numeric all give 302, unlike the 322 of a number already in use.
        EXPECT_EQ(errorNumbers(outside.lines), Lines{"302"}) << number;
        EXPECT_NE(outside.data.find("number " + number + " is not"), std::string::npos) << outside.data;
    }
    const std::string next = newExam(smith);
    // 501 follows the 500 filed above, so none of the refused requests has moved the numbering.
    EXPECT_EQ(next, "501");
}

TEST_F(RecordAccessTest, FilerRefusesTheWholeCallWhenOneValueIsBad)
{
    const std::string exam = newExam(smith);
    const std::string iens = exam + ",";
    // One good value, one out of range (200, where the limit is 105) and one unknown field go in a
    // single call.
    const WireReply refused = file("EDIT", {{"1", "509850.9^10.02^" + iens + "^40"},
                                            {"2", "509850.9^10.03^" + iens + "^200"},
                                            {"3", "509850.9^.77^" + iens + "^1"}});
    // The order is not that of the changes: the unknown field was sent third but is reported
    // before the bad value sent second.
    EXPECT_EQ(errorNumbers(refused.lines), (Lines{"311", "330"}));
    const auto errors = section(refused.lines, "[BEGIN_qyERRORS]", "[END_qyERRORS]");
    EXPECT_EQ(wire::Piece(errors.at(0), "^", 3, 5), "509850.9^" + iens + "^.77");
    // The second error's header is at index 3 because the first error takes three lines, its
    // header and the two lines that the header counts.
    EXPECT_EQ(wire::Piece(errors.at(3), "^", 3, 5), "509850.9^" + iens + "^10.03");
    EXPECT_FALSE(section(refused.lines, "[BEGIN_qyHELP]", "[END_qyHELP]").empty());
    // Read back from the server, since the error reply alone would not show whether change 1 had
    // been stored.
    EXPECT_EQ(gets("509850.9", iens, "10.02").second, ""); // the good value was not filed either

    const std::vector<std::pair<std::string, Lines>> other = {
        {"509850.9^.02^" + iens + "^@", {"331"}},            // a required value
        {"509850.9^.12^" + iens + "^T", {"314"}},            // set by the server
        {"2^.01^" + std::to_string(smith) + ",^X", {"313"}}, // patients are read-only here
        {"509850.9^.08^999,^E", {"320"}},                    // no such exam
        {"509850.9^.08^+1,^E", {"321"}},                     // EDIT adds nothing
        {"509850.9^.08", {"302"}},                           // not file^field^IENS^value
    };
    for (const auto &[change, numbers] : other) {
        // Each change travels in a call of its own, so the number belongs to that change.
        EXPECT_EQ(errorNumbers(file("EDIT", {{"1", change}}).lines), numbers) << change;
    }
    // Request text echoed in an error cannot break the reply's lines or pieces.
    const WireReply echoed = file("EDIT", {{"1", "509850.9^10.02^" + iens + "^4\r\n[END_qyERRORS]^x"}});
    EXPECT_EQ(errorNumbers(echoed.lines), Lines{"330"});
    // The value held a line break, the end marker and a caret. Had the break been echoed as sent,
    // the marker would have closed the section early; three lines show that it still holds one
    // whole error.
    EXPECT_EQ(section(echoed.lines, "[BEGIN_qyERRORS]", "[END_qyERRORS]").size(), 3u);
    EXPECT_EQ(errorNumbers(file("MERGE", {{"1", "509850.9^.08^" + iens + "^E"}}).lines), Lines{"302"});
    // The accepted ADD calls give .01 and .02; this one gives neither, so there are two errors for
    // required values.
    EXPECT_EQ(errorNumbers(file("ADD", {{"1", "509850.9^.08^+1,^E"}}).lines), (Lines{"331", "331"}));
}

// Bytes that are not UTF-8 are refused alike on both engines: a field error
// naming the field when filed, a refusal when looked up with; nothing is kept.
TEST_F(RecordAccessTest, TextThatIsNotUtf8IsRefusedNamingTheField)
{
    const std::string exam = newExam(smith);
    const std::string iens = exam + ",";
    // Each row names the field that the error must carry, then the changes to send. In the last,
    // the bad byte is in the second text line, yet the error must name field 122, to which the
    // text belongs.
    const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> filings = {
        {".14", {{"1", "509850.9^.14^" + iens + "^AB\xE2\x82"}}}, // a sequence cut short
        {".14", {{"1", "509850.9^.14^" + iens + "^\xC0\xAFX"}}},  // an overlong "/"
        {"122", {{"1", "509850.9^122^" + iens + "^LMKROOT(7)"}, {"7,1", "ok"}, {"7,2", "caf\xE9"}}},
    };
    for (const auto &[field, changes] : filings) {
        const WireReply refused = file("EDIT", changes);
        ASSERT_EQ(errorNumbers(refused.lines), Lines{"330"}) << field << "\n" << refused.data;
        const auto errors = section(refused.lines, "[BEGIN_qyERRORS]", "[END_qyERRORS]");
        EXPECT_EQ(wire::Piece(errors.at(0), "^", 3, 5), "509850.9^" + iens + "^" + field);
        EXPECT_NE(errors.at(1).find("not UTF-8"), std::string::npos) << errors.at(1);
        // For field 122 the first text line was well formed, so this also shows that the text is
        // not stored in part.
        EXPECT_EQ(gets("509850.9", iens, field).second, "") << field;
    }
    // Well-formed text of any script is filed and read back as sent.
    ASSERT_EQ(file("EDIT", {{"1", "509850.9^.14^" + iens + "^C-\xC3\xBC\xE2\x82\xAC"}}).line(0), "[Data]");
    EXPECT_EQ(gets("509850.9", iens, ".14").second, "C-\xC3\xBC\xE2\x82\xAC");

    const WireReply lookup = call("LMK FINDER", {{"FILE", "2"}, {"VALUE", "SM\xFFITH"}, {"XREF", "B"}});
    // A lookup has no field to blame, so the refusal comes in segment1 and not in an error
    // section.
    EXPECT_NE(lookup.segment1.find("not UTF-8"), std::string::npos) << lookup.data;
    EXPECT_EQ(link.call("YLQ IM HERE").data, "1"); // the link goes on
}

TEST_F(RecordAccessTest, FilerDeletesWithAtAndHonoursTheLockFlag)
{
    // The comma is added once here, so iens can go straight into the changes below.
    const std::string iens = newExam(smith) + ",";
    // K is the lock flag, and with it the call files both values as usual.
    ASSERT_EQ(
        file("EDIT", {{"1", "509850.9^51.02^" + iens + "^40"}, {"2", "509850.9^.08^" + iens + "^E"}}, "K")
            .line(0),
        "[Data]");
    EXPECT_EQ(gets("509850.9", iens, "51.02").second, "40");
    // Two ways to clear a field are tried together: @ for 51.02 and an empty value for .08.
    ASSERT_EQ(
        file("EDIT", {{"1", "509850.9^51.02^" + iens + "^@"}, {"2", "509850.9^.08^" + iens + "^"}}).line(0),
        "[Data]");
    EXPECT_EQ(gets("509850.9", iens, "51.02"), std::make_pair(std::string(), std::string()));
    EXPECT_EQ(gets("509850.9", iens, ".08").second, "");
    // An unknown flag refuses the call even though its change is valid.
    EXPECT_EQ(errorNumbers(file("EDIT", {{"1", "509850.9^.08^" + iens + "^E"}}, "Z").lines), Lines{"302"});
}

TEST_F(RecordAccessTest, TransmittedExamRefusesEditsButCanBeDeleted)
{
    const std::string exam = newExam(smith);
    // Without a .09 value the transmission below would be refused, and the exam would stay open to
    // edits.
    ASSERT_EQ(file("EDIT", {{"1", "509850.9^.09^" + exam + ",^T"}}).line(0), "[Data]");
    const WireReply sent = link.call("ZEHLPILU", {literal(std::to_string(smith)), literal(exam),
                                                  literal("600"), literal("AUDIOLOGIST,ANNA"), literal("")});
    ASSERT_GE(std::stoi(wire::Piece(sent.line(0), "^", 1)), 1) << sent.data;
    const WireReply refused = file("EDIT", {{"1", "509850.9^10.02^" + exam + ",^40"}});
    // The same kind of edit is accepted on an exam not yet sent, so 340 comes from the
    // transmission.
    EXPECT_EQ(errorNumbers(refused.lines), Lines{"340"});

    EXPECT_EQ(link.call("LMK DELETE ENTRY", {request({{"FILE", "509850.9"}, {"IENS", exam + ","}})}).data,
              "1");
    EXPECT_EQ(errorNumbers(call("LMK GETS ENTRY DATA",
                                {{"FILE", "509850.9"}, {"FIELDS", ".01;"}, {"IENS", exam + ","}})
                               .lines),
              Lines{"320"});
    // Deleting again is an error, not a silent success: the reply starts with 0 and an error
    // section follows, where the first deletion answered just 1.
    const WireReply again =
        link.call("LMK DELETE ENTRY", {request({{"FILE", "509850.9"}, {"IENS", exam + ","}})});
    EXPECT_EQ(again.line(0), "0");
    EXPECT_EQ(errorNumbers(again.lines), Lines{"320"});
    // File 2 holds the patients, and a delete request for it is answered 0.
    EXPECT_EQ(link.call("LMK DELETE ENTRY", {request({{"FILE", "2"}, {"IENS", "1,"}})}).line(0), "0");
}

TEST_F(RecordAccessTest, DisplayOptionCannotFile)
{
    // The fixture's link is signed on with the editor's option, so this test needs a link of its
    // own with the display option.
    WireClient display = WireClient::connect(srv.host(), srv.port());
    display.signOnWithContext("VIEWER1", "VIEWER1!", "ZEHLPILU3");
    const WireReply reply = display.call(
        "LMK FILER",
        {literal("ADD"),
         request({{"1", "509850.9^.01^+1,^NOW"}, {"2", "509850.9^.02^+1,^" + std::to_string(smith)}}),
         literal("")});
    // Either form of refusal passes, text in segment1 or a server error; the check fails when
    // neither is present.
    EXPECT_FALSE(reply.segment1.empty() && !reply.serverError()) << reply.data;
    // The same link can still list exams, so it was the filing call that was refused and not the
    // connection.
    EXPECT_TRUE(
        display.call("LMK LISTER", {request({{"FILE", "509850.9"}, {"FIELDS", ".01;"}})}).segment1.empty());
}

TEST_F(RecordAccessTest, FieldHelpAnswersTheHelpSection)
{
    const WireReply reply =
        call("LMK GET DD HELP", {{"FILE", "509850.9"}, {"FIELD", "10.02"}, {"FLAGS", "?"}});
    ASSERT_GE(reply.lines.size(), 3u);
    EXPECT_EQ(reply.line(0), "[BEGIN_qyHELP]");
    EXPECT_EQ(wire::Piece(reply.line(1), "^", 1, 3), "509850.9^10.02^?");
    // These limits match the validator test, which accepts 105+ and refuses 106 for the same
    // field.
    EXPECT_EQ(reply.line(2), "Valid values: -10 to 105 dB, +, CNT or DNT");
    EXPECT_TRUE(contains(reply.lines, "[END_qyHELP]"));
    const WireReply codes =
        call("LMK GET DD HELP", {{"FILE", "509850.9"}, {"FIELD", ".08"}, {"FLAGS", "??"}});
    // Two question marks bring the list of codes with their meanings.
    EXPECT_TRUE(contains(codes.lines, "  I = Inserts"));
    const WireReply unknown =
        call("LMK GET DD HELP", {{"FILE", "509850.9"}, {"FIELD", "9.99"}, {"FLAGS", "?"}});
    // The help section is present but empty, with the end marker right after the opening one, and
    // the error section follows it.
    EXPECT_EQ(unknown.line(1), "[END_qyHELP]"); // the reader stops before the errors
    EXPECT_EQ(errorNumbers(unknown.lines), Lines{"311"});
}

} // namespace
} // namespace server::data::testing
