// The sign-on window's settings in a temporary settings folder: read at
// creation, written on closing and by the "Sign-on Properties" window.
#include "broker/rpc_broker.h"
#include "broker/settings.h"
#include "broker/utilities.h"
#include "broker/windows/login_form.h"
#include "broker/windows/scripted_dialogs.h"
#include "broker/windows/signon_config.h"
#include "broker/windows/signon_values.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QFontDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Drives the sign-on window and its properties window against settings kept in a temporary folder.
// A test stores values first and then creates the window, because the window reads them on
// creation; it checks the resulting place, size, font and colours, or reads back what closing, OK
// or Defaults wrote. A fixed screen rectangle is passed in so that expected positions do not
// depend on the real desktop. Stored values join their parts with "^", beginning with a mode for
// position and size. Scripts for the properties window and the questions it opens are queued
// before the action is triggered.
const QRect kScreen(0, 0, 1280, 1024);

class SignonSettingsTest : public ::testing::Test
{
protected:
    // The folder's path is set before a test body can store or read a value; the members, the
    // broker included, are already built by then.
    SignonSettingsTest() { qputenv(kSettingsDirVariable, m_dir.path().toLocal8Bit()); }
    ~SignonSettingsTest() override { qunsetenv(kSettingsDirVariable); }

    static void set(const QString &name, const QString &value)
    {
        WriteRegData(TRegRoot::User, kSignonKey, name, value);
    }
    static QString get(const QString &name) { return ReadRegData(TRegRoot::User, kSignonKey, name); }
    // Asks whether the name is present at all, so a value written empty still counts. The tests
    // need this to tell a value created empty from one that was removed.
    static bool exists(const QString &name)
    {
        return OpenSettings(TRegRoot::User)->contains(SettingsGroup(kSignonKey) + QLatin1Char('/') + name);
    }

    // Each call builds a fresh window that reads the settings as they are at that moment, so
    // values must be stored before the call.
    std::unique_ptr<TfrmSignon> window(const QRect &screen = kScreen)
    {
        return std::make_unique<TfrmSignon>(m_broker, nullptr, screen);
    }

    QTemporaryDir m_dir;
    TScriptedDialogsGuard m_dialogs;
    TRPCBroker m_broker;
};

// Base is the palette role that Qt's text widgets use for their background.
QColor introBackground(const TfrmSignon &window)
{
    return window.introText->palette().color(QPalette::Base);
}

// For windows where only the result matters: nothing in the dialog is touched.
TScriptedDialogs::ModalScript answer(int result)
{
    return [result](QDialog &) { return result; };
}

} // namespace

TEST_F(SignonSettingsTest, WithoutSettingsTheWindowHasItsDesignedLookCentred)
{
    auto form = window();
    // The designed values are kept beside the current ones, so they can be compared with the
    // window and restored later.
    const TSignonValues &designed = form->configuration().designed();
    EXPECT_EQ(form->size(), QSize(designed.Width, designed.Height));
    EXPECT_EQ(form->geometry().center(), kScreen.center());
    EXPECT_EQ(designed.FontText, QStringLiteral("Courier New^11"));
    EXPECT_EQ(designed.StyleText, QStringLiteral("B"));
    EXPECT_EQ(introBackground(*form), ColorToQColor(clWindow));
    EXPECT_FALSE(form->windowState() & Qt::WindowMaximized);
    // Reading created the values, empty.
    EXPECT_TRUE(exists(kSignonPos));
    EXPECT_EQ(get(kSignonPos), QString());
}

TEST_F(SignonSettingsTest, PositionAndSizeModesPlaceTheWindow)
{
    // Taken from a window made without settings, as the size to expect wherever a case gives none
    // that can be used.
    const QSize designed = window()->size();
    const auto centred = [](QSize size) {
        QRect rect(QPoint(), size);
        rect.moveCenter(kScreen.center());
        return rect;
    };
    struct Case
    {
        QString position;
        QString size;
        QRect expected;
    };
    // Position is stored as mode, top, left, but size as mode, width, height: "1^50^70" puts the
    // window at x 70, y 50. Parts that are not numbers fall back to the centre or the designed
    // size. In the last case 5000 is pulled in until the window just fits: 1280 - 400 = 880 and
    // 1024 - 300 = 724.
    const Case cases[] = {
        {QStringLiteral("1^50^70"), QStringLiteral("1^800^600"), QRect(70, 50, 800, 600)},
        {QStringLiteral("2^10^20"), QStringLiteral("0"), QRect(QPoint(20, 10), designed)},
        {QStringLiteral("1^abc^def"), QStringLiteral("1^800^600"), centred(QSize(800, 600))},
        {QStringLiteral("0"), QStringLiteral("1^wide^high"), centred(designed)},
        // Remembered on a larger desktop: kept on this screen.
        {QStringLiteral("1^5000^5000"), QStringLiteral("1^400^300"), QRect(880, 724, 400, 300)},
    };
    for (const Case &c : cases) {
        // Names the case in a failure, as all cases share the same check.
        SCOPED_TRACE(c.position.toStdString() + " " + c.size.toStdString());
        set(kSignonPos, c.position);
        set(kSignonSiz, c.size);
        auto form = window();
        EXPECT_EQ(QRect(form->pos(), form->size()), c.expected);
    }
}

