// The non-visual components against the reference server: what each request
// sends as the server received it, what the components make of the real
// replies, the set-up checks and the writer's queue rules.
#include "records/tests/records_test_support.h"

#include "records/zov_edit.h"
#include "records/zov_finder.h"
#include "records/zov_lister.h"
#include "records/zov_memo.h"
#include "server/data/dictionary.h"

namespace {

// The server receives text subscripts with their double quotes, so q("FILE") is the
// five-character-plus-quotes form that subscripts() and entry() must be compared with. Numeric
// subscripts such as "1" or "1,2" arrive bare and are written without q.
const QString q(const char *word)
{
    return QLatin1Char('"') + QLatin1String(word) + QLatin1Char('"');
}

// The help text the server keeps for a field.
QStringList helpOf(const char *file, const char *field)
{
    QStringList lines;
    // Both lookups are dereferenced unchecked, so call this with a file and field that the
    // dictionary holds. Taking the text from the dictionary keeps the help tests valid when its
    // wording changes.
    for (const std::string &line : server::data::findField(*server::data::findFile(file), field)->help) {
        lines << QString::fromStdString(line);
    }
    return lines;
}

using ComponentsTest = RecordsServerTest;

TEST_F(ComponentsTest, ReaderSendsFieldsFlagsAndOptions)
{
    TZovGets gets;
    gets.setRPCBroker(m_broker.get());
    gets.setFileNumber("2");
    gets.setIENS(m_smith);
    // The empty number is dropped instead of leaving a gap, and each remaining number is followed
    // by a semicolon: {".01", "", ".09"} becomes ".01;.09;".
    gets.setFieldNumbers({".01", "", ".09"});
    gets.GetAndFill();
    ASSERT_EQ(received().size(), 1u);
    const TReceivedCall call = received().at(0);
    EXPECT_EQ(call.rpc, "LMK GETS ENTRY DATA");
    EXPECT_EQ(m_broker->RpcVersion(), "1");
    EXPECT_EQ(call.params[0].kind, TParamType::List);
    EXPECT_EQ(call.subscripts(0), (QStringList{q("FILE"), q("FIELDS"), q("IENS"), q("FLAGS"), q("OPTIONS")}));
    EXPECT_EQ(call.entry(0, q("FIELDS")), ".01;.09;");
    EXPECT_EQ(call.entry(0, q("IENS")), m_smith + ",");
    // No flags or options were set, so these are the defaults: both values are requested, and "U"
    // goes out as the option.
    EXPECT_EQ(call.entry(0, q("FLAGS")), "IE");
    EXPECT_EQ(call.entry(0, q("OPTIONS")), "U");
    ASSERT_NE(gets.GetField(".09"), nullptr);
    EXPECT_EQ(gets.GetField(".09")->External, "666-12-3456");
    EXPECT_EQ(gets.GetField(".09")->Internal, "666123456");

    gets.setGetsFlags(gfExternal);
    // The help option is added behind the "U", which is sent without being asked for; the result
    // is "U?".
    gets.setGetsOptions(goDDHelp);
    gets.GetAndFill();
    EXPECT_EQ(received().at(1).entry(0, q("FLAGS")), "E");
    EXPECT_EQ(received().at(1).entry(0, q("OPTIONS")), "U?");

    // A linked control always asks for both values and adds its field.
    TZovEdit edit;
    edit.setZovField(".03");
    edit.setZovGets(&gets);
    // Clearing the flags shows that "IE" now comes from the linked control, since the control
    // needs the external text and the internal value. Its .03 is appended behind the reader's own
    // field numbers.
    gets.setGetsFlags({});
    gets.GetAndFill();
    EXPECT_EQ(received().at(2).entry(0, q("FLAGS")), "IE");
    EXPECT_EQ(received().at(2).entry(0, q("FIELDS")), ".01;.09;.03;");
    // The edit was given no file of its own; it takes "2" from the reader it is linked to.
    EXPECT_EQ(edit.ZovFile(), "2");
}

TEST(Components, IENSIsNormalisedOnAssignment)
{
    // The comma is added when it is missing, so "5" becomes "5," and "5," is not doubled. Empty
    // stays empty and does not turn into a lone comma. The reader, the edit and the field object
    // must agree on this, or their entry numbers would not compare equal.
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
        // FAIL returns from the test, so the cases below do not run if this check fails; the loop
        // further down uses ADD_FAILURE to go on to its next case.
        FAIL() << "no broker must raise";
    } catch (const ENoBrokerLink &e) {
        EXPECT_EQ(e.message(),
                  "\"ZovGets1\" is not associated with a Broker link.\r\nPlease contact developer for "
                  "assistance");
    }

