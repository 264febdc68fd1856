// The non-visual components on recorded replies: what each request sends,
// the set-up checks and the writer's queue rules.
#include "records/tests/records_test_support.h"

#include "records/zov_edit.h"
#include "records/zov_finder.h"
#include "records/zov_lister.h"
#include "records/zov_memo.h"

namespace {

const QString q(const char *word)
{
    return QLatin1Char('"') + QLatin1String(word) + QLatin1Char('"');
}

class ComponentsTest : public RecordsTest
{
protected:
    TRecordedBroker m_broker;
};

TEST_F(ComponentsTest, ReaderSendsFieldsFlagsAndOptions)
{
    TZovGets gets;
    gets.setRPCBroker(&m_broker);
    gets.setFileNumber("2");
    gets.setIENS("5");
    gets.setFieldNumbers({".01", "", ".09"});
    gets.GetAndFill();
    ASSERT_EQ(m_broker.sent.size(), 1u);
    const TSentCall &call = m_broker.sent[0];
    EXPECT_EQ(call.rpc, "LMK GETS ENTRY DATA");
    EXPECT_EQ(call.rpcVersion, "1");
    EXPECT_EQ(call.params[0].kind, TParamType::List);
    EXPECT_EQ(call.subscripts(0), (QStringList{q("FILE"), q("FIELDS"), q("IENS"), q("FLAGS"), q("OPTIONS")}));
    EXPECT_EQ(call.entry(0, q("FIELDS")), ".01;.09;");
    EXPECT_EQ(call.entry(0, q("IENS")), "5,");
    EXPECT_EQ(call.entry(0, q("FLAGS")), "IE");
    EXPECT_EQ(call.entry(0, q("OPTIONS")), "U");

    gets.setGetsFlags(gfExternal);
    gets.setGetsOptions(goDDHelp);
    gets.GetAndFill();
    EXPECT_EQ(m_broker.sent[1].entry(0, q("FLAGS")), "E");
    EXPECT_EQ(m_broker.sent[1].entry(0, q("OPTIONS")), "U?");

    // A linked control always asks for both values and adds its field.
    TZovEdit edit;
    edit.setZovField(".03");
    edit.setZovGets(&gets);
    gets.setGetsFlags({});
    gets.GetAndFill();
    EXPECT_EQ(m_broker.sent[2].entry(0, q("FLAGS")), "IE");
    EXPECT_EQ(m_broker.sent[2].entry(0, q("FIELDS")), ".01;.09;.03;");
    EXPECT_EQ(edit.ZovFile(), "2");
}

TEST_F(ComponentsTest, IENSIsNormalisedOnAssignment)
{
    const std::pair<const char *, const char *> cases[] = {
        {"5", "5,"}, {"5,", "5,"}, {"", ""}, {"+1", "+1,"}};
    for (const auto &[given, stored] : cases) {
        TZovGets gets;
        gets.setIENS(given);
        EXPECT_EQ(gets.IENS(), stored);
        TZovEdit edit;
        edit.SetIENS(given);
        EXPECT_EQ(edit.IENS(), stored);
        TZovFieldObj field;
        field.setIENS(given);
        EXPECT_EQ(field.IENS(), stored);
    }
}

TEST_F(ComponentsTest, MissingBrokerAndPropertiesAreNamed)
{
    TZovGets gets;
    gets.setObjectName("ZovGets1");
    try {
        gets.GetAndFill();
        FAIL() << "no broker must raise";
    } catch (const ENoBrokerLink &e) {
        EXPECT_EQ(e.message(),
                  "\"ZovGets1\" is not associated with a Broker link.\r\nPlease contact developer for "
                  "assistance");
    }

    struct Case
    {
        std::function<void(TRPCBroker &)> run;
        QString message;
    };
    const Case cases[] = {
        {[](TRPCBroker &b) {
             TZovGets c;
             c.setObjectName("ZovGets1");
             c.setRPCBroker(&b);
             c.setFileNumber("2");
             c.GetAndFill();
         },
         "ZovGets1 Record Number (IENS) is not initialized"},
        {[](TRPCBroker &b) {
             TZovGets c;
             c.setObjectName("G");
             c.setRPCBroker(&b);
             c.GetAndFill();
         },
         "G Record Number (IENS) is not initialized"}, // the last one missing is named
        {[](TRPCBroker &b) {
             TZovValidator c;
             c.setObjectName("V");
             c.setRPCBroker(&b);
             c.SetValues("2", "5,", "", "x");
             c.Validate();
         },
         "V Field Number is not initialized"},
        {[](TRPCBroker &b) {
             TZovLister c;
             c.setObjectName("L");
             c.setRPCBroker(&b);
             c.GetList(nullptr);
         },
         "L File Number is not initialized"},
        {[](TRPCBroker &b) {
             TZovFinder c;
             c.setObjectName("F");
             c.setRPCBroker(&b);
             c.setFileNumber("2");
             c.GetFinderList(nullptr);
         },
         "F Value is not initialized"},
        {[](TRPCBroker &b) {
             TZovHelp c;
             c.setObjectName("H");
             c.setRPCBroker(&b);
             c.setFileNumber("2");
             c.GetHelp();
         },
         "H Field Number is not initialized"},
    };
    for (const Case &c : cases) {
        try {
            c.run(m_broker);
            ADD_FAILURE() << "expected " << c.message.toStdString();
        } catch (const EMissingProp &e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    EXPECT_TRUE(m_broker.sent.empty()) << "nothing is sent before the checks pass";
}

TEST_F(ComponentsTest, FillLeavesControlsOfAbsentFieldsAlone)
{
    TZovGets gets;
    gets.setRPCBroker(&m_broker);
    gets.setFileNumber("2");
    gets.setIENS("5,");
    TZovEdit name;
    TZovEdit ssn;
    name.setZovField(".01");
    ssn.setZovField(".09");
    name.setZovGets(&gets);
    ssn.setZovGets(&gets);
    ssn.setText("unchanged");
    m_broker.reply({"[BEGIN_qyDATA]", "2^5,^.01^B", "SMITH,JOHN", "SMITH,JOHN INT", "[END_qyDATA]"});
    gets.GetAndFillControls();
    EXPECT_EQ(name.text(), "SMITH,JOHN");
    EXPECT_EQ(name.InternalValue(), "SMITH,JOHN INT");
    EXPECT_EQ(name.FilledExternal(), "SMITH,JOHN");
    EXPECT_EQ(name.IENS(), "5,");
    EXPECT_EQ(ssn.text(), "unchanged");
    EXPECT_EQ(gets.GetField(".09"), nullptr);
    EXPECT_EQ(gets.GetField("0.01"), nullptr);
    ASSERT_NE(gets.GetField(".01"), nullptr);

    gets.ResetControls("9");
    EXPECT_TRUE(name.text().isEmpty());
    EXPECT_TRUE(ssn.InternalValue().isEmpty());
    EXPECT_EQ(ssn.IENS(), "9,");
}

TEST_F(ComponentsTest, HelpOfTheReplyIsAttachedToItsControl)
{
    TZovGets gets;
    gets.setRPCBroker(&m_broker);
    gets.setFileNumber("2");
    gets.setIENS("5,");
    gets.setGetsOptions(goDDHelp);
    TZovEdit ssn;
    ssn.setZovField(".09");
    ssn.setZovGets(&gets);
    m_broker.reply({"[BEGIN_qyDATA]", "[END_qyDATA]", "[BEGIN_qyHELP]", "2^.01^?^1", "Name.", "2^.09^?^1",
                    "Nine digits.", "[END_qyHELP]"});
    gets.GetAndFill();
    EXPECT_TRUE(gets.HelpFound());
    EXPECT_TRUE(gets.ErrorList().empty());
    EXPECT_EQ(gets.HelpList().size(), 2u);
    ASSERT_NE(ssn.FieldHelp(), nullptr);
    EXPECT_EQ(ssn.FieldHelp()->HelpText, QStringList{"Nine digits."});
    // HelpFound never goes back; HelpList grows until cleared.
    m_broker.reply({"[BEGIN_qyDATA]", "[END_qyDATA]"});
    gets.GetAndFill();
    EXPECT_TRUE(gets.HelpFound());
    EXPECT_EQ(gets.HelpList().size(), 2u);
    gets.ClearErrors();
    EXPECT_TRUE(gets.HelpList().empty());
}

TEST_F(ComponentsTest, ValidatorAnswersFromItsDataLines)
{
    TZovValidator validator;
    validator.setRPCBroker(&m_broker);
    validator.SetValues("2", "5", ".09", "666-12-3456");
    EXPECT_EQ(validator.IENS(), "5"); // stored as given
    m_broker.reply({"[Data]", "666123456", "666-12-3456"});
    EXPECT_TRUE(validator.Validate());
    EXPECT_EQ(validator.ResultList(), (QStringList{"666123456", "666-12-3456"}));
    const TSentCall &call = m_broker.sent[0];
    EXPECT_EQ(call.rpc, "LMK VALIDATOR");
    EXPECT_EQ(call.params[0].value, ".LMK");
    EXPECT_EQ(call.subscripts(0), (QStringList{q("FILE"), q("IENS"), q("FIELD"), q("VALUE")}));

    m_broker.reply(
        {"[Data]", "^", "[BEGIN_qyERRORS]", "330^1^2^5,^.09", "Not a valid number.", "[END_qyERRORS]"});
    EXPECT_FALSE(validator.Validate());
    ASSERT_EQ(validator.ErrorList().size(), 1u);
    // A reply without data lines is a refusal, not a crash.
    m_broker.reply({});
    EXPECT_FALSE(validator.Validate());
    EXPECT_TRUE(validator.ErrorList().empty());
}

class FilerTest : public ComponentsTest
{
protected:
    FilerTest()
    {
        m_filer.setRPCBroker(&m_broker);
        m_ssn.setZovFile("2");
        m_ssn.setZovField(".09");
        m_ssn.SetIENS("5,");
        m_ssn.setInternalValue("666123456");
        m_ssn.setZovFiler(&m_filer);
    }
    TZovFiler m_filer;
    TZovEdit m_ssn;
};

TEST_F(FilerTest, EditSendsControlsThenChangesInOrder)
{
    m_filer.AddChangedControl(&m_ssn);
    m_filer.AddChangedControl(&m_ssn);             // queued twice, sent once
    m_filer.AddChange("", "5,", ".04", "skipped"); // no file: no number taken
    m_filer.AddChange("2", "5", ".05", "X");
    m_broker.reply({"[Data]"});
    EXPECT_TRUE(m_filer.Update());
    ASSERT_EQ(m_broker.sent.size(), 1u);
    const TSentCall &call = m_broker.sent[0];
    EXPECT_EQ(call.rpc, "LMK FILER");
    EXPECT_EQ(call.params[0].kind, TParamType::Literal);
    EXPECT_EQ(call.params[0].value, "EDIT");
    EXPECT_EQ(call.subscripts(1), (QStringList{"1", "2"}));
    EXPECT_EQ(call.entry(1, "1"), "2^.09^5,^666123456");
    EXPECT_EQ(call.entry(1, "2"), "2^.05^5,^X");
    EXPECT_EQ(call.params[2].kind, TParamType::Literal);
    EXPECT_EQ(call.params[2].value, "");
    EXPECT_EQ(m_filer.Mode(), "EditEntry");
    EXPECT_TRUE(m_filer.ChangedControls().isEmpty());
    EXPECT_TRUE(m_filer.Changes().empty());

    // Locking applies to an edit.
    m_filer.setFilerFlags(ffLock);
    m_filer.AddChange("2", "5,", ".05", "Y");
    m_filer.Update();
    EXPECT_EQ(m_broker.sent[1].params[2].value, "K");
}

TEST_F(FilerTest, AddModeStaysForTheLifeOfTheWriter)
{
    m_filer.AddChange("509850.9", "+1,", ".01", "T");
    m_filer.SpecifyIEN("+1,", "77");
    m_broker.reply({"[Data]", "+1,^77"});
    EXPECT_TRUE(m_filer.Update());
    EXPECT_EQ(m_broker.sent[0].params[0].value, "ADD");
    EXPECT_EQ(m_broker.sent[0].params[2].value, "");
    EXPECT_EQ(m_broker.sent[0].entry(1, q("IENs") + "," + q("1,")), "77");
    QString ien;
    m_filer.GetNewIEN("+1,", ien);
    EXPECT_EQ(ien, "77");
    m_filer.GetNewIEN("+2,", ien);
    EXPECT_TRUE(ien.isEmpty());

    m_filer.setFilerFlags(ffLock);
    m_filer.AddChange("509850.9", "77,", ".05", "40");
    m_filer.Update();
    EXPECT_EQ(m_broker.sent[1].params[0].value, "ADD");
    EXPECT_EQ(m_broker.sent[1].params[2].value, "");
}

TEST_F(FilerTest, NothingQueuedOrNotEditableSendsNothing)
{
    EXPECT_TRUE(m_filer.Update());
    m_filer.setFilerOptions(foNotEditable);
    m_filer.AddChange("2", "5,", ".05", "X");
    EXPECT_TRUE(m_filer.Update());
    EXPECT_TRUE(m_broker.sent.empty());
}

TEST_F(FilerTest, RefusalEmptiesTheQueueBrokerFailureKeepsIt)
{
    m_filer.AddChangedControl(&m_ssn);
    m_broker.failNextCall("connection lost");
    EXPECT_THROW(m_filer.Update(), EBrokerError);
    EXPECT_EQ(m_filer.ChangedControls().size(), 1);

    m_broker.reply({"[Data]", "[BEGIN_qyERRORS]", "331^1^2^5,^.09", "Required.", "[END_qyERRORS]"});
    EXPECT_FALSE(m_filer.Update());
    EXPECT_EQ(m_filer.ErrorList().size(), 1u);
    EXPECT_TRUE(m_filer.ChangedControls().isEmpty());
}

TEST_F(FilerTest, MemoSendsItsLinesAsWordProcessingText)
{
    TZovMemo memo;
    memo.setZovFile("509850.9");
    memo.setZovField("122");
    memo.SetIENS("7,");
    memo.setPlainText("First\n\nThird");
    TZovMemo empty;
    empty.setZovFile("509850.9");
    empty.setZovField("122");
    empty.SetIENS("8,");
    m_filer.AddChangedControl(&memo);
    m_filer.AddChangedControl(&empty);
    m_filer.Update();
    const TSentCall &call = m_broker.sent[0];
    EXPECT_EQ(call.subscripts(1), (QStringList{"1", "1,1", "1,2", "1,3", "2", "2,1"}));
    EXPECT_EQ(call.entry(1, "1"), "509850.9^122^7,^LMKROOT(1)");
    EXPECT_EQ(call.entry(1, "1,3"), "Third");
    EXPECT_EQ(call.entry(1, "2"), "509850.9^122^8,^LMKROOT(2)");
    EXPECT_EQ(call.entry(1, "2,1"), "");
}

TEST_F(ComponentsTest, DeleteEntryChecksItsArguments)
{
    try {
        DeleteEntry(nullptr, "2", "5,");
        FAIL();
    } catch (const ENoBrokerLink &e) {
        EXPECT_EQ(e.message(), "No Broker link associated with the Deleter Call");
    }
    try {
        DeleteEntry(&m_broker, "2", "");
        FAIL();
    } catch (const ENullParam &e) {
        EXPECT_EQ(e.message(), "\"Required Parameter\" is null");
    }
    m_broker.setRpcVersion("7");
    m_broker.reply({"1"});
    EXPECT_TRUE(DeleteEntry(&m_broker, "509850.9", "7,"));
    m_broker.reply({"0"});
    EXPECT_FALSE(DeleteEntry(&m_broker, "509850.9", "7,"));
    EXPECT_EQ(m_broker.sent[0].rpc, "LMK DELETE ENTRY");
    EXPECT_EQ(m_broker.sent[0].entry(0, q("IENS")), "7,");
    EXPECT_EQ(m_broker.RpcVersion(), "7");
}

TEST_F(ComponentsTest, ListerPagesWithTheContinuationOfTheLastReply)
{
    TZovLister lister;
    lister.setRPCBroker(&m_broker);
    lister.setFileNumber("200");
    lister.setNumber("2");
    lister.setZovIndex("B^C");
    lister.setListerOptions(loPackedResults | loReturnIXValues);
    lister.setListerFlags(lfBackwards);
    lister.setPartList({"SM"});
    lister.setDisplayFields({".02", ".01", ".03"});
    lister.setFieldNumbers({".01", ".02", ".03"});
    m_broker.reply(
        {"[Misc]", "MORE^SMITH^12", "[BEGIN_qyDATA]", "5^SMITH^M^", "7^SMYTHE^F^1950", "[END_qyDATA]"});
    TZovItemList items;
    lister.GetList(&items);
    const TSentCall &first = m_broker.sent[0];
    EXPECT_EQ(first.subscripts(0), (QStringList{q("FILE"), q("FIELDS"), q("FLAGS"), q("MAX"), q("PART"),
                                                q("XREF"), q("OPTIONS")}));
    EXPECT_EQ(first.entry(0, q("FLAGS")), "BP");
    EXPECT_EQ(first.entry(0, q("OPTIONS")), "IX");
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].text, "M    SMITH    ");
    EXPECT_EQ(items[1].text, "F    SMYTHE    1950");
    EXPECT_TRUE(lister.MoreAvailable());

    m_broker.reply({"[BEGIN_qyDATA]", "13^SNOW^M^"});
    lister.GetMore(&items);
    EXPECT_EQ(m_broker.sent[1].entry(0, q("FROM")), "SMITH");
    EXPECT_EQ(m_broker.sent[1].entry(0, q("FROM") + "," + q("IEN")), "12");
    EXPECT_EQ(items.size(), 3);
    EXPECT_FALSE(lister.MoreAvailable());
    EXPECT_EQ(lister.Records().count(), 3);
    EXPECT_EQ(lister.GetRecord("13")->GetField(".01")->External, "SNOW");
    EXPECT_EQ(lister.GetRecord(""), nullptr);

    // A fresh list sends no continuation; "*" is sent as it stands.
    lister.setNumber("*");
    lister.GetList(nullptr);
    EXPECT_EQ(m_broker.sent[2].entry(0, q("FROM")), "<absent>");
    EXPECT_EQ(m_broker.sent[2].entry(0, q("MAX")), "*");
}

TEST_F(ComponentsTest, DisplayTextFollowsTheDisplayFields)
{
    TZovRecordObj record;
    record.fieldFor(".01").External = "SMITH";
    record.fieldFor(".02").External = "M";
    record.fieldFor(".03").External = "1945";
    record.fieldFor(".03").Internal = "2450101";
    EXPECT_EQ(zovDisplayText(record, {".02", ".01", ".03"}, false), "M    SMITH    1945");
    EXPECT_EQ(zovDisplayText(record, {".04", ".03"}, true), "2450101");
}

TEST_F(ComponentsTest, FinderSendsItsFlagsAndReportsTooMany)
{
    TZovFinder finder;
    finder.setRPCBroker(&m_broker);
    finder.setFileNumber("2");
    finder.setValue("S");
    finder.setZovIndex("B^BS5");
    finder.setNumber("100");
    finder.setFinderFlags(fnfXactMatch | fnfAllowNumeric | fnfQuickLookup);
    finder.setFinderOptions(foReturnWriteIDs);
    m_broker.reply({"[Misc]", "MORE", "BEGIN_IDVALUES", ".01^1", "SMITH", "END_IDVALUES", "BEGIN_IENs", "5",
                    "END_IENs"});
    TZovItemList items;
    finder.GetFinderList(&items);
    const TSentCall &call = m_broker.sent[0];
    EXPECT_EQ(call.rpc, "LMK FINDER");
    EXPECT_EQ(call.subscripts(0), (QStringList{q("FILE"), q("FIELDS"), q("VALUE"), q("FLAGS"), q("XREF"),
                                               q("OPTIONS"), q("MAX")}));
    EXPECT_EQ(call.entry(0, q("FLAGS")), "AQX");
    EXPECT_EQ(call.entry(0, q("OPTIONS")), "WID");
    EXPECT_TRUE(finder.TooMany());
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].text, "SMITH");
}

TEST_F(ComponentsTest, HelpComponentSendsQuestionMarkAndKeepsTheLastText)
{
    TZovHelp help;
    help.setRPCBroker(&m_broker);
    help.setFileNumber("2");
    help.setFieldNumber(".09");
    m_broker.reply({"[BEGIN_qyHELP]", "2^.09^?^1", "First.", "2^.09^??^2", "Long one.", "Long two.",
                    "[END_qyHELP]", "[BEGIN_qyERRORS]", "1^1", "x", "[END_qyERRORS]"});
    const std::unique_ptr<TZovHelpObj> last = help.GetHelp();
    EXPECT_EQ(m_broker.sent[0].entry(0, q("FLAGS")), "?");
    EXPECT_EQ(help.HelpFlags(), "?");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->HelpText, (QStringList{"Long one.", "Long two."}));
    EXPECT_TRUE(help.ErrorList().empty());
    m_broker.reply({});
    EXPECT_EQ(help.GetHelp(), nullptr);
}

} // namespace
