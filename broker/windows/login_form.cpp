/*
 * Builds the sign-on window and signs the user on with access and verify code. The constructor
 * creates and places the widgets, then makes the TSignonConfiguration that the Properties action
 * and done() rely on. OK runs btnOkClick, which guards signOnWithCodes; that sends both codes in
 * one call and picks the outcome from the lines of the reply. Cancel, Escape and the close box all
 * pass through btnCancelClick. m_success records whether the sign-on succeeded, while the broker's
 * LogIn object takes the error text when the window closes without success.
 */
#include "broker/windows/login_form.h"

#include "broker/broker_windows.h"
#include "broker/dialog_service.h"
#include "broker/hash.h"
#include "broker/rpc_broker.h"
#include "broker/windows/err_msg.h"
#include "broker/windows/signon_config.h"
#include "broker/windows/signon_msg.h"
#include "broker/windows/signon_values.h"
#include "broker/windows/signon_widgets.h"
#include "broker/windows/single_sign_on.h"
#include "broker/windows/vc_edit.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The largest size the window starts with; on a smaller screen area it is cut down to fit.
constexpr QSize kDesignSize(620, 460);

// Returns the widget with its own type, so an initializer can create, name and store it in one
// expression.
template <typename Widget> Widget *named(Widget *widget, const QString &name)
{
    widget->setObjectName(name);
    return widget;
}

// Server texts are shown as they are, never read as markup.
QLabel *label(const QString &name, const QString &text, QWidget *parent)
{
    auto *plain = named(new QLabel(text, parent), name);
    plain->setTextFormat(Qt::PlainText);
    return plain;
}

} // namespace

QPixmap SignonPicture()
{
    // The pixmap starts with undefined content; the gradient below covers all of it. The
    // constructor fixes Image1 to the same 117 by 78, so the two sizes must change together.
    QPixmap picture(117, 78);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 78);
    sky.setColorAt(0, QColor(18, 52, 96));
    sky.setColorAt(1, QColor(34, 120, 140));
    painter.fillRect(picture.rect(), sky);

    // Sound waves reaching an ear: the programs behind this sign-on are audiology's.
    painter.setPen(QPen(QColor(250, 250, 250), 3, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        // The radii are 10, 19 and 28 around the point (18, 30).
        const int radius = 10 + 9 * i;
        // Qt counts angles in sixteenths of a degree: each arc starts at -45 degrees and spans 90,
        // so it opens to the right, towards the ear.
        painter.drawArc(QRect(18 - radius, 30 - radius, 2 * radius, 2 * radius), -45 * 16, 90 * 16);
    }
    QPainterPath ear;
    ear.moveTo(88, 52);
    ear.cubicTo(70, 50, 70, 12, 90, 10);
    ear.cubicTo(108, 8, 112, 34, 98, 42);
    ear.cubicTo(92, 46, 96, 54, 88, 52);
    painter.setPen(QPen(QColor(255, 214, 120), 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(ear);

    QFont font(QStringLiteral("Arial"));
    // A size in pixels keeps the lettering inside the fixed picture whatever the screen's
    // resolution.
    font.setPixelSize(13);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 58, 117, 18), Qt::AlignCenter, QStringLiteral("TOLVANE"));
    return picture;
}

