/*
 * Directs prints into PDF files and measures what arrived on the page, with the command line tools
 * pdftoppm, pdftotext and pdfinfo run as child processes. To compare a page with a screen grab,
 * the code works out where the window was fitted on the paper, maps pixels both ways and counts
 * those with a partner nearby. To judge text sizes, a sample page first gives the box height per
 * point of each font, and the boxes of the real page are divided by it. A tool that fails leads to
 * an empty or zero result, not an exception, so callers have to check for that.
 */
#include "printed_page.h"

#include "broker/windows/scripted_dialogs.h"

#include <QDir>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

namespace {

// Blocks until the program ends, for at most 60 seconds. A program that cannot start, crashes,
// takes too long or returns a nonzero code counts as failed.
bool runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool isRed(QRgb p)
{
    // Takes the core of a red stroke but not its soft edge: half blended with white it is (255,
    // 128, 128), which fails the limit of 100.
    return qRed(p) >= 170 && qGreen(p) <= 100 && qBlue(p) <= 100;
}

// Anything darker than the window's light grey background.
bool isInk(QRgb p)
{
    // Red strokes are ink too, as pure red has a grey value of 87.
    return qGray(p) < 200;
}

// A mask with a summed-area table, to ask whether any pixel is set near a point.
class TMask
{
public:
    // The entry at (x + 1, y + 1) counts the set pixels from the top left corner up to and
    // including pixel (x, y). The extra row and column of zeros spare the edges a special case.
    // The image must have 32 bits per pixel, because its lines are read as QRgb.
    TMask(const QImage &image, bool (*test)(QRgb))
        : m_width(image.width()), m_height(image.height()), m_sums(std::size_t(m_width + 1) * (m_height + 1))
    {
        for (int y = 0; y < m_height; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            long row = 0;
            for (int x = 0; x < m_width; ++x) {
                row += test(line[x]) ? 1 : 0;
                at(x + 1, y + 1) = at(x + 1, y) + row;
            }
        }
    }

    // The last entry covers the whole image, and it exists even for an empty one.
    int count() const { return int(m_sums.back()); }

    // Looks at a square around the point, not a circle, and takes four table entries whatever the
    // radius. For x 10.5 and radius 2 the columns run from 8 to 13, as x1 is 14 and lies outside.
    bool anyNear(double x, double y, double radius) const
    {
        const int x0 = std::clamp(int(std::floor(x - radius)), 0, m_width);
        const int x1 = std::clamp(int(std::ceil(x + radius)) + 1, 0, m_width);
        const int y0 = std::clamp(int(std::floor(y - radius)), 0, m_height);
        const int y1 = std::clamp(int(std::ceil(y + radius)) + 1, 0, m_height);
        // A point that was mapped well off the image has an empty range after clamping and counts
        // as not found.
        if (x0 >= x1 || y0 >= y1) {
            return false;
        }
        // Removing the parts to the left and above takes their common corner off twice, so it is
        // added back once.
        return value(x1, y1) - value(x0, y1) - value(x1, y0) + value(x0, y0) > 0;
    }

private:
    long &at(int x, int y) { return m_sums[std::size_t(y) * (m_width + 1) + x]; }
    long value(int x, int y) const { return m_sums[std::size_t(y) * (m_width + 1) + x]; }

    // Must stay declared before m_sums, whose size is computed from them during construction.
    int m_width, m_height;
    std::vector<long> m_sums;
};

// Share of the set pixels of `from` that have a set pixel of `to` nearby,
// `map` taking a pixel centre of `from` into the pixels of `to`.
template <typename Map>
double shareFound(const QImage &from, bool (*test)(QRgb), const TMask &to, Map map, double radius)
{
    long set = 0, found = 0;
    for (int y = 0; y < from.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(from.constScanLine(y));
        for (int x = 0; x < from.width(); ++x) {
            if (!test(line[x])) {
                continue;
            }
            ++set;
            const QPointF p = map(QPointF(x + 0.5, y + 0.5));
            found += to.anyNear(p.x(), p.y(), radius) ? 1 : 0;
        }
    }
    // Without any set pixel the share is 0, so a blank image cannot pass for a full match.
    return set == 0 ? 0 : double(found) / double(set);
}

} // namespace

