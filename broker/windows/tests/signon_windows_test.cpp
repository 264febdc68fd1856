// The broker's small windows: texts with links, code edits, the error and
// About windows, and the debug notice before the connect request.
#include "broker/broker_windows.h"
#include "broker/tests/broker_test_support.h"
#include "broker/windows/debug_info.h"
#include "broker/windows/err_msg.h"
#include "broker/windows/login_form.h"
#include "broker/windows/qt_dialog_service.h"
#include "broker/windows/signon_msg.h"
#include "broker/windows/sso_windows.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QInputDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

namespace {

// Receives the links the text windows open, in place of the browser.
class LinkCatcher : public QObject
{
    Q_OBJECT

public:
    // Qt finds the handler by its name "open", so the method must stay a slot and the class needs
    // its moc output. Only https is caught; a test that clicks an http or mailto link would reach
    // the desktop's own handler.
    LinkCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    // The handler is registered for the whole process, so it has to go before the object does, or
    // a later link would call into a destroyed catcher.
    ~LinkCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};

using BrokerWindowsTest = BrokerTest;

} // namespace

// Checks the two sides of the conversion: the plain text must come back unchanged, while the HTML
// must hold just the expected links.
TEST(SignonText, WebAddressesBecomeLinksAndTextStaysAsItIs)
{
    struct Case
    {
        QString line;
        QStringList links;
    };
    const Case cases[] = {
        {QStringLiteral("See https://intranet.example.org/audiology."),
         {QStringLiteral("https://intranet.example.org/audiology")}},
        {QStringLiteral("www.example.org and mailto:help@example.org"),
         {QStringLiteral("http://www.example.org"), QStringLiteral("mailto:help@example.org")}},
        {QStringLiteral("No link in <b>here</b> & there"), {}},
    };
    for (const Case &c : cases) {
        TYLQRichEdit text;
        text.setLines({c.line});
        // Reading back the same text proves that <b> and & were escaped; taken as HTML, the tags
        // would be missing here.
        EXPECT_EQ(text.toPlainText(), c.line);
        const QString html = LinesToHtml({c.line}, true);
        // Counting the anchors also catches a link too many, which the search for each expected
        // address below would miss.
        EXPECT_EQ(html.count(QStringLiteral("<a href=")), c.links.size()) << html.toStdString();
        for (const QString &link : c.links) {
            EXPECT_TRUE(html.contains(QStringLiteral("href=\"%1\"").arg(link))) << link.toStdString();
        }
    }
    TYLQRichEdit columns;
    // HTML folds runs of spaces and drops leading ones, so the gap in the first line, the empty
    // line and the indent of the third each need keeping by the conversion.
    columns.setLines({QStringLiteral("A   B"), QString(), QStringLiteral("  C")});
    EXPECT_EQ(columns.toPlainText(), QStringLiteral("A   B\n\n  C"));
    // The second argument switches links off, and the address then stays plain text.
    EXPECT_FALSE(LinesToHtml({QStringLiteral("www.example.org")}, false).contains(QStringLiteral("<a")));
}

TEST(SignonText, ClickingALinkOpensItInTheBrowser)
{
    LinkCatcher catcher;
    TYLQRichEdit text;
    text.setLines({QStringLiteral("https://help.example.org/x")});
    // Emitting the signal replaces a real mouse click, so the test does not depend on where the
    // link is laid out.
    emit text.anchorClicked(QUrl(QStringLiteral("https://help.example.org/x")));
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened.first(), QUrl(QStringLiteral("https://help.example.org/x")));
}

TEST(SignonCodes, TypedCodesAreUpperCaseAndShownAsStars)
{
    TCodeEdit edit;
    // The letters are sent as key presses, since the rule under test is about typing; the
    // lower-case input must come out as ABC1.
    QTest::keyClicks(&edit, QStringLiteral("abc1"));
    EXPECT_EQ(edit.text(), QStringLiteral("ABC1"));
    EXPECT_EQ(edit.echoMode(), QLineEdit::Password);
    // The star comes from the style, so the edit is passed along to ask for its own character and
    // not the application's default.
    EXPECT_EQ(edit.style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, &edit), int('*'));
    EXPECT_EQ(edit.displayText(), QStringLiteral("****"));
}

TEST(SignonPicture, IsTheDesignedSize)
{
    EXPECT_EQ(SignonPicture().size(), QSize(117, 78));
}

