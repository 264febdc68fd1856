// The start-up chain and Get New Record against the reference server on
// loopback, with every modal moment answered by script.
#include "broker/settings.h"
#include "broker/utilities.h"
#include "broker/windows/rpc_conf.h"
#include "broker/windows/scripted_dialogs.h"
#include "display/audiogram_window.h"
#include "records/find_window.h"
#include "records/frm_look_up.h"
#include "records/testing/dialog_answers.h"
#include "server/data/data_routines.h"
#include "server/data/seed.h"
#include "server/testing/test_server.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using server::testing::TestServer;

// Runs the display program's start-up from its arguments to an open exam or an ending message. A
// test queues scripted answers for the dialogs, calls start(), then checks the returned text, the
// window's selection and the messages the script recorded. Answers have to be queued before the
// call that raises the dialog, because the dialogs come up inside start() or mNewClick(). The
// fixture's server, records and window are shared through its members, whose order of declaration
// matters.
const QString kNoChart = QStringLiteral("No Chart to Show! Audiogram Terminating...");

class DisplayStartUp : public testing::Test
{
protected:
    // The members are initialised before this body runs, so the temporary folder already exists
    // and the server already holds its records when the variable is set. The variable belongs to
    // the whole process, which is why the destructor takes it away again.
    DisplayStartUp() { qputenv("TOLVANE_SETTINGS_DIR", settings.path().toLocal8Bit()); }
    ~DisplayStartUp() override { qunsetenv("TOLVANE_SETTINGS_DIR"); }

    // Several servers in the machine's list, ours among them.
    void writeServerList()
    {
        // An entry is one "host,port" text. The two 10.255.255.x entries are there only to make
        // the list a real choice; the tests pick the middle one or cancel.
        WriteRegData(TRegRoot::Machine, kServersKey, QStringLiteral("10.255.255.1,9200"), QString());
        WriteRegData(TRegRoot::Machine, kServersKey, QStringLiteral("127.0.0.1,%1").arg(srv->port()),
                     QString());
        WriteRegData(TRegRoot::Machine, kServersKey, QStringLiteral("10.255.255.2,9300"), QString());
    }

    // Reads the port at the time of the call, so the arguments follow a test that puts another
    // server into srv.
    QStringList arguments(const QStringList &more) const { return LoopbackArguments(srv->port(), more); }

    // Creates the window; the text of the ending message, or empty when it opened.
    QString start(const QStringList &args) { return StartWindow(window, args); }

    // Field .02 ties the exam to its patient and .03 to the viewer, both as record numbers written
    // as text. It reads srv and viewer, so both must be set up before the first call.
    std::int64_t addExam(std::int64_t patient, const std::string &date)
    {
        return server::data::addSampleEntry(
            srv->db(), "509850.9",
            {{".01", date}, {".02", std::to_string(patient)}, {".03", std::to_string(viewer)}});
    }

    QTemporaryDir settings;
    // Has to stay above the members below, whose initialisers add records to this server.
    std::unique_ptr<TestServer> srv = std::make_unique<TestServer>(
        TestServer::Setup{server::dataRoutines(), {{"data", server::dataSchema()}}, {}});
    std::int64_t division = srv->addDivision("TEST MEDICAL CENTER", "600");
    // Holds the key ZEHLPILU3, without which the start is refused, as the CLERK01 user shows.
    std::int64_t viewer = srv->addUser("VIEWER,VICTOR", "VIEWER1", "VIEWER1!", {"ZEHLPILU3"}, {"600"});
    std::int64_t patient =
        server::data::addSampleEntry(srv->db(), "2", {{".01", "SMITH,JOHN A"}, {".09", "666123456"}});
    // A patient with no exam, for the empty list.
    std::int64_t lonely =
        server::data::addSampleEntry(srv->db(), "2", {{".01", "JONES,MARY"}, {".09", "666999888"}});
    // The initialiser calls addExam(), which uses viewer, so this line cannot move above that
    // member.
    std::int64_t exam = addExam(patient, "AUG 03, 2005@10:45");
    TScriptedDialogsGuard dialogs;
    // Declared last and so destroyed first, while the dialogs guard and the server still exist.
    std::unique_ptr<TfAudiogram> window;
};

