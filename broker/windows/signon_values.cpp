/*
 * Turns the stored sign-on settings into colours, fonts and a window rectangle. LoadSignonValues
 * lays the user's texts over the designed values, using the font helpers for the name, size and
 * style pieces, and SignonGeometry then works out a rectangle from the result that fits the
 * screen. Texts that cannot be parsed leave the earlier value in place, so a damaged setting falls
 * back to a default. The layout helpers at the end work from the screen width and the desktop
 * scheme.
 */
#include "broker/windows/signon_values.h"

#include "broker/utilities.h"

#include <QApplication>
#include <QPalette>

#include <algorithm>
#include <array>

namespace {

struct SystemColor
{
    TColor color;
    QPalette::ColorRole role;
};

constexpr std::array kSystemColors = {
    SystemColor{clWindow, QPalette::Base},
    SystemColor{clWindowText, QPalette::Text},
    SystemColor{clBtnFace, QPalette::Button},
};

struct FontSizeStep
{
    int belowWidth;
    int pointSize;
};

// Must stay in ascending width order, because IntroFontSizeForWidth takes the first step whose
// limit is above the screen width. A width of 800 passes 700 and 750 and stops at 900, giving 11
// points; 1200 and wider get kIntroFontSizeWide.
constexpr std::array kIntroFontSizes = {
    FontSizeStep{700, 9},   FontSizeStep{750, 10},  FontSizeStep{900, 11},
    FontSizeStep{1100, 15}, FontSizeStep{1200, 16},
};
constexpr int kIntroFontSizeWide = 19;

// Pairs a stored letter with the QFont getter and setter for it, so that StyleLetters and
// FontWithStyle work from the same table and cannot disagree.
struct StyleLetter
{
    QChar letter;
    bool (QFont::*get)() const;
    void (QFont::*set)(bool);
};

const std::array<StyleLetter, 4> &styleLetters()
{
    static const std::array<StyleLetter, 4> letters = {{
        {QLatin1Char('B'), &QFont::bold, &QFont::setBold},
        {QLatin1Char('I'), &QFont::italic, &QFont::setItalic},
        {QLatin1Char('U'), &QFont::underline, &QFont::setUnderline},
        {QLatin1Char('S'), &QFont::strikeOut, &QFont::setStrikeOut},
    }};
    return letters;
}

QString readSetting(const QString &name)
{
    return ReadRegDataDefault(TRegRoot::User, kSignonKey, name, QString());
}

// Leaves value untouched when the text is not a number. LoadSignonValues relies on this to keep
// the default colours when a setting is empty.
bool readNumber(const QString &text, int &value)
{
    bool ok = false;
    const int number = text.trimmed().toInt(&ok);
    if (ok) {
        value = number;
    }
    return ok;
}

} // namespace

