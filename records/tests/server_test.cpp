// The components against the reference server on loopback.
#include "records/tests/records_test_support.h"

#include "records/zov_edit.h"
#include "records/zov_finder.h"
#include "records/zov_lister.h"

namespace {

using ServerTest = RecordsServerTest;

// The request covers the fields of attached controls besides the listed ones: .09 is asked for
// only by the edit, yet its value arrives along with .01. The field .77 is refused by itself and
// does not spoil the rest.
TEST_F(ServerTest, ReaderFillsControlsAndCollectsErrors)
{
    TZovGets gets;
    gets.setObjectName("ZovGets1");
    gets.setRPCBroker(m_broker.get());
    gets.setFileNumber("2");
    gets.setIENS(m_smith);
    gets.setFieldNumbers({".01", ".77"});
    TZovEdit ssn;
    ssn.setZovField(".09");
    ssn.setZovGets(&gets);
    gets.GetAndFillControls();
    ASSERT_NE(gets.GetField(".01"), nullptr);
    EXPECT_EQ(gets.GetField(".01")->External, "SMITH,JOHN A");
    EXPECT_EQ(ssn.InternalValue(), "666123456");
    // setIENS was given the number without a comma; the edit receives the completed form.
    EXPECT_EQ(ssn.IENS(), m_smith + ",");
    ASSERT_EQ(gets.ErrorList().size(), 1u);
    EXPECT_EQ(gets.ErrorList()[0]->Field, ".77");
}

TEST_F(ServerTest, ValidatorAcceptsAndRefuses)
{
    TZovValidator validator;
    validator.setRPCBroker(m_broker.get());
    validator.SetValues("2", m_smith + ",", ".02", "F");
    EXPECT_TRUE(validator.Validate());
    // The result list holds the internal value first and the external one second.
    EXPECT_EQ(validator.ResultList().value(0), "F");
    EXPECT_EQ(validator.ResultList().value(1), "FEMALE");
    validator.SetValues("2", m_smith + ",", ".02", "Q");
    EXPECT_FALSE(validator.Validate());
    EXPECT_FALSE(validator.ErrorList().empty());
}

TEST_F(ServerTest, UpdateEditsAControlAndAnExplicitChange)
{
    TZovFiler adder;
    adder.setRPCBroker(m_broker.get());
    // Both changes name the placeholder +1, and so go into one new entry; after Update, GetNewIEN
    // gives the number assigned to that placeholder.
    adder.AddChange("509850.9", "+1,", ".01", "AUG 03, 2005@10:45");
    adder.AddChange("509850.9", "+1,", ".02", m_smith);
    ASSERT_TRUE(adder.Update());
    QString exam;
    adder.GetNewIEN("+1,", exam);

    TZovFiler filer;
    filer.setRPCBroker(m_broker.get());
    TZovEdit visitType;
    visitType.setZovFile("509850.9");
    visitType.setZovField(".07");
    visitType.SetIENS(exam);
    visitType.setInternalValue("C&P");
    // A control brings its own file, field and IENS, while AddChange is told them; one Update then
    // files both changes.
    filer.AddChangedControl(&visitType);
    filer.AddChange("509850.9", exam, ".05", "60");
    // The message is built only when the check fails, and the test for an empty list keeps the [0]
    // within range.
    EXPECT_TRUE(filer.Update()) << (filer.ErrorList().empty()
                                        ? ""
                                        : filer.ErrorList()[0]->ErrorText.join(" ").toStdString());
    EXPECT_EQ(filer.Mode(), "EditEntry");
    EXPECT_EQ(storedValue("509850.9", exam, ".07").second, "C&P");
    EXPECT_EQ(storedValue("509850.9", exam, ".05").second, "60");

    // A refusal empties the queue and reports the server's reason.
    filer.AddChange("509850.9", exam, ".05", "200");
    EXPECT_FALSE(filer.Update());
    EXPECT_FALSE(filer.ErrorList().empty());
    EXPECT_TRUE(filer.Changes().empty());
    // The refused 200 leaves the 60 of the earlier update in place.
    EXPECT_EQ(storedValue("509850.9", exam, ".05").second, "60");
}

TEST_F(ServerTest, AddGivesTheNewEntryItsNumberAndDeleteRemovesIt)
{
    TZovFiler filer;
    filer.setRPCBroker(m_broker.get());
    filer.AddChange("509850.9", "+1,", ".01", "AUG 03, 2005@10:45");
    filer.AddChange("509850.9", "+1,", ".02", m_smith);
    filer.AddChange("509850.9", "+1,", ".03", m_editor);
    ASSERT_TRUE(filer.Update()) << (filer.ErrorList().empty()
                                        ? ""
                                        : filer.ErrorList()[0]->ErrorText.join(" ").toStdString());
    QString exam;
    filer.GetNewIEN("+1,", exam);
    // With an empty number the checks and the deletion below would be aimed at no entry at all, so
    // the test stops here.
    ASSERT_FALSE(exam.isEmpty());
    EXPECT_EQ(storedValue("509850.9", exam, ".02").second, m_smith);
    EXPECT_EQ(filer.Mode(), "AddEntry");

    EXPECT_TRUE(DeleteEntry(m_broker.get(), "509850.9", exam + ","));
    EXPECT_EQ(storedValue("509850.9", exam, ".02").first, "<none>");
}

TEST_F(ServerTest, ListerPagesAndFinderFinds)
{
    for (const char *name : {"TAYLOR,ANN", "THOMAS,BEN", "TURNER,CARL"}) {
        addEntry("2", {{".01", name}, {".09", "666000000"}});
    }
    TZovLister lister;
    lister.setRPCBroker(m_broker.get());
    lister.setFileNumber("2");
    lister.setNumber("2");
    lister.setZovIndex("B");
    lister.setListerOptions(loPackedResults);
    TZovItemList items;
    lister.GetList(&items);
    ASSERT_TRUE(lister.ErrorList().empty());
    EXPECT_EQ(items.size(), 2);
    EXPECT_TRUE(lister.MoreAvailable());
    // Five patients at two a page: GetList brings two, and the loop runs twice, for two more and
    // then the last one. GetMore appends to the same list, whereas GetFinderList below replaces
    // its contents.
    while (lister.MoreAvailable()) {
        lister.GetMore(&items);
    }
    QStringList names;
    for (const auto &item : items) {
        names << item.text;
    }
    EXPECT_EQ(names,
              (QStringList{"SANCHEZ,ROBERT", "SMITH,JOHN A", "TAYLOR,ANN", "THOMAS,BEN", "TURNER,CARL"}));

    TZovFinder finder;
    finder.setRPCBroker(m_broker.get());
    finder.setFileNumber("2");
    finder.setValue("SMI");
    finder.GetFinderList(&items);
    ASSERT_TRUE(finder.ErrorList().empty());
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].record->IEN, m_smith);
    EXPECT_EQ(items[0].text, "SMITH,JOHN A");
    // Three names start with T and one match is allowed, so TooMany is set.
    finder.setNumber("1");
    finder.setValue("T");
    finder.GetFinderList(&items);
    EXPECT_TRUE(finder.TooMany());
}

} // namespace

