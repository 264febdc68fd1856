// The sign-on on a real desktop (xcb, Xvfb, openbox): the real windows and
// the real dialog service, keys typed through the X server, each modal
// moment checked by the desktop script.
#include "broker/rpc_broker.h"
#include "broker/server_list.h"
#include "broker/settings.h"
#include "broker/tests/broker_test_support.h"
#include "broker/utilities.h"
#include "broker/windows/qt_dialog_service.h"
#include "cmake/desktop_script.h"

#include <QApplication>
#include <QMainWindow>
#include <QPushButton>

namespace {

using namespace desktop;

// Signs on against the scripted peer with TQtDialogService in place of the service installed
// before, so the windows open on the desktop and are driven by a list of moments. The accepted
// codes are ACCESS1 and VERIFY1.
class DesktopSignOnTest : public BrokerTest
{
protected:
    void SetUp() override
    {
        TOLVANE_SKIP_WITHOUT_XDOTOOL();
        m_previous = installDialogService(std::make_unique<TQtDialogService>());
        // The program's main window lies behind the sign-on, as in both programs.
        m_main.setWindowTitle(QStringLiteral("Main window"));
        m_main.setGeometry(40, 40, 900, 700);
        m_main.show();
        m_peer.setCodes("ACCESS1", "VERIFY1");
        m_peer.onLines("QDZ INTRO MSG", {"Authorised users only."});
    }

    void TearDown() override
    {
        // Empty if SetUp ended before the service was replaced; then there is nothing to put back.
        if (m_previous) {
            installDialogService(std::move(m_previous));
        }
    }

    // Signs on with the real windows while the script plays the moments.
    void signOn(std::deque<ModalMoment> moments, bool expectConnected = true)
    {
        // The script must exist before the connection starts, because setConnected does not return
        // until the modal windows it opens are closed.
        DesktopScript script(std::move(moments));
        auto broker = silentBroker();
        broker->setKernelLogIn(true);
        try {
            // A failed sign-on throws. The exception is dropped here because the expectation below
            // checks the outcome and prints the reason.
            broker->setConnected(true);
        } catch (const EBrokerError &) {
        }
        EXPECT_EQ(broker->Connected(), expectConnected) << broker->LogIn()->ErrorText().toStdString();
        expectPlayed(script);
    }

    static ModalMoment signonWindow(const QString &name, const QString &access, const QString &verify)
    {
        return window(name, QStringLiteral("frmSignon"), fillIn({access, verify}));
    }

    QMainWindow m_main;
    std::unique_ptr<TDialogService> m_previous;
};

} // namespace

TEST_F(DesktopSignOnTest, RefusedCodesThenTheSignonMessage)
{
    TOLVANE_DESKTOP_ONLY();
    m_peer.onLines("QDZ AV CODE", {"0", "0", "0", "Not a valid ACCESS CODE/VERIFY CODE pair."});
    m_peer.onLines("QDZ AV CODE", {"42", "0", "0", "", "", "2", "Welcome back.", "Last sign-on yesterday."});
    signOn({
        signonWindow(QStringLiteral("01-signon"), QStringLiteral("WRONG1"), QStringLiteral("WRONG2")),
        window(QStringLiteral("02-refused-codes"), QStringLiteral("frmErrMsg"),
               keys({QStringLiteral("Return")})),
        signonWindow(QStringLiteral("03-signon-again"), QStringLiteral("ACCESS1"), QStringLiteral("VERIFY1")),
        window(QStringLiteral("04-signon-message"), QStringLiteral("frmSignonMsg"),
               keys({QStringLiteral("Return")})),
    });
}