    // Each run builds its own component, so nothing set in one case reaches the next; the broker
    // is the one thing they share. A case leaves out at least one property and expects the message
    // that names it.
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
             // A null item list is allowed here, as the later GetList(nullptr) shows, so the
             // exception comes from the missing file number and not from the argument.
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
            c.run(*m_broker);
            ADD_FAILURE() << "expected " << c.message.toStdString();
        } catch (const EMissingProp &e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    EXPECT_TRUE(received().empty()) << "nothing is sent before the checks pass";
}

TEST_F(ComponentsTest, FillLeavesControlsOfAbsentFieldsAlone)
{
    TZovGets gets;
    gets.setRPCBroker(m_broker.get());
    gets.setFileNumber("2");
    gets.setIENS(m_smith);
    TZovEdit name;
    TZovEdit birth;
    TZovEdit unknown; // file 2 has no field .77: the reply carries an error instead
    name.setZovField(".01");
    birth.setZovField(".03");
    unknown.setZovField(".77");
    // The reader gets no field numbers in this test; the request is made up from the fields of the
    // controls linked here. Each control must therefore be linked before the read.
    name.setZovGets(&gets);
    birth.setZovGets(&gets);
    unknown.setZovGets(&gets);
    // A marker text: it must survive the fill, since a field without a value in the reply must not
    // blank its control.
    unknown.setText("unchanged");
    gets.GetAndFillControls();
    EXPECT_EQ(name.text(), "SMITH,JOHN A");
    EXPECT_EQ(birth.text(), "JAN 01, 1945");
    // The internal date is the year less 1700, then month and day: 1945 gives 245, so JAN 01, 1945
    // is 2450101.
    EXPECT_EQ(birth.InternalValue(), "2450101");
    EXPECT_EQ(birth.FilledExternal(), "JAN 01, 1945");
    EXPECT_EQ(birth.IENS(), m_smith + ",");
    EXPECT_EQ(unknown.text(), "unchanged");
    ASSERT_EQ(gets.ErrorList().size(), 1u);
    EXPECT_EQ(gets.ErrorList()[0]->Field, ".77");
    EXPECT_EQ(gets.GetField(".77"), nullptr);
    // Fields are looked up by the text of their number, not by its numeric value, so "0.01" does
    // not find ".01".
    EXPECT_EQ(gets.GetField("0.01"), nullptr);
    ASSERT_NE(gets.GetField(".01"), nullptr);

    // Resetting empties the linked controls and moves them to the given entry, with the comma
    // added as on any assignment. It also reaches the control whose field was not in the reply.
    gets.ResetControls("9");
    EXPECT_TRUE(name.text().isEmpty());
    EXPECT_TRUE(birth.InternalValue().isEmpty());
    EXPECT_EQ(unknown.IENS(), "9,");
}

TEST_F(ComponentsTest, HelpOfTheReplyIsAttachedToItsControl)
{
    TZovGets gets;
    gets.setRPCBroker(m_broker.get());
    gets.setFileNumber("2");
    gets.setIENS(m_smith);
    gets.setGetsOptions(goDDHelp);
    TZovEdit ssn;
    ssn.setZovField(".09");
    ssn.setZovGets(&gets);
    gets.GetAndFill();
    EXPECT_TRUE(gets.HelpFound());
    EXPECT_TRUE(gets.ErrorList().empty());
    EXPECT_EQ(gets.HelpList().size(), 2u); // .01 and .09
    ASSERT_NE(ssn.FieldHelp(), nullptr);
    EXPECT_EQ(ssn.FieldHelp()->HelpText, helpOf("2", ".09"));
    // HelpFound never goes back; HelpList grows until cleared.
    gets.setGetsOptions({});
    // This read asks for no help. The count staying at two shows that a later read keeps the
    // earlier help entries.
    gets.GetAndFill();
    EXPECT_TRUE(gets.HelpFound());
    EXPECT_EQ(gets.HelpList().size(), 2u);
    // In spite of its name, ClearErrors also empties the help list, so help still needed has to be
    // used before this call.
    gets.ClearErrors();
    EXPECT_TRUE(gets.HelpList().empty());
}