TEST_F(SignonSettingsTest, RememberModeIsRewrittenWithTheActualPlaceOnClosing)
{
    set(kSignonPos, QStringLiteral("2^10^20"));
    set(kSignonSiz, QStringLiteral("2^700^500"));
    {
        // The inner block destroys the window before the values are read back.
        auto form = window();
        EXPECT_EQ(form->size(), QSize(700, 500));
        form->resize(650, 450);
        form->move(30, 40);
        form->btnCancel->click();
    }
    // Mode 2 stays in front and the numbers are replaced by the new width and height.
    EXPECT_EQ(get(kSignonSiz), QStringLiteral("2^650^450"));
    // Top comes first, so move(30, 40) is stored as 40^30.
    EXPECT_EQ(get(kSignonPos), QStringLiteral("2^40^30"));

    // "Current" is kept as it was.
    set(kSignonSiz, QStringLiteral("1^700^500"));
    // Mode 1 also restores a stored size, but closing after a resize to 600 by 400 must leave the
    // stored 700 by 500 alone.
    auto form = window();
    form->resize(600, 400);
    form->btnCancel->click();
    EXPECT_EQ(get(kSignonSiz), QStringLiteral("1^700^500"));
}

TEST_F(SignonSettingsTest, ColoursFontAndStyleLettersAreRead)
{
    set(kIntroBackClr, QString::number(QColorToColor(QColor(10, 20, 30))));
    set(kIntroTextClr, QString::number(QColorToColor(QColor(200, 100, 50))));
    set(kIntroTextFont, QStringLiteral("Liberation Serif^14"));
    set(kIntroTextStyle, QStringLiteral("IUS"));
    // Colours are stored as decimal numbers in the form QColorToColor gives, and this window has
    // to turn them back into the same QColor values.
    auto form = window();
    EXPECT_EQ(introBackground(*form), QColor(10, 20, 30));
    EXPECT_EQ(form->introText->palette().color(QPalette::Text), QColor(200, 100, 50));
    const QFont font = form->introText->font();
    EXPECT_EQ(font.family(), QStringLiteral("Liberation Serif"));
    EXPECT_EQ(font.pointSize(), 14);
    // The designed style is bold. The stored letters replace it as a whole, so leaving out B
    // switches bold off.
    EXPECT_FALSE(font.bold());
    EXPECT_TRUE(font.italic());
    EXPECT_TRUE(font.underline());
    EXPECT_TRUE(font.strikeOut());
    // The way back: letters made from the font match the stored ones, order included.
    EXPECT_EQ(StyleLetters(font), QStringLiteral("IUS"));

    // A background of 0 stands for the window colour.
    set(kIntroBackClr, QStringLiteral("0"));
    EXPECT_EQ(introBackground(*window()), ColorToQColor(clWindow));
}

