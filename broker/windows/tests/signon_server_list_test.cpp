// Choosing a server: the machine and user lists, the "Connect To" and
// "Add Server" windows, address look-ups.
#include "broker/server_list.h"
#include "broker/settings.h"
#include "broker/utilities.h"
#include "broker/windows/add_server.h"
#include "broker/windows/rpc_conf.h"
#include "broker/windows/scripted_dialogs.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Checks how a server and port are chosen from a machine list and a user list kept in a temporary
// settings folder. The tests write entries of the form "host,port" and call ChooseServer, which
// answers 1 and fills in both strings, or answers 2 on cancelling and leaves them alone. Where a
// window is expected, a script queued beforehand works its controls, and windows opened from
// inside that script take the scripts queued after it. Other tests call the list, look-up and
// entry functions directly.
class ServerListTest : public ::testing::Test
{
protected:
    // Set in the body because m_dir must already exist; every later read or write of settings in a
    // test then goes to this folder.
    ServerListTest() { qputenv(kSettingsDirVariable, m_dir.path().toLocal8Bit()); }
    ~ServerListTest() override { qunsetenv(kSettingsDirVariable); }

    // The whole "host,port" text is the name of the value and its data stays empty, which is why
    // names() reads value names to get the entries back. Written this way, an entry carries no
    // place in the order.
    static void add(TRegRoot root, const QString &entry)
    {
        WriteRegData(root, kServersKey, entry, QString());
    }
    static QStringList names(TRegRoot root)
    {
        QStringList list;
        GetRegValueNames(root, kServersKey, list);
        return list;
    }

    QTemporaryDir m_dir;
    TScriptedDialogsGuard m_dialogs;
    // A marker that no server or port would equal, so a test can tell whether ChooseServer wrote
    // to the string.
    QString m_server = QStringLiteral("unchanged");
    QString m_port = QStringLiteral("unchanged");
};

} // namespace

TEST_F(ServerListTest, NoEntriesWriteTheDefaultOneAndChooseItSilently)
{
    EXPECT_EQ(ChooseServer(m_server, m_port), 1);
    EXPECT_EQ(m_server, QStringLiteral("localhost"));
    EXPECT_EQ(m_port, QStringLiteral("9200"));
    // The default is not only returned but stored in the machine list, so it has to be deleted
    // before the second half can start from an empty list again.
    EXPECT_EQ(names(TRegRoot::Machine), QStringList({QStringLiteral("localhost,9200")}));
    EXPECT_TRUE(m_dialogs->modalWindows().isEmpty());

    // The site's default server name is a setting.
    DeleteRegData(TRegRoot::Machine, kServersKey, QStringLiteral("localhost,9200"));
    WriteRegData(TRegRoot::Machine, kBrokerKey, QStringLiteral("DefaultServer"),
                 QStringLiteral("clinical.site"));
    // With the list empty once more, the name comes from the setting just written and no longer
    // from the built-in "localhost".
    EXPECT_EQ(ChooseServer(m_server, m_port), 1);
    EXPECT_EQ(m_server, QStringLiteral("clinical.site"));
}

TEST_F(ServerListTest, OneUserEntryOnlyIsChosenWithoutAWindow)
{
    add(TRegRoot::Machine, QStringLiteral("placeholder,1"));
    // Writing an entry and removing it is how the test gets a key that exists without values.
    DeleteRegData(TRegRoot::Machine, kServersKey, QStringLiteral("placeholder,1")); // key present, empty
    add(TRegRoot::User, QStringLiteral("10.0.0.5,9300"));
    EXPECT_EQ(ChooseServer(m_server, m_port), 1);
    EXPECT_EQ(m_server, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(m_port, QStringLiteral("9300"));
    // The user's entry is enough: no default was added to the machine list.
    EXPECT_TRUE(names(TRegRoot::Machine).isEmpty());
    EXPECT_TRUE(m_dialogs->modalWindows().isEmpty());
}

TEST_F(ServerListTest, EntriesInBothListsAreListedOnceMachineFirst)
{
    add(TRegRoot::Machine, QStringLiteral("alpha.site,9200"));
    add(TRegRoot::Machine, QStringLiteral("10.0.0.5,9300"));
    // Differs from the machine's entry in case alone and so counts as the same server: four
    // entries written, three listed.
    add(TRegRoot::User, QStringLiteral("ALPHA.SITE,9200"));
    add(TRegRoot::User, QStringLiteral("beta.site,9201"));
    const QStringList list = ServerList();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list.filter(QStringLiteral("alpha"), Qt::CaseInsensitive).size(), 1);
    // The entry found only in the user list comes after both machine entries.
    EXPECT_EQ(list.last(), QStringLiteral("beta.site,9201"));
}

