/*
 * Lets the user set where the sign-on window opens, how large it is and how its introduction text
 * looks, and keeps the choices in the user's settings. TSignonConfiguration works with three sets
 * of values: m_designed, captured at construction as the default, m_current, which is in force,
 * and the Pending members, edited while the properties window is open. ShowProperties reloads the
 * current values, copies them to the pending ones, runs the window and then applies, resets or
 * drops them. For stored values to count at opening, loadCurrent has to run before placeWindow.
 */
#include "broker/windows/signon_config.h"

#include "broker/dialog_service.h"
#include "broker/utilities.h"
#include "broker/windows/err_msg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QColorDialog>
#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <functional>

namespace {

const QString kHelpText = QStringLiteral(
    "Window Position and Window Size say where the sign-on window opens and how large it is: "
    "centred at its normal size, as it stands now, or as it was when it was last closed.\r\n\r\n"
    "Intro Text sets the background colour and the font of the introduction text.\r\n\r\n"
    "Defaults puts every setting back to the original look.");

// The decimal form is what Apply compares and stores, and toInt turns it back into a colour.
QString colorText(TColor color)
{
    return QString::number(color);
}

// Centring needs no numbers and is just "0"; mode 2 with 40 and 60 gives "2^40^60". For a position
// the callers pass y before x, for a size the width before the height.
QString placementText(int mode, int first, int second)
{
    if (mode == pmCenter) {
        return QStringLiteral("0");
    }
    return QStringLiteral("%1^%2^%3").arg(mode).arg(first).arg(second);
}

int modeOf(const QString &placement)
{
    const int mode = Piece(placement, QStringLiteral("^"), 1).toInt();
    // A mode outside the known range falls back to centring, so a damaged setting cannot select a
    // radio button that does not exist.
    return (mode >= pmCenter && mode <= pmRemember) ? mode : pmCenter;
}

} // namespace

// Each button's id is its place in items, so an index means the same to the group and to its
// caller. Buttons fill the grid row by row: with 2 columns, item 3 lands in row 1, column 1.
// columns must not be zero, as it is a divisor.
TRadioGroup::TRadioGroup(const QString &title, const QStringList &items, int columns, QWidget *parent)
    : QGroupBox(title, parent), m_buttons(new QButtonGroup(this))
{
    auto *layout = new QGridLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        auto *radio = new QRadioButton(items.at(i), this);
        m_buttons->addButton(radio, i);
        layout->addWidget(radio, i / columns, i % columns);
    }
    // idClicked comes from a click, not from setChecked, so setItemIndex does not emit
    // itemClicked.
    connect(m_buttons, &QButtonGroup::idClicked, this, &TRadioGroup::itemClicked);
}

int TRadioGroup::itemIndex() const
{
    // -1 when no button is checked.
    return m_buttons->checkedId();
}

void TRadioGroup::setItemIndex(int index)
{
    // An index without a button is ignored and the present choice stays.
    if (QAbstractButton *button = m_buttons->button(index)) {
        button->setChecked(true);
    }
}

QAbstractButton *TRadioGroup::item(int index) const
{
    // Null when no button has this index.
    return m_buttons->button(index);
}

