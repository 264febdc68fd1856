// The interactive sign-on against the scripted peer: every window answered
// by script, every server call checked.
#include "broker/rpc_broker.h"
#include "broker/tests/broker_test_support.h"
#include "broker/windows/err_msg.h"
#include "broker/windows/login_form.h"
#include "broker/windows/sel_div.h"
#include "broker/windows/signon_msg.h"
#include "broker/windows/vc_edit.h"
#include "wire/scramble.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

using ModalScript = TScriptedDialogs::ModalScript;

// Runs the sign-on with window scripts queued in m_dialogs and server replies queued in m_peer.
// Scripts are taken in the order in which the windows open, and each works directly on the widgets
// of its window. The peer accepts ACCESS1 with VERIFY1 unless a test scripts another reply to QDZ
// AV CODE.
class SignonFlowTest : public BrokerTest
{
protected:
    SignonFlowTest()
    {
        m_peer.setCodes("ACCESS1", "VERIFY1");
        m_peer.onLines("QDZ INTRO MSG", {"Welcome to the test server."});
    }

    // Makes a new broker each time, so a test that loops over cases starts each sign-on from a
    // fresh connection.
    std::unique_ptr<TRPCBroker> interactiveBroker()
    {
        auto broker = silentBroker();
        broker->setKernelLogIn(true);
        return broker;
    }

    // Connects; the LogIn reason of a failure (empty on success).
    static QString connect(TRPCBroker &broker)
    {
        // Checks in one place what goes with a failure: code 20004, no connection, and the reason
        // as the end of LastErrorText. EXPECT macros are used because the ASSERT ones need a
        // function that returns void.
        try {
            broker.setConnected(true);
        } catch (const EBrokerError &e) {
            EXPECT_EQ(e.Code, 20004);
            EXPECT_FALSE(broker.Connected());
            EXPECT_TRUE(broker.LastErrorText().endsWith(QLatin1Char('\n') + broker.LogIn()->ErrorText()));
            return broker.LogIn()->ErrorText();
        }
        EXPECT_TRUE(broker.Connected());
        return {};
    }

    // Types the codes into the sign-on window and presses OK.
    static void typeAndOk(TfrmSignon &window, const QString &access, const QString &verify)
    {
        window.accessCode->setText(access);
        window.verifyCode->setText(verify);
        window.btnOk->click();
    }

    static ModalScript signOnWith(const QString &access, const QString &verify, bool changeVerifyCode = false)
    {
        // Captures by value, as the script runs later, when the window opens. The cast to a
        // reference throws std::bad_cast if a different window comes up.
        return [=](QDialog &dialog) {
            auto &window = dynamic_cast<TfrmSignon &>(dialog);
            window.cbxChangeVerifyCode->setChecked(changeVerifyCode);
            typeAndOk(window, access, verify);
            // The result is read from the window, not chosen here: it stays Rejected if OK did not
            // close the window.
            return window.result();
        };
    }

    // Keeps the text of an "Error Encountered" window.
    static ModalScript readErrorWindow(QString &text)
    {
        // Writes through the reference when the window opens, so the caller's string must live
        // until the connection attempt is over.
        return [&text](QDialog &dialog) {
            auto &window = dynamic_cast<TfrmErrMsg &>(dialog);
            EXPECT_EQ(window.windowTitle(), QStringLiteral("Error Encountered"));
            text = window.mmoErrorMessage->toPlainText();
            window.btnOk->click();
            return window.result();
        };
    }

    // Fills the verify-code window and presses OK.
    static ModalScript changeCodeTo(const QString &newCode, QString *shownOldCode = nullptr)
    {
        return [=](QDialog &dialog) {
            auto &window = dynamic_cast<TfrmVCEdit &>(dialog);
            // An enabled old-code field gives an empty text here, so comparing with the typed code
            // checks two things at once: the field is filled in and it is locked.
            if (shownOldCode != nullptr) {
                *shownOldCode = window.edtOldVC->isEnabled() ? QString() : window.edtOldVC->text();
            }
            window.edtNewVC->setText(newCode);
            window.edtConfirmVC->setText(newCode);
            window.btnOK->click();
            return window.result();
        };
    }