TEST_F(DesktopSignOnTest, ExpiredCodeAndAMismatchInTheChange)
{
    TOLVANE_DESKTOP_ONLY();
    m_peer.onLines("QDZ AV CODE", {"0", "0", "1", "Verify code expired"});
    m_peer.onLines("QDZ CVC", {"0"});
    // NEWCODE1 against OTHER22 gives the mismatch. On the second pass a single code is typed, so
    // the other field must still hold NEWCODE1 for the two to match.
    signOn({
        signonWindow(QStringLiteral("05-signon"), QStringLiteral("ACCESS1"), QStringLiteral("VERIFY1")),
        messageBox(QStringLiteral("06-expired-code"),
                   QStringLiteral("You must change your VERIFY CODE at this time."),
                   keys({QStringLiteral("Return")})),
        window(QStringLiteral("07-verify-code-change"), QStringLiteral("frmVCEdit"),
               fillIn({QStringLiteral("NEWCODE1"), QStringLiteral("OTHER22")})),
        messageBox(QStringLiteral("08-mismatch"),
                   QStringLiteral("The confirmation code does not match.  Try again."),
                   keys({QStringLiteral("Return")})),
        window(QStringLiteral("09-verify-code-again"), QStringLiteral("frmVCEdit"),
               fillIn({QStringLiteral("NEWCODE1")})),
        messageBox(QStringLiteral("10-code-changed"), QStringLiteral("Your VERIFY CODE has been changed"),
                   keys({QStringLiteral("Return")})),
    });
}

TEST_F(DesktopSignOnTest, PropertiesResetQuestionThenADivisionChoice)
{
    TOLVANE_DESKTOP_ONLY();
    // The first line counts the divisions; in each entry the last piece marks the default. NORTH
    // CLINIC carries the 1, so Return alone can accept it in the last window.
    m_peer.onLines("QDZ DIVISION GET", {"2", "^NORTH CLINIC^500^1", "^SOUTH CLINIC^501^0"});
    m_peer.onLines("QDZ DIVISION SET", {"1"});
    // Escape at the font question still leads to the font dialog, and Escape there returns to the
    // properties. After the reset question the script expects the sign-on window again, not the
    // properties.
    signOn({
        window(QStringLiteral("11-signon"), QStringLiteral("frmSignon"), keys({QStringLiteral("ctrl+p")})),
        window(QStringLiteral("12-properties"), QStringLiteral("frmSignonConfig"),
               [] {
                   auto *button = QApplication::activeModalWidget()->findChild<QPushButton *>(
                       QStringLiteral("btnChangeFont"));
                   // Queued so that the action returns first: a direct click would open the next
                   // modal window inside it and block until that window closed.
                   QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
               }),
        window(QStringLiteral("12a-font-question"), QStringLiteral("frmSignonDialog"),
               keys({QStringLiteral("Escape")})),
        window(QStringLiteral("12b-font-dialog"), QStringLiteral("dlgFont"),
               keys({QStringLiteral("Escape")})),
        window(QStringLiteral("12c-properties-again"), QStringLiteral("frmSignonConfig"),
               keys({QStringLiteral("alt+d")})),
        messageBox(QStringLiteral("13-reset-question"),
                   QStringLiteral("Are you sure you want to reset all settings to their defaults?"),
                   keys({QStringLiteral("Escape")})),
        signonWindow(QStringLiteral("14-signon-after-properties"), QStringLiteral("ACCESS1"),
                     QStringLiteral("VERIFY1")),
        window(QStringLiteral("15-division"), QStringLiteral("SelDivForm"), keys({QStringLiteral("Return")})),
    });
}

TEST_F(DesktopSignOnTest, ConnectToAndAddServer)
{
    TOLVANE_DESKTOP_ONLY();
    QString reason;
    // Asserted, since the choice below means nothing without both entries. The text before the
    // comma is the host and the text after it the port.
    ASSERT_TRUE(AddServerEntry(TRegRoot::Machine, QStringLiteral("zeta.example.org,9300"), reason));
    ASSERT_TRUE(AddServerEntry(TRegRoot::Machine, QStringLiteral("127.0.0.1,9200"), reason));
    // The signOn helper is not used, as no connection is made: the Add Server window is left with
    // Escape, and Return then takes the preselected server.
    DesktopScript script({
        window(QStringLiteral("16-connect-to"), QStringLiteral("rpcConfig"), keys({QStringLiteral("alt+n")})),
        window(QStringLiteral("17-add-server"), QStringLiteral("frmAddServer"),
               keys({QStringLiteral("Escape")})),
        window(QStringLiteral("18-connect-to-again"), QStringLiteral("rpcConfig"),
               keys({QStringLiteral("Return")})),
    });
    QString server;
    QString port;
    EXPECT_EQ(ChooseServer(server, port), 1);
    expectPlayed(script);
    // The first entry written is the one preselected.
    EXPECT_EQ(server, QStringLiteral("zeta.example.org"));
    EXPECT_EQ(port, QStringLiteral("9300"));
}
