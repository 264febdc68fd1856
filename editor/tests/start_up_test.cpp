// The editor's start-up chain, exam selection and creation and Get New
// Record against the reference server, every modal moment answered by script.
#include "editor/tests/editor_fixture.h"
#include "editor/tests/form_parts.h"

#include "broker/settings.h"
#include "broker/utilities.h"
#include "broker/windows/rpc_conf.h"
#include "records/display_windows.h"
#include "records/find_window.h"
#include "records/frm_look_up.h"
#include "records/zov_edit.h"
#include "records/zov_gets.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTcpServer>

namespace {

// The tests compare this text whole, so the places of its \r\n breaks count as much as its words.
// Its absence from the messages is how a test sees that the question was never asked.
const QString kNewQuestion =
    QStringLiteral("Do you want to add a NEW audiogram?\r\nRespond <Yes> to CREATE a NEW audiogram or "
                   "\r\n<No> to VIEW or DELETE a "
                   "SIGNED audiogram and\r\n<No> to VIEW, DELETE or EDIT an UNSIGNED one.");
// Shown for an entry that cannot be read as a date with a time. An empty or cancelled prompt gives
// the shorter "Invalid Date-time entered." instead, so the two texts tell the cases apart.
const QString kInvalidDateTime = QStringLiteral(
    "An Invalid Date-Time was entered.\r\nYou must enter BOTH date and time and\r\nit cannot be a "
    "future date.\r\nExamples: \"NOW\" or \"T@1045\" or \"5/3/02@1:45p\"");
// What start() returns when creating an exam ends without one, whether the prompt was cancelled,
// the age refused or the filing refused.
const QString kNoEntry = QStringLiteral("Must have an entry established to continue");

// Adds sample data to the base fixture. The member initialisers below already use the server's
// database, so the base must have it open by the end of its own constructor. GoogleTest builds a
// new fixture for each test, so each begins with this one exam and this one patient without exams.
class EditorStartUp : public EditorFixture
{
protected:
    // Number of exams in the server's database, read directly and not through the broker.
    int examCount() const
    {
        // Values are stored one row per field, so an exam has several rows; DISTINCT counts it
        // once.
        server::Statement count(srv->db(),
                                "SELECT COUNT(DISTINCT ien) FROM data_values WHERE file = '509850.9'");
        // -1 marks a query that gave no row, which a caller must rule out before comparing two
        // counts.
        return count.step() ? static_cast<int>(count.columnInt(0)) : -1;
    }

    // The stored internal value of a field of an exam.
    QString stored(const QString &ien, const char *field)
    {
        // The value is read back from the server through the open form's own broker, not from the
        // form's memory, so a form must have started first. The entry is addressed by its number
        // and a comma, as "245,". A field that does not come back gives an empty string.
        TZovGets gets;
        gets.setRPCBroker(form->exam().components().RPCBroker1);
        gets.setFileNumber(QStringLiteral("509850.9"));
        gets.setFieldNumbers({QString::fromLatin1(field)});
        gets.setIENS(ien + u',');
        gets.GetAndFill();
        const TZovFieldObj *value = gets.GetField(QString::fromLatin1(field));
        return value ? value->Internal : QString();
    }