// Argument names and sign-on codes are both given in lower case here, although the user was added
// with upper-case codes.
TEST_F(DisplayStartUp, LowerCaseKeysOpenTheExam)
{
    AnswerSignOn(*dialogs, QStringLiteral("viewer1"), QStringLiteral("viewer1!"));
    const QString ended = start({QStringLiteral("s=127.0.0.1"), QStringLiteral("p=%1").arg(srv->port()),
                                 QStringLiteral("dfn=%1").arg(patient), QStringLiteral("ien=%1").arg(exam)});
    ASSERT_TRUE(ended.isEmpty()) << ended.toStdString() << dialogs->messageTexts().join("|").toStdString();
    EXPECT_EQ(window->selection.dataShown, 1);
    EXPECT_EQ(window->selection.DFN, QString::number(patient));
    EXPECT_EQ(window->selection.IEN, QString::number(exam));
    EXPECT_FALSE(window->selection.DUZ.isEmpty());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Audiogram Display (ZEHL*3*12) "));
    EXPECT_EQ(window->selection.patientName, QStringLiteral("SMITH,JOHN A"));
    // An assertion that stops the test, since front() on an empty list would be undefined.
    ASSERT_EQ(window->Chart1->title().size(), 1);
    EXPECT_TRUE(window->Chart1->title().front().startsWith(QStringLiteral("SMITH,JOHN A (")));
    EXPECT_TRUE(window->isVisible());
}

TEST_F(DisplayStartUp, ExamAloneFindsItsPatient)
{
    AnswerSignOn(*dialogs, QStringLiteral("VIEWER1"), QStringLiteral("VIEWER1!"));
    ASSERT_TRUE(start(arguments({QStringLiteral("IEN=%1").arg(exam)})).isEmpty());
    EXPECT_EQ(window->selection.DFN, QString::number(patient));
    // Finding the patient through the exam does not fix it. Only a DFN argument does, and that
    // decides whether Get New Record asks for a different patient.
    EXPECT_TRUE(window->selection.fixedPatient.isEmpty());
}

TEST_F(DisplayStartUp, StartUpFailuresShowTheirMessageAndEnd)
{
    // Listening without naming a port lets the system choose a free one. Closing the socket again
    // leaves a port number where nothing answers, so the connection fails before any sign-on is
    // needed.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const int closedPort = closed.serverPort();
    closed.close();
    EXPECT_EQ(start({QStringLiteral("S=127.0.0.1"), QStringLiteral("P=%1").arg(closedPort),
                     QStringLiteral("IEN=1")}),
              QStringLiteral(
                  "Connection to selected Broker Server\r\ncould not be established. Application closing "
                  "down..."));

    // A cancelled sign-on does not connect either.
    dialogs->onModal([](QDialog &) { return int(QDialog::Rejected); });
    EXPECT_EQ(start(arguments({QStringLiteral("IEN=%1").arg(exam)})),
              QStringLiteral(
                  "Connection to selected Broker Server\r\ncould not be established. Application closing "
                  "down..."));

    // Same division as the viewer but no keys, so the sign-on succeeds and the refusal comes from
    // the missing key alone.
    srv->addUser("CLERK,CARL", "CLERK01", "CLERK01!", {}, {"600"});
    AnswerSignOn(*dialogs, QStringLiteral("CLERK01"), QStringLiteral("CLERK01!"));
    EXPECT_EQ(start(arguments({QStringLiteral("IEN=%1").arg(exam)})),
              QStringLiteral("The Audiogram Option is not approved for this user."));
}

TEST_F(DisplayStartUp, ServerWithoutTheExamCallIsRefused)
{
    // This server is set up without the data routines, so it does not offer the exam call. It
    // knows none of the fixture's users or records either: the viewer is added again, and the exam
    // number below is just a placeholder.
    srv = std::make_unique<TestServer>();
    srv->addUser("VIEWER,VICTOR", "VIEWER1", "VIEWER1!", {"ZEHLPILU3"});
    AnswerSignOn(*dialogs, QStringLiteral("VIEWER1"), QStringLiteral("VIEWER1!"));
    EXPECT_EQ(
        start(arguments({QStringLiteral("IEN=1")})),
        QStringLiteral("A needed Remote Procedure Call ZEHLAUD1 \r\n(to collect audiometric data) is not "
                       "available.\r\n Contact your IRM. Closing down..."));
}