TEST_F(SignonSettingsTest, SmallScreensAndLargeFontsMaximiseWithAFontSizedByWidth)
{
    // The width of 760 lies in the band from 750 to 899, which gives the size 11.
    auto form = window(QRect(0, 0, 760, 560));
    EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(form->introText->font().pointSize(), 11);

    // The lower and upper edge of each band, so a limit that moves by one pixel fails here; 699
    // still gives 9 and 700 already gives 10. The first and last widths are samples from bands
    // with no other edge tested.
    const std::pair<int, int> sizes[] = {{640, 9},   {699, 9},   {700, 10},  {749, 10},
                                         {750, 11},  {899, 11},  {900, 15},  {1099, 15},
                                         {1100, 16}, {1199, 16}, {1200, 19}, {1920, 19}};
    for (const auto &[width, size] : sizes) {
        EXPECT_EQ(IntroFontSizeForWidth(width), size) << width;
    }
    // Under the standard scheme the width decides, and 800 is the first width that needs no large
    // layout.
    EXPECT_FALSE(NeedsLargeLayout(QStringLiteral("Windows Standard"), 800));
    EXPECT_TRUE(NeedsLargeLayout(QStringLiteral("Windows Standard"), 799));

    WriteRegData(TRegRoot::User, QStringLiteral("Control Panel\\Appearance"), QStringLiteral("Current"),
                 QStringLiteral("Windows Standard (large)"));
    // On this screen, 1280 wide, the width would not call for maximising, so the scheme's name
    // does. The font still goes by width: 1280 is at least 1200 and gives 19.
    auto large = window();
    EXPECT_TRUE(large->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(large->introText->font().pointSize(), 19);
}

TEST_F(SignonSettingsTest, PropertiesWindowWritesWhatWasChosen)
{
    auto form = window();
    // Unequal coordinates show up a swap of left and top in the stored position.
    form->move(100, 120);
    // The four scripts queued after this one run inside it. Clicking the colour item opens a
    // question and then the colour dialog; clicking the font button opens a question and then the
    // font dialog. Queuing them in another order would hand a script the wrong window, and its
    // dynamic_cast to a reference would throw.
    m_dialogs->onModal([](QDialog &dialog) {
        auto &properties = dynamic_cast<TfrmSignonConfig &>(dialog);
        EXPECT_EQ(properties.windowTitle(), QStringLiteral("Sign-on Properties"));
        // With nothing stored the choices show the centred position and the first background item.
        EXPECT_EQ(properties.rgWindowPosition->itemIndex(), pmCenter);
        EXPECT_EQ(properties.rgBackgroundColor->itemIndex(), 0);
        // Chooses Remember for the position and Current for the size, which are stored below as
        // modes 2 and 1.
        properties.rgWindowPosition->item(pmRemember)->click();
        properties.rgWindowSize->item(pmCurrent)->click();
        properties.rgBackgroundColor->item(1)->click();
        properties.btnChangeFont->click();
        properties.btnOK->click();
        return properties.result();
    });
    m_dialogs->onModal([](QDialog &dialog) {
        auto &question = dynamic_cast<TfrmSignonDialog &>(dialog);
        EXPECT_EQ(question.lblQuestion->text(),
                  QStringLiteral("Do you want to use the standard Windows Window Background Color?"));
        question.btnNo->click();
        return question.result();
    });
    m_dialogs->onModal([](QDialog &dialog) {
        // The colour is only set; the returned Accepted stands in for pressing the dialog's own
        // button.
        dynamic_cast<QColorDialog &>(dialog).setCurrentColor(QColor(0x11, 0x22, 0x33));
        return int(QDialog::Accepted);
    });
    m_dialogs->onModal(answer(QDialog::Rejected)); // not the default font
    m_dialogs->onModal([](QDialog &dialog) {
        QFont font(QStringLiteral("Liberation Serif"), 14);
        font.setItalic(true);
        dynamic_cast<QFontDialog &>(dialog).setCurrentFont(font);
        return int(QDialog::Accepted);
    });
    form->actProperties->trigger();

    // The numbers are where the window is now, top first, from move(100, 120).
    EXPECT_EQ(get(kSignonPos), QStringLiteral("2^120^100"));
    EXPECT_EQ(get(kSignonSiz), QStringLiteral("1^%1^%2").arg(form->width()).arg(form->height()));
    // Red sits in the lowest byte: 0x11, 0x22, 0x33 becomes 0x332211, written in decimal.
    EXPECT_EQ(get(kIntroBackClr), QString::number(0x332211));
    EXPECT_EQ(get(kIntroTextFont), QStringLiteral("Liberation Serif^14"));
    EXPECT_EQ(get(kIntroTextStyle), QStringLiteral("I"));
    // The text colour was not chosen, so its value may be missing or empty but must not hold a
    // colour.
    EXPECT_FALSE(exists(kIntroTextClr) && !get(kIntroTextClr).isEmpty());
    // The open window takes on the new look at once, without being created again.
    EXPECT_EQ(introBackground(*form), QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(form->introText->font().family(), QStringLiteral("Liberation Serif"));

    // Read back at the next start.
    auto next = window();
    // The first window is still open here, so these values were written by OK in the properties
    // window and not on closing.
    EXPECT_EQ(next->configuration().current().Position, QStringLiteral("2^120^100"));
    EXPECT_EQ(introBackground(*next), QColor(0x11, 0x22, 0x33));
    EXPECT_TRUE(next->introText->font().italic());
}

TEST_F(SignonSettingsTest, ChoosingTheDesignedFontAgainRemovesTheSetting)
{
    set(kIntroTextFont, QStringLiteral("Liberation Serif^14"));
    set(kIntroTextStyle, QStringLiteral("I"));
    auto form = window();
    m_dialogs->onModal([](QDialog &dialog) {
        auto &properties = dynamic_cast<TfrmSignonConfig &>(dialog);
        properties.btnChangeFont->click();
        properties.btnOK->click();
        return properties.result();
    });
    // Accepting the question means that no font dialog follows, so no script is queued for one.
    m_dialogs->onModal(answer(QDialog::Accepted)); // the default font
    form->actProperties->trigger();
    // Both values are removed, not written with the designed font, and the window falls back to
    // Courier New in bold.
    EXPECT_FALSE(exists(kIntroTextFont));
    EXPECT_FALSE(exists(kIntroTextStyle));
    EXPECT_EQ(form->introText->font().family(), QStringLiteral("Courier New"));
    EXPECT_TRUE(form->introText->font().bold());
}

TEST_F(SignonSettingsTest, DefaultsResetEverythingAfterConfirmation)
{
    // The two arrays go together by index: names[i] gets values[i]. A new setting needs an entry
    // in both and a higher loop limit.
    const QString names[] = {kSignonPos,    kSignonSiz,     kIntroBackClr,
                             kIntroTextClr, kIntroTextFont, kIntroTextStyle};
    const QString values[] = {
        QStringLiteral("1^5^5"), QStringLiteral("1^700^500"),           QStringLiteral("255"),
        QStringLiteral("65280"), QStringLiteral("Liberation Serif^14"), QStringLiteral("U")};
    for (int i = 0; i < 6; ++i) {
        set(names[i], values[i]);
    }
    auto form = window();
    // Presses neither OK nor Cancel, so Defaults has to carry out the reset by itself. The lambda
    // is queued twice, once for each round.
    const auto pressDefaults = [](QDialog &dialog) {
        auto &properties = dynamic_cast<TfrmSignonConfig &>(dialog);
        properties.btnDefaults->click();
        return properties.result();
    };

    m_dialogs->onModal(pressDefaults);
    // The first round answers No, and the stored font must survive it.
    m_dialogs->answerMessage(TMsgButton::No);
    form->actProperties->trigger();
    EXPECT_EQ(get(kIntroTextFont), QStringLiteral("Liberation Serif^14"));

    m_dialogs->onModal(pressDefaults);
    m_dialogs->answerMessage(TMsgButton::Yes);
    form->actProperties->trigger();
    // One question for each round. The assertion stops the test before back() if a message did not
    // come.
    ASSERT_EQ(m_dialogs->messages().size(), 2u);
    EXPECT_EQ(m_dialogs->messages().back().text,
              QStringLiteral("Are you sure you want to reset all settings to their defaults?"));
    EXPECT_EQ(m_dialogs->messages().back().kind, TMsgKind::Warning);
    // Each value must be gone from the store, not just empty.
    for (const QString &name : names) {
        EXPECT_FALSE(exists(name)) << name.toStdString();
    }
    const TSignonValues &designed = form->configuration().designed();
    // The window that is already open moves from 5, 5 and 700 by 500 back to its designed place
    // and size.
    EXPECT_EQ(QRect(form->pos(), form->size()),
              QRect(designed.Left, designed.Top, designed.Width, designed.Height));
    EXPECT_EQ(form->introText->font().family(), QStringLiteral("Courier New"));
    EXPECT_EQ(introBackground(*form), ColorToQColor(clWindow));
}

TEST_F(SignonSettingsTest, CancelChangesNothing)
{
    set(kIntroTextFont, QStringLiteral("Liberation Serif^14"));
    auto form = window();
    m_dialogs->onModal([](QDialog &dialog) {
        auto &properties = dynamic_cast<TfrmSignonConfig &>(dialog);
        // Makes two changes, a size mode and the return to the default font, before Cancel;
        // neither may reach the store.
        properties.rgWindowSize->item(pmRemember)->click();
        properties.btnChangeFont->click();
        properties.btnCancel->click();
        return properties.result();
    });
    // Answers the default font question with yes, which followed by OK would have removed the
    // stored font.
    m_dialogs->onModal(answer(QDialog::Accepted));
    form->actProperties->trigger();
    EXPECT_EQ(get(kIntroTextFont), QStringLiteral("Liberation Serif^14"));
    // Still empty, so the Remember choice was dropped with the window.
    EXPECT_EQ(get(kSignonSiz), QString());
}
