// The verify-code window: mismatch count, same code, help, server reasons,
// failures reported the broker's way.
#include "broker/tests/broker_test_support.h"
#include "broker/windows/login_form.h"
#include "broker/windows/vc_edit.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QPushButton>

namespace {

// Drives the verify-code window through TVCEdit against a scripted peer. Each test queues a script
// with onModal, and the script plays the user when ChangeVerifyCode opens the window. Afterwards
// the test compares the collected message texts and the number of calls that reached the peer,
// which shows whether an entry was stopped in the window or by the server.
class VCEditTest : public BrokerTest
{
protected:
    VCEditTest()
    {
        // The codes and the introduction have to be in place before setConnected, which makes the
        // peer answer with them.
        m_peer.setCodes("ACCESS1", "VERIFY1");
        m_peer.onLines("QDZ INTRO MSG", {"Welcome."});
        m_broker = silentBroker();
        m_broker->setConnected(true);
    }

    static void fill(TfrmVCEdit &window, const QString &newCode, const QString &confirmation)
    {
        window.edtNewVC->setText(newCode);
        window.edtConfirmVC->setText(confirmation);
    }

    static void leaveNewCode(TfrmVCEdit &window)
    {
        // sendEvent delivers the event before it returns, so the window has handled the loss of
        // focus even if the edit never had the focus.
        QFocusEvent out(QEvent::FocusOut);
        QCoreApplication::sendEvent(window.edtNewVC, &out);
    }

    std::unique_ptr<TRPCBroker> m_broker;
};

} // namespace

TEST_F(VCEditTest, MoreThanThreeMismatchesEmptyBothEditsAndEditingStartsTheCountAgain)
{
    QStringList confirmations;
    QStringList newCodes;
    m_dialogs->onModal([&](QDialog &dialog) {
        auto &window = dynamic_cast<TfrmVCEdit &>(dialog);
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Change TOLVANE Verify Code"));
        EXPECT_FALSE(window.edtOldVC->isEnabled());
        // Rounds one to three empty only the confirmation, so NEW1 stays. The fourth goes over the
        // limit and empties the new code too.
        for (int i = 0; i < 4; ++i) {
            fill(window, QStringLiteral("NEW1"), QStringLiteral("NEW2"));
            window.btnOK->click();
            newCodes << window.edtNewVC->text();
            confirmations << window.edtConfirmVC->text();
        }
        EXPECT_EQ(window.focusWidget(), window.edtNewVC);
        // Typing a new code and leaving it starts again.
        window.edtNewVC->textEdited(QStringLiteral("NEW3"));
        // The signal is emitted by hand above because setText does not emit textEdited. Without it
        // the window could not tell typing from filling by code.
        leaveNewCode(window);
        fill(window, QStringLiteral("NEW3"), QStringLiteral("NEW4"));
        window.btnOK->click();
        newCodes << window.edtNewVC->text();
        window.btnCancel->click();
        return window.result();
    });
    TVCEdit change(m_broker.get());
    // The current code is handed in here, which is why the script finds the edit for the old code
    // disabled.
    EXPECT_FALSE(change.ChangeVerifyCode(QStringLiteral("VERIFY1")));
    const QString tryAgain = QStringLiteral("The confirmation code does not match.  Try again.");
    EXPECT_EQ(m_dialogs->messageTexts(),
              QStringList({tryAgain, tryAgain, tryAgain,
                           QStringLiteral("The confirmation code does not match."), tryAgain}));
    // Five new codes but four confirmations: the round after the restart records only the new
    // code. NEW3 surviving there shows that it counted as a first mismatch, not a fifth.
    EXPECT_EQ(newCodes, QStringList({QStringLiteral("NEW1"), QStringLiteral("NEW1"), QStringLiteral("NEW1"),
                                     QString(), QStringLiteral("NEW3")}));
    EXPECT_EQ(confirmations, QStringList({QString(), QString(), QString(), QString()}));
    // A mismatch is settled in the window and costs no call.
    EXPECT_EQ(m_peer.countOf("QDZ CVC"), 0);
}

