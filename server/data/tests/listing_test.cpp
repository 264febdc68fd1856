// "LMK LISTER" and "LMK FINDER": paging, the reply forms, indexes and screens.
#include "data_test_support.h"

#include "server/core/database.h"

namespace server::data::testing {
namespace {

using Lines = std::vector<std::string>;

// Lists and searches entries over the wire and compares whole replies, so that order, page ends
// and section headers are all pinned down. The fixture adds two patients to those of the base
// class, and iens() and packed() cut the entries out of the two reply forms. A packed reply has
// one line per entry with its values behind the number; an unpacked one spreads numbers, field
// values, index values and write identifiers over separate sections. The later tests cover
// screens, which are accepted in a few known shapes and otherwise refused with an error and no
// entries.
class ListingTest : public DataServerTest
{
protected:
    // With these two there are three names in S, which the paging and limit tests count on. ADAMS
    // is created last but sorts first, so a listing by creation order would not pass for one by
    // name.
    std::int64_t stewart = addSampleEntry(srv.db(), "2", {{".01", "STEWART,ANN"}, {".09", "666001234"}});
    std::int64_t adams = addSampleEntry(srv.db(), "2", {{".01", "ADAMS,BOB"}, {".09", "666009876"}});

    // The entry numbers of an unpacked reply.
    static Lines iens(const WireReply &reply) { return section(reply.lines, "BEGIN_IENs", "END_IENs"); }
    // The entries of a packed reply.
    static Lines packed(const WireReply &reply)
    {
        return section(reply.lines, "[BEGIN_qyDATA]", "[END_qyDATA]");
    }
};

TEST_F(ListingTest, PackedPagesContinueFromMiscUntilTheEnd)
{
    // Patients by name: ADAMS, SANCHEZ, SMITH, STEWART.
    WireReply page = call("LMK LISTER", {{"FILE", "2"},
                                         {"FIELDS", ".01;.09;"},
                                         {"FLAGS", "P"},
                                         {"MAX", "2"},
                                         {"XREF", "B"},
                                         {"OPTIONS", ""}});
    // A reply opens with this section when entries remain beyond the page. Its next line carries,
    // in pieces 2 and 3, the name and number of the last entry shown.
    ASSERT_EQ(page.line(0), "[Misc]");
    EXPECT_EQ(packed(page), (Lines{std::to_string(adams) + "^ADAMS,BOB^666-00-9876",
                                   std::to_string(sanchez) + "^SANCHEZ,ROBERT^666-34-5678"}));
    const std::string from = wire::Piece(page.line(1), "^", 2);
    const std::string fromIen = wire::Piece(page.line(1), "^", 3);
    EXPECT_EQ(from, "SANCHEZ,ROBERT");
    // Sending both back makes the next page start after SANCHEZ, not with it. The subscript for
    // the number already begins with a quote, so request() passes it on unchanged.
    page = call("LMK LISTER", {{"FILE", "2"},
                               {"FIELDS", ".01;"},
                               {"FLAGS", "P"},
                               {"MAX", "2"},
                               {"XREF", "B"},
                               {"FROM", from},
                               {"\"FROM\",\"IEN\"", fromIen},
                               {"OPTIONS", ""}});
    // The last two: no "[Misc]", since nothing follows them.
    EXPECT_EQ(page.line(0), "[BEGIN_qyDATA]");
    EXPECT_EQ(packed(page),
              (Lines{std::to_string(smith) + "^SMITH,JOHN A", std::to_string(stewart) + "^STEWART,ANN"}));
}

TEST_F(ListingTest, BackwardsPartialInternalAndWriteIdentifiers)
{
    // The lower-case "s" still matches the upper-case names, and B turns the order round, so
    // STEWART comes before SMITH and SANCHEZ. No index is named, yet the patients come by name.
    const WireReply back = call(
        "LMK LISTER",
        {{"FILE", "2"}, {"FIELDS", ".01;"}, {"FLAGS", "BP"}, {"MAX", "*"}, {"PART", "s"}, {"OPTIONS", ""}});
    EXPECT_EQ(back.line(0), "[BEGIN_qyDATA]");
    EXPECT_EQ(packed(back),
              (Lines{std::to_string(stewart) + "^STEWART,ANN", std::to_string(smith) + "^SMITH,JOHN A",
                     std::to_string(sanchez) + "^SANCHEZ,ROBERT"}));
    const WireReply ids =
        call("LMK LISTER",
             {{"FILE", "2"}, {"FIELDS", ".01;.03;"}, {"FLAGS", "IP"}, {"PART", "SMI"}, {"OPTIONS", "WID"}});
    // Internal values, then the write identifiers (date of birth, SSN), external.
    EXPECT_EQ(packed(ids), Lines{std::to_string(smith) + "^SMITH,JOHN A^2450101^JAN 01, 1945^666-12-3456"});
}

TEST_F(ListingTest, UnpackedReplyCarriesIdentifierIndexAndWriteSections)
{
    const WireReply reply =
        call("LMK LISTER",
             {{"FILE", "44"}, {"FIELDS", ".01;1;"}, {"MAX", "100"}, {"XREF", "B^C"}, {"OPTIONS", "WIDIX"}});
    // The header names the fields and then how many values each entry has, here 2, so a reader can
    // cut the flat list that follows into entries.
    EXPECT_EQ(section(reply.lines, "BEGIN_IDVALUES", "END_IDVALUES"),
              (Lines{".01;1^2", "AUDIOLOGY CLINIC", "AUD"}));
    EXPECT_EQ(section(reply.lines, "BEGIN_IXVALUES", "END_IXVALUES"), (Lines{"1", "AUDIOLOGY CLINIC"}));
    EXPECT_EQ(iens(reply), Lines{std::to_string(clinic)});
    // The header gives the entry number and the count of identifier lines, so a clinic without any
    // text still takes up one empty line.
    EXPECT_EQ(section(reply.lines, "BEGIN_WIDVALUES", "END_WIDVALUES"),
              (Lines{"WID^" + std::to_string(clinic) + "^1", ""}));
    // The users' file is the core's table; its name index follows it.
    const WireReply users =
        call("LMK LISTER", {{"FILE", "200"}, {"FIELDS", ".01;"}, {"XREF", "B"}, {"OPTIONS", ""}});
    EXPECT_EQ(section(users.lines, "BEGIN_IDVALUES", "END_IDVALUES"),
              (Lines{".01^1", "AUDIOLOGIST,ANNA", "VIEWER,VICTOR"}));
    // Initials are written straight into the core's table so that index C has an entry. The viewer
    // has none and is therefore absent from the listing, and the index value keeps its lower case.
    server::Statement(srv.db(), "UPDATE users SET initials = 'aa' WHERE ien = ?").bind(1, editor).run();
    const WireReply byInitials =
        call("LMK LISTER", {{"FILE", "200"}, {"FIELDS", ".01;1;"}, {"XREF", "C"}, {"OPTIONS", "IX"}});
    EXPECT_EQ(iens(byInitials), Lines{std::to_string(editor)});
    EXPECT_EQ(section(byInitials.lines, "BEGIN_IXVALUES", "END_IXVALUES"), (Lines{"1", "aa"}));
}

TEST_F(ListingTest, APageBeyondOneLookShowsEveryEntryWithThePatientItPointsAt)
{
    // More exams than one look reads, each of its own patient, by date.
    Lines expected;
    // Days run from 1 to 28 so that they exist in every month: i = 27 gives 28 January, i = 28
    // gives 1 February and i = 69 gives 14 March. The dates rise with i, so the order of creation
    // is also the order of the date index.
    for (int i = 0; i < 70; ++i) {
        // Starting at 100 gives each patient a distinct three-digit number, so an exam paired with
        // the wrong patient shows up in the comparison.
        const std::string name = "PATIENT," + std::to_string(100 + i);
        const std::int64_t patient = addSampleEntry(srv.db(), "2", {{".01", name}});
        const int month = 1 + i / 28;
        const int day = 1 + i % 28;
        const std::string date = "305" + std::string(month < 10 ? "0" : "") + std::to_string(month) +
                                 (day < 10 ? "0" : "") + std::to_string(day) + ".1045";
        const std::int64_t exam =
            addSampleEntry(srv.db(), "509850.9", {{".01", date}, {".02", std::to_string(patient)}});
        expected.push_back(std::to_string(exam) + "^" + name);
    }
    // The limit of 100 is above the 70 exams, so they all have to come in one page.
    const WireReply page = call("LMK LISTER", {{"FILE", "509850.9"},
                                               {"FIELDS", ".02;"},
                                               {"FLAGS", "P"},
                                               {"MAX", "100"},
                                               {"XREF", "B"},
                                               {"OPTIONS", ""}});
    EXPECT_EQ(packed(page), expected);
}

TEST_F(ListingTest, ScreensAreRecognisedAsDataAndOthersRefused)
{
    const std::string first = newExam(smith, "AUG 03, 2005@10:45");
    const std::string second = newExam(sanchez, "AUG 04, 2005@10:45");
    const std::string third = newExam(smith, "AUG 05, 2005@10:45");
    // The screen compares piece 2 of the exam's record, the patient, with a number; the server has
    // to recognise this text as a whole and take the number from it.
    const std::string patientScreen = "I $P(^QOB(509850.9,+Y,0),U,2)=" + std::to_string(smith);
    const WireReply bySmith =
        call("LMK LISTER",
             {{"FILE", "509850.9"}, {"FIELDS", ".01;.02;"}, {"SCREEN", patientScreen}, {"OPTIONS", ""}});
    EXPECT_EQ(iens(bySmith), (Lines{first, third}));
    const WireReply one =
        call("LMK LISTER",
             {{"FILE", "509850.9"}, {"FIELDS", ".01;"}, {"SCREEN", "I Y=" + second}, {"OPTIONS", ""}});
    EXPECT_EQ(iens(one), Lines{second});
    // Near misses of the two known shapes: a condition without a comparison, a further command
    // after a good one, a piece other than those known, another global, a bare command and a piece
    // number too large for an integer. Each must give error 350 and list nothing, since ignoring
    // the screen would show entries the caller meant to leave out.
    for (const std::string screen :
         {"I 1", "I Y=1 S ^XTMP=1", "I $P(^QOB(509850.9,+Y,0),U,9)=1", "I $P(^OTHER(2,+Y,0),U,2)=1", "D ^ZAP",
          "I $P(^QOB(509850.9,+Y,0),U,999999999999999)=1"}) {
        const WireReply refused =
            call("LMK LISTER", {{"FILE", "509850.9"}, {"FIELDS", ".01;"}, {"SCREEN", screen}});
        EXPECT_EQ(errorNumbers(refused.lines), Lines{"350"}) << screen;
        EXPECT_TRUE(iens(refused).empty());
    }
    // An unknown index is an error of its own and does not fall back to the default order.
    EXPECT_EQ(
        errorNumbers(call("LMK LISTER", {{"FILE", "509850.9"}, {"FIELDS", ".01;"}, {"XREF", "ZZ"}}).lines),
        Lines{"312"});
    EXPECT_EQ(
        errorNumbers(
            call("LMK LISTER", {{"FILE", "509850.9"}, {"FIELDS", ".01;"}, {"ID", "W $P(^(0),U,3)"}}).lines),
        Lines{"351"});
}

TEST_F(ListingTest, FinderSearchesEachIndexOfTheList)
{
    // "B^BS5": a name prefix, or the last name's initial with the last four digits.
    const WireReply byName =
        call("LMK FINDER",
             {{"FILE", "2"}, {"FIELDS", ".01;.09;"}, {"VALUE", "sm"}, {"XREF", "B^BS5"}, {"MAX", "100"}});
    EXPECT_EQ(iens(byName), Lines{std::to_string(smith)});
    EXPECT_EQ(section(byName.lines, "BEGIN_IDVALUES", "END_IDVALUES"),
              (Lines{".01;.09^2", "SMITH,JOHN A", "666-12-3456"}));
    // S5678 is the S of SANCHEZ with the end of 666345678. It begins no name, so the match has to
    // come from the second index.
    EXPECT_EQ(iens(call("LMK FINDER", {{"FILE", "2"}, {"VALUE", "S5678"}, {"XREF", "B^BS5"}})),
              Lines{std::to_string(sanchez)});
    // X asks for exact matches, and S alone is neither a whole name nor a full BS5 key, so the
    // prefix matches drop out.
    EXPECT_EQ(iens(call("LMK FINDER", {{"FILE", "2"}, {"VALUE", "S"}, {"XREF", "B^BS5"}, {"FLAGS", "X"}})),
              Lines{});

    // Exams by patient name (NM2) and through the patient pointer (DFN2).
    const std::string first = newExam(smith);
    const std::string second = newExam(sanchez);
    // The exam is expected once, even if both indexes lead to it.
    EXPECT_EQ(iens(call("LMK FINDER", {{"FILE", "509850.9"}, {"VALUE", "SANCHEZ"}, {"XREF", "NM2^DFN2"}})),
              Lines{second});
    const WireReply display =
        call("LMK FINDER", {{"FILE", "509850.9"},
                            {"FIELDS", ".01;.02;"},
                            {"VALUE", "SMITH,JOHN A"},
                            {"XREF", "DFN2"},
                            {"MAX", "15"},
                            {"SCREEN", "I $P(^QOB(509850.9,+Y,0),U,2)=" + std::to_string(smith)}});
    EXPECT_EQ(iens(display), Lines{first});
    EXPECT_EQ(section(display.lines, "BEGIN_IDVALUES", "END_IDVALUES"),
              (Lines{".01;.02^2", "AUG 03, 2005@10:45", "SMITH,JOHN A"}));
    // A backquote in front of the value means an entry number, so the patient is found without a
    // name search.
    EXPECT_EQ(iens(call("LMK FINDER",
                        {{"FILE", "509850.9"}, {"VALUE", "`" + std::to_string(sanchez)}, {"XREF", "DFN2"}})),
              Lines{second});
}

TEST_F(ListingTest, FinderAnnouncesTooManyMatches)
{
    // Three names begin with S. A limit of 2 cuts the list and announces it; a limit of 3 is met
    // exactly and must not announce anything.
    const WireReply reply = call("LMK FINDER", {{"FILE", "2"}, {"VALUE", "S"}, {"XREF", "B"}, {"MAX", "2"}});
    EXPECT_EQ(reply.line(0), "[Misc]");
    EXPECT_EQ(iens(reply).size(), 2u);
    const WireReply enough = call("LMK FINDER", {{"FILE", "2"}, {"VALUE", "S"}, {"XREF", "B"}, {"MAX", "3"}});
    EXPECT_NE(enough.line(0), "[Misc]");
    EXPECT_EQ(iens(enough).size(), 3u);
    // Without a value there is nothing to search for, error 301; a negative limit is a bad
    // parameter, error 302.
    EXPECT_EQ(errorNumbers(call("LMK FINDER", {{"FILE", "2"}, {"XREF", "B"}}).lines), Lines{"301"});
    EXPECT_EQ(errorNumbers(call("LMK FINDER", {{"FILE", "2"}, {"VALUE", "S"}, {"MAX", "-1"}}).lines),
              Lines{"302"});
}

} // namespace
} // namespace server::data::testing