TEST_F(ComponentsTest, ValidatorAnswersFromItsDataLines)
{
    TZovValidator validator;
    validator.setRPCBroker(m_broker.get());
    validator.SetValues("2", m_smith, ".09", "666-12-3456");
    // Unlike the reader, the validator adds no comma; the entry number is kept and sent exactly as
    // given. The second call below passes one with the comma, and the server answers both forms.
    EXPECT_EQ(validator.IENS(), m_smith); // stored as given
    EXPECT_TRUE(validator.Validate());
    // An accepted value comes back as two lines, internal form first and external form second. A
    // refused one comes back as a single "^" with the reason in the error list.
    EXPECT_EQ(validator.ResultList(), (QStringList{"666123456", "666-12-3456"}));
    const TReceivedCall call = received().at(0);
    EXPECT_EQ(call.rpc, "LMK VALIDATOR");
    EXPECT_EQ(call.params[0].kind, TParamType::List);
    EXPECT_EQ(call.subscripts(0), (QStringList{q("FILE"), q("IENS"), q("FIELD"), q("VALUE")}));
    EXPECT_EQ(call.entry(0, q("IENS")), m_smith);

    validator.SetValues("2", m_smith + ",", ".09", "12345");
    EXPECT_FALSE(validator.Validate());
    EXPECT_EQ(validator.ResultList(), QStringList{"^"});
    ASSERT_EQ(validator.ErrorList().size(), 1u);
    EXPECT_EQ(validator.ErrorList()[0]->ErrorNumber, "330");
    EXPECT_EQ(validator.ErrorList()[0]->Field, ".09");

    // The server always sends data lines; one without is a refusal, not a crash.
    scriptNextReply("LMK VALIDATOR", {});
    EXPECT_FALSE(validator.Validate());
    // The refusal before this one left an error 330. The empty list shows that each call starts
    // with its own errors, so False does not imply that ErrorList has an entry.
    EXPECT_TRUE(validator.ErrorList().empty());
}

// The link is made in the constructor, so the base class must have its broker and server ready
// when its own constructor ends; SetUp would run too late. Members are built in declaration order:
// the exam exists before the constructor body uses its number, and m_signed is destroyed before
// the writer it is linked to.
class FilerTest : public RecordsServerTest
{
protected:
    FilerTest()
    {
        m_filer.setRPCBroker(m_broker.get());
        m_signed.setZovFile("509850.9");
        m_signed.setZovField(".09");
        m_signed.SetIENS(m_exam);
        m_signed.setInternalValue("3050804");
        // Linking does not queue anything. A test has to call AddChangedControl before this edit
        // is sent.
        m_signed.setZovFiler(&m_filer);
    }
    // A new exam for each test, because the framework builds a new fixture object every time;
    // values filed by one test do not show up in another.
    QString m_exam = addExam();
    TZovFiler m_filer;
    TZovEdit m_signed; // date signed
};

