// The reply readers on recorded replies.
#include "records/reply_readers.h"
#include "records/tests/qt_printers.h"

#include <gtest/gtest.h>

using namespace zovreply;

namespace {

const QString kMalformed = kMalformedErrorNumber;

TEST(GetsReply, BothValuesWordProcessingAndBareLetters)
{
    const QStringList reply = {
        "[BEGIN_qyDATA]",
        "2^5,^.01^B",
        "SMITH,JOHN",
        "SMITH,JOHN",
        "2^5,^.09^B",
        "666-12-3456",
        "666123456",
        "509850.9^7,^122^W^3",
        "First line",
        "",
        "Third line",
        "2^5,^.02^BW^1",
        "wp", // "W" wins over "B"
        "2^5,^.03^E",
        "2^5,^.04^I",
        "2^5^.05^B",
        "ext",
        "int",
        "[END_qyDATA]",
    };
    TZovErrorList malformed;
    const TZovFieldList fields = readGetsData(reply, malformed);
    ASSERT_EQ(fields.size(), 7u);
    EXPECT_TRUE(malformed.empty());
    EXPECT_EQ(fields[1]->FieldNumber, ".09");
    // This field is checked since its two values differ: the external one comes first and the
    // internal one second, which .01, with SMITH,JOHN twice, could not show.
    EXPECT_EQ(fields[1]->External, "666-12-3456");
    EXPECT_EQ(fields[1]->Internal, "666123456");
    EXPECT_EQ(fields[1]->IENS(), "5,");
    EXPECT_EQ(fields[2]->WPText, (QStringList{"First line", "", "Third line"}));
    EXPECT_TRUE(fields[2]->External.isEmpty());
    EXPECT_EQ(fields[3]->WPText, QStringList{"wp"});
    EXPECT_TRUE(fields[3]->External.isEmpty());
    EXPECT_EQ(fields[4]->FieldNumber, ".03");
    EXPECT_TRUE(fields[4]->External.isEmpty() && fields[4]->Internal.isEmpty());
    EXPECT_EQ(fields[5]->FieldNumber, ".04");
    EXPECT_EQ(fields[6]->IENS(), "5,"); // normalised
}

TEST(GetsReply, LaterBothLineKeepsNoWordProcessingText)
{
    // The reply has neither a data marker nor an end marker, and both headers are still read.
    const QStringList reply = {"x", "1^1,^122^W^1", "text", "1^1,^.01^B", "A", "B"};
    TZovErrorList malformed;
    const TZovFieldList fields = readGetsData(reply, malformed);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_TRUE(fields[1]->WPText.isEmpty());
    EXPECT_EQ(fields[1]->External, "A");
    EXPECT_EQ(fields[1]->Internal, "B");
}

TEST(GetsReply, DataEndedByErrorSectionStillReadsErrors)
{
    const QStringList reply = {
        "[BEGIN_qyDATA]",   "2^5,^.01^B",       "SMITH",     "SMITH",
        "[BEGIN_qyERRORS]", "311^2^2^5,^.77^1", "FIELD^.77", "The field does not exist.",
        "Second line.",     "[END_qyERRORS]",
    };
    TZovErrorList malformed;
    const TZovFieldList fields = readGetsData(reply, malformed);
    ASSERT_EQ(fields.size(), 1u);
    const TErrorsAndHelp read = readErrorsAndHelp(reply);
    ASSERT_EQ(read.errors.size(), 1u);
    const TZovErrorObj &error = *read.errors[0];
    EXPECT_EQ(error.ErrorNumber, "311");
    EXPECT_EQ(error.FileNumber, "2");
    EXPECT_EQ(error.IENS, "5,");
    EXPECT_EQ(error.Field, ".77");
    // The header 311^2^2^5,^.77^1 holds the number, the count of text lines, file, IENS, field and
    // the count of parameters. Parameters come first, so one line after it is the parameter and
    // the next two are the text.
    EXPECT_EQ(error.ErrorParams, QStringList{"FIELD^.77"});
    EXPECT_EQ(error.ErrorText, (QStringList{"The field does not exist.", "Second line."}));
    EXPECT_FALSE(read.helpSection);
}

TEST(ErrorsAndHelp, HelpIsReadFirstWhateverTheOrder)
{
    const QStringList errorsFirst = {
        "[BEGIN_qyERRORS]", "330^1^2^5,^.09", "Bad value", "[END_qyERRORS]", "[BEGIN_qyHELP]", "2^.09^?^2",
        "Nine digits.",     "Or dashes.",     "2^.01^?^1", "Name.",          "[END_qyHELP]",
    };
    const TErrorsAndHelp read = readErrorsAndHelp(errorsFirst);
    EXPECT_TRUE(read.helpSection);
    ASSERT_EQ(read.help.size(), 2u);
    EXPECT_EQ(read.help[0]->FieldNumber, ".09");
    EXPECT_EQ(read.help[0]->HelpText, (QStringList{"Nine digits.", "Or dashes."}));
    EXPECT_EQ(read.help[1]->HelpText, QStringList{"Name."});
    ASSERT_EQ(read.errors.size(), 1u);
    EXPECT_EQ(read.errors[0]->ErrorText, QStringList{"Bad value"});
    // A missing parameter count counts as none.
    EXPECT_TRUE(read.errors[0]->ErrorParams.isEmpty());

    // An empty help section still sets helpSection: the flag stands for the section and not for
    // entries in it.
    const TErrorsAndHelp helpOnly = readErrorsAndHelp({"[BEGIN_qyHELP]", "[END_qyHELP]"});
    EXPECT_TRUE(helpOnly.helpSection);
    EXPECT_TRUE(helpOnly.errors.empty());
}

// Headers that announce more lines than the reply holds end the read with
// one malformed-reply error and never read past the end.
TEST(Malformed, CountsPastTheEndOfTheReply)
{
    struct Case
    {
        const char *name;
        QStringList reply;
        size_t fields;
    };
    // Missing are three of five text lines, the internal value, one parameter and all four text
    // lines of the error, and eight of nine help lines. A field cut short is not returned, hence
    // the zeros.
    const Case cases[] = {
        {"word processing", {"[BEGIN_qyDATA]", "1^1,^122^W^5", "only", "two"}, 0},
        {"both values", {"[BEGIN_qyDATA]", "1^1,^.01^B", "EXT"}, 0},
        {"error header", {"[BEGIN_qyDATA]", "[BEGIN_qyERRORS]", "330^4^2^1,^.01^2", "p1"}, 0},
        {"help header", {"[BEGIN_qyDATA]", "[BEGIN_qyHELP]", "2^.01^?^9", "one line"}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TZovErrorList malformed;
        EXPECT_EQ(readGetsData(c.reply, malformed).size(), c.fields);
        // Data errors come from the first reader, those of the error and help sections from this
        // one, so both are pooled and checked alike.
        TErrorsAndHelp read = readErrorsAndHelp(c.reply);
        for (auto &e : read.errors) {
            malformed.push_back(std::move(e));
        }
        ASSERT_FALSE(malformed.empty());
        // The last error is checked, since a server error that was read in part may stand before
        // it, as with 330 below.
        EXPECT_EQ(malformed.back()->ErrorNumber, kMalformed);
    }
    // The server's own error stays, with what the reply held of it.
    const TErrorsAndHelp cut = readErrorsAndHelp({"[BEGIN_qyERRORS]", "330^4^2^1,^.01^1", "p1", "t1"});
    ASSERT_EQ(cut.errors.size(), 2u);
    EXPECT_EQ(cut.errors[0]->ErrorNumber, "330");
    EXPECT_EQ(cut.errors[0]->ErrorParams, QStringList{"p1"});
    EXPECT_EQ(cut.errors[0]->ErrorText, QStringList{"t1"});
}

TEST(FieldHelp, FoundByHeaderNotByTextLines)
{
    const QStringList reply = {"[BEGIN_qyDATA]", "[END_qyDATA]", "[BEGIN_qyHELP]", "2^.01^?^1",
                               "2^.09^?^0",      "2^.09^?^1",    "Nine digits.",   "[END_qyHELP]"};
    // Line 4 is the text of the .01 help, not a header.
    EXPECT_EQ(findFieldHelp(reply, "2", ".09"), 5);
    // A found header is given by its index in the reply, a field without one by -1.
    EXPECT_EQ(findFieldHelp(reply, "2", ".02"), -1);
    EXPECT_EQ(findFieldHelp({"[BEGIN_qyHELP]", "2^.01^?^0"}, "2", ".01"), -1); // section at line 0
}

TEST(DataLines, AfterTheDataMarkerUntilErrors)
{
    EXPECT_EQ(readDataLines({"junk", "[Data]", "3050803", "AUG 03, 2005", "[BEGIN_qyERRORS]", "x"}),
              (QStringList{"3050803", "AUG 03, 2005"}));
    // The error marker ends the search, so the [Data] after it is not reached.
    EXPECT_TRUE(readDataLines({"[BEGIN_qyERRORS]", "[Data]", "x"}).isEmpty());
}

// Packed rows carry no field numbers, so the reader must be told which fields were asked for, in
// order, whether write identifiers follow and whether the values are internal.
TListerShape shape(QStringList fields, bool writeIDs = false, bool internal = false)
{
    TListerShape s;
    s.fieldNumbers = std::move(fields);
    s.writeIDs = writeIDs;
    s.internal = internal;
    return s;
}

TEST(PackedReply, WithAndWithoutMisc)
{
    // A packed row is the IEN, one piece per requested field and then any write identifiers. In
    // 5^SMITH^M^WID1 the pieces SMITH and M go to .01 and .02, and WID1 is left out because the
    // shape has writeIDs off.
    const TListerReply plain = readPacked({"[BEGIN_qyDATA]", "5^SMITH^M^WID1", "7^SANCHEZ^M", "[END_qyDATA]"},
                                          shape({".01", ".02"}));
    ASSERT_EQ(plain.records.size(), 2u);
    EXPECT_FALSE(plain.more);
    EXPECT_EQ(plain.records[0]->IEN, "5");
    EXPECT_EQ(plain.records[0]->GetField(".02")->External, "M");
    EXPECT_EQ(plain.records[0]->GetField(".01")->IENS(), "5,");
    EXPECT_TRUE(plain.records[0]->WriteIDs.isEmpty());

    // MORE^SANCHEZ^7 gives the value and the IEN from which the next page goes on. With internal
    // set, the same piece lands in Internal instead of External.
    const TListerReply paged =
        readPacked({"[Misc]", "MORE^SANCHEZ^7", "[BEGIN_qyDATA]", "5^SMITH^M^WID1^WID2"},
                   shape({".01", ".02"}, true, true));
    EXPECT_TRUE(paged.more);
    EXPECT_EQ(paged.nextFrom, "SANCHEZ");
    EXPECT_EQ(paged.nextFromIEN, "7");
    ASSERT_EQ(paged.records.size(), 1u);
    EXPECT_EQ(paged.records[0]->GetField(".01")->Internal, "SMITH");
    EXPECT_EQ(paged.records[0]->WriteIDs, (QStringList{"WID1", "WID2"}));

    // The data marker must be the first line or follow the two [Misc] lines: here a row stands
    // before it, and not even 6^X after the marker is read.
    EXPECT_TRUE(readPacked({"5^SMITH", "[BEGIN_qyDATA]", "6^X"}, shape({".01"})).records.empty());
    EXPECT_TRUE(readPacked({"[BEGIN_qyERRORS]", "6^X"}, shape({".01"})).records.empty());
}

TEST(UnpackedReply, IdentifierIndexAndWriteIdentifierValues)
{
    // Identifier and index values carry no IEN and belong to the entries by position: at two
    // values each, the first two lines are entry 5's and the next two entry 7's. A write
    // identifier block names its IEN instead, so WID^7^2 gives two lines to entry 7 and leaves out
    // the third, "other".
    const QStringList reply = {
        "[Misc]",    "MORE^S^9",   "BEGIN_IDVALUES",  ".01;.09^2",    "SMITH",
        "666123456", "SANCHEZ",    "666345678",       "END_IDVALUES", "BEGIN_IXVALUES",
        "1",         "SMITH,JOHN", "END_IXVALUES",    "BEGIN_IENs",   "5",
        "7",         "END_IENs",   "BEGIN_WIDVALUES", "WID^7^2",      "  SSN 5678",
        "  M",       "other",      "END_WIDVALUES",
    };
    const TListerReply read = readUnpacked(reply, shape({}), true);
    EXPECT_TRUE(read.more);
    EXPECT_EQ(read.nextFromIEN, "9");
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_TRUE(read.malformed.empty());
    const TZovRecordObj &smith = *read.records[0];
    EXPECT_EQ(smith.GetField(".09")->External, "666123456");
    EXPECT_EQ(smith.IXValues, QStringList{"SMITH,JOHN"});
    // The index values of the second entry stop at their end marker.
    EXPECT_TRUE(read.records[1]->IXValues.isEmpty());
    EXPECT_EQ(read.records[1]->GetField(".01")->External, "SANCHEZ");
    EXPECT_EQ(read.records[1]->WriteIDs, (QStringList{"  SSN 5678", "  M"}));

    // The finder reads no index values; without "BEGIN_IENs" nothing is read.
    EXPECT_TRUE(readUnpacked(reply, shape({}), false).records[0]->IXValues.isEmpty());
    EXPECT_TRUE(readUnpacked({"BEGIN_IDVALUES", ".01^1", "A"}, shape({}), false).records.empty());
    // Five values are announced for the entry and only one is there, so the shortage has to show
    // in malformed.
    const TListerReply cut =
        readUnpacked({"BEGIN_IDVALUES", ".01^5", "A", "BEGIN_IENs", "5"}, shape({}), false);
    ASSERT_FALSE(cut.malformed.empty());
}

} // namespace