// The widgets get this window as parent and are deleted with it. The broker is kept by reference
// and must outlive the window.
TfrmSignon::TfrmSignon(TRPCBroker &broker, QWidget *parent, const QRect &screen)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint),
      introText(named(new TYLQRichEdit(this), QStringLiteral("introText"))),
      Image1(label(QStringLiteral("Image1"), QString(), this)),
      Label3(label(QStringLiteral("Label3"), QStringLiteral("Server:"), this)),
      lblServer(label(QStringLiteral("lblServer"), QString(), this)),
      Label4(label(QStringLiteral("Label4"), QStringLiteral("Volume:"), this)),
      lblVolume(label(QStringLiteral("lblVolume"), QString(), this)),
      Label5(label(QStringLiteral("Label5"), QStringLiteral("UCI:"), this)),
      lblUCI(label(QStringLiteral("lblUCI"), QString(), this)),
      Label6(label(QStringLiteral("Label6"), QStringLiteral("Port:"), this)),
      lblPort(label(QStringLiteral("lblPort"), QString(), this)),
      Label1(label(QStringLiteral("Label1"), QStringLiteral("Access Code:"), this)),
      accessCode(named(new TCodeEdit(this), QStringLiteral("accessCode"))),
      Label2(label(QStringLiteral("Label2"), QStringLiteral("Verify Code:"), this)),
      verifyCode(named(new TCodeEdit(this), QStringLiteral("verifyCode"))),
      btnOk(named(new QPushButton(QStringLiteral("&OK"), this), QStringLiteral("btnOk"))),
      btnCancel(named(new QPushButton(QStringLiteral("&Cancel"), this), QStringLiteral("btnCancel"))),
      cbxChangeVerifyCode(named(new QCheckBox(QStringLiteral("Change Verify Code"), this),
                                QStringLiteral("cbxChangeVerifyCode"))),
      actProperties(
          named(new QAction(QStringLiteral("&Properties..."), this), QStringLiteral("actProperties"))),
      actAbout(named(new QAction(QStringLiteral("&About ") + QStringLiteral("RPCBroker"), this),
                     QStringLiteral("actAbout"))),
      btnMenu(named(new QToolButton(this), QStringLiteral("btnMenu"))), m_broker(broker)
{
    InstallFontSubstitutions();
    setObjectName(QStringLiteral("frmSignon"));
    setWindowTitle(QStringLiteral("TOLVANE Sign-on"));
    setSizeGripEnabled(true);

    QFont introFont(QStringLiteral("Courier New"), 11); // 15 pixels high on a 96-dpi screen
    introFont.setBold(true);
    introText->setFont(introFont);
    introText->setURLDetect(true);
    Image1->setPixmap(SignonPicture());
    Image1->setFixedSize(117, 78);
    Label1->setBuddy(accessCode);
    Label2->setBuddy(verifyCode);
    // Said by screen readers; the codes themselves never are (password echo).
    accessCode->setAccessibleName(QStringLiteral("Access code"));
    verifyCode->setAccessibleName(QStringLiteral("Verify code"));
    introText->setAccessibleName(QStringLiteral("Introduction"));
    btnMenu->setAccessibleName(QStringLiteral("Menu"));
    btnOk->setDefault(true);
    btnCancel->setAutoDefault(false);
    cbxChangeVerifyCode->setFocusPolicy(Qt::StrongFocus);

    actProperties->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    actAbout->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    // Adding an action to the window makes its shortcut work there; adding it to the button puts
    // it in the button's menu.
    for (QAction *action : {actProperties, actAbout}) {
        action->setShortcutVisibleInContextMenu(true);
        addAction(action);
        btnMenu->addAction(action);
    }
    installWindowMenus();
    // m_configuration is still null at this point. The handler reads it when the action is
    // triggered, and by then the constructor has set it.
    connect(actProperties, &QAction::triggered, this,
            [this] { RunGuarded([this] { m_configuration->ShowProperties(); }); });
    connect(actAbout, &QAction::triggered, this,
            [this] { RunGuarded([this] { ShowAboutBroker(m_broker.BrokerVersion()); }); });
    connect(btnOk, &QPushButton::clicked, this, &TfrmSignon::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmSignon::btnCancelClick);

    buildLayout();
    // An empty rectangle means the primary screen without its task bar; a rectangle given by the
    // caller is used as it is.
    const QRect area = screen.isEmpty() && QGuiApplication::primaryScreen() != nullptr
                           ? QGuiApplication::primaryScreen()->availableGeometry()
                           : screen;
    resize(kDesignSize.boundedTo(area.size()));
    // Uses the size just set. For a 620 by 460 window on an area of 1920 by 1040 at the origin,
    // the centre (959, 519) less (310, 230) puts the corner at (649, 289).
    move(area.center() - QPoint(width() / 2, height() / 2));
    const bool large = NeedsLargeLayout(AppearanceScheme(), area.width());
    if (large) {
        introFont.setPointSize(IntroFontSizeForWidth(area.width()));
        introText->setFont(introFont);
    }
    m_configuration = std::make_unique<TSignonConfiguration>(*this, *introText);
    m_configuration->loadCurrent();
    // Comes after the centred default, so that a placement applied here is the one that stays.
    m_configuration->placeWindow(area);
    // Maximized last, so the size and place set above remain the ones the window returns to when
    // it is restored.
    if (large) {
        setWindowState(windowState() | Qt::WindowMaximized);
    }
    accessCode->setFocus();
}