// Prepares the answers before the print is started. The handler expects a print dialog, and the
// cast throws for any other. It holds its own copy of the path because it can run after this
// function has returned.
void AnswerPrintTo(TScriptedDialogs &dialogs, const QString &pdf)
{
    dialogs.answerText(true, pdf);
    dialogs.onModal([pdf](QDialog &dialog) {
        QPrinter *printer = dynamic_cast<QPrintDialog &>(dialog).printer();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return int(QDialog::Accepted);
    });
}

bool PdfToolsInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty();
}

std::vector<QImage> RasterisePdf(const QString &pdf, int dpi)
{
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("page"));
    if (!runTool(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"), pdf, prefix})) {
        return {};
    }
    QStringList files = QDir(dir.path()).entryList({QStringLiteral("page-*.png")}, QDir::Files, QDir::Name);
    // page-1 ... page-9 sort before page-10 only when padded; pdftoppm pads.
    std::vector<QImage> pages;
    // Loads the pictures before the temporary folder is removed on return, in the 32-bit format
    // that TMask and shareFound read.
    for (const QString &file : files) {
        pages.push_back(QImage(dir.filePath(file)).convertToFormat(QImage::Format_RGB32));
    }
    return pages;
}

// Does nothing unless the environment variable names a folder. The platform is part of the file
// name, so runs on different platforms do not overwrite each other's pages.
void KeepPagesForViewing(const QString &pdf, const QString &name)
{
    const QString folder = qEnvironmentVariable("TOLVANE_KEEP_PAGES");
    if (folder.isEmpty()) {
        return;
    }
    const std::vector<QImage> pages = RasterisePdf(pdf, 150);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        pages[i].save(QDir(folder).filePath(
            QStringLiteral("%1-%2-%3.png").arg(QGuiApplication::platformName(), name).arg(i + 1)));
    }
}

QRectF FittedPageRect(const QSize &size, QPageLayout::Orientation orientation)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageOrientation(orientation);
    const QRectF paint = printer.pageLayout().paintRect(QPageLayout::Point);
    // The smaller factor keeps the whole window on the page in its own proportions. A window of
    // 1000 by 700 on a paint area of 500 by 700 points gets 0.5 and covers 500 by 350 from the top
    // left.
    const qreal fit = std::min(paint.width() / size.width(), paint.height() / size.height());
    return QRectF(paint.topLeft(), QSizeF(size) * fit);
}

QString TPageMatch::describe() const
{
    return QStringLiteral("red pixels %1 on screen, %2 on the page; red found %3, red expected %4; "
                          "ink found %5, ink expected %6")
        .arg(redOnScreen)
        .arg(redOnPage)
        .arg(redFound, 0, 'f', 3)
        .arg(redExpected, 0, 'f', 3)
        .arg(inkFound, 0, 'f', 3)
        .arg(inkExpected, 0, 'f', 3);
}

// Assumes the margins and paper of a default PDF printer; a print with another layout needs the
// overload that takes it.
TPageMatch ComparePageWithGrab(const QImage &page, int dpi, const QImage &grab, double tolerancePoints)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    return ComparePageWithGrab(page, dpi, grab, tolerancePoints, printer.pageLayout());
}