// The server files nothing into file 2, so the edit of .09 and the explicit
// .05 of one entry go to an exam, where both fields exist.
TEST_F(FilerTest, EditSendsControlsThenChangesInOrder)
{
    m_filer.AddChangedControl(&m_signed);
    m_filer.AddChangedControl(&m_signed);               // queued twice, sent once
    m_filer.AddChange("", m_exam, ".04", "skipped");    // no file: no number taken
    m_filer.AddChange("509850.9", m_exam, ".05", "40"); // IENS without its comma
    EXPECT_TRUE(m_filer.Update());
    std::vector<TReceivedCall> calls = received("LMK FILER");
    ASSERT_EQ(calls.size(), 1u);
    // This refers into calls, so it must not be used once calls is assigned again further down.
    const TReceivedCall &call = calls[0];
    ASSERT_EQ(call.params.size(), 3u);
    EXPECT_EQ(call.params[0].kind, TParamType::Literal);
    EXPECT_EQ(call.params[0].value, "EDIT");
    EXPECT_EQ(call.params[1].kind, TParamType::List);
    EXPECT_EQ(call.subscripts(1), (QStringList{"1", "2"}));
    // A queue entry is file, field, IENS and value joined by "^". For a control the value is the
    // internal one, here 3050804 for AUG 04, 2005.
    EXPECT_EQ(call.entry(1, "1"), "509850.9^.09^" + m_exam + ",^3050804");
    EXPECT_EQ(call.entry(1, "2"), "509850.9^.05^" + m_exam + ",^40");
    // The flags parameter is sent even when it is empty, so the call has three parameters in
    // either case.
    EXPECT_EQ(call.params[2].kind, TParamType::Literal);
    EXPECT_EQ(call.params[2].value, "");
    EXPECT_EQ(m_filer.Mode(), "EditEntry");
    EXPECT_TRUE(m_filer.ChangedControls().isEmpty());
    EXPECT_TRUE(m_filer.Changes().empty());
    // storedValue gives the external form first and the internal form second.
    EXPECT_EQ(storedValue("509850.9", m_exam, ".09").first, "AUG 04, 2005");
    EXPECT_EQ(storedValue("509850.9", m_exam, ".05").second, "40");

    // Locking applies to an edit.
    m_filer.setFilerFlags(ffLock);
    m_filer.AddChange("509850.9", m_exam, ".05", "41");
    EXPECT_TRUE(m_filer.Update());
    calls = received("LMK FILER");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].params[0].value, "EDIT");
    EXPECT_EQ(calls[1].params[2].value, "K");
    EXPECT_EQ(storedValue("509850.9", m_exam, ".05").second, "41");
}

TEST_F(FilerTest, AddModeStaysForTheLifeOfTheWriter)
{
    // "+1," stands for an entry that does not exist yet. Using the same placeholder in both
    // changes puts both fields into one new entry, and its presence in the queue turns the call
    // into an "ADD".
    m_filer.AddChange("509850.9", "+1,", ".01", "AUG 05, 2005@09:30");
    m_filer.AddChange("509850.9", "+1,", ".02", m_smith);
    // Asks for a particular number for the new entry. It travels beside the queue under "IENs" and
    // the placeholder without its plus sign: "+1," becomes "1,".
    m_filer.SpecifyIEN("+1,", "77");
    EXPECT_TRUE(m_filer.Update());
    std::vector<TReceivedCall> calls = received("LMK FILER");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].params[0].value, "ADD");
    EXPECT_EQ(calls[0].params[2].value, "");
    EXPECT_EQ(calls[0].entry(1, q("IENs") + "," + q("1,")), "77");
    // The server honours the requested number and the reply says so.
    QString ien;
    m_filer.GetNewIEN("+1,", ien);
    ASSERT_EQ(ien, "77");
    EXPECT_EQ(storedValue("509850.9", ien, ".02").second, m_smith);
    QString none;
    // A placeholder that was not in the update yields an empty result and no exception, so callers
    // have to test for empty.
    m_filer.GetNewIEN("+2,", none);
    EXPECT_TRUE(none.isEmpty());

    // The next update edits the entry just added, still as "ADD", never locked.
    m_filer.setFilerFlags(ffLock);
    // No placeholder this time, as ien is the real number 77. The mode still stays at adding,
    // which also keeps the lock flag out: the same ffLock that gave "K" in the edit test gives an
    // empty parameter here.
    m_filer.AddChange("509850.9", ien, ".05", "40");
    EXPECT_TRUE(m_filer.Update());
    calls = received("LMK FILER");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].params[0].value, "ADD");
    EXPECT_EQ(calls[1].params[2].value, "");
    EXPECT_EQ(m_filer.Mode(), "AddEntry");
    EXPECT_EQ(storedValue("509850.9", ien, ".05").second, "40");
}

TEST_F(FilerTest, NothingQueuedOrNotEditableSendsNothing)
{
    // The fixture's linked edit is not queued, so there is nothing to send, and that counts as
    // success.
    EXPECT_TRUE(m_filer.Update());
    m_filer.setFilerOptions(foNotEditable);
    m_filer.AddChange("509850.9", m_exam, ".05", "40");
    // Success again, although a change is waiting: a True from Update does not prove that anything
    // was stored.
    EXPECT_TRUE(m_filer.Update());
    EXPECT_TRUE(received().empty());
}