// The window only collects choices and writes no setting itself. The order of the position and
// size items must follow the placement modes, because ShowProperties uses the checked index
// directly as the mode. gbxIntroText is the parent of two other members, so the class must declare
// it before them.
TfrmSignonConfig::TfrmSignonConfig(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint),
      rgWindowPosition(new TRadioGroup(
          QStringLiteral("Window Position"),
          {QStringLiteral("Center"), QStringLiteral("Current"), QStringLiteral("Remember")}, 1, this)),
      rgWindowSize(new TRadioGroup(
          QStringLiteral("Window Size"),
          {QStringLiteral("Normal"), QStringLiteral("Current"), QStringLiteral("Remember")}, 1, this)),
      gbxIntroText(new QGroupBox(QStringLiteral("Intro Text"), this)),
      rgBackgroundColor(new TRadioGroup(QStringLiteral("Background Color"),
                                        {QStringLiteral("Current"), QStringLiteral("Select New")}, 2,
                                        gbxIntroText)),
      btnChangeFont(MakeButton(QStringLiteral("btnChangeFont"), QStringLiteral("Change Font"), gbxIntroText)),
      btnOK(MakeButton(QStringLiteral("btnOK"), QStringLiteral("OK"), this)),
      btnCancel(MakeButton(QStringLiteral("btnCancel"), QStringLiteral("Cancel"), this)),
      btnDefaults(MakeButton(QStringLiteral("btnDefaults"), QStringLiteral("&Defaults"), this)),
      btnHelp(MakeButton(QStringLiteral("btnHelp"), QStringLiteral("Help"), this))
{
    InstallFontSubstitutions();
    setObjectName(QStringLiteral("frmSignonConfig"));
    setWindowTitle(QStringLiteral("Sign-on Properties"));
    QFont font(QStringLiteral("Courier New"), 10);
    font.setBold(true);
    setFont(font);
    rgWindowPosition->setObjectName(QStringLiteral("rgWindowPosition"));
    rgWindowSize->setObjectName(QStringLiteral("rgWindowSize"));
    gbxIntroText->setObjectName(QStringLiteral("gbxIntroText"));
    rgBackgroundColor->setObjectName(QStringLiteral("rgBackgroundColor"));
    // Enter on a radio button triggers the default button, which here closes the window without
    // changing anything.
    btnCancel->setDefault(true);

    auto *intro = new QHBoxLayout(gbxIntroText);
    intro->addWidget(rgBackgroundColor, 1);
    intro->addWidget(btnChangeFont, 0, Qt::AlignVCenter);

    auto *groups = new QHBoxLayout;
    groups->addWidget(rgWindowPosition);
    groups->addWidget(rgWindowSize);

    auto *buttons = new QHBoxLayout;
    for (QPushButton *button : {btnOK, btnCancel, btnDefaults, btnHelp}) {
        buttons->addWidget(button);
    }

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addWidget(gbxIntroText);
    layout->addLayout(buttons);

    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // A result code of its own lets ShowProperties tell Defaults from OK and Cancel.
    connect(btnDefaults, &QPushButton::clicked, this, [this] { done(kDefaultsResult); });
    connect(btnHelp, &QPushButton::clicked, this,
            [] { RunGuarded([] { showMessage(kHelpText, TMsgKind::Information, TMsgButton::Ok); }); });
}

TfrmSignonDialog::TfrmSignonDialog(const QString &question, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), lblQuestion(new QLabel(question, this)),
      btnOK(new QPushButton(QStringLiteral("OK"), this)), btnNo(new QPushButton(QStringLiteral("NO"), this))
{
    setObjectName(QStringLiteral("frmSignonDialog"));
    setWindowTitle(QStringLiteral("Configuration Selection Question"));
    lblQuestion->setObjectName(QStringLiteral("lblQuestion"));
    lblQuestion->setTextFormat(Qt::PlainText);
    lblQuestion->setWordWrap(true);
    QFont font = lblQuestion->font();
    font.setBold(true);
    font.setPointSize(font.pointSize() + 4);
    lblQuestion->setFont(font);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnNo->setObjectName(QStringLiteral("btnNo"));
    btnOK->setDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnNo);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblQuestion, 1);
    layout->addLayout(buttons);
    resize(420, 160);

    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnNo, &QPushButton::clicked, this, &QDialog::reject);
}

// Only OK counts as yes; NO, Escape and closing the window all give false.
bool AskSignonQuestion(const QString &question)
{
    TfrmSignonDialog window(question);
    return dialogs().runModal(window) == QDialog::Accepted;
}

// Both widgets are held by reference and must outlive this object. Their font, size and position
// are recorded as the design here, so construction has to come before anything restyles or moves
// them.
TSignonConfiguration::TSignonConfiguration(QWidget &signonWindow, QTextEdit &introText)
    : m_window(signonWindow), m_introText(introText)
{
    // Settled once from the program's path; minimiseBeforeDialog does nothing when this is false.
    m_minimiseForDialogs = QCoreApplication::applicationFilePath().contains(QLatin1String("Quillomat"));
    m_designed.BackColor = clWindow;
    m_designed.TextColor = clWindowText;
    m_designed.Font = introText.font();
    m_designed.FontText = FontText(m_designed.Font);
    m_designed.StyleText = StyleLetters(m_designed.Font);
    m_designed.Width = signonWindow.width();
    m_designed.Height = signonWindow.height();
    m_designed.Left = signonWindow.x();
    m_designed.Top = signonWindow.y();
    // Until loadCurrent runs, the design is in force, so the pending values are usable from the
    // start.
    m_current = m_designed;
    takePendingFromCurrent();
}

void TSignonConfiguration::loadCurrent()
{
    m_current = LoadSignonValues(m_designed);
}