TEST_F(ServerListTest, ConnectToShowsTheFirstEntryAndAnswersOkOrCancel)
{
    add(TRegRoot::Machine, QStringLiteral("10.0.0.5,9300"));
    add(TRegRoot::Machine, QStringLiteral("999.1.2,9400"));
    QStringList seen;
    // Checks made inside the script run while the window is open, before OK closes it and
    // ChooseServer returns.
    m_dialogs->onModal([&seen](QDialog &dialog) {
        auto &window = dynamic_cast<TrpcConfig &>(dialog);
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Connect To"));
        EXPECT_EQ(window.cboServer->count(), 2);
        // Taken before anything is clicked, so these are the address and port of the first entry,
        // which the window selects by itself.
        seen << window.Panel4->text() << window.pnlPort->text();
        // Digits and dots are shown as they are, without a look-up.
        window.cboServer->setCurrentIndex(1);
        // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the
        // test emits it to have the labels follow.
        emit window.cboServer->activated(1);
        seen << window.Panel4->text() << window.pnlPort->text();
        window.btnOk->click();
        return window.result();
    });
    EXPECT_EQ(ChooseServer(m_server, m_port), 1);
    EXPECT_EQ(seen, QStringList({QStringLiteral("10.0.0.5"), QStringLiteral("9300"),
                                 QStringLiteral("999.1.2"), QStringLiteral("9400")}));
    EXPECT_EQ(m_server, QStringLiteral("999.1.2"));
    EXPECT_EQ(m_port, QStringLiteral("9400"));

    // The first half filled both strings, so the markers are put back before the cancelled run.
    m_server = m_port = QStringLiteral("unchanged");
    m_dialogs->onModal([](QDialog &dialog) {
        dynamic_cast<TrpcConfig &>(dialog).btnCancel->click();
        return dialog.result();
    });
    EXPECT_EQ(ChooseServer(m_server, m_port), 2);
    EXPECT_EQ(m_server, QStringLiteral("unchanged"));
    EXPECT_EQ(m_port, QStringLiteral("unchanged"));
}

TEST_F(ServerListTest, NewServerIsKeptInTheUserListForLaterRuns)
{
    add(TRegRoot::Machine, QStringLiteral("10.0.0.5,9300"));
    add(TRegRoot::Machine, QStringLiteral("10.0.0.6,9300"));
    // Runs across both add windows: each click on New opens one and returns only when its script
    // has finished. The order of queuing is therefore this window, the add window that is
    // accepted, then the one that is cancelled.
    m_dialogs->onModal([](QDialog &dialog) {
        auto &window = dynamic_cast<TrpcConfig &>(dialog);
        window.New->click();
        // The new entry is already the selected one, and the labels follow without an activated
        // signal from the test.
        EXPECT_EQ(window.cboServer->currentText(), QStringLiteral("127.0.0.9,9555"));
        EXPECT_EQ(window.Panel4->text(), QStringLiteral("127.0.0.9"));
        EXPECT_EQ(window.pnlPort->text(), QStringLiteral("9555"));
        window.New->click(); // cancelled: nothing added
        // Two machine entries and the one added; the cancelled window left the count at three.
        EXPECT_EQ(window.cboServer->count(), 3);
        window.btnOk->click();
        return window.result();
    });
    m_dialogs->onModal([](QDialog &dialog) {
        auto &add = dynamic_cast<TfrmAddServer &>(dialog);
        EXPECT_EQ(add.windowTitle(), QStringLiteral("Add Server"));
        add.edtAddress->setText(QStringLiteral("127.0.0.9"));
        add.edtPortNumber->setText(QStringLiteral("9555"));
        add.btnOK->click();
        return add.result();
    });
    m_dialogs->onModal([](QDialog &dialog) {
        dynamic_cast<TfrmAddServer &>(dialog).btnCancel->click();
        return dialog.result();
    });
    EXPECT_EQ(ChooseServer(m_server, m_port), 1);
    EXPECT_EQ(m_server, QStringLiteral("127.0.0.9"));
    EXPECT_EQ(m_port, QStringLiteral("9555"));
    // The addition goes to the user list, while the two entries set up above are in the machine
    // list.
    EXPECT_EQ(names(TRegRoot::User), QStringList({QStringLiteral("127.0.0.9,9555")}));
    EXPECT_EQ(ServerList().size(), 3);
}