TEST_F(FilerTest, RefusalEmptiesTheQueueBrokerFailureKeepsIt)
{
    m_filer.AddChangedControl(&m_signed);
    // The server refuses 200 for this field, while it accepts 40 and 41 in the tests above.
    m_filer.AddChange("509850.9", m_exam, ".05", "200");
    EXPECT_FALSE(m_filer.Update());
    ASSERT_EQ(m_filer.ErrorList().size(), 1u);
    EXPECT_EQ(m_filer.ErrorList()[0]->ErrorNumber, "330");
    EXPECT_EQ(m_filer.ErrorList()[0]->Field, ".05");
    // The signed date was not at fault, yet it leaves the queue together with the refused change.
    // To try again, both must be queued anew.
    EXPECT_TRUE(m_filer.ChangedControls().isEmpty());
    EXPECT_TRUE(m_filer.Changes().empty());

    m_filer.AddChangedControl(&m_signed);
    stopServer();
    // With no answer from the server the outcome is an exception, and the queue is kept so that
    // Update can be repeated.
    EXPECT_THROW(m_filer.Update(), EBrokerError);
    EXPECT_EQ(m_filer.ChangedControls().size(), 1);
}

TEST_F(FilerTest, MemoSendsItsLinesAsWordProcessingText)
{
    const QString other = addExam();
    // The second exam needs text on file beforehand; otherwise the empty memo below would have
    // nothing to remove and the last check would prove nothing.
    setStoredText("509850.9", other, "122", {"Old text"});
    TZovMemo memo;
    memo.setZovFile("509850.9");
    memo.setZovField("122");
    memo.SetIENS(m_exam);
    memo.setPlainText("First\n\nThird");
    TZovMemo empty;
    empty.setZovFile("509850.9");
    empty.setZovField("122");
    empty.SetIENS(other);
    m_filer.AddChangedControl(&memo);
    m_filer.AddChangedControl(&empty);
    EXPECT_TRUE(m_filer.Update());
    const std::vector<TReceivedCall> calls = received("LMK FILER");
    ASSERT_EQ(calls.size(), 1u);
    const TReceivedCall &call = calls[0];
    // Each memo takes one number, and its lines follow under that number from 1. "First\n\nThird"
    // gives 1,1 to 1,3 with the blank line kept as 1,2. The empty memo still sends one blank line,
    // 2,1.
    EXPECT_EQ(call.subscripts(1), (QStringList{"1", "1,1", "1,2", "1,3", "2", "2,1"}));
    // The value part does not hold the text; it names the node whose lines do, so the number in
    // brackets must match the entry's own number.
    EXPECT_EQ(call.entry(1, "1"), "509850.9^122^" + m_exam + ",^LMKROOT(1)");
    EXPECT_EQ(call.entry(1, "1,2"), "");
    EXPECT_EQ(call.entry(1, "1,3"), "Third");
    EXPECT_EQ(call.entry(1, "2"), "509850.9^122^" + other + ",^LMKROOT(2)");
    EXPECT_EQ(call.entry(1, "2,1"), "");
    EXPECT_EQ(storedText("509850.9", m_exam, "122"), (QStringList{"First", "", "Third"}));
    // A single blank line clears the stored text: "Old text" is gone, and no blank line is left in
    // its place.
    EXPECT_TRUE(storedText("509850.9", other, "122").isEmpty());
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
        // The broker is checked by the first case and the entry number by this one; the message
        // does not say which argument was empty.
        DeleteEntry(m_broker.get(), "2", "");
        FAIL();
    } catch (const ENullParam &e) {
        EXPECT_EQ(e.message(), "\"Required Parameter\" is null");
    }
    EXPECT_TRUE(received().empty());

    const QString exam = addExam();
    // An unusual version as a marker: DeleteEntry must leave the broker with the version its
    // caller had set, after success as well as after failure.
    m_broker->setRpcVersion("7");
    EXPECT_TRUE(DeleteEntry(m_broker.get(), "509850.9", exam + ","));
    // Deleting an entry that is gone is reported by the return value, not by an exception.
    EXPECT_FALSE(DeleteEntry(m_broker.get(), "509850.9", exam + ",")) << "already deleted";
    const std::vector<TReceivedCall> calls = received();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].rpc, "LMK DELETE ENTRY");
    EXPECT_EQ(calls[0].subscripts(0), (QStringList{q("FILE"), q("IENS")}));
    EXPECT_EQ(calls[0].entry(0, q("FILE")), "509850.9");
    EXPECT_EQ(calls[0].entry(0, q("IENS")), exam + ",");
    EXPECT_EQ(m_broker->RpcVersion(), "7");
    EXPECT_EQ(storedValue("509850.9", exam, ".01").first, "<none>");
}