TEST(ErrorWindows, ErrorAndAboutWindowsShowTheirText)
{
    TScriptedDialogsGuard dialogs;
    QStringList seen;
    const auto read = [&seen](QDialog &dialog) {
        auto &window = dynamic_cast<TfrmErrMsg &>(dialog);
        seen << window.windowTitle() << window.mmoErrorMessage->toPlainText();
        window.btnOk->click();
        return window.result();
    };
    // One script answers one window, so the same reader is queued twice: first for the error
    // window, then for the About window.
    dialogs->onModal(read);
    dialogs->onModal(read);
    ShowErrorWindow(QStringLiteral("Error encountered.\r\nFunction was: X"));
    ShowAboutBroker(QStringLiteral("YLQ*1.1*31"));
    // The error text goes in with \r\n and comes back with \n, because the text box keeps lines as
    // separate blocks and joins them with \n.
    EXPECT_EQ(seen,
              QStringList(
                  {QStringLiteral("Error Encountered"), QStringLiteral("Error encountered.\nFunction was: X"),
                   QStringLiteral("About RPCBroker"), QStringLiteral("RPCBroker Version is YLQ*1.1*31")}));
}

// RunGuarded reports by its result whether the handler finished. The exception must end in an
// error window and not leave the call.
TEST(ErrorWindows, GuardedHandlersShowTheExceptionAndGoOn)
{
    TScriptedDialogsGuard dialogs;
    QString shown;
    dialogs->onModal([&shown](QDialog &dialog) {
        shown = dynamic_cast<TfrmErrMsg &>(dialog).mmoErrorMessage->toPlainText();
        return int(QDialog::Accepted);
    });
    EXPECT_FALSE(
        RunGuarded([] { throw EBrokerError(QStringLiteral("link dropped"), QString(), 0, QString()); }));
    EXPECT_EQ(shown, QStringLiteral("link dropped"));
    EXPECT_TRUE(RunGuarded([] {}));
    // Still one window after both calls, so the handler that did not throw showed nothing.
    EXPECT_EQ(dialogs->modalWindows().size(), 1);
}

TEST_F(BrokerWindowsTest, SignOnWindowOffersPropertiesAndAboutByContextMenuAndShortcut)
{
    TRPCBroker broker;
    TfrmSignon window(broker);
    // With this policy Qt builds the context menu from the widget's own actions, so the list
    // checked next is also the content and order of the menu.
    EXPECT_EQ(window.contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_EQ(window.actions(), QList<QAction *>({window.actProperties, window.actAbout}));
    EXPECT_EQ(window.actProperties->text(), QStringLiteral("&Properties..."));
    EXPECT_EQ(window.actAbout->text(), QStringLiteral("&About RPCBroker"));
    EXPECT_FALSE(window.actProperties->shortcut().isEmpty());
    EXPECT_FALSE(window.actAbout->shortcut().isEmpty());
    QString about;
    // The script closes nothing itself; returning Accepted is enough to answer the window.
    m_dialogs->onModal([&about](QDialog &dialog) {
        about = dynamic_cast<TfrmErrMsg &>(dialog).mmoErrorMessage->toPlainText();
        return int(QDialog::Accepted);
    });
    window.actAbout->trigger();
    EXPECT_EQ(about, QStringLiteral("RPCBroker Version is ") + broker.BrokerVersion());
}

TEST_F(BrokerWindowsTest, DebugNoticeIsShownBeforeTheConnectRequestIsSent)
{
    auto broker = silentBroker();
    m_peer.setCodes("ACCESS1", "VERIFY1");
    broker->setDebugMode(true);
    // Starts at -1 so that a script that never ran cannot be mistaken for zero requests seen while
    // the notice was open.
    int requestsWhileShown = -1;
    QString text;
    m_dialogs->onModal([&](QDialog &dialog) {
        auto &window = dynamic_cast<TfrmDebugInfo &>(dialog);
        EXPECT_EQ(window.windowTitle(), QStringLiteral("RPCBroker Debug Info"));
        text = window.lblDebugInfo->text();
        // Read while the notice is still open. The order of notice and request can only be seen
        // from here, as the count is already 1 once setConnected returns.
        requestsWhileShown = m_peer.connectRequests();
        window.btnOK->click();
        return window.result();
    });
    broker->setConnected(true);
    EXPECT_EQ(requestsWhileShown, 0);
    EXPECT_EQ(m_peer.connectRequests(), 1);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Start M job D EN^YLQTCP\nAddr = "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nPort = ")));
    // Closing the notice with OK lets the sign-on go on to its normal end.
    EXPECT_TRUE(broker->Connected());
}

