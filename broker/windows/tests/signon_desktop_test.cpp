// The sign-on on a real desktop (xcb, Xvfb, openbox): the real windows and
// the real dialog service, keys typed through the X server. At each modal
// moment the window that should answer must be the top of the window
// manager's stacking order, its active window, and hold the keyboard focus.
// With TOLVANE_SCREENSHOT_DIR set, each moment is also saved as a PNG.
#include "broker/rpc_broker.h"
#include "broker/server_list.h"
#include "broker/settings.h"
#include "broker/tests/broker_test_support.h"
#include "broker/utilities.h"
#include "broker/windows/qt_dialog_service.h"
#include "cmake/desktop_test.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <deque>
#include <functional>

namespace {

QString xprop(const QString &property)
{
    QProcess process;
    process.start(QStringLiteral("xprop"), {QStringLiteral("-root"), property});
    process.waitForFinished(3000);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The window manager's view: client windows bottom to top, and the active one.
struct DesktopState
{
    QList<WId> stacking;
    WId active = 0;

    WId top() const { return stacking.isEmpty() ? 0 : stacking.last(); }
};

QList<WId> windowIds(const QString &xpropLine)
{
    QList<WId> ids;
    static const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
    auto matches = hex.globalMatch(xpropLine);
    while (matches.hasNext()) {
        ids << matches.next().captured().toULongLong(nullptr, 16);
    }
    return ids;
}

DesktopState desktopState()
{
    DesktopState state;
    state.stacking = windowIds(xprop(QStringLiteral("_NET_CLIENT_LIST_STACKING")));
    const QList<WId> active = windowIds(xprop(QStringLiteral("_NET_ACTIVE_WINDOW")));
    state.active = active.isEmpty() ? 0 : active.first();
    return state;
}

// Keys through the X server, so they reach whatever window really has the focus.
void xdotool(const QStringList &arguments)
{
    QProcess::execute(QStringLiteral("xdotool"), arguments);
}

void typeText(const QString &text)
{
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
}

void pressKeys(const QStringList &keys)
{
    xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")} + keys);
}

// One modal moment: which window must answer it, and what the user does there.
struct ModalMoment
{
    QString name;
    std::function<bool(QWidget &)> is;
    std::function<void()> act;
};

ModalMoment window(const QString &name, const QString &objectName, std::function<void()> act)
{
    return {name, [objectName](QWidget &w) { return w.objectName() == objectName; }, std::move(act)};
}

ModalMoment messageBox(const QString &name, const QString &text, std::function<void()> act)
{
    return {name,
            [text](QWidget &w) {
                auto *box = qobject_cast<QMessageBox *>(&w);
                return box != nullptr && box->text() == text;
            },
            std::move(act)};
}

// Plays the moments while the sign-on runs its modal loops: each is checked
// once its window is modal and the window manager has settled, then acted on.
class DesktopScript : public QObject
{
public:
    explicit DesktopScript(std::deque<ModalMoment> moments) : m_moments(std::move(moments))
    {
        m_timer.setInterval(100);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start();
    }

    bool finished() const { return m_moments.empty(); }
    const QStringList &faults() const { return m_faults; }
    const QStringList &seen() const { return m_seen; }

private:
    static constexpr int kSettleMs = 4000;
    static constexpr int kAppearMs = 15000;

    void tick()
    {
        if (m_moments.empty() || m_busy) {
            return;
        }
        const ModalMoment &moment = m_moments.front();
        if (!m_waiting.isValid()) {
            m_waiting.start();
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (modal == nullptr || !moment.is(*modal) || !modal->isVisible()) {
            if (m_waiting.elapsed() > kAppearMs) {
                m_faults << moment.name + QStringLiteral(": its window never became modal");
                giveUp();
            }
            return;
        }
        if (!m_settling.isValid()) {
            m_settling.start();
        }
        const DesktopState state = desktopState();
        const WId id = modal->winId();
        QWidget *focus = QApplication::focusWidget();
        const bool onTop = state.top() == id;
        const bool active = state.active == id;
        const bool focused = focus != nullptr && focus->window() == modal;
        if (!(onTop && active && focused) && m_settling.elapsed() < kSettleMs) {
            return;
        }
        if (!onTop || !active || !focused) {
            m_faults << QStringLiteral("%1: on top %2, active %3, keyboard focus %4")
                            .arg(moment.name, onTop ? QStringLiteral("yes") : QStringLiteral("no"),
                                 active ? QStringLiteral("yes") : QStringLiteral("no"),
                                 focused ? QStringLiteral("yes") : QStringLiteral("no"));
        }
        m_seen << moment.name;
        screenshot(moment.name);
        ModalMoment done = std::move(m_moments.front());
        m_moments.pop_front();
        m_waiting.invalidate();
        m_settling.invalidate();
        m_busy = true; // the action may open the next modal loop inside this tick
        QTimer::singleShot(0, this, [this, act = std::move(done.act)] {
            m_busy = false;
            act();
        });
    }

    // Ends every open modal window so that the test can report instead of hanging.
    void giveUp()
    {
        m_moments.clear();
        while (QWidget *modal = QApplication::activeModalWidget()) {
            if (auto *dialog = qobject_cast<QDialog *>(modal)) {
                dialog->reject();
            } else {
                modal->close();
            }
            QApplication::processEvents();
        }
    }

    static void screenshot(const QString &name)
    {
        const QString folder = qEnvironmentVariable("TOLVANE_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            QProcess::execute(QStringLiteral("import"),
                              {QStringLiteral("-window"), QStringLiteral("root"),
                               folder + QLatin1Char('/') + name + QStringLiteral(".png")});
        }
    }

    std::deque<ModalMoment> m_moments;
    QStringList m_faults;
    QStringList m_seen;
    QTimer m_timer;
    QElapsedTimer m_waiting;
    QElapsedTimer m_settling;
    bool m_busy = false;
};

class DesktopSignOnTest : public BrokerTest
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            GTEST_SKIP() << "xdotool is not installed";
        }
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
        if (m_previous) {
            installDialogService(std::move(m_previous));
        }
    }

    // Signs on with the real windows while the script plays the moments.
    void signOn(std::deque<ModalMoment> moments, bool expectConnected = true)
    {
        DesktopScript script(std::move(moments));
        auto broker = silentBroker();
        broker->setKernelLogIn(true);
        try {
            broker->setConnected(true);
        } catch (const EBrokerError &) {
        }
        EXPECT_EQ(broker->Connected(), expectConnected) << broker->LogIn()->ErrorText().toStdString();
        EXPECT_TRUE(script.finished())
            << "moments seen: " << script.seen().join(QStringLiteral(", ")).toStdString();
        EXPECT_TRUE(script.faults().isEmpty()) << script.faults().join(QStringLiteral("; ")).toStdString();
    }

    static ModalMoment signonWindow(const QString &name, const QString &access, const QString &verify)
    {
        return window(name, QStringLiteral("frmSignon"), [access, verify] {
            typeText(access);
            pressKeys({QStringLiteral("Tab")});
            typeText(verify);
            pressKeys({QStringLiteral("Return")});
        });
    }

    static std::function<void()> keys(const QStringList &names)
    {
        return [names] { pressKeys(names); };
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
    signOn({
        signonWindow(QStringLiteral("05-signon"), QStringLiteral("ACCESS1"), QStringLiteral("VERIFY1")),
        messageBox(QStringLiteral("06-expired-code"),
                   QStringLiteral("You must change your VERIFY CODE at this time."),
                   keys({QStringLiteral("Return")})),
        window(QStringLiteral("07-verify-code-change"), QStringLiteral("frmVCEdit"),
               [] {
                   typeText(QStringLiteral("NEWCODE1"));
                   pressKeys({QStringLiteral("Tab")});
                   typeText(QStringLiteral("OTHER22"));
                   pressKeys({QStringLiteral("Return")});
               }),
        messageBox(QStringLiteral("08-mismatch"),
                   QStringLiteral("The confirmation code does not match.  Try again."),
                   keys({QStringLiteral("Return")})),
        window(QStringLiteral("09-verify-code-again"), QStringLiteral("frmVCEdit"),
               [] {
                   typeText(QStringLiteral("NEWCODE1"));
                   pressKeys({QStringLiteral("Return")});
               }),
        messageBox(QStringLiteral("10-code-changed"), QStringLiteral("Your VERIFY CODE has been changed"),
                   keys({QStringLiteral("Return")})),
    });
}