TEST_F(VCEditTest, SameCodeAndServerRefusalKeepTheWindowOpen)
{
    m_peer.onLines("QDZ CVC", {"1", "Code must be 8 to 20 characters."});
    m_dialogs->onModal([](QDialog &dialog) {
        auto &window = dynamic_cast<TfrmVCEdit &>(dialog);
        // The old code is set in lower case and still has to count as the same code as VERIFY1.
        window.edtOldVC->setText(QStringLiteral("verify1"));
        fill(window, QStringLiteral("VERIFY1"), QStringLiteral("VERIFY1"));
        window.btnOK->click();
        EXPECT_TRUE(window.edtNewVC->text().isEmpty());
        // This pair matches and differs from the old code, so it passes the window's own checks
        // and is refused by the peer.
        fill(window, QStringLiteral("SHORT"), QStringLiteral("SHORT"));
        window.btnOK->click();
        EXPECT_TRUE(window.edtConfirmVC->text().isEmpty());
        window.btnCancel->click();
        return window.result();
    });
    TVCEdit change(m_broker.get());
    EXPECT_FALSE(change.ChangeVerifyCode());
    EXPECT_EQ(m_dialogs->messageTexts(),
              QStringList(
                  {QStringLiteral("The new code is the same as the current one."),
                   QStringLiteral("Your VERIFY code was not changed.\rCode must be 8 to 20 characters.\r")}));
    // Only SHORT reached the peer; the unchanged code was stopped before the call.
    EXPECT_EQ(m_peer.countOf("QDZ CVC"), 1);
}

TEST_F(VCEditTest, HelpIsFetchedOnceAndNamesTheCurrentCodeWhenNoneWasHandedIn)
{
    // The expected help ends with the first line, so the second must not appear in it.
    m_peer.onLines("QDZ AV HELP", {"Codes are 8 to 20 characters long.", "(not shown)"});
    m_dialogs->onModal([](QDialog &dialog) {
        auto &window = dynamic_cast<TfrmVCEdit &>(dialog);
        // OK becomes the default button only when the edits are filled.
        EXPECT_FALSE(window.btnOK->isDefault());
        window.edtOldVC->setText(QStringLiteral("VERIFY1"));
        fill(window, QStringLiteral("NEWCODE1"), QStringLiteral("NEWCODE1"));
        EXPECT_TRUE(window.btnOK->isDefault());
        // The second click must show the same text again without a second call.
        window.btnHelp->click();
        window.btnHelp->click();
        window.btnCancel->click();
        return window.result();
    });
    TVCEdit change(m_broker.get());
    change.ChangeVerifyCode();
    const QString help =
        QStringLiteral("Enter your current verify code first.\r\nEnter a new verify code and then "
                       "confirm it.\r\rCodes are 8 to 20 characters long.");
    EXPECT_EQ(m_dialogs->messageTexts(), QStringList({help, help}));
    EXPECT_EQ(m_peer.countOf("QDZ AV HELP"), 1);
}

TEST_F(VCEditTest, ServerErrorIsReportedLikeAFailedCall)
{
    m_peer.on("QDZ CVC",
              [](const wire::CallRequest &) { return TScriptedPeer::segmentError("CVC is broken"); });
    const auto script = [](QDialog &dialog) {
        auto &window = dynamic_cast<TfrmVCEdit &>(dialog);
        fill(window, QStringLiteral("NEWCODE1"), QStringLiteral("NEWCODE1"));
        window.btnOK->click();
        return window.result();
    };
    TVCEdit change(m_broker.get());
    // The same failing call runs three times with one TVCEdit: raised as an exception, kept quiet,
    // and handed to OnCallFailure.
    m_dialogs->onModal(script);
    EXPECT_THROW(change.ChangeVerifyCode(QStringLiteral("VERIFY1")), EBrokerError);
    EXPECT_EQ(m_broker->LastErrorText(), QStringLiteral("CVC is broken"));

    m_broker->setShowErrorMsgs(semQuiet);
    // Emptied so that the check below cannot pass on the text left by the first failure.
    m_broker->setLastErrorText(QString());
    m_dialogs->onModal(script);
    EXPECT_FALSE(change.ChangeVerifyCode(QStringLiteral("VERIFY1")));
    EXPECT_EQ(m_broker->LastErrorText(), QStringLiteral("CVC is broken"));

    int failures = 0;
    // With a handler set, the failure goes there and no exception leaves ChangeVerifyCode,
    // although the mode is semRaise.
    m_broker->OnCallFailure = [&failures](TRPCBroker &) { ++failures; };
    m_broker->setShowErrorMsgs(semRaise);
    m_dialogs->onModal(script);
    EXPECT_FALSE(change.ChangeVerifyCode(QStringLiteral("VERIFY1")));
    EXPECT_EQ(failures, 1);
}