TEST_F(ComponentsTest, ListerPagesWithTheContinuationOfTheLastReply)
{
    // Backwards through the names starting with "SM": SMYTHE, SMITH, SMALL.
    addEntry("2", {{".01", "SMYTHE,ANN"}, {".02", "F"}, {".03", "2/1/1950"}});
    const QString small = addEntry("2", {{".01", "SMALL,TOM"}, {".02", "M"}});
    TZovLister lister;
    lister.setRPCBroker(m_broker.get());
    lister.setFileNumber("2");
    // Three names match "SM", so a limit of two splits them over two replies and makes GetMore
    // necessary.
    lister.setNumber("2");
    lister.setZovIndex("B^BS5");
    lister.setListerOptions(loPackedResults | loReturnIXValues);
    lister.setListerFlags(lfBackwards);
    lister.setPartList({"SM"});
    lister.setDisplayFields({".02", ".01", ".03"});
    lister.setFieldNumbers({".01", ".02", ".03"});
    TZovItemList items;
    lister.GetList(&items);
    ASSERT_TRUE(lister.ErrorList().empty());
    const TReceivedCall first = received().at(0);
    EXPECT_EQ(first.subscripts(0), (QStringList{q("FILE"), q("FIELDS"), q("FLAGS"), q("MAX"), q("PART"),
                                                q("XREF"), q("OPTIONS")}));
    // The packed option of the component travels in FLAGS as "P" beside the "B" of the backwards
    // flag, whereas returned index values are asked for in OPTIONS. The two property sets do not
    // map one to one onto the two parameters.
    EXPECT_EQ(first.entry(0, q("FLAGS")), "BP");
    EXPECT_EQ(first.entry(0, q("OPTIONS")), "IX");
    ASSERT_EQ(items.size(), 2);
    // The text follows the order of the display fields, not that of the field numbers, and joins
    // them with four spaces. An empty value keeps its separator, which is why SMITH starts with
    // four spaces and SMALL ends with them.
    EXPECT_EQ(items[0].text, "FEMALE    SMYTHE,ANN    FEB 01, 1950");
    EXPECT_EQ(items[1].text, "    SMITH,JOHN A    JAN 01, 1945"); // no sex on file
    EXPECT_TRUE(lister.MoreAvailable());

    lister.GetMore(&items);
    // The continuation is the index value of the last record received plus its entry number. The
    // number is needed because several entries can share one name.
    EXPECT_EQ(received().at(1).entry(0, q("FROM")), "SMITH,JOHN A");
    EXPECT_EQ(received().at(1).entry(0, q("FROM") + "," + q("IEN")), m_smith);
    // GetMore appends: two items from the first reply and one from the second make three, and the
    // records grow in step.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[2].text, "MALE    SMALL,TOM    ");
    EXPECT_FALSE(lister.MoreAvailable());
    EXPECT_EQ(lister.Records().count(), 3);
    ASSERT_NE(lister.GetRecord(small), nullptr);
    EXPECT_EQ(lister.GetRecord(small)->GetField(".01")->External, "SMALL,TOM");
    EXPECT_EQ(lister.GetRecord(""), nullptr);

    // A fresh list sends no continuation; "*" is sent as it stands.
    lister.setNumber("*");
    lister.GetList(nullptr);
    EXPECT_EQ(received().at(2).entry(0, q("FROM")), "<absent>");
    EXPECT_EQ(received().at(2).entry(0, q("MAX")), "*");
    // Three and not six: GetList drops the records of earlier replies before it reads. They are
    // filled even though no item list was passed.
    EXPECT_EQ(lister.Records().count(), 3);
}