void TSignonConfiguration::placeWindow(const QRect &screen)
{
    const QRect geometry = SignonGeometry(m_current, m_designed, screen);
    m_window.resize(geometry.size());
    m_window.move(geometry.topLeft());
    // The geometry worked out for this screen is written back, so m_current holds the numbers
    // really used; the Position and Size texts keep their modes.
    m_current.Width = geometry.width();
    m_current.Height = geometry.height();
    m_current.Left = geometry.left();
    m_current.Top = geometry.top();
    applyIntroLook();
}

// Writes only what is in Remember mode; a "Current" placement stays as it was when applied. A
// window at x 60, y 40 is stored as "2^40^60", y first.
void TSignonConfiguration::saveWindowPlacement()
{
    if (modeOf(m_current.Size) == pmRemember) {
        WriteRegData(TRegRoot::User, kSignonKey, kSignonSiz,
                     placementText(pmRemember, m_window.width(), m_window.height()));
    }
    if (modeOf(m_current.Position) == pmRemember) {
        WriteRegData(TRegRoot::User, kSignonKey, kSignonPos,
                     placementText(pmRemember, m_window.y(), m_window.x()));
    }
}

void TSignonConfiguration::takePendingFromCurrent()
{
    PendingBackColor = m_current.BackColor;
    PendingTextColor = m_current.TextColor;
    PendingFont = m_current.Font;
    // Both font texts are derived from the font rather than copied, so they agree with
    // PendingFont. Edits that were never applied are lost here.
    PendingFontText = FontText(m_current.Font);
    PendingStyleText = StyleLetters(m_current.Font);
    PendingPositionMode = modeOf(m_current.Position);
    PendingSizeMode = modeOf(m_current.Size);
}

// Compares each pending setting with the current one as text and stores only the differences. A
// value equal to the design is deleted instead of written, so going back to the standard
// background removes its entry.
void TSignonConfiguration::Apply()
{
    struct Setting
    {
        const QString &name;
        QString pending;
        // A reference, so the loop updates the value in force directly. The colours are numbers in
        // m_current and go through the local texts back and text, which are converted again after
        // the loop.
        QString &current;
        QString designed;
    };
    QString back = colorText(m_current.BackColor);
    QString text = colorText(m_current.TextColor);
    // The text holds the window's place at this moment, so in Current mode a moved window counts
    // as a change even if the mode is the same: "1^40^60" becomes "1^40^80" after a move from x 60
    // to x 80.
    const QString pendingPosition = placementText(PendingPositionMode, m_window.y(), m_window.x());
    const QString pendingSize = placementText(PendingSizeMode, m_window.width(), m_window.height());
    const Setting settings[] = {
        {kIntroBackClr, colorText(PendingBackColor), back, colorText(m_designed.BackColor)},
        {kIntroTextClr, colorText(PendingTextColor), text, colorText(m_designed.TextColor)},
        {kIntroTextFont, PendingFontText, m_current.FontText, m_designed.FontText},
        {kIntroTextStyle, PendingStyleText, m_current.StyleText, m_designed.StyleText},
        {kSignonPos, pendingPosition, m_current.Position, m_designed.Position},
        {kSignonSiz, pendingSize, m_current.Size, m_designed.Size},
    };
    for (const Setting &setting : settings) {
        if (setting.pending == setting.current) {
            continue;
        }
        setting.current = setting.pending;
        if (setting.current == setting.designed) {
            DeleteRegData(TRegRoot::User, kSignonKey, setting.name);
        } else {
            WriteRegData(TRegRoot::User, kSignonKey, setting.name, setting.current);
        }
    }
    m_current.BackColor = back.toInt();
    m_current.TextColor = text.toInt();
    // The font is rebuilt from its face and style texts, since those are what the loop compared
    // and stored.
    m_current.Font = FontWithStyle(FontFromText(m_designed.Font, m_current.FontText), m_current.StyleText);
    applyLook();
}

void TSignonConfiguration::ResetToDefaults()
{
    // Any answer but Yes, including closing the box, leaves the settings alone.
    if (showMessage(QStringLiteral("Are you sure you want to reset all settings to their defaults?"),
                    TMsgKind::Warning, TMsgButton::Yes | TMsgButton::No) != TMsgButton::Yes) {
        return;
    }
    for (const QString &name :
         {kSignonPos, kSignonSiz, kIntroBackClr, kIntroTextClr, kIntroTextFont, kIntroTextStyle}) {
        DeleteRegData(TRegRoot::User, kSignonKey, name);
    }
    m_current = m_designed;
    // "0" is also what placementText gives for centring, so a later Apply with that mode finds
    // nothing to change.
    m_current.Position = QStringLiteral("0");
    m_current.Size = QStringLiteral("0");
    // Without this the pending values would still hold the look just reset, and a later Apply
    // could bring it back.
    takePendingFromCurrent();
    applyLook();
}