QColor ColorToQColor(TColor color)
{
    // TColor is signed and system colours are negative, so the high byte is tested on the unsigned
    // value.
    if ((static_cast<quint32>(color) & 0xFF000000u) == 0xFF000000u) {
        for (const SystemColor &system : kSystemColors) {
            if (system.color == color) {
                return QApplication::palette().color(system.role);
            }
        }
        // A system colour without a table entry is shown as the window background.
        return QApplication::palette().color(QPalette::Base);
    }
    // Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
    const auto bgr = static_cast<quint32>(color);
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// Alpha is dropped and the high byte stays 0, so the result cannot be taken for a system colour; a
// converted palette colour no longer follows the desktop.
TColor QColorToColor(const QColor &color)
{
    return static_cast<TColor>(static_cast<quint32>(color.red()) |
                               (static_cast<quint32>(color.green()) << 8) |
                               (static_cast<quint32>(color.blue()) << 16));
}

void InstallFontSubstitutions()
{
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
    QFont::insertSubstitution(QStringLiteral("Fixedsys"), QStringLiteral("Liberation Mono"));
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
}

QString FontText(const QFont &font)
{
    // A font sized in pixels has a point size of -1; FontFromText rejects that number and keeps
    // the base size.
    return font.family() + QLatin1Char('^') + QString::number(font.pointSize());
}

QString StyleLetters(const QFont &font)
{
    QString letters;
    for (const StyleLetter &style : styleLetters()) {
        if ((font.*style.get)()) {
            letters += style.letter;
        }
    }
    return letters;
}

QFont FontFromText(const QFont &base, const QString &fontText)
{
    QFont font = base;
    const QString name = Piece(fontText, QStringLiteral("^"), 1);
    if (!name.isEmpty()) {
        font.setFamily(name);
    }
    int size = 0;
    if (readNumber(Piece(fontText, QStringLiteral("^"), 2), size) && size > 0) {
        font.setPointSize(size);
    }
    return font;
}

// Sets all four styles, on or off: "BU" applied to an italic font gives bold and underlined
// without italic.
QFont FontWithStyle(const QFont &base, const QString &letters)
{
    QFont font = base;
    for (const StyleLetter &style : styleLetters()) {
        (font.*style.set)(letters.contains(style.letter, Qt::CaseInsensitive));
    }
    return font;
}

TSignonValues LoadSignonValues(const TSignonValues &designed)
{
    TSignonValues current = designed;
    // Place, size and colours start from these defaults and not from the designed values; the font
    // and its texts start from the design.
    current.Position = QStringLiteral("0");
    current.Size = QStringLiteral("0");
    current.BackColor = clWindow;
    current.TextColor = clWindowText;

    const QString position = readSetting(kSignonPos);
    const QString size = readSetting(kSignonSiz);
    const QString back = readSetting(kIntroBackClr);
    const QString font = readSetting(kIntroTextFont);
    const QString text = readSetting(kIntroTextClr);
    const QString style = readSetting(kIntroTextStyle);
    if (!position.isEmpty()) {
        current.Position = position;
    }
    if (!size.isEmpty()) {
        current.Size = size;
    }
    readNumber(back, current.BackColor);
    if (!font.isEmpty()) {
        current.FontText = font;
        current.Font = FontFromText(current.Font, font);
    }
    readNumber(text, current.TextColor);
    if (!style.isEmpty()) {
        current.StyleText = style;
        current.Font = FontWithStyle(current.Font, style);
    }
    return current;
}

QRect SignonGeometry(const TSignonValues &current, const TSignonValues &designed, const QRect &screen)
{
    const QString caret = QStringLiteral("^");
    QSize size(designed.Width, designed.Height);
    int width = 0;
    int height = 0;
    // Piece 1, the mode, is not looked at here. "2^640^480" gives 640 by 480; if either number is
    // missing, zero or negative, both are ignored and the designed size stays.
    if (current.Size != QLatin1String("0") && readNumber(Piece(current.Size, caret, 2), width) &&
        readNumber(Piece(current.Size, caret, 3), height) && width > 0 && height > 0) {
        size = QSize(width, height);
    }
    // Has to come before the clamping below: a window larger than the screen would give std::clamp
    // an upper limit under its lower one, which is undefined.
    size = size.boundedTo(screen.size());

    QRect geometry(QPoint(), size);
    geometry.moveCenter(screen.center());
    int top = 0;
    int left = 0;
    // The top is stored before the left, while QPoint takes the left first: "2^50^100" puts the
    // corner at x 100, y 50.
    if (current.Position != QLatin1String("0") && readNumber(Piece(current.Position, caret, 2), top) &&
        readNumber(Piece(current.Position, caret, 3), left)) {
        geometry.moveTopLeft(QPoint(left, top));
    }
    // A place remembered on a larger desktop must not leave the window out of sight.
    if (!screen.contains(geometry)) {
        // QRect::right() is left plus width minus 1, hence the + 1. On a screen 1920 wide starting
        // at 0, a window 560 wide can start at 1919 - 560 + 1 = 1360 at most.
        geometry.moveLeft(std::clamp(geometry.left(), screen.left(), screen.right() - geometry.width() + 1));
        geometry.moveTop(std::clamp(geometry.top(), screen.top(), screen.bottom() - geometry.height() + 1));
    }
    return geometry;
}

bool NeedsLargeLayout(const QString &appearanceScheme, int screenWidth)
{
    // The scheme name matches in any letter case; a width of exactly 800 does not count as small.
    return appearanceScheme.toUpper().contains(QLatin1String("LARGE")) || screenWidth < 800;
}

int IntroFontSizeForWidth(int screenWidth)
{
    for (const FontSizeStep &step : kIntroFontSizes) {
        if (screenWidth < step.belowWidth) {
            return step.pointSize;
        }
    }
    return kIntroFontSizeWide;
}

QString AppearanceScheme()
{
    return ReadRegData(TRegRoot::User, QStringLiteral("Control Panel\\Appearance"),
                       QStringLiteral("Current"));
}