TEST(Components, DisplayTextFollowsTheDisplayFields)
{
    TZovRecordObj record;
    record.fieldFor(".01").External = "SMITH";
    record.fieldFor(".02").External = "M";
    record.fieldFor(".03").External = "1945";
    record.fieldFor(".03").Internal = "2450101";
    EXPECT_EQ(zovDisplayText(record, {".02", ".01", ".03"}, false), "M    SMITH    1945");
    // The last argument selects the internal value. The record has no .04 at all, so that field
    // adds neither text nor a separator; a field that is present but empty would leave its
    // separator.
    EXPECT_EQ(zovDisplayText(record, {".04", ".03"}, true), "2450101");
}

TEST_F(ComponentsTest, FinderSendsItsFlagsAndReportsTooMany)
{
    // A second patient of the same name: two exact matches for one allowed.
    addEntry("2", {{".01", "SMITH,JOHN A"}, {".09", "666987654"}});
    TZovFinder finder;
    finder.setRPCBroker(m_broker.get());
    finder.setFileNumber("2");
    finder.setValue("SMITH,JOHN A");
    finder.setZovIndex("B^BS5");
    finder.setNumber("1");
    // The flags are combined as a set, so the order written here is lost; the letters go out in
    // the component's own order as "AQX".
    finder.setFinderFlags(fnfXactMatch | fnfAllowNumeric | fnfQuickLookup);
    finder.setFinderOptions(foReturnWriteIDs);
    TZovItemList items;
    finder.GetFinderList(&items);
    ASSERT_TRUE(finder.ErrorList().empty());
    const TReceivedCall call = received().at(0);
    EXPECT_EQ(call.rpc, "LMK FINDER");
    EXPECT_EQ(call.subscripts(0), (QStringList{q("FILE"), q("FIELDS"), q("VALUE"), q("FLAGS"), q("XREF"),
                                               q("OPTIONS"), q("MAX")}));
    EXPECT_EQ(call.entry(0, q("FLAGS")), "AQX");
    EXPECT_EQ(call.entry(0, q("OPTIONS")), "WID");
    // More matches than allowed is not an error: the error list is empty, the entries up to the
    // limit are delivered, and TooMany is the one sign that something was left out.
    EXPECT_TRUE(finder.TooMany());
    ASSERT_EQ(items.size(), 1);
    // No display fields were set, so the text is the entry's name.
    EXPECT_EQ(items[0].text, "SMITH,JOHN A");
    EXPECT_EQ(items[0].record->IEN, m_smith);
    // Write identifiers of the patient file: date of birth and SSN.
    EXPECT_EQ(items[0].record->WriteIDs, (QStringList{"JAN 01, 1945", "666-12-3456"}));
}

TEST_F(ComponentsTest, HelpComponentSendsQuestionMarkAndKeepsTheLastText)
{
    TZovHelp help;
    help.setRPCBroker(m_broker.get());
    help.setFileNumber("2");
    help.setFieldNumber(".09");
    // The caller owns the returned object, so it stays valid when the component is asked again.
    std::unique_ptr<TZovHelpObj> last = help.GetHelp();
    EXPECT_EQ(received().at(0).rpc, "LMK GET DD HELP");
    EXPECT_EQ(received().at(0).entry(0, q("FLAGS")), "?");
    EXPECT_EQ(help.HelpFlags(), "?");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->FileNumber, "2");
    EXPECT_EQ(last->FieldNumber, ".09");
    EXPECT_EQ(last->HelpText, helpOf("2", ".09"));

    // No such field: an empty help section, and the errors after it are not read.
    help.setFieldNumber(".77");
    EXPECT_EQ(help.GetHelp(), nullptr);
    EXPECT_TRUE(help.ErrorList().empty());

    // The server sends one text a field; a reply with two uses the last.
    help.setFieldNumber(".09");
    scriptNextReply("LMK GET DD HELP", {"[BEGIN_qyHELP]", "2^.09^?^1", "First.", "2^.09^??^2", "Long one.",
                                        "Long two.", "[END_qyHELP]"});
    last = help.GetHelp();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->HelpText, (QStringList{"Long one.", "Long two."}));
}

} // namespace