void TSignonConfiguration::applyIntroLook()
{
    QPalette palette = m_introText.palette();
    // A background of 0 is shown in the standard window colour.
    palette.setColor(QPalette::Base,
                     ColorToQColor(m_current.BackColor == 0 ? clWindow : m_current.BackColor));
    palette.setColor(QPalette::Text, ColorToQColor(m_current.TextColor));
    m_introText.setPalette(palette);
    m_introText.setFont(m_current.Font);
}

// Puts the window back at its designed size and place whatever the placement settings say; those
// take effect through placeWindow.
void TSignonConfiguration::applyLook()
{
    applyIntroLook();
    m_window.resize(m_designed.Width, m_designed.Height);
    m_window.move(m_designed.Left, m_designed.Top);
}

void TSignonConfiguration::minimiseBeforeDialog()
{
    if (m_minimiseForDialogs && m_propertiesWindow != nullptr) {
        m_propertiesWindow->showMinimized();
    }
}

// Changes only the pending colour, so the introduction text looks the same until Apply. Cancelling
// the colour dialog keeps the earlier pending colour.
void TSignonConfiguration::ChooseBackgroundColor()
{
    minimiseBeforeDialog();
    if (AskSignonQuestion(
            QStringLiteral("Do you want to use the standard Windows Window Background Color?"))) {
        PendingBackColor = clWindow;
        return;
    }
    QColorDialog dialog(ColorToQColor(m_current.BackColor));
    dialog.setObjectName(QStringLiteral("dlgColor"));
    if (dialogs().runModal(dialog) == QDialog::Accepted) {
        PendingBackColor = QColorToColor(dialog.currentColor());
    }
}

void TSignonConfiguration::ChooseFont()
{
    minimiseBeforeDialog();
    if (AskSignonQuestion(QStringLiteral("Do you want to use the Default Font face and size?"))) {
        PendingFont = m_designed.Font;
        PendingTextColor = m_designed.TextColor;
    } else {
        // The font dialog has no colour: the text colour stays as it is.
        QFontDialog dialog(m_current.Font);
        dialog.setObjectName(QStringLiteral("dlgFont"));
        if (dialogs().runModal(dialog) != QDialog::Accepted) {
            // Cancelling leaves the pending font and its two texts untouched together.
            return;
        }
        PendingFont = dialog.currentFont();
    }
    // Apply compares these texts and not the font itself, so a new PendingFont would have no
    // effect without them.
    PendingFontText = FontText(PendingFont);
    PendingStyleText = StyleLetters(PendingFont);
}

void TSignonConfiguration::ShowProperties()
{
    // Starts from the stored settings, so choices left over from an earlier, cancelled visit do
    // not reappear.
    loadCurrent();
    takePendingFromCurrent();
    TfrmSignonConfig window;
    // Points at a local object, which is why it is cleared as soon as the window has closed.
    m_propertiesWindow = &window;
    window.rgBackgroundColor->setItemIndex(0);
    window.rgWindowPosition->setItemIndex(PendingPositionMode);
    window.rgWindowSize->setItemIndex(PendingSizeMode);
    // The window is the connection's context, so the connection ends with it. Clicking "Current"
    // drops a colour picked earlier in the same visit; clicking "Select New" asks for one.
    QObject::connect(window.rgBackgroundColor, &TRadioGroup::itemClicked, &window, [this](int index) {
        RunGuarded([this, index] {
            if (index == 0) {
                PendingBackColor = m_current.BackColor;
            } else {
                ChooseBackgroundColor();
            }
        });
    });
    QObject::connect(window.btnChangeFont, &QPushButton::clicked, &window,
                     [this] { RunGuarded([this] { ChooseFont(); }); });
    RestoreMainWindow();
    const int result = dialogs().runModal(window);
    m_propertiesWindow = nullptr;
    // The two placement groups have no click handler: their modes are read once here, before Apply
    // needs them. After Cancel they are read too, but nothing is stored and the next visit
    // overwrites them.
    PendingPositionMode = window.rgWindowPosition->itemIndex();
    PendingSizeMode = window.rgWindowSize->itemIndex();
    if (result == QDialog::Accepted) {
        Apply();
    } else if (result == TfrmSignonConfig::kDefaultsResult) {
        ResetToDefaults();
    }
}