TEST(SignonMessage, CloseButtonStaysCentredAtTheBottom)
{
    TfrmSignonMsg window;
    // The second size is wider and lower than the first, so the button has to move both ways, and
    // a fixed position would fail at one of them.
    for (const QSize size : {QSize(560, 380), QSize(900, 300)}) {
        window.resize(size);
        window.show();
        // Layout changes are applied through events, so the geometry is read only after they have
        // been handled.
        QCoreApplication::processEvents();
        const QRect button = window.btnClose->geometry();
        // Two pixels of play allow for integer halves: the centre of a rectangle and half a width
        // can round differently.
        EXPECT_NEAR(button.center().x(), window.width() / 2, 2);
        EXPECT_GT(button.top(), window.mmoMsg->geometry().bottom());
    }
    window.hide();
}

#include "signon_windows_test.moc"

namespace {

// The texts of the context menu that a right click on the widget opens.
QStringList contextMenuOf(QWidget &widget)
{
    QStringList texts;
    // Armed before the event is sent, so that it can fire while an open menu holds up the call. It
    // collects the entries and closes the menu again.
    QTimer::singleShot(50, [&texts] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *action : menu->actions()) {
                texts << action->text();
            }
            menu->close();
        }
    });
    // The event carries the same point twice, in the widget's own coordinates and in screen
    // coordinates, where the menu is placed.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), widget.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&widget, &event);
    return texts;
}

} // namespace

TEST_F(BrokerWindowsTest, EveryContextMenuOfTheSignOnWindowOffersPropertiesAndAbout)
{
    TRPCBroker broker;
    TfrmSignon window(broker);
    window.show();
    // The window has to be on the screen before popups are opened over it; the visibility check on
    // the menu button below needs this too.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The introduction text is entered by its viewport, because a scroll area receives its mouse
    // and context menu events there.
    for (QWidget *target :
         {static_cast<QWidget *>(&window), window.introText->viewport(),
          static_cast<QWidget *>(window.lblServer), static_cast<QWidget *>(window.accessCode),
          static_cast<QWidget *>(window.cbxChangeVerifyCode), static_cast<QWidget *>(window.Image1)}) {
        const QStringList texts = contextMenuOf(*target);
        for (QAction *action : {window.actProperties, window.actAbout}) {
            EXPECT_TRUE(texts.contains(action->text())) << target->objectName().toStdString() << ": "
                                                        << texts.join(QStringLiteral(", ")).toStdString();
        }
    }
    // The introduction text keeps its own Copy beside them.
    const QStringList introMenu = contextMenuOf(*window.introText->viewport());
    EXPECT_TRUE(std::any_of(introMenu.begin(), introMenu.end(), [](const QString &text) {
        return text.startsWith(QStringLiteral("&Copy"));
    })) << introMenu.join(QStringLiteral(", ")).toStdString();
    // Seen without a right click: the menu button holds both, the menus show the shortcuts.
    EXPECT_TRUE(window.btnMenu->isVisible());
    EXPECT_EQ(window.btnMenu->actions(), QList<QAction *>({window.actProperties, window.actAbout}));
    EXPECT_TRUE(window.actProperties->isShortcutVisibleInContextMenu());
    EXPECT_TRUE(window.actAbout->isShortcutVisibleInContextMenu());
}

// Each key gets a fresh window, and the result of exec tells which button the key amounted to.
// Return and Enter are separate keys in Qt, so both are tried.
TEST(SsoConfirmation, EnterAndEscapeCancelOnlyYesSignsOn)
{
    struct Case
    {
        Qt::Key key;
        int result;
    };
    for (const Case &c : {Case{Qt::Key_Return, QDialog::Rejected}, Case{Qt::Key_Enter, QDialog::Rejected},
                          Case{Qt::Key_Escape, QDialog::Rejected}, Case{Qt::Key_Y, QDialog::Accepted}}) {
        TfrmESSOConf window(QStringLiteral("DOCTOR,TEST"), QStringLiteral("tester"));
        // Fires once exec has started its event loop; before that the window could not take a key.
        QTimer::singleShot(0, [&window, c] {
            QWidget *focus = QApplication::focusWidget();
            // Key_Y only marks the case that accepts: the button is clicked and no key is sent.
            if (c.key == Qt::Key_Y) {
                window.btnYes->click();
            } else {
                // Without a focus widget, as when the window is not active, the key goes to the
                // window itself.
                QTest::keyClick(focus != nullptr ? focus : &window, c.key);
            }
            if (window.isVisible()) {
                // -1 matches neither expected result, so an ignored key fails the check below and
                // does not leave exec waiting for ever.
                window.done(-1); // the key did nothing
            }
        });
        EXPECT_EQ(window.exec(), c.result) << QKeySequence(c.key).toString().toStdString();
        EXPECT_TRUE(window.btnCancel->isDefault());
    }
}