// Defined here, where signon_config.h has made TSignonConfiguration a complete type, as deleting
// it through m_configuration requires.
TfrmSignon::~TfrmSignon() = default;

void TfrmSignon::buildLayout()
{
    auto *server = new QGridLayout;
    const QList<QPair<QLabel *, QLabel *>> serverRows = {
        {Label3, lblServer}, {Label4, lblVolume}, {Label5, lblUCI}, {Label6, lblPort}};
    for (int row = 0; row < serverRows.size(); ++row) {
        server->addWidget(serverRows.at(row).first, row, 0);
        server->addWidget(serverRows.at(row).second, row, 1);
        // Lets the user mark the server details with the mouse, for instance to copy them.
        serverRows.at(row).second->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    server->setColumnStretch(1, 1);

    auto *codes = new QGridLayout;
    codes->addWidget(Label1, 0, 0);
    codes->addWidget(accessCode, 0, 1);
    codes->addWidget(Label2, 1, 0);
    codes->addWidget(verifyCode, 1, 1);
    codes->addWidget(cbxChangeVerifyCode, 2, 1);
    codes->setColumnMinimumWidth(1, 150);

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    buttons->addStretch();
    buttons->addWidget(btnMenu, 0, Qt::AlignRight);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(Image1, 0, Qt::AlignBottom);
    bottom->addLayout(server, 1);
    bottom->addLayout(codes, 1);
    bottom->addLayout(buttons);

    auto *layout = new QVBoxLayout(this);
    // The introduction has the only stretch in this column and takes the height gained when the
    // window grows.
    layout->addWidget(introText, 1);
    layout->addLayout(bottom);
    // Each call puts its second widget after its first, so the pairs must be set in this order to
    // form one chain. The menu button takes no focus and is left out.
    setTabOrder(accessCode, verifyCode);
    setTabOrder(verifyCode, cbxChangeVerifyCode);
    setTabOrder(cbxChangeVerifyCode, btnOk);
    setTabOrder(btnOk, btnCancel);
}

void TfrmSignon::installWindowMenus()
{
    // The window's own menu holds both items; the labels, the edits and the
    // check box defer to it, and the introduction text adds them to its own.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    // Covers the children that exist at this moment, nested ones included; a widget created later
    // would keep its own menu. The viewport is skipped too, because right clicks on the text
    // arrive there.
    for (QWidget *child : findChildren<QWidget *>()) {
        if (child != introText && child != introText->viewport()) {
            child->setContextMenuPolicy(Qt::NoContextMenu);
        }
    }
    introText->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(introText, &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
        // The caller owns the menu that createStandardContextMenu returns. The two actions belong
        // to the window and survive the menu's deletion.
        std::unique_ptr<QMenu> menu(introText->createStandardContextMenu(position));
        menu->addSeparator();
        menu->addActions({actProperties, actAbout});
        menu->exec(introText->mapToGlobal(position));
    });
    btnMenu->setText(QStringLiteral("\u2630"));
    btnMenu->setToolTip(QStringLiteral("Properties (Ctrl+P), About (Ctrl+Shift+A)"));
    btnMenu->setPopupMode(QToolButton::InstantPopup);
    btnMenu->setAutoRaise(true);
    // Clicking the menu leaves the keyboard focus in the code field the user was typing in.
    btnMenu->setFocusPolicy(Qt::NoFocus);
}

