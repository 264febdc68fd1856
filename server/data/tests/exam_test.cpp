// The exam routines: values filed as the editor files them appear at the
// pieces the display reads; transmission and deletion reach the outbox.
#include "data_test_support.h"

#include "server/core/database.h"
#include "server/testing/test_database.h"

#include <atomic>
#include <iostream>
#include <thread>

namespace server::data::testing {
namespace {

using Lines = std::vector<std::string>;

// Runs the exam routines over the wire: an exam is created and edited with LMK FILER, then read
// with ZEHLAUD1 or sent with ZEHLPILU and ZEHLPILUD, and the outcome is judged from reply pieces
// and from rows of data_outbox. The helpers here use the inherited link, so what goes through them
// runs as the signed-on editor; a test that needs another user or a parallel connection opens its
// own WireClient. The sending tests depend on order: file the exam, give it its .09 value,
// transmit it, and then delete it.
class ExamTest : public DataServerTest
{
protected:
    WireReply examResult(const std::string &dfn, const std::string &ien)
    {
        return link.call("ZEHLAUD1", {literal(dfn), literal(ien)});
    }
    // Lines count from 0 but pieces from 1, and an empty piece still takes its place: in
    // "1000^^R^40+" piece 2 is empty and piece 4 is "40+".
    std::string piece(const WireReply &reply, int line, int piece) const
    {
        return wire::Piece(reply.line(static_cast<std::size_t>(line)), "^", piece);
    }
    // The patient is fixed to the one that newExam(smith) files for, so a test of a mismatched
    // patient has to use link.call itself. Transmission and deletion messages take the same five
    // parameters, so the routine name is left to the caller.
    WireReply transmit(const std::string &routine, const std::string &exam)
    {
        return link.call(routine, {literal(std::to_string(smith)), literal(exam), literal("600"),
                                   literal("AUDIOLOGIST,ANNA"), literal("AUDIOLOGY")});
    }
    // Reads the table directly instead of asking a routine, so a row written behind a refusing
    // reply would still be counted. count(*) gives one row even for an empty table, so the column
    // can be read after a single step.
    int outboxCount()
    {
        server::Statement count(srv.db(), "SELECT count(*) FROM data_outbox");
        count.step();
        return static_cast<int>(count.columnInt(0));
    }
};

// A second server of the same site, on the same database.
TEST_F(ExamTest, AnotherServerOfTheSiteReadsWhatThisOneFiledAndHoldsItsLockouts)
{
    // GTEST_SKIP returns from the test body, so on SQLite the second server is not started.
    if (!server::testing::testsOnPostgres()) {
        GTEST_SKIP() << "servers share a database on PostgreSQL only (an SQLite file has one server)";
    }
    TestServer::Setup setup{dataRoutines(), {{"data", dataSchema()}}, {}};
    // The pointer stays valid for as long as it is needed: srv is a fixture member and outlives
    // the local server that shares its database.
    setup.shareWith = &srv;
    TestServer other(std::move(setup));
    const auto on = [](const TestServer &server) {
        return WireClient::connect(server.host(), server.port());
    };

    const std::string exam = newExam(smith);
    ASSERT_EQ(file("EDIT", {{"1", "509850.9^20.02^" + exam + ",^35"}}).line(0), "[Data]");
    WireClient reader = on(other);
    reader.signOnWithContext("VIEWER1", "VIEWER1!", "ZEHLPILU3");
    const WireReply there = reader.call("ZEHLAUD1", {literal(std::to_string(smith)), literal(exam)});
    const WireReply here = examResult(std::to_string(smith), exam);
    // Two empty replies would compare equal below, so the local one must have content first.
    ASSERT_FALSE(here.lines.empty());
    EXPECT_EQ(there.lines, here.lines);

    WireClient guesser = on(other);
    // Five different wrong passwords, WRONG0!! to WRONG4!!, go to the second server. The reader
    // has finished its calls under the same user name by now, so the lockout cannot disturb the
    // comparison above.
    for (int i = 0; i < 5; ++i) {
        guesser.signOn("VIEWER1", "WRONG" + std::to_string(i) + "!!");
    }
    // The password is the right one and this server saw none of the failures, so a refusal here
    // can come just from state the two servers share.
    EXPECT_EQ(on(srv).signOn("VIEWER1", "VIEWER1!").line(1), "1") << "the lockout made on the other server";
}

// One EDIT files a value for many fields at once, and the display reply is then checked piece by
// piece. The filed values are the key to the expectations: some come back unchanged, some lose a
// plus, and some are turned into names or codes.
TEST_F(ExamTest, FiledValuesReadBackAndAppearAtTheDisplayedPieces)
{
    const std::string exam = newExam(smith);
    const std::string iens = exam + ",";
    // As the editor's writers send them: visit, ears, averages, immittance.
    const std::vector<std::pair<std::string, std::string>> values = {
        {".04", std::to_string(clinic)},
        {".05", "60"},
        {".07", "C&&P"},
        {".08", "E"},
        {".14", "C-12 345 678"},
        {".1", std::to_string(division)},
        {"10.05", "40+"},
        {"15.05", "35"},
        {"51.05", "60"}, // right 1000: initial, retest, masking
        {"10.07", "30"},
        {"20.07", "25"}, // right 2000: final wins
        {"30.02", "CNT"},
        {"30.11", "DNT"},
        {"61.11", "CNM"}, // left no-tests and an unmasked mark
        {"70.04", "20+"},
        {"91.04", "55"}, // right bone 1000, masked, no response
        {"80.06", "15"}, // left bone 2000
        {"1.01", "29+"},
        {"1.03", "23"},
        {"1.05", "15"},
        {"1.11", "2"},
        {"1.12", "6"},
        {"110.03", "3"},
        {"110.05", "3"},
        {"110.04", "92"},
        {"110.06", "50"},
        {"110.07", "CNM"},
        {"110.28", "3B"},
        {"111.24", "DNT"},
        {"115.01", "20+"},
        {"115.03", "45"},
        {"115.05", "CNT"},
        {"115.09", "92"},
        {"120.01", "+150"},
        {"120.05", "95+"},
        {"120.09", "100"},
        {"120.12", "1"},
        {"121.13", "3"},
        {"120.14", "7"},
        {"121.19", "1.5"},
        {"120.2", "ML"},
        {"121.22", "-"},
        {"120.16", "2"},
    };
    std::vector<std::pair<std::string, std::string>> changes;
    for (const auto &[field, value] : values) {
        // The number is taken from the size before the push, so the subscripts run from 1 without
        // gaps: the 43 values above become changes 1 to 43.
        changes.push_back(
            {std::to_string(changes.size() + 1), "509850.9^" + field + "^" + iens + "^" + value});
    }
    // Change 44 carries a reference instead of text: LMKROOT(99) points at the entries subscripted
    // 99,1 to 99,4 below. The root must differ from the change numbers in use, and 99 lies well
    // above 44.
    changes.push_back({std::to_string(changes.size() + 1), "509850.9^122^" + iens + "^LMKROOT(99)"});
    changes.push_back({"99,1", "NOT ADEQUATE FOR RATING PURPOSES."});
    changes.push_back({"99,2", "Second"});
    changes.push_back({"99,3", "Third"});
    changes.push_back({"99,4", "Fourth"});
    ASSERT_EQ(file("EDIT", changes).line(0), "[Data]");
    EXPECT_EQ(gets("509850.9", iens, "10.05").second, "40+");
    // A coded field has two forms, the word for reading and the stored code. The display reply
    // checked further down carries the code.
    EXPECT_EQ(gets("509850.9", iens, "120.12"), std::make_pair(std::string("positive"), std::string("1")));

    const WireReply r = examResult(std::to_string(smith), exam);
    ASSERT_TRUE(r.segment1.empty()) << r.segment1;
    // The checks below address lines by fixed index up to 33, so a reply of another length would
    // make them fail in confusing ways.
    ASSERT_EQ(r.lines.size(), 34u);
    // Header.
    EXPECT_EQ(piece(r, 0, 2), "SMITH,JOHN A");
    EXPECT_EQ(piece(r, 0, 3), "AUG 03, 2005@10:45");
    EXPECT_EQ(piece(r, 0, 4), "AUDIOLOGIST,ANNA");
    EXPECT_EQ(piece(r, 0, 5), "60");
    // Seeded as nine digits without dashes; the header adds them.
    EXPECT_EQ(piece(r, 0, 7), "666-12-3456");
    // Right 1000 Hz (line 5): the no-response initial counts, masked; bone masked no response; reflexes.
    EXPECT_EQ(r.line(5), "1000^^R^40+^^60^20+^^55^95+^100");
    EXPECT_EQ(piece(r, 7, 4), "25"); // right 2000: the final
    EXPECT_EQ(piece(r, 14, 3), "L");
    EXPECT_EQ(piece(r, 14, 4), "CNT"); // left 250
    EXPECT_EQ(piece(r, 23, 6), "CNM"); // left 8000 masking
    EXPECT_EQ(piece(r, 19, 7), "15");  // left bone 2000
    // Table rows: first row the initial, second the retest or final; codes beside them.
    EXPECT_EQ(piece(r, 27, 3), "40");
    EXPECT_EQ(piece(r, 28, 3), "3"); // no response at a masked level
    EXPECT_EQ(piece(r, 12, 3), "35");
    EXPECT_EQ(piece(r, 29, 3), "1");
    EXPECT_EQ(piece(r, 12, 5), "25");  // right 2000 final
    EXPECT_EQ(piece(r, 28, 17), "6");  // left 250 CNT
    EXPECT_EQ(piece(r, 28, 25), "5");  // left 8000 DNT
    EXPECT_EQ(piece(r, 27, 12), "20"); // right bone 1000
    EXPECT_EQ(piece(r, 28, 12), "3");
    EXPECT_EQ(piece(r, 27, 30), "15"); // left bone 2000
    // Visit, speech and averages.
    EXPECT_EQ(piece(r, 24, 1), "C&&P");
    // The clinic was filed as an entry number; the display resolves it to the name.
    EXPECT_EQ(piece(r, 24, 2), "AUDIOLOGY CLINIC");
    EXPECT_EQ(piece(r, 24, 3), "E");
    EXPECT_EQ(piece(r, 24, 5), "50");
    EXPECT_EQ(piece(r, 24, 6), "CNM");
    // The averages come out in reverse field order, 1.05, 1.03, 1.01 at pieces 25 to 27, and the
    // last keeps its plus.
    EXPECT_EQ(piece(r, 24, 25), "15");
    EXPECT_EQ(piece(r, 24, 26), "23");
    EXPECT_EQ(piece(r, 24, 27), "29+");
    // 115.01 was filed as 20+, and here the plus is dropped.
    EXPECT_EQ(piece(r, 24, 31), "20");
    EXPECT_EQ(piece(r, 24, 39), "2");
    EXPECT_EQ(piece(r, 24, 35), "45");
    EXPECT_EQ(piece(r, 24, 33), "CNT");
    EXPECT_EQ(piece(r, 24, 40), "6");
    EXPECT_EQ(piece(r, 25, 1), "92");
    EXPECT_EQ(piece(r, 25, 10), "DNT");
    EXPECT_EQ(piece(r, 25, 11), "92");
    // FAIR, CNC and MLV appear nowhere among the filed values: the routine derives these words
    // from numbers and codes.
    EXPECT_EQ(piece(r, 25, 13), "FAIR");
    EXPECT_EQ(piece(r, 25, 17), "CNC");
    EXPECT_EQ(piece(r, 25, 18), "MLV");
    EXPECT_EQ(piece(r, 25, 21), "3B");
    // Immittance and other tests.
    EXPECT_EQ(piece(r, 26, 1), "+150");
    EXPECT_EQ(piece(r, 26, 5), "95+");
    EXPECT_EQ(piece(r, 26, 9), "100");
    EXPECT_EQ(piece(r, 26, 27), "1");
    EXPECT_EQ(piece(r, 26, 13), "3");
    EXPECT_EQ(piece(r, 26, 14), "7");
    EXPECT_EQ(piece(r, 26, 36), "1.5");
    EXPECT_EQ(r.line(30), "NOT ADEQUATE FOR RATING PURPOSES.");
    EXPECT_EQ(r.line(31), "Second");
    EXPECT_EQ(r.line(32), "Third Fourth");
    EXPECT_EQ(piece(r, 33, 1), "ML");
    EXPECT_EQ(piece(r, 33, 7), "-");
    EXPECT_EQ(piece(r, 33, 9), "2");
    EXPECT_EQ(piece(r, 33, 10), "6");
    EXPECT_EQ(piece(r, 33, 11), "C-12 345 678");
    EXPECT_EQ(piece(r, 33, 12), "TEST MEDICAL CENTER");
}

// Two editors file one exam over and over while a display reads it: every
// result is the exam after one filing, never part of one and part of the next.
TEST_F(ExamTest, EveryResultReadWhileTheExamIsFiledIsOneStateOfIt)
{
    constexpr int kFilingsPerEditor = 300;
    const std::string exam = newExam(smith);
    const std::string iens = exam + ",";
    // Set to 2 before either thread starts; if the threads counted themselves in, the reading loop
    // could see zero and stop before they had begun.
    std::atomic<int> writers{2};
    std::atomic<int> refused{0};
    const auto fileAgainAndAgain = [&](int number) {
        // Each thread needs its own connection, since the fixture's link carries one conversation.
        // The local variable hides the method of the same name, hence this->.
        WireClient editorLink = this->editorLink();
        for (int i = 0; i < kFilingsPerEditor; ++i) {
            // The claim number and the comment of one filing carry the same tag.
            const std::string tag = std::to_string(number) + "-" + std::to_string(i);
            // Spelled out because file() would go through the shared link. Editor 1's first filing
            // sends claim C1-0 and comment T1-0, so both values lose one letter and must then
            // agree.
            const WireReply reply =
                editorLink.call("LMK FILER", {literal("EDIT"),
                                              request({{"1", "509850.9^.14^" + iens + "^C" + tag},
                                                       {"2", "509850.9^122^" + iens + "^LMKROOT(9)"},
                                                       {"9,1", "T" + tag}}),
                                              literal("")});
            // Refusals are counted in an atomic and judged after the join, because the two threads
            // run at the same time.
            refused += reply.line(0) == "[Data]" ? 0 : 1;
        }
        --writers;
    };
    std::thread first(fileAgainAndAgain, 1);
    std::thread second(fileAgainAndAgain, 2);
    WireClient display = WireClient::connect(srv.host(), srv.port());
    display.signOnWithContext("VIEWER1", "VIEWER1!", "ZEHLPILU3");
    int reads = 0;
    int torn = 0;
    std::string firstTorn;
    // Before the first filing both values are empty, and they stay empty here and compare equal:
    // the new exam is a valid state too.
    const auto tagOf = [](const std::string &text) { return text.empty() ? text : text.substr(1); };
    // Reading goes on until both editors have finished, so the reads overlap the filings.
    while (writers > 0) {
        const WireReply result = display.call("ZEHLAUD1", {literal(std::to_string(smith)), literal(exam)});
        ASSERT_EQ(result.lines.size(), 34u) << result.data;
        const std::string claim = tagOf(piece(result, 33, 11));
        const std::string comment = tagOf(result.line(30));
        ++reads;
        if (claim != comment) {
            ++torn;
            firstTorn = firstTorn.empty() ? "claim " + claim + ", comment " + comment : firstTorn;
        }
    }
    // The threads use locals of this test by reference, so they must end before those go, and
    // refused is final after the join.
    first.join();
    second.join();
    std::cout << "[ figure ] " << reads << " results read during " << 2 * kFilingsPerEditor << " filings, "
              << torn << " of them torn\n";
    EXPECT_EQ(refused.load(), 0);
    // Without at least one read, a torn count of 0 would prove nothing.
    EXPECT_GT(reads, 0);
    EXPECT_EQ(torn, 0) << "of " << reads << " results; the first: " << firstTorn;
}

TEST_F(ExamTest, MissingOrForeignExamGivesAnErrorReply)
{
    const std::string exam = newExam(smith);
    EXPECT_FALSE(examResult(std::to_string(smith), "999").segment1.empty());
    EXPECT_FALSE(examResult(std::to_string(smith), "0").segment1.empty());
    // This exam exists, but is asked for under another patient's number; the reply has to be an
    // error and not that exam.
    EXPECT_FALSE(examResult(std::to_string(sanchez), exam).segment1.empty());
}

TEST_F(ExamTest, TransmissionNeedsADateSignedThenMarksTheExam)
{
    const std::string exam = newExam(smith);
    // Piece 1 of the reply is the message number, with 0 for a refusal. The new exam has no .09
    // value yet, and the refusal must leave no row behind.
    EXPECT_EQ(piece(transmit("ZEHLPILU", exam), 0, 1), "0");
    EXPECT_EQ(outboxCount(), 0);
    ASSERT_EQ(file("EDIT", {{"1", "509850.9^.09^" + exam + ",^T"}}).line(0), "[Data]");

    const WireReply first = transmit("ZEHLPILU", exam);
    ASSERT_GE(std::stoi(piece(first, 0, 1)), 1) << first.data;
    // The first transmission fills .12 and leaves .15 empty; .15 is filled by the second one. A
    // repeat is accepted and gets a higher message number.
    EXPECT_NE(gets("509850.9", exam + ",", ".12").second, "");
    EXPECT_EQ(gets("509850.9", exam + ",", ".15").second, "");
    const WireReply again = transmit("ZEHLPILU", exam);
    EXPECT_GT(std::stoi(piece(again, 0, 1)), std::stoi(piece(first, 0, 1)));
    EXPECT_NE(gets("509850.9", exam + ",", ".15").first, "");

    server::Statement message(srv.db(), "SELECT kind, result FROM data_outbox WHERE number = ?");
    // The number in the reply is the key of the outbox row, so the stored message can be fetched
    // with it.
    message.bind(1, static_cast<std::int64_t>(std::stoi(piece(first, 0, 1))));
    ASSERT_TRUE(message.step());
    EXPECT_EQ(message.columnText(0), "EXAM");
    // The stored result has the same 34 lines that the display routine returns for an exam.
    EXPECT_EQ(wire::SplitLines(message.columnText(1)).size(), 34u);
    // Another patient's number is refused.
    EXPECT_EQ(
        wire::Piece(link.call("ZEHLPILU", {literal(std::to_string(sanchez)), literal(exam)}).line(0), "^", 1),
        "0");
}

TEST_F(ExamTest, DeletionMessageOnlyForADeletedTransmittedExam)
{
    const std::string exam = newExam(smith);
    ASSERT_EQ(file("EDIT", {{"1", "509850.9^.09^" + exam + ",^T"}}).line(0), "[Data]");
    ASSERT_GE(std::stoi(piece(transmit("ZEHLPILU", exam), 0, 1)), 1);
    // The same call is made before and after the deletion, so the changed answer comes from the
    // deletion alone.
    EXPECT_EQ(piece(transmit("ZEHLPILUD", exam), 0, 1), "0"); // still on file
    ASSERT_EQ(link.call("LMK DELETE ENTRY", {request({{"FILE", "509850.9"}, {"IENS", exam + ","}})}).data,
              "1");
    const WireReply deletion = transmit("ZEHLPILUD", exam);
    ASSERT_GE(std::stoi(piece(deletion, 0, 1)), 1) << deletion.data;
    // An accepted deletion message gives its number in both of the first two pieces.
    EXPECT_EQ(piece(deletion, 0, 2), piece(deletion, 0, 1));

    const std::string unsent = newExam(smith);
    ASSERT_EQ(link.call("LMK DELETE ENTRY", {request({{"FILE", "509850.9"}, {"IENS", unsent + ","}})}).data,
              "1");
    EXPECT_EQ(piece(transmit("ZEHLPILUD", unsent), 0, 1), "0"); // never sent
    // The two rows are the transmitted exam and its deletion message; the two refused calls added
    // none.
    EXPECT_EQ(outboxCount(), 2);
}

} // namespace
} // namespace server::data::testing