TEST_F(DisplayStartUp, PortThatIsNotANumberStopsWithoutAnExam)
{
    // An empty return does not prove that an exam opened. Here the start stops at the port text
    // with a message of its own, so the test also checks that no data is shown and the window
    // stays hidden.
    EXPECT_TRUE(start({QStringLiteral("S=127.0.0.1"), QStringLiteral("P=92x0")}).isEmpty());
    EXPECT_EQ(dialogs->messageTexts(), QStringList{QStringLiteral("'92x0' is not a valid integer value")});
    EXPECT_EQ(window->selection.dataShown, 0);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(DisplayStartUp, PatientWithoutExamsEndsAfterTheEmptyList)
{
    AnswerSignOn(*dialogs, QStringLiteral("VIEWER1"), QStringLiteral("VIEWER1!"));
    // Both start values are the opposite of what is expected, so the checks below fail if the list
    // never came up to set them.
    int listed = -1;
    bool okVisible = true;
    AnswerFind(*dialogs, -1, &listed, &okVisible);
    EXPECT_EQ(start(arguments({QStringLiteral("DFN=%1").arg(lonely)})), kNoChart);
    EXPECT_EQ(listed, 0);
    EXPECT_FALSE(okVisible);
}

TEST_F(DisplayStartUp, FixedPatientListsItsExamsAgainWithoutAsking)
{
    // Together with the fixture's exam this gives the patient two entries to choose from.
    const std::int64_t second = addExam(patient, "SEP 01, 2006@09:00");
    AnswerSignOn(*dialogs, QStringLiteral("VIEWER1"), QStringLiteral("VIEWER1!"));
    int listed = 0;
    AnswerFind(*dialogs, 0, &listed);
    ASSERT_TRUE(start(arguments({QStringLiteral("DFN=%1").arg(patient)})).isEmpty())
        << dialogs->messageTexts().join("|").toStdString();
    EXPECT_EQ(listed, 2);
    EXPECT_EQ(window->selection.fixedPatient, QString::number(patient));
    const QString first = window->selection.IEN;
    // Either exam may come first, since the test does not rely on the order of the list.
    EXPECT_TRUE(first == QString::number(exam) || first == QString::number(second));

    // Leaves the overlapping view, so that the checks below can show that loading a new record
    // returns to it.
    window->mSeparateClick();
    // Row 0 was opened at the start, so row 1 has to be the other exam.
    AnswerFind(*dialogs, 1);
    window->mNewClick();
    EXPECT_TRUE(dialogs->prompts().isEmpty());
    EXPECT_FALSE(
        dialogs->messageTexts().contains(QStringLiteral("Do you want to select a DIFFERENT PATIENT?")));
    EXPECT_NE(window->selection.IEN, first);
    EXPECT_EQ(window->separateView, 0); // back to the overlapping view
    EXPECT_EQ(window->width(), 600);

    // Closing the list without a choice shows the start exam again (none here).
    AnswerFind(*dialogs, -1);
    // The program was started with DFN alone, so there is no start exam to fall back on. The click
    // shows both messages and then ends the program by throwing.
    EXPECT_THROW(window->mNewClick(), TProgramEnded);
    EXPECT_TRUE(dialogs->messageTexts().contains(QStringLiteral("No patient record selected")));
    EXPECT_EQ(dialogs->messageTexts().last(),
              QStringLiteral("No record available...application terminating"));
}

TEST_F(DisplayStartUp, GetNewRecordAsksWhenNoPatientIsFixed)
{
    AnswerSignOn(*dialogs, QStringLiteral("VIEWER1"), QStringLiteral("VIEWER1!"));
    ASSERT_TRUE(start(arguments({QStringLiteral("IEN=%1").arg(exam)})).isEmpty());
    // Answering No keeps the current patient. The list then holds that patient's single exam, and
    // choosing row 0 opens the same IEN again.
    dialogs->answerMessage(TMsgButton::No);
    int listed = 0;
    AnswerFind(*dialogs, 0, &listed);
    window->mNewClick();
    EXPECT_TRUE(
        dialogs->messageTexts().contains(QStringLiteral("Do you want to select a DIFFERENT PATIENT?")));
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(window->selection.IEN, QString::number(exam));
    EXPECT_EQ(window->selection.dataShown, 1);
}

TEST_F(DisplayStartUp, ExamPickedByPatientOpensIt)
{
    AnswerSignOn(*dialogs, QStringLiteral("VIEWER1"), QStringLiteral("VIEWER1!"));
    QString title;
    int listed = 0;
    AnswerLookUp(*dialogs, 0, &title, &listed);
    // With neither DFN nor IEN among the arguments, the exam is looked up by patient.
    ASSERT_TRUE(start(arguments({})).isEmpty()) << dialogs->messageTexts().join("|").toStdString();
    EXPECT_EQ(title, QStringLiteral("Lookup Audiogram by PATIENT"));
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(window->selection.IEN, QString::number(exam));
    EXPECT_EQ(window->selection.DFN, QString::number(patient)); // read from the exam's patient field
    EXPECT_TRUE(window->selection.fixedPatient.isEmpty());
    EXPECT_EQ(window->selection.dataShown, 1);
}

TEST_F(DisplayStartUp, CancelledExamPickEnds)
{
    AnswerSignOn(*dialogs, QStringLiteral("VIEWER1"), QStringLiteral("VIEWER1!"));
    AnswerLookUp(*dialogs, -1);
    EXPECT_EQ(start(arguments({})), QStringLiteral("No patient record selected...application terminating"));
    // The ending text is the only message, so cancelling does not raise a second one on the way
    // out.
    EXPECT_EQ(dialogs->messageTexts().size(), 1);
}

TEST_F(DisplayStartUp, UserNumberFromTheCommandLineWins)
{
    AnswerSignOn(*dialogs, QStringLiteral("VIEWER1"), QStringLiteral("VIEWER1!"));
    ASSERT_TRUE(start(arguments({QStringLiteral("DUZ=4711"), QStringLiteral("IEN=%1").arg(exam)})).isEmpty())
        << dialogs->messageTexts().join("|").toStdString();
    EXPECT_EQ(window->selection.DUZ, QStringLiteral("4711"));
    // Guards against the viewer's record number happening to be 4711, which would make the check
    // above pass for the wrong reason.
    EXPECT_NE(window->selection.DUZ, QString::number(viewer));
    EXPECT_EQ(window->selection.dataShown, 1);

    // An empty DUZ= is no user number: the signed-on user's is taken.
    window.reset();
    AnswerSignOn(*dialogs, QStringLiteral("VIEWER1"), QStringLiteral("VIEWER1!"));
    ASSERT_TRUE(start(arguments({QStringLiteral("DUZ="), QStringLiteral("IEN=%1").arg(exam)})).isEmpty());
    EXPECT_EQ(window->selection.DUZ, QString::number(viewer));
}

TEST_F(DisplayStartUp, ServerChosenFromTheListIsUsed)
{
    writeServerList();
    QStringList shown;
    // Chosen by the start of its text, because the port after the comma differs from run to run.
    AnswerServerList(*dialogs, QStringLiteral("127.0.0.1,"), &shown);
    AnswerSignOn(*dialogs, QStringLiteral("VIEWER1"), QStringLiteral("VIEWER1!"));
    ASSERT_TRUE(start({QStringLiteral("IEN=%1").arg(exam)}).isEmpty())
        << dialogs->messageTexts().join("|").toStdString();
    EXPECT_EQ(shown.size(), 3);
    EXPECT_EQ(window->selection.dataShown, 1);
}

TEST_F(DisplayStartUp, CancelledServerListEnds)
{
    writeServerList();
    const QString noServer = QStringLiteral(
        "Broker Server or Port Number \r\ncould not be determined. Application terminating...");
    // Only the server given: the list is asked for the port.
    QStringList shown;
    AnswerServerList(*dialogs, QString(), &shown);
    // A server without a port is not enough to connect, so the list still comes up with all three
    // entries, and cancelling it ends the start.
    EXPECT_EQ(start({QStringLiteral("S=127.0.0.1"), QStringLiteral("IEN=%1").arg(exam)}), noServer);
    EXPECT_EQ(shown.size(), 3);
    // Nothing given at all.
    AnswerServerList(*dialogs, QString());
    EXPECT_EQ(start({QStringLiteral("IEN=%1").arg(exam)}), noServer);
    // The start ends before the sign-on dialog is reached.
    EXPECT_FALSE(dialogs->modalWindows().contains(QStringLiteral("frmSignon")));
}

} // namespace