// The constructor does not call this, so the introduction stays empty until the window's user
// does. Nothing is caught here: an exception from the call reaches the caller.
void TfrmSignon::loadIntroText()
{
    introText->setLines(CallSignonRpc(m_broker, QStringLiteral("QDZ INTRO MSG")));
}

void TfrmSignon::done(int result)
{
    // Saved before QDialog::done hides the window, and for every result, since accepted and
    // rejected sign-ons both end here.
    m_configuration->saveWindowPlacement();
    QDialog::done(result);
}

// Qt calls this for Escape and the close box. The detour through btnCancelClick sets the error
// text, which QDialog::reject alone would not do.
void TfrmSignon::reject()
{
    btnCancelClick();
}

void TfrmSignon::btnCancelClick()
{
    m_broker.LogIn()->setErrorText(QStringLiteral("User Cancelled Login Process"));
    done(QDialog::Rejected);
}

void TfrmSignon::btnOkClick()
{
    // The window stays open after refused codes, so each try starts from a clean state.
    m_success = false;
    try {
        signOnWithCodes();
    } catch (...) {
        // A failure here ends the sign-on as Cancel does, after saying what it was.
        const QString text = ExceptionText(std::current_exception());
        RunGuarded([&text] { ShowErrorWindow(text); });
        // signOnWithCodes may already have set this to true before a later step threw, such as
        // showing the server's messages. The text left in LogIn is then the one for cancelling;
        // the exception's own text is just shown.
        m_success = false;
        btnCancelClick();
    }
}

void TfrmSignon::signOnWithCodes()
{
    const QStringList reply =
        CallSignonRpc(m_broker, QStringLiteral("QDZ AV CODE"),
                      {Scramble(accessCode->text() + QLatin1Char(';') + verifyCode->text())});
    const QString message = reply.value(3);
    // This refusal closes the window and allows no further try, unlike the one for a missing user
    // number below.
    if (reply.value(1) == QLatin1String("1")) {
        m_broker.LogIn()->setErrorText(message);
        ShowErrorWindow(message);
        done(QDialog::Rejected);
        return;
    }
    if (reply.value(2) == QLatin1String("1")) {
        showMessage(QStringLiteral("You must change your VERIFY CODE at this time."), TMsgKind::Warning,
                    TMsgButton::Ok);
        TVCEdit change(&m_broker);
        // Here the sign-on depends on the change: if it does not succeed, the user is not signed
        // on.
        m_success = change.ChangeVerifyCode(verifyCode->text());
        if (!m_success) {
            m_broker.LogIn()->setErrorText(QStringLiteral("Expired Verify Code"));
        }
        done(m_success ? QDialog::Accepted : QDialog::Rejected);
        return;
    }
    // No user number is a refusal too: an empty reply must not count as signed on.
    if (reply.value(0) == QLatin1String("0") || reply.value(0).isEmpty()) {
        // Both codes are emptied and the window stays open for another try.
        accessCode->clear();
        verifyCode->clear();
        ShowErrorWindow(message);
        accessCode->setFocus();
        return;
    }
    m_success = true;
    SendPendingMapping(m_broker);
    const int count = reply.value(5).toInt();
    const QStringList messageLines = count > 0 ? reply.mid(6, count) : QStringList();
    if (cbxChangeVerifyCode->isChecked()) {
        TVCEdit change(&m_broker);
        // The result is not used: the user is signed on already, and giving up this voluntary
        // change does not alter that.
        change.ChangeVerifyCode(verifyCode->text());
    }
    // The size is checked first because at(5), unlike value(5), must not be asked for a line that
    // is absent.
    if (reply.size() >= 6 && reply.at(5) != QLatin1String("0")) {
        RestoreMainWindow();
        ShowSignonMessage(messageLines);
    }
    done(QDialog::Accepted);
}
