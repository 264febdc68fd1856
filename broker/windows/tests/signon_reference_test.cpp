// The interactive sign-on against the reference server in-process.
#include "broker/rpc_broker.h"
#include "broker/tests/broker_test_support.h"
#include "broker/settings.h"
#include "broker/windows/login_form.h"
#include "broker/windows/scripted_dialogs.h"
#include "broker/windows/sel_div.h"
#include "broker/windows/vc_edit.h"
#include "server/testing/test_server.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Signs on through the windows of the interactive broker against a server held in the same
// process. Each test adds its users to the server, builds a broker for the server's host and port,
// and queues one script for each window it expects. The connection attempt then opens the windows,
// and the scripts fill them in and press their buttons. The scripts must be queued before that
// attempt. Afterwards the tests look at the refusal text, the windows and messages shown and the
// user's details, or sign on again silently to see which codes the server now holds.
class SignonReferenceTest : public ::testing::Test
{
protected:
    // The members are built before this body runs, so the folder exists when its path is set; the
    // destructor body in turn runs before the folder is deleted.
    SignonReferenceTest() { qputenv(kSettingsDirVariable, m_settingsDir.path().toLocal8Bit()); }
    ~SignonReferenceTest() override { qunsetenv(kSettingsDirVariable); }

    // Only prepares the broker; no connection is made until ConnectionRefusal is called on it.
    // With false the codes come from LogIn() instead of from a window.
    std::unique_ptr<TRPCBroker> broker(bool interactive = true)
    {
        auto b = std::make_unique<TRPCBroker>();
        b->setServer(QString::fromStdString(m_server.host()));
        b->setListenerPort(m_server.port());
        b->setKernelLogIn(interactive);
        return b;
    }


    // A silent sign-on with the codes works.
    bool codesWork(const QString &access, const QString &verify)
    {
        // A broker of its own keeps this check apart from the one under test. An empty refusal
        // text means that the sign-on was accepted.
        auto b = broker(false);
        b->LogIn()->setAccessCode(access);
        b->LogIn()->setVerifyCode(verify);
        b->LogIn()->setDivision(QStringLiteral("500"));
        return ConnectionRefusal(*b).isEmpty();
    }

    // The script owns copies of the codes, since it runs long after this call has returned.
    static TScriptedDialogs::ModalScript typeCodes(QStringList codes, bool changeVerifyCode = false)
    {
        // Pairs of access and verify codes, tried in turn while the window stays open.
        return [codes, changeVerifyCode](QDialog &dialog) {
            auto &window = dynamic_cast<TfrmSignon &>(dialog);
            window.cbxChangeVerifyCode->setChecked(changeVerifyCode);
            bool closed = false;
            // Accepted codes close the window during the click, and the flag then stops the loop
            // before another pair is typed into a finished window.
            QObject::connect(&window, &QDialog::finished, [&closed] { closed = true; });
            // Steps by pairs: four codes give i = 0 and i = 2. A last code without a partner is
            // ignored.
            for (int i = 0; i + 1 < codes.size() && !closed; i += 2) {
                window.accessCode->setText(codes.at(i));
                window.verifyCode->setText(codes.at(i + 1));
                window.btnOk->click();
            }
            return window.result();
        };
    }

    // Both boxes get the same code, so the window sees a confirmed change.
    static TScriptedDialogs::ModalScript newVerifyCode(const QString &code)
    {
        return [code](QDialog &dialog) {
            auto &window = dynamic_cast<TfrmVCEdit &>(dialog);
            window.edtNewVC->setText(code);
            window.edtConfirmVC->setText(code);
            window.btnOK->click();
            return window.result();
        };
    }

    QTemporaryDir m_settingsDir;
    TScriptedDialogsGuard m_dialogs;
    server::testing::TestServer m_server;
};

} // namespace

TEST_F(SignonReferenceTest, RefusedCodesThenAcceptedOnesSignOnAndReadTheUser)
{
    m_server.addUser("DOE,JANE", "ACCESS1", "VERIFY1!");
    auto b = broker();
    // The first pair has a wrong verify code; the second is the right pair in lower case, so this
    // also shows that case does not matter for these codes.
    m_dialogs->onModal(typeCodes({QStringLiteral("ACCESS1"), QStringLiteral("WRONG12!"),
                                  QStringLiteral("access1"), QStringLiteral("verify1!")}));
    ASSERT_EQ(ConnectionRefusal(*b), QString()) << b->LastErrorText().toStdString();
    // The error window stands between the two because the sign-on window stays open after a
    // refusal and is not opened a second time.
    EXPECT_EQ(m_dialogs->modalWindows().join(QLatin1Char(' ')).toStdString(),
              "frmSignon frmErrMsg frmSignonMsg");
    EXPECT_EQ(b->User().Info2, QStringLiteral("DOE,JANE"));
    b->setRemoteProcedure(QStringLiteral("YLQ IM HERE"));
    EXPECT_NO_THROW(b->Call());
}