TEST_F(ServerListTest, ResolveAddressLooksUpNamesAndLeavesDottedAddresses)
{
    // An empty name gives an empty address.
    EXPECT_EQ(ResolveAddress(QString()), QString());
    EXPECT_EQ(ResolveAddress(QStringLiteral("10.0.0.5")), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(ResolveAddress(QStringLiteral("localhost")), QStringLiteral("127.0.0.1"));
}

TEST_F(ServerListTest, EntriesKeepTheOrderInWhichTheyWereWritten)
{
    QString reason;
    for (const char *entry : {"zeta.example.org,9300", "alpha.example.org,9200", "mid.example.org,9400"}) {
        // Unlike add(), AddServerEntry records a place, so the order zeta, alpha, mid survives
        // although it is not alphabetical.
        ASSERT_TRUE(AddServerEntry(TRegRoot::Machine, QString::fromLatin1(entry), reason));
    }
    ASSERT_TRUE(AddServerEntry(TRegRoot::User, QStringLiteral("user.example.org,9500"), reason));
    // A site's hand-written entries, without a place, follow in alphabetical order.
    add(TRegRoot::Machine, QStringLiteral("handwritten-b,1"));
    // Written after "handwritten-b" but listed before it, since entries without a place are sorted
    // by name.
    add(TRegRoot::Machine, QStringLiteral("handwritten-a,1"));
    EXPECT_EQ(ServerList(),
              QStringList({QStringLiteral("zeta.example.org,9300"), QStringLiteral("alpha.example.org,9200"),
                           QStringLiteral("mid.example.org,9400"), QStringLiteral("handwritten-a,1"),
                           QStringLiteral("handwritten-b,1"), QStringLiteral("user.example.org,9500")}));
    m_dialogs->onModal([](QDialog &dialog) {
        auto &window = dynamic_cast<TrpcConfig &>(dialog);
        // The window starts on the first entry of that order, and OK without another choice
        // returns it.
        EXPECT_EQ(window.cboServer->currentText(), QStringLiteral("zeta.example.org,9300"));
        window.btnOk->click();
        return window.result();
    });
    EXPECT_EQ(ChooseServer(m_server, m_port), 1);
    EXPECT_EQ(m_server, QStringLiteral("zeta.example.org"));
}

TEST_F(ServerListTest, NamesTheSettingsCannotHoldAreRefusedWithAMessage)
{
    QString reason;
    // The three cases put a slash in the name, a backslash in the name and a slash in the port.
    for (const char *entry : {"a/b,9200", "host\\share,9200", "host,92/00"}) {
        EXPECT_FALSE(AddServerEntry(TRegRoot::User, QString::fromLatin1(entry), reason)) << entry;
        // The reason quotes the refused entry, so the user can see which one was meant.
        EXPECT_TRUE(reason.contains(QString::fromLatin1(entry))) << reason.toStdString();
    }
    // A refusal stores nothing, not even a part of the name before the slash.
    EXPECT_TRUE(ServerList().isEmpty());

    add(TRegRoot::Machine, QStringLiteral("10.0.0.5,9300"));
    add(TRegRoot::Machine, QStringLiteral("10.0.0.6,9300"));
    m_dialogs->onModal([](QDialog &dialog) {
        auto &window = dynamic_cast<TrpcConfig &>(dialog);
        window.New->click();
        // The add window was confirmed with OK, yet the refused entry does not reach the drop-down
        // list.
        EXPECT_EQ(window.cboServer->count(), 2);
        window.btnCancel->click();
        return window.result();
    });
    m_dialogs->onModal([](QDialog &dialog) {
        auto &add = dynamic_cast<TfrmAddServer &>(dialog);
        add.edtAddress->setText(QStringLiteral("clinic/east"));
        add.edtPortNumber->setText(QStringLiteral("9200"));
        add.btnOK->click();
        return add.result();
    });
    EXPECT_EQ(ChooseServer(m_server, m_port), 2);
    // Comparing the whole list also shows that the message came up exactly once.
    EXPECT_EQ(
        m_dialogs->messageTexts(),
        QStringList(QStringLiteral("The server \"clinic/east,9200\" was not added: a server name or port "
                                   "cannot hold \"/\" or \"\\\".")));
    EXPECT_EQ(names(TRegRoot::User), QStringList());
}