namespace {

// A reply of `count` entries, far more than asked for: unpacked with three
// identifier values each, or packed with one field.
QStringList unpackedReply(int count)
{
    // The ^3 announces three values per entry and has to agree with the three lines the loop adds
    // for each, as values are matched to IENs by position.
    QStringList lines{"BEGIN_IDVALUES", ".01;.02;.03^3"};
    for (int i = 1; i <= count; ++i) {
        // The remainder keeps the day between 1 and 28; entry 15 gets AUG 16.
        lines << QStringLiteral("AUG %1, 2005").arg(i % 28 + 1) << "SMITH,JOHN A"
              << "EDITOR";
    }
    lines << "END_IDVALUES"
          << "BEGIN_IENs";
    for (int i = 1; i <= count; ++i) {
        lines << QString::number(i);
    }
    lines << "END_IENs";
    return lines;
}

QStringList packedReply(int count)
{
    QStringList lines{"[BEGIN_qyDATA]"};
    for (int i = 1; i <= count; ++i) {
        // One arg fills both %1 places, giving rows such as 7^CLINIC 7.
        lines << QStringLiteral("%1^CLINIC %1").arg(i);
    }
    lines << "[END_qyDATA]";
    return lines;
}

TEST_F(ServerTest, AReplyLargerThanAskedForIsCutAtWhatWasAsked)
{
    constexpr int kSent = 100000;
    TZovItemList items;
    TZovFinder finder;
    finder.setRPCBroker(m_broker.get());
    finder.setFileNumber("509850.9");
    finder.setFieldNumbers({".01", ".02", ".03"});
    finder.setDisplayFields({".01", ".02", ".03"});
    finder.setValue("SMITH");
    finder.setNumber("15");
    // A scripted reply serves one call, so each list below needs its own beforehand.
    scriptNextReply("LMK FINDER", unpackedReply(kSent));
    finder.GetFinderList(&items);
    EXPECT_EQ(items.size(), 15);
    EXPECT_EQ(finder.Records().count(), 15);
    // Entry 15 has to carry its own values after the cut: 15 % 28 + 1 is 16, hence AUG 16. The
    // display fields are joined by four spaces.
    EXPECT_EQ(items.back().record->IEN, "15");
    EXPECT_EQ(items.back().text, "AUG 16, 2005    SMITH,JOHN A    EDITOR");

    TZovLister lister;
    lister.setRPCBroker(m_broker.get());
    lister.setFileNumber("44");
    lister.setNumber("15");
    for (TListerOptions options : {TListerOptions(loPackedResults), TListerOptions()}) {
        SCOPED_TRACE(options.testFlag(loPackedResults) ? "packed" : "unpacked");
        lister.setListerOptions(options);
        // An empty option set converts to false and so gets the unpacked reply, the form the
        // lister then reads.
        scriptNextReply("LMK LISTER", options ? packedReply(kSent) : unpackedReply(kSent));
        lister.GetList(&items);
        EXPECT_EQ(items.size(), 15);
        EXPECT_EQ(lister.Records().count(), 15);
    }
    // "*" asks for all of them.
    lister.setNumber("*");
    lister.setListerOptions(loPackedResults);
    scriptNextReply("LMK LISTER", packedReply(40));
    lister.GetList(&items);
    EXPECT_EQ(items.size(), 40);
}

} // namespace