TEST_F(DesktopSignOnTest, PropertiesResetQuestionThenADivisionChoice)
{
    TOLVANE_DESKTOP_ONLY();
    m_peer.onLines("QDZ DIVISION GET", {"2", "^NORTH CLINIC^500^1", "^SOUTH CLINIC^501^0"});
    m_peer.onLines("QDZ DIVISION SET", {"1"});
    signOn({
        window(QStringLiteral("11-signon"), QStringLiteral("frmSignon"), keys({QStringLiteral("ctrl+p")})),
        window(QStringLiteral("12-properties"), QStringLiteral("frmSignonConfig"),
               [] {
                   auto *button = QApplication::activeModalWidget()->findChild<QPushButton *>(
                       QStringLiteral("btnChangeFont"));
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
    ASSERT_TRUE(AddServerEntry(TRegRoot::Machine, QStringLiteral("zeta.example.org,9300"), reason));
    ASSERT_TRUE(AddServerEntry(TRegRoot::Machine, QStringLiteral("127.0.0.1,9200"), reason));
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
    EXPECT_TRUE(script.finished()) << script.seen().join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(script.faults().isEmpty()) << script.faults().join(QStringLiteral("; ")).toStdString();
    // The first entry written is the one preselected.
    EXPECT_EQ(server, QStringLiteral("zeta.example.org"));
    EXPECT_EQ(port, QStringLiteral("9300"));
}
