// The sign-on window's look and place: colour numbers, font texts, the
// settings record and the small-screen rule.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

// Colour numbers as stored in the settings: 0x00BBGGRR for a colour, or a
// system colour (high byte 0xFF) that follows the desktop's palette.
using TColor = qint32;
inline constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clBtnFace = clSystemColor | 15;

QColor ColorToQColor(TColor color);
TColor QColorToColor(const QColor &color);

// Maps the font names the windows were designed with ("Courier New",
// "MS Sans Serif", "Arial", "Fixedsys") onto installed fonts. Idempotent;
// the programs call it once at start, the broker windows call it too.
void InstallFontSubstitutions();

// The user's sign-on window settings and their value names.
inline const QString kSignonKey = QStringLiteral("Software\\Tolvane\\Signon");
inline const QString kSignonPos = QStringLiteral("SignonPos");
inline const QString kSignonSiz = QStringLiteral("SignonSiz");
inline const QString kIntroBackClr = QStringLiteral("IntroBackClr");
inline const QString kIntroTextClr = QStringLiteral("IntroTextClr");
inline const QString kIntroTextFont = QStringLiteral("IntroTextFont");
inline const QString kIntroTextStyle = QStringLiteral("IntroTextStyle");

// Window position and size modes: piece 1 of SignonPos / SignonSiz.
enum TPlacementMode
{
    pmCenter = 0,
    pmCurrent = 1,
    pmRemember = 2
};

struct TSignonValues
{
    int Height = 0;
    int Width = 0;
    TColor TextColor = clWindowText;
    QString Position = QStringLiteral("0"); // "0" or mode^top^left
    QString Size = QStringLiteral("0");     // "0" or mode^width^height
    QString FontText;                       // name^point size
    QString StyleText;                      // letters of B, I, U, S
    TColor BackColor = clWindow;
    QFont Font; // with its style
    int Top = 0;
    int Left = 0;
};

// "name^size" and the style letters of a font.
QString FontText(const QFont &font);
QString StyleLetters(const QFont &font);
// The font with the name and size of fontText (left as they are when a
// piece is missing or not a positive number).
QFont FontFromText(const QFont &base, const QString &fontText);
// The font with exactly the styles named by the letters.
QFont FontWithStyle(const QFont &base, const QString &styleLetters);

// The designed values overlaid with the user's settings. A missing value is
// created empty.
TSignonValues LoadSignonValues(const TSignonValues &designed);

// Where the window stands and how large it is: SignonSiz when not "0"
// (designed size when its pieces are not numbers), SignonPos when not "0"
// (centred when they are not numbers), else the designed size centred.
// The result is kept inside the screen.
QRect SignonGeometry(const TSignonValues &current, const TSignonValues &designed, const QRect &screen);

// Small screens and large-font desktops get a maximised window with an
// introduction font sized by the screen width.
bool NeedsLargeLayout(const QString &appearanceScheme, int screenWidth);
int IntroFontSizeForWidth(int screenWidth);
// The desktop's appearance scheme (user value "Current" of
// "Control Panel\Appearance").
QString AppearanceScheme();