    std::string plainParam(const std::string &rpc) const
    {
        // Takes the first call of that name that has parameters and ignores later ones; an empty
        // string means none was found. The codes travel scrambled, so the parameter is unscrambled
        // before it is returned.
        for (const wire::CallRequest &call : m_peer.calls()) {
            if (call.remoteProcedure == rpc && !call.params.empty()) {
                std::string plain;
                wire::Unscramble(call.params[0].value, wire::SharedCipherTable(), plain);
                return plain;
            }
        }
        return {};
    }
};

const std::vector<std::string> kSignedOnWithMessage = {
    "42", "0", "0", "", "", "2", "Welcome back.", "Visit www.example.org today."};

} // namespace

TEST_F(SignonFlowTest, FiveSetUpLinesShowTheWindowWithTheServerDetailsAndSignOn)
{
    // There is no sixth line to ask for single sign-on, so the window opens. The first four lines
    // fill its labels.
    m_peer.onLines("QDZ SIGNON SETUP", {"TESTSERVER", "VOL1", "UCI1", "9200", ""});
    // Drops the intro text set by the constructor, so that the reply below is the one the window
    // gets.
    m_peer.clearScript("QDZ INTRO MSG");
    m_peer.onLines("QDZ INTRO MSG", {"Authorised users only.", "Help: https://help.example.org/signon."});
    auto broker = interactiveBroker();
    m_dialogs->onModal([](QDialog &dialog) {
        auto &window = dynamic_cast<TfrmSignon &>(dialog);
        EXPECT_EQ(window.windowTitle(), QStringLiteral("TOLVANE Sign-on"));
        EXPECT_EQ(window.lblServer->text(), QStringLiteral("TESTSERVER"));
        EXPECT_EQ(window.lblVolume->text(), QStringLiteral("VOL1"));
        EXPECT_EQ(window.lblUCI->text(), QStringLiteral("UCI1"));
        EXPECT_EQ(window.lblPort->text(), QStringLiteral("9200"));
        EXPECT_EQ(window.introText->lines(),
                  QStringList({QStringLiteral("Authorised users only."),
                               QStringLiteral("Help: https://help.example.org/signon.")}));
        // A plain address in the intro text has to come out as a link.
        EXPECT_TRUE(
            window.introText->toHtml().contains(QStringLiteral("href=\"https://help.example.org/signon\"")));
        EXPECT_EQ(window.focusWidget(), window.accessCode);
        typeAndOk(window, QStringLiteral("access1"), QStringLiteral("verify1"));
        return window.result();
    });
    EXPECT_EQ(connect(*broker), QString());
    EXPECT_EQ(m_dialogs->modalWindows(), QStringList({QStringLiteral("frmSignon")}));
    // Typed in lower case, sent in upper case.
    EXPECT_EQ(plainParam("QDZ AV CODE"), "ACCESS1;VERIFY1");
    EXPECT_EQ(broker->User().Info2, QStringLiteral("TEST,USER"));
    EXPECT_EQ(broker->keepAliveTimer().interval(), 270000);
}

TEST_F(SignonFlowTest, SetUpLineSixOneSignsOnWithoutTheWindowAndStillReadsTheUser)
{
    m_peer.onLines("QDZ SIGNON SETUP", {"S", "V", "U", "9200", "", "1"});
    m_peer.onLines("YLQ GET BROKER INFO", {"180"});
    auto broker = interactiveBroker();
    EXPECT_EQ(connect(*broker), QString());
    EXPECT_TRUE(m_dialogs->modalWindows().isEmpty());
    EXPECT_EQ(m_peer.countOf("QDZ AV CODE"), 0);
    EXPECT_EQ(broker->User().Info1, QStringLiteral("42"));
    EXPECT_EQ(broker->User().Info4, QStringLiteral("500"));
    EXPECT_EQ(m_peer.countOf("YLQ GET BROKER INFO"), 1);
    // The interval follows the reply to YLQ GET BROKER INFO: 180 times 450 ms is 81000, against
    // 270000 in the test above, which scripts no such reply.
    EXPECT_EQ(broker->keepAliveTimer().interval(), 81000);
}

