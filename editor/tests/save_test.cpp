// Saving, averages, signing, deletion, re-transmission and the exit question
// against the reference server, every modal moment answered by script.
#include "editor/exam/save.h"
#include "editor/exam/transmit.h"
#include "editor/tests/exam_test_support.h"
#include "editor/tests/form_parts.h"

#include "broker/utilities.h"
#include "editor/form/find_exam.h"
#include "records/testing/dialog_answers.h"
#include "records/zov_edit.h"
#include "records/zov_filer.h"
#include "records/zov_gets.h"
#include "server/data/dictionary.h"
#include "server/data/store.h"
#include "server/testing/delay_relay.h"
#include "shell/site_texts.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <iostream>

namespace {

using Fields = std::vector<std::string>;

// Used for the text of failed assertions: where a test counts messages or windows, the count alone
// would not tell which ones appeared.
QString joined(const QStringList &texts)
{
    return texts.join(QStringLiteral(" | "));
}

} // namespace

// The signed state: Save hidden, Re-transmit shown, the entry boxes disabled.
bool ExamTest::locked() const
{
    // All three signs must hold together, with eR1000i sampled for the entry boxes. A false result
    // therefore does not prove a fully unlocked form: a half-locked one, with Save hidden but
    // eR1000i still enabled, reads as false too.
    return !MenuCommand(*form, QStringLiteral("mSave"))->isVisible() &&
           MenuCommand(*form, QStringLiteral("mRetransmit"))->isVisible() &&
           !form->view().box(QStringLiteral("eR1000i"))->isEnabled();
}

