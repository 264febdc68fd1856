/*
 * Draws a table of symbol pairs as a small picture and shows it in a stay-on-top window from which
 * it can be dragged as an image. One table feeds both the drawing and the spoken description, so a
 * row added there reaches both. The window's constructor renders the picture once for its screen's
 * pixel density and hands it to the label, which later supplies that same pixmap to a drag.
 */
#include "display/key_window.h"

#include "display/audiogram_symbols.h"

#include <QApplication>
#include <QDrag>
#include <QFrame>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace {

// The strings are read as Latin-1, so a character outside that set would come out wrong in the
// picture and in the description.
struct TKeyRow
{
    const char *label;
    TAudSymbol right;
    TAudSymbol left;
    // What a listener hears of the row: its meaning and both shapes.
    const char *meaning;
    const char *rightShape;
    const char *leftShape;
};

constexpr TKeyRow kKeyRows[] = {
    {"Air Conduction", TAudSymbol::RightAir, TAudSymbol::LeftAir, "Air conduction", "a circle", "a cross"},
    {"Air Masked", TAudSymbol::RightAirMasked, TAudSymbol::LeftAirMasked, "Air conduction, masked",
     "a triangle", "a square"},
    {"Bone Conduction", TAudSymbol::RightBone, TAudSymbol::LeftBone, "Bone conduction", "a less-than sign",
     "a greater-than sign"},
    {"Bone Masked", TAudSymbol::RightBoneMasked, TAudSymbol::LeftBoneMasked, "Bone conduction, masked",
     "an opening square bracket", "a closing square bracket"},
    {"No Response", TAudSymbol::RightAirArrow, TAudSymbol::LeftAirArrow, "No response at the level shown",
     "an arrow down to the left from the symbol", "an arrow down to the right from the symbol"},
    {"Contra AR", TAudSymbol::RightContra, TAudSymbol::LeftContra, "Contralateral acoustic reflex",
     "a half circle open to the right with a line to the left",
     "a half circle open to the left with a line to the right"},
    {"Ipsi AR", TAudSymbol::RightIpsi, TAudSymbol::LeftIpsi, "Ipsilateral acoustic reflex",
     "a bar with a line to the left", "a bar with a line to the right"},
};

// Seven rows below the heading end at 24 + 7 * 26 = 206, just inside the picture height of 207; an
// eighth row needs a taller picture and larger widget geometry.
constexpr int kHeadingHeight = 24;
constexpr int kRowHeight = 26;
constexpr int kRightColumnCentre = 110;
constexpr int kLeftColumnCentre = 140;

QFont keyFont(bool bold)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    font.setBold(bold);
    return font;
}

// The anchor that centres a symbol's strokes on the given point.
QPoint anchorCentring(TAudSymbol symbol, QPoint centre)
{
    // The bounds are taken relative to the symbol's anchor, which need not be its middle. With
    // bounds from -10 to 4 across, the middle is -3, so the anchor goes 3 to the right of the
    // wanted centre.
    const QRect bounds = SymbolBounds(symbol);
    return centre - QPoint((bounds.left() + bounds.right()) / 2, (bounds.top() + bounds.bottom()) / 2);
}

} // namespace

QStringList KeyInWords()
{
    QStringList rows;
    for (const TKeyRow &row : kKeyRows) {
        rows << QStringLiteral("%1: right ear, %2; left ear, %3.")
                    .arg(QString::fromLatin1(row.meaning), QString::fromLatin1(row.rightShape),
                         QString::fromLatin1(row.leftShape));
    }
    return rows;
}

void DrawKeyPicture(TChartCanvas &canvas)
{
    const QFont heading = keyFont(true);
    const QFontMetrics metrics(heading);
    const auto centred = [&](const QString &text, int centre) {
        return centre - metrics.horizontalAdvance(text) / 2;
    };
    canvas.textOut(centred(QStringLiteral("Right"), kRightColumnCentre), 5, QStringLiteral("Right"), heading,
                   kRightEarTextColor);
    canvas.textOut(centred(QStringLiteral("Left"), kLeftColumnCentre), 5, QStringLiteral("Left"), heading,
                   kLeftEarColor);
    const QFont label = keyFont(false);
    const int labelHeight = QFontMetrics(label).height();
    // Row middles start at 24 + 13 = 37 and step by 26, so the seventh lies at 193.
    int middle = kHeadingHeight + kRowHeight / 2;
    for (const TKeyRow &row : kKeyRows) {
        canvas.textOut(4, middle - labelHeight / 2, QString::fromLatin1(row.label), label, Qt::black);
        const QPoint right = anchorCentring(row.right, QPoint(kRightColumnCentre, middle));
        const QPoint left = anchorCentring(row.left, QPoint(kLeftColumnCentre, middle));
        DrawSymbol(canvas, row.right, right.x(), right.y(), Qt::black);
        DrawSymbol(canvas, row.left, left.x(), left.y(), Qt::black);
        middle += kRowHeight;
    }
}

QPixmap KeyPicture(qreal devicePixelRatio)
{
    // The pixmap is allocated in device pixels, 316 x 414 at a ratio of 2. Setting the ratio
    // before the painter opens lets the drawing keep its 158 x 207 coordinates.
    QPixmap picture(QSize(kKeyPictureWidth, kKeyPictureHeight) * devicePixelRatio);
    picture.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined content, so it is filled before anything is drawn.
    picture.fill(Qt::white);
    QPainter painter(&picture);
    TPainterCanvas canvas(painter, keyFont(false));
    DrawKeyPicture(canvas);
    return picture;
}

void TKeyImage::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    m_pressedAt = event->position().toPoint();
}

void TKeyImage::mouseMoveEvent(QMouseEvent *event)
{
    // Small movements within the platform's drag distance still count as a click.
    if (!m_pressed ||
        (event->position().toPoint() - m_pressedAt).manhattanLength() < QApplication::startDragDistance()) {
        return;
    }
    // Cleared before the drag starts, so one press yields at most one drag.
    m_pressed = false;
    // Qt disposes of the drag object itself, and the drag owns the mime data.
    auto *drag = new QDrag(this);
    auto *data = new QMimeData;
    data->setImageData(pixmap().toImage());
    drag->setMimeData(data);
    drag->setPixmap(pixmap());
    drag->exec(Qt::CopyAction);
}

TfAudKey::TfAudKey(QWidget *owner) : QWidget(owner, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("TfAudKey"));
    // Closing deletes the window, so a pointer kept to it is invalid afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Audiogram Key"));
    setToolTip(QStringLiteral("Key to Audiogram Symbols"));
    setMaximumSize(213, 252);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, 162, 210);
    Image1 = new TKeyImage(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(1, 1, 160, 208);
    Image1->setAlignment(Qt::AlignCenter);
    // Without an owner the primary screen is used; with no screen at all, a ratio of 1 and a fixed
    // rectangle stand in.
    const QScreen *screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    Image1->setPixmap(KeyPicture(screen ? screen->devicePixelRatio() : 1.0));
    Image1->setAccessibleName(QStringLiteral("Key to audiogram symbols"));
    Image1->setFocusPolicy(Qt::StrongFocus); // a reader lands on it and says the key
    Image1->setAccessibleDescription(
        QStringLiteral("On the chart the right ear is red and the left ear blue. ") +
        KeyInWords().join(u' '));

    // Aligned to the left edge of the work area, as tall as the limits allow.
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 162, 210);
    // The height follows the work area between 210 and the maximum of 252 set above: a work area
    // 1040 high gives 252, one 200 high gives 210.
    resize(162, std::max(210, std::min(maximumHeight(), work.height())));
    move(work.topLeft());
}