TEST_F(SignonFlowTest, RefusedCodesKeepTheWindowOpenForAnotherTry)
{
    auto broker = interactiveBroker();
    QString refusal;
    // One script plays both tries. The error window opens inside the first OK click, so the script
    // queued second runs in the middle of this one, and the checks after the click see the window
    // as the refusal left it.
    m_dialogs->onModal([&](QDialog &dialog) {
        auto &window = dynamic_cast<TfrmSignon &>(dialog);
        bool closed = false;
        // The finished signal comes when the dialog closes, so the flag tells a window still open
        // from one whose result is merely Rejected by default.
        QObject::connect(&window, &QDialog::finished, [&closed] { closed = true; });
        typeAndOk(window, QStringLiteral("ACCESS1"), QStringLiteral("WRONG"));
        EXPECT_FALSE(closed);
        EXPECT_TRUE(window.accessCode->text().isEmpty());
        EXPECT_TRUE(window.verifyCode->text().isEmpty());
        EXPECT_EQ(window.focusWidget(), window.accessCode);
        typeAndOk(window, QStringLiteral("ACCESS1"), QStringLiteral("VERIFY1"));
        EXPECT_TRUE(closed);
        return window.result();
    });
    m_dialogs->onModal(readErrorWindow(refusal));
    EXPECT_EQ(connect(*broker), QString());
    EXPECT_EQ(refusal, QStringLiteral("Not a valid ACCESS CODE/VERIFY CODE pair."));
    EXPECT_EQ(m_peer.countOf("QDZ AV CODE"), 2);
}

TEST_F(SignonFlowTest, ServerStopClosesTheWindowAndFailsTheSignOn)
{
    m_peer.onLines("QDZ AV CODE", {"0", "1", "0", "Too many attempts; try again later."});
    auto broker = interactiveBroker();
    QString shown;
    m_dialogs->onModal(signOnWith(QStringLiteral("ACCESS1"), QStringLiteral("WRONG")));
    m_dialogs->onModal(readErrorWindow(shown));
    EXPECT_EQ(connect(*broker), QStringLiteral("Too many attempts; try again later."));
    EXPECT_EQ(shown, QStringLiteral("Too many attempts; try again later."));
    EXPECT_EQ(m_peer.countOf("QDZ AV CODE"), 1);
    // The sign-on ends before the user's details are asked for.
    EXPECT_EQ(m_peer.countOf("QDZ GET USER INFO"), 0);
}

TEST_F(SignonFlowTest, CancelGivesUserCancelledAndSignOnNotCompleted)
{
    auto broker = interactiveBroker();
    m_dialogs->onModal([](QDialog &dialog) {
        auto &window = dynamic_cast<TfrmSignon &>(dialog);
        window.btnCancel->click();
        return window.result();
    });
    // Done without the connect helper, because the full message of the exception is checked too.
    try {
        broker->setConnected(true);
        FAIL() << "sign-on should not complete";
    } catch (const EBrokerError &e) {
        EXPECT_EQ(e.Code, 20004);
        EXPECT_EQ(e.message(),
                  QStringLiteral("Error encountered.\r\nFunction was: \r\nError was: Sign-on was not "
                                 "completed."));
    }
    EXPECT_EQ(broker->LogIn()->ErrorText(), QStringLiteral("User Cancelled Login Process"));
    EXPECT_TRUE(broker->LastErrorText().endsWith(QStringLiteral("\nUser Cancelled Login Process")));
    EXPECT_FALSE(broker->Connected());
    // The peer may notice the closed connection a little later, so the test waits up to 5000 ms
    // for it.
    EXPECT_TRUE(m_peer.waitForDisconnects(1, 5000));
}