// Compares in both directions, since one alone misses half the faults: the found shares drop when
// something on screen is missing from the page, the expected shares when the page has something
// the screen lacks. The page must already be in a 32-bit format, as RasterisePdf returns it,
// because only the grab is converted here.
TPageMatch ComparePageWithGrab(const QImage &page, int dpi, const QImage &grab, double tolerancePoints,
                               const QPageLayout &layout)
{
    const QImage screen = grab.convertToFormat(QImage::Format_RGB32);
    // The page says which way it was turned.
    QPageLayout turned = layout;
    turned.setOrientation(page.width() > page.height() ? QPageLayout::Landscape : QPageLayout::Portrait);
    const QRectF paint = turned.paintRect(QPageLayout::Point);
    const qreal fit = std::min(paint.width() / screen.width(), paint.height() / screen.height());
    const QRectF fitted(paint.topLeft(), QSizeF(screen.size()) * fit);
    const double pagePixelsPerPoint = dpi / 72.0;
    const double pointsPerScreenPixel = fitted.width() / screen.width();
    // From screen pixels to points on the paper and on to page pixels. With a margin of 36 points,
    // half a point per screen pixel and 144 dpi, x 100 goes to (36 + 50) * 2 = 172. toScreen must
    // remain its exact inverse.
    const auto toPage = [&](QPointF s) {
        return (fitted.topLeft() + s * pointsPerScreenPixel) * pagePixelsPerPoint;
    };
    const auto toScreen = [&](QPointF p) {
        return (p / pagePixelsPerPoint - fitted.topLeft()) / pointsPerScreenPixel;
    };

    const TMask screenRed(screen, isRed), pageRed(page, isRed), screenInk(screen, isInk),
        pageInk(page, isInk);
    // The same distance on paper, in the pixels of the image that is searched: page pixels for
    // toPage, screen pixels for toScreen.
    const double pageRadius = tolerancePoints * pagePixelsPerPoint;
    const double screenRadius = tolerancePoints / pointsPerScreenPixel;
    TPageMatch match;
    match.redOnScreen = screenRed.count();
    match.redOnPage = pageRed.count();
    match.redFound = shareFound(screen, isRed, pageRed, toPage, pageRadius);
    match.redExpected = shareFound(page, isRed, screenRed, toScreen, screenRadius);
    match.inkFound = shareFound(screen, isInk, pageInk, toPage, pageRadius);
    match.inkExpected = shareFound(page, isInk, screenInk, toScreen, screenRadius);
    return match;
}

// Pages count from 1 and boxes are in points. The text is taken as it stands in the HTML, so an
// ampersand arrives as its entity.
std::vector<TPageWord> PdfWords(const QString &pdf, int page)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("words.html"));
    if (!runTool(QStringLiteral("pdftotext"),
                 {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                  QString::number(page), pdf, out})) {
        return {};
    }
    QFile file(out);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    std::vector<TPageWord> words;
    const QString html = QString::fromUtf8(file.readAll());
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        const QPointF from(m.captured(1).toDouble(), m.captured(2).toDouble());
        const QPointF to(m.captured(3).toDouble(), m.captured(4).toDouble());
        words.push_back({m.captured(5), QRectF(from, to)});
    }
    return words;
}

// Prints one word per font at 20 points, "Hg0" for the first. BoxHeightsPerPoint searches for
// these words and divides by the same 20, so both must change together.
void PrintFontSample(QPrinter &printer, const std::vector<QFont> &fonts)
{
    QPainter painter(&printer);
    const double pixelsPerPoint = printer.resolution() / 72.0;
    double y = 40 * pixelsPerPoint;
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        QFont sized = fonts[i];
        sized.setPointSizeF(20);
        painter.setFont(sized);
        painter.drawText(QPointF(40 * pixelsPerPoint, y), QStringLiteral("Hg%1").arg(i));
        y += 40 * pixelsPerPoint;
    }
}

// A font whose word is not found keeps 0, which PdfBoxHeightPerPoint takes as a failure.
std::vector<double> BoxHeightsPerPoint(const QString &samplePdf, std::size_t count)
{
    std::vector<double> heights(count, 0);
    const std::vector<TPageWord> words = PdfWords(samplePdf, 1);
    for (std::size_t i = 0; i < count; ++i) {
        for (const TPageWord &word : words) {
            if (word.text == QStringLiteral("Hg%1").arg(i)) {
                heights[i] = word.box.height() / 20;
            }
        }
    }
    return heights;
}