// A reason holding markup is shown as it stands, wherever the text comes from.
TEST(ServerTexts, MarkupIsShownLiterally)
{
    const QString markup = QStringLiteral("<b>Locked</b> &amp; <i>closed</i>");
    TRPCBroker broker;
    TfrmSignon signon(broker);
    signon.lblServer->setText(markup);
    signon.introText->setLines({markup});
    TfrmESSOConf confirmation(markup, markup);
    // With the default AutoText a label would guess from the content and render the tags, so each
    // label showing server or account text must be set to PlainText.
    for (QLabel *label :
         {signon.lblServer, signon.lblVolume, confirmation.lblTolvaneName, confirmation.lblNTName}) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    }
    EXPECT_EQ(signon.introText->toPlainText(), markup);

    TQtDialogService service;
    QString shown;
    // Starts at a value other than the expected one, so the check fails if the box was never read.
    Qt::TextFormat format = Qt::AutoText;
    // showMessage blocks until the box closes. The timer is therefore set first, and runs inside
    // the box's event loop, where it reads the box and then accepts it.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shown = box->text();
        format = box->textFormat();
        box->accept();
    });
    service.showMessage({QString(), markup, TMsgKind::Error, TMsgButton::Ok, TMsgButton::None});
    EXPECT_EQ(shown, markup);
    EXPECT_EQ(format, Qt::PlainText);
}

// A text box is wide enough for its caption, which often says what is asked.
TEST(DialogService, TextBoxIsWideEnoughForItsCaption)
{
    TQtDialogService service;
    const QString caption = QStringLiteral("Enter EXAM Date AND Time for NEW entry.");
    int width = 0;
    int captionWidth = 0;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        width = box->width();
        // Measured with the box's own font, so the comparison holds whatever font the platform
        // uses.
        captionWidth = box->fontMetrics().horizontalAdvance(caption);
        box->reject();
    });
    QString value;
    // The box was rejected, so askText returns false.
    EXPECT_FALSE(service.askText(caption, QStringLiteral("New Exam DATE and TIME: "), value));
    EXPECT_GT(width, captionWidth);
}

// Boxes and windows come up owned by the window that opens them, and stay on top with it.
TEST(DialogService, BoxesAndWindowsBelongToTheWindowThatOpensThem)
{
    TQtDialogService service;
    // Only the owner is given the stay-on-top flag, so finding it on the box and the child shows
    // that the service passed it on.
    QDialog owner(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
    QWidget *boxOwner = nullptr;
    bool boxOnTop = false;
    QWindow *windowOwner = nullptr;
    bool windowOnTop = false;
    // The timers are nested to match the nested event loops. This one runs inside owner.exec and
    // opens the message; the next was set just before, so it runs inside the message's loop, and
    // the last runs inside the child's.
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            QWidget *box = QApplication::activeModalWidget();
            boxOwner = box->parentWidget();
            boxOnTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            // The box is accepted before the child opens, so that the owner is again the active
            // modal window and can become the child's owner.
            qobject_cast<QDialog *>(box)->accept();
            QDialog child;
            QTimer::singleShot(0, [&] {
                // The child was created without a parent, so ownership has to be read from the
                // native window and not from parentWidget. The handle exists only once the child
                // has been shown.
                windowOwner = child.windowHandle()->transientParent();
                windowOnTop = child.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
                child.accept();
            });
            service.runModal(child);
            // Ends the outer exec. It takes effect after this handler and showMessage have
            // returned.
            owner.accept();
        });
        service.showMessage({QString(), QStringLiteral("question"), TMsgKind::Confirmation, TMsgButton::Ok,
                             TMsgButton::None});
    });
    owner.exec();
    EXPECT_EQ(boxOwner, &owner);
    EXPECT_TRUE(boxOnTop);
    EXPECT_EQ(windowOwner, owner.windowHandle());
    EXPECT_TRUE(windowOnTop);
}