TEST_F(SignonFlowTest, ExpiredVerifyCodeForcesTheChangeBeforeSigningOn)
{
    m_peer.onLines("QDZ AV CODE", {"0", "0", "1", "Verify code expired"});
    m_peer.onLines("QDZ CVC", {"0"});
    auto broker = interactiveBroker();
    QString shownOldCode;
    m_dialogs->onModal(signOnWith(QStringLiteral("ACCESS1"), QStringLiteral("VERIFY1")));
    m_dialogs->onModal(changeCodeTo(QStringLiteral("NEWCODE2"), &shownOldCode));
    EXPECT_EQ(connect(*broker), QString());
    EXPECT_EQ(shownOldCode, QStringLiteral("VERIFY1"));
    EXPECT_EQ(m_dialogs->messageTexts(),
              QStringList({QStringLiteral("You must change your VERIFY CODE at this time."),
                           QStringLiteral("Your VERIFY CODE has been changed")}));
    EXPECT_EQ(m_dialogs->messages().front().kind, TMsgKind::Warning);
    EXPECT_EQ(m_peer.countOf("QDZ CVC"), 1);
    EXPECT_EQ(broker->User().Info2, QStringLiteral("TEST,USER"));
}

TEST_F(SignonFlowTest, ExpiredVerifyCodeNotChangedFailsTheSignOn)
{
    m_peer.onLines("QDZ AV CODE", {"0", "0", "1", "Verify code expired"});
    auto broker = interactiveBroker();
    m_dialogs->onModal(signOnWith(QStringLiteral("ACCESS1"), QStringLiteral("VERIFY1")));
    // Leaving the window fails the sign-on because this change is forced; in the next test, where
    // the user asked for the change, the same Cancel does not.
    m_dialogs->onModal([](QDialog &dialog) {
        dynamic_cast<TfrmVCEdit &>(dialog).btnCancel->click();
        return dialog.result();
    });
    EXPECT_EQ(connect(*broker), QStringLiteral("Expired Verify Code"));
    EXPECT_EQ(m_peer.countOf("QDZ CVC"), 0);
}

TEST_F(SignonFlowTest, ChangeVerifyCodeTickedShowsTheChangeThenTheSignOnMessage)
{
    m_peer.onLines("QDZ AV CODE", kSignedOnWithMessage);
    m_peer.onLines("QDZ CVC", {"1", "The new code was used before."});
    auto broker = interactiveBroker();
    QStringList messageLines;
    m_dialogs->onModal(signOnWith(QStringLiteral("ACCESS1"), QStringLiteral("VERIFY1"), true));
    m_dialogs->onModal([](QDialog &dialog) {
        auto &window = dynamic_cast<TfrmVCEdit &>(dialog);
        window.edtNewVC->setText(QStringLiteral("OLDONE9"));
        window.edtConfirmVC->setText(QStringLiteral("OLDONE9"));
        window.btnOK->click(); // refused: the window stays
        window.btnCancel->click();
        return window.result();
    });
    m_dialogs->onModal([&](QDialog &dialog) {
        auto &window = dynamic_cast<TfrmSignonMsg &>(dialog);
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Signon Message"));
        messageLines = window.mmoMsg->lines();
        window.btnClose->click();
        return window.result();
    });
    // The change's result does not matter: the codes were accepted.
    EXPECT_EQ(connect(*broker), QString());
    EXPECT_EQ(m_dialogs->modalWindows(),
              QStringList({QStringLiteral("frmSignon"), QStringLiteral("frmVCEdit"),
                           QStringLiteral("frmSignonMsg")}));
    // The box joins its own sentence and the server's reason, each ended by a carriage return.
    EXPECT_EQ(
        m_dialogs->messageTexts(),
        QStringList({QStringLiteral("Your VERIFY code was not changed.\rThe new code was used before.\r")}));
    EXPECT_EQ(messageLines,
              QStringList({QStringLiteral("Welcome back."), QStringLiteral("Visit www.example.org today.")}));
}

TEST_F(SignonFlowTest, SignOnMessageWindowOnlyWhenLineSixIsNotZero)
{
    struct Case
    {
        std::vector<std::string> reply;
        bool window;
        QStringList lines;
    };
    const Case cases[] = {
        {{"42", "0", "0", "", "", "0"}, false, {}},
        {{"42", "0", "0", ""}, false, {}},
        {{"42", "0", "0", "", "", "X", "not counted"}, true, {}},
        {{"42", "0", "0", "", "", "5", "only one"}, true, {QStringLiteral("only one")}},
    };
    for (const Case &c : cases) {
        // In the cases without a message window its script is left over; clearing keeps it from
        // answering a window of the next case.
        m_dialogs->clear();
        m_peer.clearScript("QDZ AV CODE");
        m_peer.onLines("QDZ AV CODE", c.reply);
        auto broker = interactiveBroker();
        QStringList shown;
        m_dialogs->onModal(signOnWith(QStringLiteral("ACCESS1"), QStringLiteral("VERIFY1")));
        m_dialogs->onModal([&shown](QDialog &dialog) {
            shown = dynamic_cast<TfrmSignonMsg &>(dialog).mmoMsg->lines();
            // Returns a result without pressing a button, as the test looks only at the text.
            return int(QDialog::Accepted);
        });
        EXPECT_EQ(connect(*broker), QString());
        EXPECT_EQ(m_dialogs->modalWindows().contains(QStringLiteral("frmSignonMsg")), c.window);
        EXPECT_EQ(shown, c.lines);
    }
}