    // The only exam in the fixture, so row 0 of a list or lookup means this one.
    std::int64_t exam = addExam({{".05", "60"}, {"10.02", "20"}});
    // A patient without exams, born in 2010. The visits the tests enter are in 2005, which also
    // makes this the patient whose age cannot be worked out.
    std::int64_t lonely = server::data::addSampleEntry(
        srv->db(), "2", {{".01", "JONES,MARY"}, {".03", "MAR 2, 2010"}, {".09", "666999888"}});
};

TEST_F(EditorStartUp, StartUpFailuresShowTheirMessageAndEnd)
{
    // An unreachable server and a cancelled sign-on end with this same text; only the connection
    // message checked below tells the first from the second.
    const QString cancelled = QStringLiteral("Application Canceled!\r\nOr unable to access RPCBroker");
    // Listening for a moment makes the system pick a free port. Once it is closed, nothing answers
    // there and the connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const int closedPort = closed.serverPort();
    closed.close();
    EXPECT_EQ(start({QStringLiteral("S=127.0.0.1"), QStringLiteral("P=%1").arg(closedPort)}), cancelled);
    EXPECT_TRUE(dialogs->messageTexts().contains(
        QStringLiteral("Connection to selected Broker Server\r\ncould not be established!")));

    dialogs->onModal([](QDialog &) { return int(QDialog::Rejected); }); // sign-on cancelled
    EXPECT_EQ(start(arguments({})), cancelled);

    // This user gets through the sign-on and is stopped by the check for the editor's option, so
    // the ending text differs from a cancelled sign-on.
    AnswerSignOn(*dialogs, QStringLiteral("VIEWER1"), QStringLiteral("VIEWER1!"));
    EXPECT_EQ(start(arguments({})),
              QStringLiteral("You are not authorized to use the \r\nAudiogram Enter/Edit "
                             "program[ZEHLPILU3E].\r\nTerminating application..."));

    // No server given and the server list cancelled.
    WriteRegData(TRegRoot::Machine, kServersKey, QStringLiteral("10.255.255.1,9200"), QString());
    // Each server is a value name of the form address,port. Neither S= nor P= is passed below, so
    // the list has to be asked; the exam number alone does not settle the server.
    WriteRegData(TRegRoot::Machine, kServersKey, QStringLiteral("127.0.0.1,%1").arg(srv->port()), QString());
    AnswerServerList(*dialogs, QString());
    EXPECT_EQ(start({QStringLiteral("IEN=%1").arg(exam)}),
              QStringLiteral("Broker Server could not be determined."));
}

// Calls of the chain that only a failing server refuses: the server's own
// tables are taken away right after the sign-on, so the call that reads them
// next is the one that fails, as a broken server database fails it.
TEST_F(EditorStartUp, StartUpCallsTheServerCannotCompleteEndTheProgram)
{
    // Each table is read by a different call after the sign-on, and each failure has its own
    // ending text.
    const struct
    {
        const char *table;
        QString message;
    } cases[] = {
        {"users",
         QStringLiteral("A problem was encountered accessing Tolvane\r\nremote procedure QDZ GET USER "
                        "INFO.\r\nContact your IRM Service.")},
        {"user_options", QStringLiteral("Option Not Accessible at this time. Terminating...")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        // Drops what the previous table left, so the text printed on a failure belongs to this
        // case alone.
        dialogs->clear();
        const std::string rename = std::string("ALTER TABLE ") + c.table + " RENAME TO " + c.table + "_away";
        // The rename runs in the callback given to the sign-on answer, not before start(), because
        // the sign-on still has to succeed. An ASSERT inside the lambda leaves only the lambda,
        // not the test.
        AnswerSignOn(*dialogs, QStringLiteral("EDITOR1"), QStringLiteral("EDITOR1!"),
                     [&] { ASSERT_NO_THROW(srv->db()->exec(rename)); });
        EXPECT_EQ(start(arguments({QStringLiteral("IEN=%1").arg(exam)})), c.message)
            << dialogs->messageTexts().join(" | ").toStdString();
        // The next case signs on again and needs the table back. The check above is an EXPECT, so
        // this line is reached even when the message is wrong.
        const std::string back = std::string("ALTER TABLE ") + c.table + "_away RENAME TO " + c.table;
        ASSERT_NO_THROW(srv->db()->exec(back));
    }
}

TEST_F(EditorStartUp, ExamAloneIsReadForItsPatientWithoutTheQuestion)
{
    // open() can fail fatally inside itself, which would not stop this test; the wrapper does,
    // before form is used. Only the exam is given, so the patient checked below has to come from
    // the exam's own record.
    ASSERT_NO_FATAL_FAILURE(open(exam));
    EXPECT_FALSE(dialogs->messageTexts().contains(kNewQuestion));
    EXPECT_EQ(form->exam().values().patient.DFN, QString::number(patient));
    EXPECT_EQ(form->exam().values().user.DUZ, QString::number(audiologist));
    EXPECT_EQ(form->exam().values().user.name, QStringLiteral("AUDIOLOGIST,ANNA"));
    EXPECT_EQ(form->exam().values().user.stationNumber, QStringLiteral("600"));
    EXPECT_EQ(form->exam().values().user.division, QString::number(division));
    EXPECT_EQ(form->exam().values().patient.ssnShort, QStringLiteral("3456"));
    EXPECT_EQ(form->exam().values().IENS, QStringLiteral("%1,").arg(exam));
    EXPECT_TRUE(form->isVisible());
}

TEST_F(EditorStartUp, PatientGivenLeadsThroughItsExamsOrOnToTheExamLookup)
{
    // With exams: No lists them in TfFind.
    signOnAsAudiologist();
    // Answers are scripted in the order the windows will appear, before start() runs the whole
    // chain.
    dialogs->answerMessage(TMsgButton::No);
    // -1 is no possible row count, so a list that never opened is told apart from an empty one.
    int listed = -1;
    AnswerFind(*dialogs, 0, &listed);
    ASSERT_TRUE(start(arguments({QStringLiteral("DFN=%1").arg(patient)})).isEmpty())
        << dialogs->messageTexts().join(" | ").toStdString();
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(form->exam().values().IEN, QString::number(exam));
    // The patient given at the start is kept apart from the exam's patient; Get New Record goes
    // back to it.
    EXPECT_EQ(form->exam().values().patient.startDFN, QString::number(patient));

    // Without exams: an empty list without OK, then the exam lookup; cancelled.
    dialogs->clear();
    signOnAsAudiologist();
    dialogs->answerMessage(TMsgButton::No);
    // Starts as true so that the check for a hidden OK button can pass only if the list window
    // really reported it.
    bool okVisible = true;
    QString okName;
    AnswerFind(*dialogs, -1, &listed, &okVisible, &okName);
    QString title;
    AnswerLookUp(*dialogs, -1, &title);
    EXPECT_EQ(start(arguments({QStringLiteral("DFN=%1").arg(lonely)})),
              QStringLiteral("Cannot continue - no patient selected."));
    // listed still held 1 from the first half, so 0 shows that a second list was opened and was
    // empty.
    EXPECT_EQ(listed, 0);
    EXPECT_FALSE(okVisible);
    EXPECT_EQ(okName, QStringLiteral("Button1"));
    EXPECT_EQ(title, QStringLiteral("Find Audiogram by Patient Name"));
    EXPECT_TRUE(dialogs->messageTexts().contains(QStringLiteral("No Audiogram Selected.")));
}

TEST_F(EditorStartUp, FindClosedWithoutAChoiceEndsForAnInvalidEntry)
{
    // This patient has an exam to choose, so closing the list ends the program at once; only an
    // empty list leads on to the exam lookup.
    signOnAsAudiologist();
    dialogs->answerMessage(TMsgButton::No);
    AnswerFind(*dialogs, -1);
    EXPECT_EQ(start(arguments({QStringLiteral("DFN=%1").arg(patient)})),
              QStringLiteral("Cannot continue - Invalid entry selected."));
}

TEST_F(EditorStartUp, NoPatientNoExam)
{
    // No, then the exam lookup cancelled.
    signOnAsAudiologist();
    dialogs->answerMessage(TMsgButton::No);
    AnswerLookUp(*dialogs, -1);
    // Without a DFN the cancelled exam lookup ends with "patient missing"; with one, the test
    // above gets "no patient selected".
    EXPECT_EQ(start(arguments({})), QStringLiteral("Cannot continue - patient missing."));
    EXPECT_TRUE(dialogs->messageTexts().contains(QStringLiteral("No Audiogram Selected.")));

    // No, then an exam taken from the lookup.
    signOnAsAudiologist();
    dialogs->answerMessage(TMsgButton::No);
    AnswerLookUp(*dialogs, 0);
    ASSERT_TRUE(start(arguments({})).isEmpty()) << dialogs->messageTexts().join(" | ").toStdString();
    EXPECT_EQ(form->exam().values().IEN, QString::number(exam));
    EXPECT_EQ(form->exam().values().patient.DFN, QString::number(patient));

    // Yes, then the patient lookup cancelled.
    signOnAsAudiologist();
    // Yes leads to the patient lookup and not the exam lookup, since a new exam needs a patient
    // first.
    dialogs->answerMessage(TMsgButton::Yes);
    AnswerLookUp(*dialogs, -1);
    EXPECT_EQ(start(arguments({})), QStringLiteral("Cannot continue - no patient selected."));
}

TEST_F(EditorStartUp, NewExamAsksUntilAValidDateTimeAndFilesItWithTheAge)
{
    signOnAsAudiologist();
    dialogs->answerMessage(TMsgButton::Yes);
    // Four entries, three refused: unreadable text, nothing at all, and a date without a time.
    // Each refusal brings the prompt back, and the fourth entry is taken.
    dialogs->answerText(true, QStringLiteral("yesterday-ish"));
    dialogs->answerText(true, QString());
    dialogs->answerText(true, QStringLiteral("8/3/2005")); // a date without a time
    dialogs->answerText(true, QStringLiteral("8/3/2005@14:15"));
    ASSERT_TRUE(start(arguments({QStringLiteral("DFN=%1").arg(patient)})).isEmpty())
        << dialogs->messageTexts().join(" | ").toStdString();
    EXPECT_EQ(dialogs->prompts().size(), 4);
    // Comparing the whole list also fixes the order: the question once, then one complaint per
    // refused entry and none for the last.
    EXPECT_EQ(dialogs->messageTexts(),
              (QStringList{kNewQuestion, kInvalidDateTime, QStringLiteral("Invalid Date-time entered."),
                           kInvalidDateTime}));
    const QString ien = form->exam().values().IEN;
    ASSERT_FALSE(ien.isEmpty());
    EXPECT_NE(ien, QString::number(exam));
    EXPECT_EQ(form->view().boxText(QStringLiteral("ZoveAge")), QStringLiteral("60"));
    EXPECT_EQ(form->windowTitle(),
              QStringLiteral("Audiogram Edit for SMITH,JOHN A(3456) as seen on AUG 03, 2005"));
    // The stored form counts years from 1700: 2005 gives 305, then month 08, day 03, and the time
    // 14:15 after the point.
    EXPECT_EQ(stored(ien, ".01"), QStringLiteral("3050803.1415"));
    EXPECT_EQ(stored(ien, ".02"), QString::number(patient));
    EXPECT_EQ(stored(ien, ".03"), QString::number(audiologist));
    EXPECT_EQ(stored(ien, ".05"), QStringLiteral("60"));
    // The exam's copy of the patient's category, taken over without being typed.
    EXPECT_EQ(stored(ien, ".06"), QStringLiteral("SC"));
    EXPECT_EQ(stored(ien, ".1"), QString::number(division));
    // The new exam was filed on creation, so opening it leaves no change waiting and nothing to
    // save.
    EXPECT_TRUE(nothingQueued());
    EXPECT_FALSE(form->view().saveEnabled());
}

TEST_F(EditorStartUp, NewExamForAPatientTakenFromThePatientLookup)
{
    signOnAsAudiologist();
    dialogs->answerMessage(TMsgButton::Yes);
    QString title;
    // Row 1 and not row 0, so a lookup that ignored the choice and took the first patient would be
    // noticed.
    AnswerLookUp(*dialogs, 1, &title); // by name: JONES,MARY, then SMITH,JOHN A
    dialogs->answerText(true, QStringLiteral("8/3/2005@9:00"));
    ASSERT_TRUE(start(arguments({})).isEmpty()) << dialogs->messageTexts().join(" | ").toStdString();
    EXPECT_EQ(title, QStringLiteral("Use FIND. Enter 1st letter of L name & last 4 of SSN or begin L name"));
    EXPECT_EQ(form->exam().values().patient.DFN, QString::number(patient));
    EXPECT_EQ(stored(form->exam().values().IEN, ".02"), QString::number(patient));
    EXPECT_EQ(form->view().boxText(QStringLiteral("ZoveDFN")), QStringLiteral("SMITH,JOHN A"));
}

TEST_F(EditorStartUp, NewExamCancelledOrWithARefusedAgeEndsWithoutAnEntry)
{
    signOnAsAudiologist();
    dialogs->answerMessage(TMsgButton::Yes);
    // Cancelling counts even though text was typed. Unlike an empty entry accepted with OK, it is
    // not asked again.
    dialogs->answerText(false, QStringLiteral("typed, then cancelled"));
    EXPECT_EQ(start(arguments({QStringLiteral("DFN=%1").arg(patient)})), kNoEntry);
    EXPECT_EQ(dialogs->messageTexts(),
              (QStringList{kNewQuestion, QStringLiteral("Invalid Date-time entered."),
                           QStringLiteral("Application Terminating"), kNoEntry}));

    // Born after the visit: the age is refused.
    dialogs->clear();
    signOnAsAudiologist();
    dialogs->answerMessage(TMsgButton::Yes);
    // The visit is in August 2005 and the birth in March 2010, so the age would be negative. The
    // date itself is valid and passes the prompt.
    dialogs->answerText(true, QStringLiteral("8/3/2005@10:00"));
    EXPECT_EQ(start(arguments({QStringLiteral("DFN=%1").arg(lonely)})), kNoEntry);
    EXPECT_TRUE(dialogs->messageTexts().contains(QStringLiteral("Invalid birth date or Age calculation")));

    // A first filing the server refuses: the patient's category, stored by
    // another program, is longer than the exam's copy of it may be.
    const std::int64_t longCategory =
        server::data::addSampleEntry(srv->db(), "2", {{".01", "LONG,CATEGORY"}, {".03", "MAR 2, 1950"}});
    // Written straight into the table, past the checks a filing would make. Its 31 characters are
    // accepted here and refused only when they are copied to the exam's field .06.
    const std::string category = "INSERT INTO data_values(file, ien, field, value) VALUES('2', " +
                                 std::to_string(longCategory) + ", '.3611', '" + std::string(31, 'C') + "')";
    ASSERT_NO_THROW(srv->db()->exec(category));
    dialogs->clear();
    signOnAsAudiologist();
    dialogs->answerMessage(TMsgButton::Yes);
    dialogs->answerText(true, QStringLiteral("8/3/2005@10:00"));
    QString field;
    QString iens;
    // The refusal appears in its own window, not as a message, so its labels are read while it is
    // open. EXPECT is used because the lambda returns a value, which ASSERT does not allow.
    dialogs->onModal([&](QDialog &dialog) {
        auto *error = qobject_cast<TFrmDisplayError *>(&dialog);
        EXPECT_NE(error, nullptr) << dialog.metaObject()->className();
        if (error) {
            field = error->lblField()->text();
            iens = error->lblIENS()->text();
        }
        return int(QDialog::Accepted);
    });
    // Without the check that follows, two failed counts of -1 would compare as equal and pass.
    const int examsBefore = examCount();
    ASSERT_GT(examsBefore, 0);
    EXPECT_EQ(start(arguments({QStringLiteral("DFN=%1").arg(longCategory)})), kNoEntry);
    EXPECT_EQ(dialogs->messageTexts(), (QStringList{kNewQuestion, kNoEntry}));
    EXPECT_EQ(field, QStringLiteral(".06"));
    // "+1," stands for an entry still to be added, which has no number yet: the refusal came
    // before the exam existed.
    EXPECT_EQ(iens, QStringLiteral("+1,"));
    EXPECT_EQ(examCount(), examsBefore);
}

TEST_F(EditorStartUp, GetNewRecordDropsUnsavedChangesAndListsTheStartPatientAgain)
{
    signOnAsAudiologist();
    dialogs->answerMessage(TMsgButton::No);
    AnswerFind(*dialogs, 0);
    ASSERT_TRUE(start(arguments({QStringLiteral("DFN=%1").arg(patient)})).isEmpty());
    // A queued change and a visited tab are set by hand, so the checks at the end have something
    // that must have been dropped.
    form->exam().components().ZovFilerR->AddChange(QStringLiteral("509850.9"), form->exam().values().IENS,
                                                   QStringLiteral("10.02"), QStringLiteral("45"));
    form->exam().values().window.VisitTabVisited = true;
    // Separates the messages of the start from those of the menu command. The new answers must be
    // in place before trigger(), which runs the whole selection before it returns.
    dialogs->clear();
    dialogs->answerMessage(TMsgButton::No);
    AnswerFind(*dialogs, 0);
    MenuCommand(*form, QStringLiteral("mNew"))->trigger();
    // A start patient is not asked about again.
    EXPECT_EQ(dialogs->messageTexts(), QStringList{kNewQuestion});
    // An exam is open again, yet the marks of the previous one are gone: no visited tab, no queued
    // change, and the first page in front.
    EXPECT_TRUE(form->exam().values().window.ExamOpened);
    EXPECT_FALSE(form->exam().values().window.VisitTabVisited);
    EXPECT_TRUE(nothingQueued());
    EXPECT_EQ(ExamPages(*form)->currentIndex(), 0);
}

} // namespace