namespace {

TEST(VisitType, StoredTextSelectsItsItem)
{
    // Two stored texts lead to the same item, so the index cannot be turned back into the stored
    // text. A visit without a type gives -1, which is no item, rather than falling on item 0.
    const std::pair<const char *, int> cases[] = {{"C&&P", 0},
                                                  {"Audiological Evaluation", 1},
                                                  {"Audiological Assessment", 1},
                                                  {"Hearing aid check", 2},
                                                  {"", -1}};
    for (const auto &[stored, index] : cases) {
        EXPECT_EQ(VisitTypeIndexOf(QLatin1String(stored)), index) << stored;
    }
}

// Opens the exam on a direct connection before each test. A test that needs its own port has to
// use another fixture, because by the time its body runs the exam is already open.
class ExamSave : public ExamTest
{
protected:
    void SetUp() override { openExam(); }
};

// The values are queued in a different order from the one expected at the server: the right ear's
// averages are computed before the left's, yet field 1.02 is filed before 1.01. The order thus
// comes from the save, not from the typing.
TEST_F(ExamSave, WritersAreSentInTheirOrderAndEveryValueIsStored)
{
    type(QStringLiteral("eR1000i"), QStringLiteral("20"));
    type(QStringLiteral("eL1000i"), QStringLiteral("35"));
    type(QStringLiteral("eMEPR"), QStringLiteral("-50"));
    type(QStringLiteral("eClaimNo"), QStringLiteral("C-12 345 678"));
    const QString iens = form->exam().values().IENS;
    // These two values go straight into their writers, without a box or its exit rule, so the save
    // finds changes in writers that the typing above does not reach.
    form->exam().components().ZovFilerPB->AddChange(kExamFile, iens, QStringLiteral("115.09"),
                                                    QStringLiteral("88"));
    form->exam().components().ZovFilerPBL->AddChange(kExamFile, iens, QStringLiteral("115.12"),
                                                     QStringLiteral("76"));
    for (const char *ear : {"R", "L"}) {
        ComputePta4(session(), QLatin1String(ear));
        ComputePta3AndPta2(session(), QLatin1String(ear));
    }
    form->view().EnableSave();

    mSaveClick(session());

    // Each inner list is one filing call. The three- and two-frequency averages of an ear share a
    // writer and travel together, as 1.04 with 1.06, while the four-frequency average has a call
    // of its own.
    EXPECT_EQ(filedFields(), (std::vector<Fields>{{"10.05"},
                                                  {"30.05"},
                                                  {"115.09"},
                                                  {"115.12"},
                                                  {"1.02"},
                                                  {"1.01"},
                                                  {"1.04", "1.06"},
                                                  {"1.03", "1.05"},
                                                  {"120.01"},
                                                  {".14"}}));
    EXPECT_TRUE(m_dialogs->messageTexts().isEmpty()) << joined(m_dialogs->messageTexts()).toStdString();
    const std::pair<const char *, const char *> expected[] = {{"10.05", "20"},   {"30.05", "35"},
                                                              {"120.01", "-50"}, {".14", "C-12 345 678"},
                                                              {"115.09", "88"},  {"115.12", "76"}};
    for (const auto &[field, value] : expected) {
        EXPECT_EQ(stored(field), value) << field;
    }
    // The Save command and the queues are separate states, so both are checked: a save that
    // emptied the queues but left Save on, or the reverse, would pass one of these lines.
    EXPECT_FALSE(form->view().saveEnabled());
    EXPECT_FALSE(HasUnsavedChanges(session()));
}

// Covers a save in which some calls are refused and others are filed. Of the six changes, 999, 200
// and 9000 are the ones meant to be refused; the rest show what happens to good values beside
// them, in the same writer or in another.
TEST_F(ExamSave, ARefusedWriterReportsAndTheOthersStillSave)
{
    const QString iens = form->exam().values().IENS;
    TExamComponents &c = form->exam().components();
    // Values no box would let through, so that the server refuses them.
    c.ZovFilerR->AddChange(kExamFile, iens, QStringLiteral("10.05"), QStringLiteral("999"));
    // A good value in the same writer as the refused 999. Both travel in one call, so this one is
    // not stored either, and the test can follow what becomes of it.
    c.ZovFilerR->AddChange(kExamFile, iens, QStringLiteral("10.07"), QStringLiteral("25"));
    c.ZovFilerPTA4L->AddChange(kExamFile, iens, QStringLiteral("1.02"), QStringLiteral("200"));
    c.ZovFilerA->AddChange(kExamFile, iens, QStringLiteral("120.01"), QStringLiteral("9000"));
    c.ZovFilerL->AddChange(kExamFile, iens, QStringLiteral("30.05"), QStringLiteral("45"));
    c.ZovFilerPTA4R->AddChange(kExamFile, iens, QStringLiteral("1.01"), QStringLiteral("30+"));

    mSaveClick(session());

    // Only these two refusals come as plain messages, in the order in which their writers are
    // sent: the left average before the immittance values. The right ear's refusal is reported in
    // a window of its own and so is missing from this list.
    EXPECT_EQ(m_dialogs->messageTexts(),
              (QStringList{QStringLiteral("Problem saving Left ear PTA 4 calculation!"),
                           QStringLiteral("Problem saving entries for Acoustic Immittance!")}));
    // The right ear's own error list, one error window.
    EXPECT_EQ(m_dialogs->modalWindows().size(), 1) << joined(m_dialogs->modalWindows()).toStdString();
    // The left ear's writer is sent after the refused right ear's, so this value shows that the
    // save goes on past a refusal instead of stopping at the first one.
    EXPECT_EQ(stored("30.05"), "45");
    EXPECT_EQ(stored("10.05"), "");
    EXPECT_EQ(stored("1.02"), "");
    // The server refused the right ear's call for one value: the other value
    // of that call stays shown and queued, and no average of that ear is
    // stored from values that are not on file.
    EXPECT_EQ(stored("10.07"), "");
    EXPECT_EQ(stored("1.01"), "");
    // The 25 was queued directly and never typed, so the box can show it only because the save put
    // the kept value there. The box of the refused 999 is left empty, in line with the file.
    EXPECT_EQ(form->view().boxText(QStringLiteral("eR2000i")), QStringLiteral("25"));
    EXPECT_EQ(form->view().boxText(QStringLiteral("eR1000i")), QString());
    EXPECT_TRUE(form->view().saveEnabled());

    // The next save stores what was kept; the refused change is not sent again.
    m_dialogs->clear();
    // Nothing is queued between the two saves, so whatever this one files was kept by the first.
    // It passes without a message because 999 has left the queue; had it stayed, the call would be
    // refused again and 25 would never get through.
    mSaveClick(session());
    EXPECT_TRUE(m_dialogs->messageTexts().isEmpty()) << joined(m_dialogs->messageTexts()).toStdString();
    EXPECT_EQ(stored("10.07"), "25");
    EXPECT_EQ(stored("10.05"), "");
    EXPECT_EQ(stored("1.01"), "") << "1000, 3000 and 4000 Hz have no value on file";
    EXPECT_FALSE(HasUnsavedChanges(session()));
    EXPECT_FALSE(form->view().saveEnabled());
}

TEST_F(ExamSave, AveragesAreQueuedShownAndStored)
{
    // Right: 500 10, 1000 20, 2000 40, 3000 30, 4000 initial 40+ with retest 35
    // (FOUR: 130 / 4 = 32.5, to the even 32).
    const std::pair<const char *, const char *> right[] = {{"eR500i", "10"},   {"eR1000i", "20"},
                                                           {"eR2000i", "40"},  {"eR3000i", "30"},
                                                           {"eR4000i", "40+"}, {"eR4000r", "35"}};
    // Typing goes through the boxes' exit rules, which is what sets off the averages checked
    // below; changes put directly into the writers would not test that path.
    for (const auto &[box, text] : right) {
        type(QLatin1String(box), QLatin1String(text));
    }
    // Left: no test at 1000 Hz.
    for (const auto &[box, text] : {std::pair{"eL500i", "10"},
                                    {"eL1000i", "DNT"},
                                    {"eL2000i", "30"},
                                    {"eL3000i", "40"},
                                    {"eL4000i", "50"}}) {
        type(QLatin1String(box), QLatin1String(text));
    }
    // The threshold boxes' rules recomputed the averages as they were left.
    const std::pair<const char *, const char *> shown[] = {{"ePTA4R", "32+"}, {"ePTA3R", "23"},
                                                           {"ePTA2R", "15"},  {"ePTA4L", ""},
                                                           {"ePTA3L", ""},    {"ePTA2L", "20"}};
    // At 4000 Hz the initial 40+ counts, not the retest: 20 + 40 + 30 + 40 = 130, whereas 35 would
    // give 125 / 4 = 31.25. The plus carries over to 32+. ePTA3R is (10 + 20 + 40) / 3 = 23.3,
    // shown as 23, and ePTA2R is (10 + 20) / 2 = 15. On the left, DNT at 1000 Hz blanks the first
    // two averages, but ePTA2L still comes from the remaining 10 and 30.
    for (const auto &[box, text] : shown) {
        EXPECT_EQ(form->view().boxText(QLatin1String(box)), QLatin1String(text)) << box;
        // An average is shown in two boxes, the second named with a 2 at the end, such as ePTA4R2.
        // Both must follow a recomputation, or two places on the form would disagree.
        EXPECT_EQ(form->view().boxText(QLatin1String(box) + QLatin1Char('2')), QLatin1String(text)) << box;
    }
    // Recomputing replaces what was queued.
    ComputePta4(session(), QStringLiteral("R"));
    ASSERT_EQ(form->exam().components().ZovFilerPTA4R->Changes().size(), 1u);

    mSaveClick(session());
    // The stored values match the boxes, plus sign and blanks included. An average that cannot be
    // formed stays empty on file and does not become 0, which would read as a real threshold.
    const std::pair<const char *, const char *> stores[] = {{"1.01", "32+"}, {"1.03", "23"}, {"1.05", "15"},
                                                            {"1.02", ""},    {"1.04", ""},   {"1.06", "20"}};
    for (const auto &[field, value] : stores) {
        EXPECT_EQ(stored(field), value) << field;
    }
}

// Follows a signed exam through one save: the values are filed, the record is sent, the form
// locks. The 25 typed here is also the value that the refused edit at the end must leave
// untouched.
TEST_F(ExamSave, SigningSendsTheExamLocksItAndTheServerRefusesLaterEdits)
{
    type(QStringLiteral("eR1000i"), QStringLiteral("25"));
    type(QStringLiteral("eRSRTf"), QStringLiteral("30"));
    type(QStringLiteral("ZoveDatSign"), QStringLiteral("T"));
    ASSERT_FALSE(form->view().boxText(QStringLiteral("ZoveDatSign")).isEmpty());

    mSaveClick(session());

    const QStringList texts = m_dialogs->messageTexts();
    ASSERT_EQ(texts.size(), 2) << joined(texts).toStdString();
    EXPECT_TRUE(texts.at(0).startsWith(QStringLiteral("Msg # to JPT for SMITH,JOHN Ais: ")))
        << texts.at(0).toStdString();
    // Piece counts from 1, so piece 2 is what follows the first colon and space, the message
    // number. toInt gives 0 for text that is not a number, so a result of at least 1 also proves
    // that a number was there.
    EXPECT_GE(Piece(texts.at(0), QStringLiteral(": "), 2).toInt(), 1);
    EXPECT_EQ(texts.at(1), QStringLiteral("Record sent to JPT."));
    EXPECT_TRUE(locked());
    EXPECT_EQ(form->view().boxText(QStringLiteral("eRSRTf2")), QStringLiteral("30")); // the Speech tab's copy
    EXPECT_FALSE(stored(".09").empty());
    EXPECT_FALSE(stored(".12").empty());
    const std::vector<TExamCall> sent = m_log->calls("ZEHLPILU");
    // One call for one signing: a second would send the same record twice. The arguments are
    // compared as a whole because the remote call takes them by position, patient before exam.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.at(0).literals,
              (std::vector<std::string>{std::to_string(m_patient), std::to_string(m_exam), "600",
                                        "AUDIOLOGIST,ANNA",
                                        form->exam().values().user.valueForTransmission.toStdString()}));