TEST_F(SignonReferenceTest, CancelLeavesTheUserSignedOff)
{
    m_server.addUser("DOE,JANE", "ACCESS1", "VERIFY1!");
    auto b = broker();
    m_dialogs->onModal([](QDialog &dialog) {
        dynamic_cast<TfrmSignon &>(dialog).btnCancel->click();
        return dialog.result();
    });
    EXPECT_EQ(ConnectionRefusal(*b), QStringLiteral("User Cancelled Login Process"));
    EXPECT_FALSE(b->Connected());
}

TEST_F(SignonReferenceTest, ExpiredVerifyCodeIsChangedOnTheServer)
{
    const auto user = m_server.addUser("DOE,JANE", "ACCESS1", "VERIFY1!");
    m_server.expireVerifyCode(user);
    auto b = broker();
    // The scripts are queued in the order in which the windows open: the codes first, then the new
    // verify code that the expired one calls for.
    m_dialogs->onModal(typeCodes({QStringLiteral("ACCESS1"), QStringLiteral("VERIFY1!")}));
    m_dialogs->onModal(newVerifyCode(QStringLiteral("NEWCODE2!")));
    ASSERT_EQ(ConnectionRefusal(*b), QString()) << b->LastErrorText().toStdString();
    EXPECT_TRUE(
        m_dialogs->messageTexts().contains(QStringLiteral("You must change your VERIFY CODE at this time.")));
    EXPECT_TRUE(m_dialogs->messageTexts().contains(QStringLiteral("Your VERIFY CODE has been changed")));
    b->setConnected(false);
    // Both directions are needed: the new code must work and the old one must have stopped
    // working.
    EXPECT_TRUE(codesWork(QStringLiteral("ACCESS1"), QStringLiteral("NEWCODE2!")));
    EXPECT_FALSE(codesWork(QStringLiteral("ACCESS1"), QStringLiteral("VERIFY1!")));
}

TEST_F(SignonReferenceTest, ChangeVerifyCodeTickedChangesItAfterSigningOn)
{
    m_server.addUser("DOE,JANE", "ACCESS1", "VERIFY1!");
    auto b = broker();
    // The code has not expired here, so the ticked box alone brings up the change window.
    m_dialogs->onModal(typeCodes({QStringLiteral("ACCESS1"), QStringLiteral("VERIFY1!")}, true));
    m_dialogs->onModal(newVerifyCode(QStringLiteral("OTHER99?")));
    ASSERT_EQ(ConnectionRefusal(*b), QString()) << b->LastErrorText().toStdString();
    EXPECT_TRUE(m_dialogs->modalWindows().contains(QStringLiteral("frmVCEdit")));
    b->setConnected(false);
    EXPECT_TRUE(codesWork(QStringLiteral("ACCESS1"), QStringLiteral("OTHER99?")));
}

TEST_F(SignonReferenceTest, DivisionWindowOffersTheUsersDivisions)
{
    m_server.addDivision("NORTH CLINIC", "500");
    m_server.addDivision("SOUTH CLINIC", "501");
    // 501 is named first and is the user's default, although the list shows 500 first.
    m_server.addUser("DOE,JANE", "ACCESS1", "VERIFY1!", {}, {"501", "500"});
    auto b = broker();
    QStringList items;
    QString selected;
    m_dialogs->onModal(typeCodes({QStringLiteral("ACCESS1"), QStringLiteral("VERIFY1!")}));
    m_dialogs->onModal([&](QDialog &dialog) {
        auto &window = dynamic_cast<TSelDivForm &>(dialog);
        for (int i = 0; i < window.lstDivisions->count(); ++i) {
            items << window.lstDivisions->item(i)->text();
        }
        // The preselected row has to be read before the next line moves the selection.
        selected =
            window.lstDivisions->currentItem() ? window.lstDivisions->currentItem()->text() : QString();
        // Row 0 is 500, not the default 501, so Info4 further down proves that the choice was
        // used.
        window.lstDivisions->setCurrentRow(0);
        window.btnOK->click();
        return window.result();
    });
    ASSERT_EQ(ConnectionRefusal(*b), QString()) << b->LastErrorText().toStdString();
    EXPECT_EQ(items,
              QStringList({QStringLiteral("(500) NORTH CLINIC"), QStringLiteral("(501) SOUTH CLINIC")}));
    EXPECT_EQ(selected, QStringLiteral("(501) SOUTH CLINIC")); // the user's default
    EXPECT_EQ(b->User().Info4, QStringLiteral("500"));
}