TEST_F(SignonFlowTest, EmptyCodeReplyIsARefusalNotASignOn)
{
    // A reply without lines has no user number, so it must count as a refusal: the window stays
    // open without its success mark, and Cancel is needed to leave it.
    m_peer.onLines("QDZ AV CODE", {});
    auto broker = interactiveBroker();
    m_dialogs->onModal([](QDialog &dialog) {
        auto &window = dynamic_cast<TfrmSignon &>(dialog);
        typeAndOk(window, QStringLiteral("ACCESS1"), QStringLiteral("VERIFY1"));
        EXPECT_FALSE(window.successMark());
        window.btnCancel->click();
        return window.result();
    });
    EXPECT_EQ(connect(*broker), QStringLiteral("User Cancelled Login Process"));
}

TEST_F(SignonFlowTest, DivisionWindowOkSetsTheChosenDivision)
{
    // Each entry holds an empty first piece, the name, the number and the default mark. The list
    // shows 500, 501, 502 although the reply gives 501 first, and the entry marked 1 is selected
    // when the window opens.
    m_peer.onLines("QDZ DIVISION GET", {"3", "^SOUTH CLINIC^501^0", "^NORTH CLINIC^500^1", "^ANNEX^502^0"});
    m_peer.onLines("QDZ DIVISION SET", {"1"});
    auto broker = interactiveBroker();
    m_dialogs->onModal(signOnWith(QStringLiteral("ACCESS1"), QStringLiteral("VERIFY1")));
    m_dialogs->onModal([](QDialog &dialog) {
        auto &window = dynamic_cast<TSelDivForm &>(dialog);
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Select Division"));
        QStringList items;
        for (int i = 0; i < window.lstDivisions->count(); ++i) {
            items << window.lstDivisions->item(i)->text();
        }
        EXPECT_EQ(items, QStringList({QStringLiteral("(500) NORTH CLINIC"),
                                      QStringLiteral("(501) SOUTH CLINIC"), QStringLiteral("(502) ANNEX")}));
        EXPECT_EQ(window.lstDivisions->currentItem()->text(), QStringLiteral("(500) NORTH CLINIC"));
        // Row 2 is ANNEX, not the default, so the 502 expected in the call and in Info4 has to
        // come from this choice.
        window.lstDivisions->setCurrentRow(2);
        window.btnOK->click();
        return window.result();
    });
    EXPECT_EQ(connect(*broker), QString());
    // The calls are copied into a local, so the iterator found below stays valid while it is used.
    const auto calls = m_peer.calls();
    const auto set = std::find_if(calls.begin(), calls.end(), [](const wire::CallRequest &c) {
        return c.remoteProcedure == "QDZ DIVISION SET";
    });
    // Stops the test before the end iterator could be dereferenced.
    ASSERT_NE(set, calls.end());
    EXPECT_EQ(set->params.at(0).value, "502");
    EXPECT_EQ(broker->User().Info4, QStringLiteral("502"));
}