    // The server refuses every later edit of a transmitted exam.
    m_dialogs->clear();
    // The boxes are disabled once the exam is locked, so the edit is queued directly in the
    // writer. That takes the form's lock out of play and leaves the refusal to the server.
    form->exam().components().ZovFilerR->AddChange(kExamFile, form->exam().values().IENS,
                                                   QStringLiteral("10.05"), QStringLiteral("30"));
    mSaveClick(session());
    EXPECT_EQ(m_dialogs->modalWindows().size(), 1);
    EXPECT_EQ(stored("10.05"), "25");
}

// The date signed and the claim number share one writer and so one call. When the claim number is
// refused the date is not filed either, and the save must then clear the box and skip the
// transmission; otherwise the JPT would receive an exam that is unsigned on the local file.
TEST_F(ExamSave, AFailedVisitUpdateTakesTheDateSignedOut)
{
    type(QStringLiteral("ZoveDatSign"), QStringLiteral("T"));
    // A claim number the server refuses refuses the whole filing.
    form->exam().components().ZovFiler1->AddChange(kExamFile, form->exam().values().IENS,
                                                   QStringLiteral(".14"), QStringLiteral("A^B"));

    mSaveClick(session());

    EXPECT_EQ(m_dialogs->messageTexts(),
              QStringList{QStringLiteral("Error saving entry tab - Date Signed removed!")});
    EXPECT_EQ(m_dialogs->modalWindows().size(), 1);
    EXPECT_TRUE(form->view().boxText(QStringLiteral("ZoveDatSign")).isEmpty());
    EXPECT_EQ(stored(".09"), "");
    EXPECT_TRUE(m_log->calls("ZEHLPILU").empty());
    EXPECT_FALSE(locked());
}

class ExamSaveWithoutTransmission : public ExamTest
{
protected:
    // The set names the remote calls that the test server does not offer. Here it is the call that
    // sends the record, so signing gets as far as the transmission and fails there.
    ExamSaveWithoutTransmission() : ExamTest({"ZEHLPILU"}) {}
    void SetUp() override { openExam(); }
};