double PdfBoxHeightPerPoint(const std::vector<QFont> &fonts)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("fonts.pdf"));
    {
        // The inner block ends the printer before its file is read back.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        PrintFontSample(printer, fonts);
    }
    const std::vector<double> heights = BoxHeightsPerPoint(pdf, fonts.size());
    // One unmeasured font makes the whole result 0. Otherwise the largest ratio is used, which
    // gives the smallest point size for a box and so keeps SmallestTextPoints from overstating it.
    return heights.empty() || std::find(heights.begin(), heights.end(), 0.0) != heights.end()
               ? 0
               : *std::max_element(heights.begin(), heights.end());
}

namespace {

// The lines of the page's text (pdftotext -bbox-layout), each with its words
// and whether it runs down the page, as a rotated axis title does.
struct TPageLine
{
    std::vector<TPageWord> words;
    bool vertical = false;
};

std::vector<TPageLine> pdfLines(const QString &pdf, int page)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("layout.html"));
    if (!runTool(QStringLiteral("pdftotext"),
                 {QStringLiteral("-bbox-layout"), QStringLiteral("-f"), QString::number(page),
                  QStringLiteral("-l"), QString::number(page), pdf, out})) {
        return {};
    }
    QFile file(out);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    static const QRegularExpression item(QStringLiteral(
        R"re(<(line|word) xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*))re"));
    std::vector<TPageLine> lines;
    const QString html = QString::fromUtf8(file.readAll());
    for (auto it = item.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        const QRectF box(QPointF(m.captured(2).toDouble(), m.captured(3).toDouble()),
                         QPointF(m.captured(4).toDouble(), m.captured(5).toDouble()));
        // The tags come in document order, so a word belongs to the last line opened before it.
        if (m.captured(1) == u"line") {
            lines.push_back({});
        } else if (!lines.empty()) {
            lines.back().words.push_back({m.captured(6), box});
        }
    }
    // Words one above the other, not side by side: the line was turned.
    for (TPageLine &line : lines) {
        const auto &w = line.words;
        line.vertical = w.size() > 1 && std::abs(w[1].box.center().y() - w[0].box.center().y()) >
                                            std::abs(w[1].box.center().x() - w[0].box.center().x());
    }
    return lines;
}

} // namespace

// Finds the smallest box across the direction of writing and turns it into points: 13.8 with a
// ratio of 1.15 is 12. The result is 0 when the page has no words or the ratio is not positive.
// smallest may be null, and it is left untouched when no word is found.
double SmallestTextPoints(const QString &pdf, int page, double boxHeightPerPoint, TPageWord *smallest)
{
    const std::vector<TPageLine> lines = pdfLines(pdf, page);
    int vertical = 0, horizontal = 0;
    for (const TPageLine &line : lines) {
        if (line.words.size() > 1) {
            ++(line.vertical ? vertical : horizontal);
        }
    }
    // A line with a single word does not show its direction, so it follows the majority of the
    // longer lines.
    const bool pageTurned = vertical > horizontal;
    double lowest = 0;
    for (const TPageLine &line : lines) {
        const bool up = line.words.size() > 1 ? line.vertical : pageTurned;
        for (const TPageWord &word : line.words) {
            // A box without extent holds no glyph anyone reads (a control character).
            if (word.box.width() < 0.01 || word.box.height() < 0.01) {
                continue;
            }
            // The height of the letters is the width of the box when the line runs up or down the
            // page.
            const double across = up ? word.box.width() : word.box.height();
            if (lowest == 0 || across < lowest) {
                lowest = across;
                if (smallest) {
                    *smallest = word;
                }
            }
        }
    }
    return boxHeightPerPoint > 0 ? lowest / boxHeightPerPoint : 0;
}

// Gives the size in points, or an invalid QSizeF when the tool fails or prints no size. Naming the
// page range makes pdfinfo put the page number into the size line, which the pattern expects.
QSizeF PdfPageSize(const QString &pdf, int page)
{
    QProcess process;
    process.start(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QString::number(page),
                                              QStringLiteral("-l"), QString::number(page), pdf});
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        return {};
    }
    static const QRegularExpression size(QStringLiteral(R"(Page\s+\d+\s+size:\s+([\d.]+) x ([\d.]+))"));
    const auto m = size.match(QString::fromUtf8(process.readAllStandardOutput()));
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}