TEST_F(SignonFlowTest, DivisionWindowWithoutAChoiceFailsTheSignOn)
{
    // No entry is marked 1, so the window opens with nothing selected.
    m_peer.onLines("QDZ DIVISION GET", {"2", "^NORTH CLINIC^500^0", "^SOUTH CLINIC^501^0"});
    struct Case
    {
        const char *name;
        ModalScript script;
        QStringList messages;
    };
    const Case cases[] = {
        {"cancel",
         [](QDialog &dialog) {
             dynamic_cast<TSelDivForm &>(dialog).btnCancel->click();
             return dialog.result();
         },
         {}},
        {"empty selection",
         [](QDialog &dialog) {
             auto &window = dynamic_cast<TSelDivForm &>(dialog);
             EXPECT_EQ(window.lstDivisions->selectedItems().size(), 0);
             window.btnOK->click(); // refused, the window stays
             // Rejected is also the result before a button is pressed, so this shows that OK did
             // not accept.
             EXPECT_EQ(window.result(), int(QDialog::Rejected));
             window.btnHelp->click();
             window.btnCancel->click();
             return window.result();
         },
         {QStringLiteral("A Division was not selected!"),
          QStringLiteral(
              "Select a division from the list and click OK.  A division must be selected in order to "
              "continue with your signon.  To abort process click on Cancel but signon will NOT be "
              "completed.")}},
    };
    for (const Case &c : cases) {
        // Adds the case's name to a failure reported from inside the loop.
        SCOPED_TRACE(c.name);
        m_dialogs->clear();
        auto broker = interactiveBroker();
        m_dialogs->onModal(signOnWith(QStringLiteral("ACCESS1"), QStringLiteral("VERIFY1")));
        // The division window opens after the codes are accepted, so its script is queued second.
        m_dialogs->onModal(c.script);
        EXPECT_EQ(connect(*broker), QStringLiteral("Failed to select Division"));
        EXPECT_EQ(m_dialogs->messageTexts(), c.messages);
    }
    // Counted over both cases: without a choice, no division is sent to the server.
    EXPECT_EQ(m_peer.countOf("QDZ DIVISION SET"), 0);
}

TEST_F(SignonFlowTest, RefusedDivisionFailsTheSignOn)
{
    // A single division still opens the window, and its mark of 1 lets OK be pressed at once. The
    // 0 from QDZ DIVISION SET then refuses the choice.
    m_peer.onLines("QDZ DIVISION GET", {"1", "^NORTH CLINIC^777^1"});
    m_peer.onLines("QDZ DIVISION SET", {"0"});
    auto broker = interactiveBroker();
    m_dialogs->onModal(signOnWith(QStringLiteral("ACCESS1"), QStringLiteral("VERIFY1")));
    m_dialogs->onModal([](QDialog &dialog) {
        dynamic_cast<TSelDivForm &>(dialog).btnOK->click();
        return dialog.result();
    });
    EXPECT_EQ(connect(*broker), QStringLiteral("Invalid Division"));
    EXPECT_EQ(broker->User().Info4, QStringLiteral("500")); // the user's own, not the refused one
}

TEST_F(SignonFlowTest, ServerErrorDuringOkActsAsCancelAfterShowingIt)
{
    // A handler is used instead of reply lines because the server answers with an error, not a
    // result. The error window opens during the OK click, and the sign-on window then ends as if
    // Cancel had been pressed.
    m_peer.on("QDZ AV CODE",
              [](const wire::CallRequest &) { return TScriptedPeer::segmentError("M ERROR=<UNDEFINED>"); });
    auto broker = interactiveBroker();
    QString shown;
    m_dialogs->onModal(signOnWith(QStringLiteral("ACCESS1"), QStringLiteral("VERIFY1")));
    m_dialogs->onModal(readErrorWindow(shown));
    EXPECT_EQ(connect(*broker), QStringLiteral("User Cancelled Login Process"));
    EXPECT_EQ(shown, QStringLiteral("M ERROR=<UNDEFINED>"));
}

TEST_F(SignonFlowTest, SingleSignOnWithoutProxyServersFallsBackToTheWindowSilently)
{
    m_peer.onLines("QDZ SIGNON SETUP", {"S", "V", "U", "9200", "", "-1"});
    auto broker = interactiveBroker();
    m_dialogs->onModal(signOnWith(QStringLiteral("ACCESS1"), QStringLiteral("VERIFY1")));
    EXPECT_EQ(connect(*broker), QString());
    EXPECT_EQ(m_dialogs->modalWindows(), QStringList({QStringLiteral("frmSignon")}));
    EXPECT_TRUE(m_dialogs->messageTexts().isEmpty());
}