TEST_F(ExamSaveWithoutTransmission, ADateSignedIsRemovedAndTheExamStaysUnsigned)
{
    type(QStringLiteral("ZoveDatSign"), QStringLiteral("T"));

    mSaveClick(session());

    // The messages come in the order of the failure: the missing call, the record not sent, the
    // date withdrawn. The save itself reports no refused value, which sets this case apart from a
    // failed visit update.
    EXPECT_EQ(
        m_dialogs->messageTexts(),
        (QStringList{
            QStringLiteral("A needed Remote Procedure Call [ZEHLPILU]is not available - contact your IRM."),
            QStringLiteral("Problem encountered. Record was NOT sent to JPT."),
            QStringLiteral("DateSigned Removed")}));
    // The date has to be gone from the file as well as from the box. If it stayed on file, the
    // exam would open as signed next time although the JPT never received it.
    EXPECT_EQ(stored(".09"), "");
    EXPECT_EQ(stored(".12"), "");
    EXPECT_TRUE(form->view().boxText(QStringLiteral("ZoveDatSign")).isEmpty());
    EXPECT_FALSE(locked());
}

// The exit question: the answer, whether the program ends, whether the
// queued value reached the server and whether it is still queued.
// Over a hospital network every call costs a round trip: opening a full exam
// makes the sign-on's calls, the look-ups behind the visit tab's lists and one
// read per reader, once each; saving a change files each writer that holds
// one (the threshold and the two averages it changes) and reads the tabs again.
class ExamOverASlowNetwork : public ExamTest
{
};

TEST_F(ExamOverASlowNetwork, OpeningAFullExamAndSavingAChangeMakeEachCallOnce)
{
    // The relay stands between editor and server and keeps a list of the requests that pass. It
    // must exist before the exam is opened, since the editor connects to the relay's port; that is
    // why this fixture does not open the exam in a SetUp.
    server::testing::DelayRelay relay(m_server->host(), m_server->port(), std::chrono::milliseconds(25));
    openExam(FullExamValues(), relay.port());
    // Some names appear twice, such as the user information and the context call, and those
    // repeats are expected. The later comparison covers the whole list, so one more call, one
    // fewer or a changed order fails the test.
    const std::vector<std::string> signOn = {"connect",           "QDZ SIGNON SETUP",   "QDZ INTRO MSG",
                                             "QDZ AV CODE",       "QDZ GET USER INFO",  "YLQ GET BROKER INFO",
                                             "QDZ DIVISION GET",  "YLQ CREATE CONTEXT", "QDZ GET USER INFO",
                                             "YLQ CREATE CONTEXT"};
    const std::vector<std::string> examOpen = {"LMK GETS ENTRY DATA", "LMK GETS ENTRY DATA", "LMK LISTER",
                                               "LMK LISTER",          "LMK GETS ENTRY DATA", "LMK FINDER",
                                               "LMK FINDER"};
    // Seven equal entries, one read per reader. With the 10 sign-on calls and the 7 look-ups,
    // opening the exam comes to 24 requests.
    const std::vector<std::string> readers(7, "LMK GETS ENTRY DATA");
    std::vector<std::string> expected = signOn;
    expected.insert(expected.end(), examOpen.begin(), examOpen.end());
    expected.insert(expected.end(), readers.begin(), readers.end());
    EXPECT_EQ(relay.requests(), expected);

    type(QStringLiteral("eR1000i"), QStringLiteral("45"));
    mSaveClick(session());
    // The relay's list keeps growing, so the expected list is extended and not started anew. The
    // save adds 3 filings and 7 reads, 10 requests on top of the 24. The three filings are the
    // threshold, the four-frequency average, and the other two averages in a single call.
    expected.insert(expected.end(), 3, "LMK FILER");
    expected.insert(expected.end(), readers.begin(), readers.end());
    EXPECT_EQ(relay.requests(), expected);
    EXPECT_EQ(filedFields(), (std::vector<Fields>{{"10.05"}, {"1.01"}, {"1.03", "1.05"}}));
    EXPECT_TRUE(m_dialogs->messageTexts().isEmpty()) << joined(m_dialogs->messageTexts()).toStdString();
    EXPECT_EQ(stored("10.05"), "45");
}

TEST_F(ExamSave, ExitAsksToSaveChanges)
{
    // One row is one answer to the question: whether the prompt was accepted, the text typed,
    // whether the exit goes through, what is then on file, and whether the change is still queued.
    struct Case
    {
        bool accepted;
        const char *answer;
        bool ends;
        const char *stored;
        bool stillQueued;
    };
    // Case does not matter for the answers shown. Cancelling is the one row that keeps the program
    // open. An accepted answer that is neither yes nor no ends the program without saving, but
    // unlike "No" it leaves the change in the queue.
    const Case cases[] = {{true, "yes", true, "40", false},
                          {true, "No", true, "", false},
                          {false, "", false, "", true},
                          {true, "maybe", true, "", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        m_dialogs->clear();
        // The cases share one form and one server, so each must begin from the same state. The
        // queue is emptied first because the cancelled case leaves its change behind, which would
        // otherwise run into the next one.
        form->exam().components().ZovFilerR->ClearChanges();
        form->exam().components().ZovFilerR->AddChange(kExamFile, form->exam().values().IENS,
                                                       QStringLiteral("10.05"), QString());
        // Files an empty value, so that field 10.05 is blank before the question is asked. Without
        // this the 40 stored by the first case would still be there and the cases that expect
        // nothing on file would fail.
        ASSERT_TRUE(form->exam().components().ZovFilerR->Update());
        form->exam().components().ZovFilerR->AddChange(kExamFile, form->exam().values().IENS,
                                                       QStringLiteral("10.05"), QStringLiteral("40"));
        form->view().EnableSave();
        m_dialogs->answerText(c.accepted, QLatin1String(c.answer));

        EXPECT_EQ(mExitClick(session()), c.ends);
        EXPECT_EQ(m_dialogs->prompts(),
                  QStringList{QStringLiteral("Enter <Y>es to save changes, <N>o to discard")});
        EXPECT_EQ(form->exam().components().RPCBroker1->Connected(), !c.ends);
        // An exit that goes through drops the link, and the next case has to file its blank first.
        // The sign-on answers are scripted before setConnected, since that call opens the window
        // and waits in it. The new connection also needs its context created again.
        if (!form->exam().components().RPCBroker1->Connected()) {
            signOnThroughTheWindow();
            form->exam().components().RPCBroker1->setConnected(true);
            ASSERT_TRUE(form->exam().components().RPCBroker1->CreateContext(QStringLiteral("ZEHLPILU3E")));
        }
        EXPECT_EQ(stored("10.05"), c.stored);
        EXPECT_EQ(!form->exam().components().ZovFilerR->Changes().empty(), c.stillQueued);
    }
    // Queued changes ask even when Save is off.
    m_dialogs->clear();
    // Here the queue and the Save command disagree on purpose: a change is waiting while Save is
    // off. The question must go by the queue, or this change would be lost without a word.
    form->exam().components().ZovFilerA->AddChange(kExamFile, form->exam().values().IENS,
                                                   QStringLiteral("120.01"), QStringLiteral("5"));
    form->view().DisableSave();
    m_dialogs->answerText(false);
    EXPECT_FALSE(mExitClick(session()));
    EXPECT_EQ(m_dialogs->prompts().size(), 1);
    form->exam().components().ZovFilerA->ClearChanges();

    // Nothing to save: no question.
    m_dialogs->clear();
    form->exam().components().ZovFilerR->ClearChanges();
    form->view().DisableSave();
    EXPECT_TRUE(mExitClick(session()));
    EXPECT_TRUE(m_dialogs->prompts().isEmpty());
}

TEST_F(ExamSave, ALostLinkKeepsEveryValueUntilTheUserSignsOnAgain)
{
    // The values are spread over both ears, immittance and the visit tab, so several writers hold
    // changes when the link goes. A loss that spared only the first writer's queue would show up
    // at the end.
    const std::pair<const char *, const char *> typed[] = {{"eR500i", "15"},
                                                           {"eR1000i", "20"},
                                                           {"eL2000i", "45+"},
                                                           {"eMEPL", "-100"},
                                                           {"eClaimNo", "C-99 999 999"}};
    for (const auto &[box, text] : typed) {
        type(QLatin1String(box), QLatin1String(text));
    }
    ComputePta3AndPta2(session(), QStringLiteral("R"));
    form->view().EnableSave();
    // The server stops after the values are typed and before anything is saved, so at this point
    // they exist only in the editor's queues.
    m_server->server().stop();

    // Declined while the server is down: nothing is lost, Save stays on.
    m_dialogs->answerMessage(TMsgButton::No);
    mSaveClick(session());
    ASSERT_EQ(m_dialogs->messages().size(), 1u);
    // Only the beginning is compared; the rest of the message depends on whether changes are
    // waiting.
    EXPECT_TRUE(m_dialogs->messages().at(0).text.startsWith(
        QStringLiteral("The connection to the server was lost.")));
    EXPECT_TRUE(form->view().saveEnabled());
    EXPECT_TRUE(HasUnsavedChanges(session()));

    // Closing now asks; cancelling keeps the window and the changes, and so
    // does "Yes" while the server cannot be reached.
    m_dialogs->answerText(false);
    EXPECT_FALSE(mExitClick(session()));
    // Two answers are needed for one exit: "Y" starts a save, the save finds the link gone and
    // offers a new sign-on, and that offer is declined. The exit must then return false, because
    // ending here would discard the values the user has just asked to keep.
    m_dialogs->answerText(true, QStringLiteral("Y"));
    m_dialogs->answerMessage(TMsgButton::No);
    EXPECT_FALSE(mExitClick(session()));
    EXPECT_TRUE(HasUnsavedChanges(session()));

    m_server->restart();
    m_dialogs->clear();
    // Both answers are laid down before the save, which waits in the message and then in the
    // sign-on window until it is answered.
    m_dialogs->answerMessage(TMsgButton::Yes);
    signOnThroughTheWindow();
    mSaveClick(session());

    // A single offer and a single window mean that the one save signed on and then filed every
    // writer, without asking again for each of them.
    EXPECT_EQ(m_dialogs->messages().size(), 1u) << joined(m_dialogs->messageTexts()).toStdString();
    EXPECT_EQ(m_dialogs->modalWindows().size(), 1); // the sign-on window
    // Field 1.05 is the average of the 15 and 20 typed for the right ear: 17.5, rounded to the
    // even 18. The 45+ keeps its plus sign through the wait in the queue.
    const std::pair<const char *, const char *> stores[] = {{"10.03", "15"},         {"10.05", "20"},
                                                            {"30.07", "45+"},        {"121.01", "-100"},
                                                            {".14", "C-99 999 999"}, {"1.05", "18"}};
    for (const auto &[field, value] : stores) {
        EXPECT_EQ(stored(field), value) << field;
    }
    EXPECT_FALSE(HasUnsavedChanges(session()));
    EXPECT_FALSE(form->view().saveEnabled());
}

TEST_F(ExamSave, AServerRestartedWhileIdleIsSignedOnToAgainAndTheQueueSaved)
{
    // The watch is set before the link is lost. It is what turns a loss noticed by the keep-alive
    // into an offer to the user, with no save or exit involved.
    WatchLink(session());
    type(QStringLiteral("eR2000i"), QStringLiteral("35"));
    type(QStringLiteral("eL2000i"), QStringLiteral("40"));
    m_server->restart();

    m_dialogs->answerMessage(TMsgButton::Yes);
    signOnThroughTheWindow();
    // Called directly, so the test need not wait for the timer. The sign-on and the save both take
    // place inside this call, which is why the stored values can be checked straight after it.
    form->exam().components().RPCBroker1->KeepAlive(); // the idle timer's call

    ASSERT_FALSE(m_dialogs->messageTexts().isEmpty());
    EXPECT_EQ(m_dialogs->messageTexts().first(),
              QStringLiteral("The connection to the server was lost. The changes not yet saved are kept.\r\n"
                             "Sign on again and save them now?"));
    EXPECT_EQ(m_dialogs->modalWindows(), QStringList{QStringLiteral("frmSignon")});
    EXPECT_EQ(stored("10.07"), "35");
    EXPECT_EQ(stored("30.07"), "40");
    EXPECT_FALSE(HasUnsavedChanges(session()));

    // Lost again with nothing queued: only the offer, declined; the next
    // save offers again.
    m_server->restart();
    m_dialogs->clear();
    // With an empty queue the message leaves out the sentence about kept changes and asks only
    // about signing on. Declining leaves the broker disconnected, with no second attempt in the
    // same call.
    m_dialogs->answerMessage(TMsgButton::No);
    form->exam().components().RPCBroker1->KeepAlive();
    EXPECT_EQ(m_dialogs->messageTexts(),
              QStringList{QStringLiteral("The connection to the server was lost.\r\nSign on again now?")});
    EXPECT_FALSE(form->exam().components().RPCBroker1->Connected());
}

// A link found lost when the pure-tone tab is shown gets the same offer as
// the idle keep-alive: the window stays, nothing typed is lost.
TEST_F(ExamSave, ALostLinkFoundByTheToneTabOffersTheSignOnAndSavesTheQueue)
{
    type(QStringLiteral("eR2000i"), QStringLiteral("35"));
    m_server->restart();
    m_dialogs->answerMessage(TMsgButton::No); // the offer of the failed save, declined
    mSaveClick(session());
    // Both conditions are needed for what follows: the editor already knows that the link is gone,
    // and a change is still waiting. Were either missing, the tab would have nothing to offer or
    // nothing to save.
    ASSERT_FALSE(form->exam().components().RPCBroker1->Connected());
    ASSERT_TRUE(HasUnsavedChanges(session()));

    // Another page is made current first, because Qt reports no page change when the requested
    // page is already showing, and the offer depends on that change.
    ExamPages(*form)->setCurrentIndex(0);
    m_dialogs->clear();
    m_dialogs->answerMessage(TMsgButton::Yes);
    signOnThroughTheWindow();
    // The tone tab's own widget lies two levels below the page. setCurrentWidget takes only a
    // widget that was added as a page, hence the climb through two parents.
    ExamPages(*form)->setCurrentWidget(form->view().tab(TExamTab::Tone)->parentWidget()->parentWidget());
    // Runs the event loop briefly, so that work put off until after the page change is done before
    // the checks.
    QTest::qWait(10);

    // value(0) gives an empty text when no message came, so the comparison fails in the ordinary
    // way; first() on an empty list would not be allowed.
    EXPECT_EQ(m_dialogs->messageTexts().value(0),
              QStringLiteral("The connection to the server was lost. The changes not yet saved are kept.\r\n"
                             "Sign on again and save them now?"))
        << joined(m_dialogs->messageTexts()).toStdString();
    EXPECT_EQ(m_dialogs->modalWindows(), QStringList{QStringLiteral("frmSignon")});
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(stored("10.07"), "35");
    EXPECT_FALSE(HasUnsavedChanges(session()));
}

class ExamDelete : public ExamTest
{
protected:
    // Passes on the remote calls to leave out, so that a derived fixture can run the same helpers
    // against a server lacking one of them. By default nothing is missing.
    explicit ExamDelete(std::set<std::string> missing = {}) : ExamTest(std::move(missing)) {}
    void SetUp() override { openExam(); }

    // Signs the exam and sends it as a save does.
    void signAndSend()
    {
        form->exam().components().ZovFiler1->AddChange(kExamFile, form->exam().values().IENS,
                                                       QStringLiteral(".09"), QStringLiteral("T"));
        // The date must be on file before the record is sent. An ASSERT in a helper leaves only
        // the helper, so after a failure here the calling test still runs on and may report
        // further failures.
        ASSERT_TRUE(form->exam().components().ZovFiler1->Update());
        ASSERT_TRUE(TransmitRecord(session(), form->exam().values().IEN, form->exam().values().patient.DFN));
        // Reads the visit fields back, so the form holds the date signed as filed. The dialogs are
        // cleared afterwards, so that the tests count only the messages of their own steps.
        form->exam().components().ZovGets1->GetAndFillControls();
        m_dialogs->clear();
    }
    bool onFile(std::int64_t exam) const
    {
        // Asks the server's database directly instead of the editor, so the answer does not depend
        // on what the form believes after a deletion.
        return server::data::Store(m_server->db()).entryExists(*server::data::findFile("509850.9"), exam);
    }
    // After the deletion the editor asks for an exam again: not a new one,
    // the patient's other exam from the list. Every message takes an answer
    // in turn: the deletion question and `messages` more come first.
    std::int64_t chooseTheOtherExamNext(int messages)
    {
        // The other exam must exist before the deletion starts, because the search for the next
        // exam opens within the same call.
        const std::int64_t other = addExam({{".01", "SEP 01, 2005@09:00"}});
        m_dialogs->answerMessage(TMsgButton::Yes);
        // The count must match the messages between the deletion question and the one about a new
        // exam: 1 for an unsent exam, 3 for a sent one. With a wrong count the No below would
        // answer a different message and the script would slip out of step.
        for (int i = 0; i < messages; ++i) {
            m_dialogs->answerMessage(TMsgButton::Ok);
        }
        m_dialogs->answerMessage(TMsgButton::No);
        AnswerFind(*m_dialogs, 0);
        return other;
    }
    // The texts shown, without the question of the next exam.
    QStringList shownBeforeTheNextExam()
    {
        QStringList texts = m_dialogs->messageTexts();
        // The last text is dropped only if it really is the question about a new exam. If that
        // question never came, the list stays whole and the tests still see every message.
        if (!texts.isEmpty() &&
            texts.last().startsWith(QStringLiteral("Do you want to add a NEW audiogram?"))) {
            texts.removeLast();
        }
        return texts;
    }
};

TEST_F(ExamDelete, AnUnsentExamIsDeletedWithoutAMessageToJpt)
{
    // The two patient numbers are made to differ so that the return to start-up can be seen. After
    // the deletion the number must be that of the start-up patient again, not 999.
    form->exam().values().patient.startDFN = form->exam().values().patient.DFN;
    form->exam().values().patient.DFN = QStringLiteral("999"); // a patient chosen after start-up
    const std::int64_t other = chooseTheOtherExamNext(1);

    mDeleteClick(session());

    EXPECT_EQ(shownBeforeTheNextExam(),
              (QStringList{
                  QStringLiteral(
                      "This action will DELETE this record.\r\nRespond <Yes> to continue with the deletion"),
                  QStringLiteral("Local record has been deleted. Returning to startup.")}));
    EXPECT_FALSE(onFile(m_exam));
    EXPECT_TRUE(m_log->calls("ZEHLPILUD").empty());
    EXPECT_EQ(form->exam().values().patient.DFN, QString::number(m_patient));
    EXPECT_EQ(form->exam().values().IEN, QString::number(other));
    EXPECT_TRUE(form->exam().values().window.ExamOpened);
}

TEST_F(ExamDelete, ASentExamSendsItsDeletion)
{
    signAndSend();
    // Three messages follow the question here: the number of the deletion message, the notice that
    // it was sent, and the notice of the local deletion. With the question that makes the four
    // texts checked below.
    const std::int64_t other = chooseTheOtherExamNext(3);

    mDeleteClick(session());

    const QStringList texts = shownBeforeTheNextExam();
    ASSERT_EQ(texts.size(), 4) << joined(texts).toStdString();
    EXPECT_EQ(texts.at(0), QStringLiteral("This deletion will also delete the record at the JPT.\r\nRespond "
                                          "<Yes> to continue with the deletion"));
    EXPECT_TRUE(texts.at(1).startsWith(QStringLiteral("Deletion Msg # to JPT is: ")))
        << texts.at(1).toStdString();
    EXPECT_GE(Piece(texts.at(1), QStringLiteral(": "), 2).toInt(), 1);
    EXPECT_EQ(texts.at(2), QStringLiteral("Record Deletion sent to JPT."));
    EXPECT_EQ(texts.at(3), QStringLiteral("Local record has been deleted. Returning to startup."));
    EXPECT_FALSE(onFile(m_exam));
    EXPECT_EQ(m_log->calls("ZEHLPILUD").size(), 1u);
    EXPECT_EQ(form->exam().values().IEN, QString::number(other));
    EXPECT_FALSE(locked()); // the other exam is unsigned
}

TEST_F(ExamDelete, NoChangesNothingAndALocalFailureStops)
{
    signAndSend();
    m_dialogs->answerMessage(TMsgButton::No);
    mDeleteClick(session());
    // The question is the only text, and the log holds no delete call: a No must end the command
    // before anything reaches the server.
    EXPECT_EQ(m_dialogs->messageTexts().size(), 1);
    EXPECT_TRUE(onFile(m_exam));
    EXPECT_TRUE(m_log->calls("LMK DELETE ENTRY").empty());
    EXPECT_EQ(form->exam().values().IEN, QString::number(m_exam));

    // An exam that is no longer on the server cannot be deleted.
    m_dialogs->clear();
    // Points the reader at an entry that does not exist while the form keeps its exam number. The
    // deletion goes by the reader's entry, so the server has nothing to delete and the local step
    // fails.
    form->exam().components().ZovGets1->setIENS(QStringLiteral("987654,"));
    m_dialogs->answerMessage(TMsgButton::Yes);
    mDeleteClick(session());
    EXPECT_EQ(m_dialogs->messageTexts().last(),
              QStringLiteral("There was a problem deleting the record locally."));
    // This exam had been sent, so its deletion would normally be reported. A failed local deletion
    // must hold that back, or the JPT would drop a record that the site still has.
    EXPECT_TRUE(m_log->calls("ZEHLPILUD").empty());
    EXPECT_EQ(form->exam().values().IEN, QString::number(m_exam));
}

class ExamDeleteWithoutDeletionCall : public ExamDelete
{
protected:
    ExamDeleteWithoutDeletionCall() : ExamDelete({"ZEHLPILUD"}) {}
};

TEST_F(ExamDeleteWithoutDeletionCall, TheUserIsToldToNotifyTheCentre)
{
    // The telephone number is a machine-wide setting of the site and must be written before the
    // deletion, whose message quotes it.
    WriteRegData(TRegRoot::Machine, kSiteKey, kJptSupportPhoneSetting, QStringLiteral("555-0142"));
    signAndSend();
    // Again three messages, though different ones: the missing call, the request to notify the
    // centre, and the local deletion.
    const std::int64_t other = chooseTheOtherExamNext(3);

    mDeleteClick(session());

    const QStringList texts = shownBeforeTheNextExam();
    ASSERT_EQ(texts.size(), 4) << joined(texts).toStdString();
    EXPECT_EQ(texts.at(1),
              QStringLiteral("A required Remote Procedure [ZEHLPILUD]is not available - contact your IRM."));
    const QStringList lines = texts.at(2).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.at(0), QStringLiteral("Record Deletion NOT sent to JPT."));
    EXPECT_TRUE(lines.at(1).contains(QStringLiteral("555-0142"))) << lines.at(1).toStdString();
    EXPECT_EQ(lines.at(2), QStringLiteral("Please provide last name, last 4 and date/time of visit."));
    EXPECT_EQ(texts.at(3), QStringLiteral("Local record has been deleted. Returning to startup."));
    // The local deletion stands although the JPT was not told. The message is then the only thing
    // that leads to the other copy being removed, hence its request for the details that identify
    // the visit.
    EXPECT_FALSE(onFile(m_exam));
    EXPECT_EQ(form->exam().values().IEN, QString::number(other));
}

TEST_F(ExamDelete, RetransmissionAsksWhenAlreadyRetransmitted)
{
    signAndSend();
    form->view().setBoxText(QStringLiteral("ZoveDatSign"),
                            form->view().boxText(QStringLiteral("ZoveDatSign")));
    // The command needs a full date in this box. A single character does not count as one, as the
    // last part of this test shows with "T", so without this check a do-nothing command could be
    // mistaken for a failed transmission.
    ASSERT_GT(form->view().boxText(QStringLiteral("ZoveDatSign")).size(), 1);

    mRetransmitClick(session());
    QStringList texts = m_dialogs->messageTexts();
    ASSERT_EQ(texts.size(), 2) << joined(texts).toStdString();
    EXPECT_TRUE(texts.at(0).startsWith(QStringLiteral("Msg # to JPT for ")));
    EXPECT_EQ(texts.at(1), QStringLiteral("Record re-transmitted to JPT."));
    // Two calls in all: the first came from signAndSend, since clearing the dialogs does not clear
    // the call log.
    EXPECT_EQ(m_log->calls("ZEHLPILU").size(), 2u);
    // Field .15 is what marks an exam as already re-transmitted. It must be read back after the
    // sending, both for the label and so that the next command knows to ask first.
    const TZovFieldObj *retransmitted = form->exam().components().ZovGets1->GetField(QStringLiteral(".15"));
    ASSERT_NE(retransmitted, nullptr);
    EXPECT_FALSE(retransmitted->External.isEmpty());
    EXPECT_EQ(ReTransmittedLabel(*form)->text(), retransmitted->External);

    // Already re-transmitted: "Yes" cancels and sends nothing, "No" sends.
    m_dialogs->clear();
    // The question is whether to cancel, so the answers work the opposite way from the other
    // prompts. The unchanged count of 2 proves that Yes sent nothing.
    m_dialogs->answerMessage(TMsgButton::Yes);
    mRetransmitClick(session());
    EXPECT_EQ(m_dialogs->messageTexts(),
              QStringList{QStringLiteral("This record was previously re-transmited. Cancel?")});
    EXPECT_EQ(m_log->calls("ZEHLPILU").size(), 2u);
    m_dialogs->clear();
    m_dialogs->answerMessage(TMsgButton::No);
    mRetransmitClick(session());
    EXPECT_EQ(m_dialogs->messageTexts().last(), QStringLiteral("Record re-transmitted to JPT."));
    EXPECT_EQ(m_log->calls("ZEHLPILU").size(), 3u);

    // Without a date signed the command does nothing.
    m_dialogs->clear();
    // Overwrites the date with one character, which counts as not signed. The command then returns
    // without a message, and the count stays at 3.
    form->view().setBoxText(QStringLiteral("ZoveDatSign"), QStringLiteral("T"));
    mRetransmitClick(session());
    EXPECT_TRUE(m_dialogs->messageTexts().isEmpty());
    EXPECT_EQ(m_log->calls("ZEHLPILU").size(), 3u);
}

} // namespace
