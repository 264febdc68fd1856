// The print tests' side of printing: the print dialog answered with a PDF
// file, and the printed pages read back, rasterised with pdftoppm and
// compared with the window's own grab scaled as the page fits it.
#pragma once

#include <QFont>
#include <QImage>
#include <QPageLayout>
#include <QRectF>
#include <QString>

#include <vector>

class QPrinter;
class TScriptedDialogs;

// Whichever way the machine asks (the print dialog, or without a printer the
// name of a PDF file), the page goes to `pdf`.
void AnswerPrintTo(TScriptedDialogs &dialogs, const QString &pdf);

// pdftoppm and pdftotext from poppler-utils.
bool PdfToolsInstalled();

// Every page of the PDF file at `dpi` (empty when the tool failed).
std::vector<QImage> RasterisePdf(const QString &pdf, int dpi);

// With TOLVANE_KEEP_PAGES naming a folder, the pages of the PDF are saved
// there as PNG files (platform, name and page number), for looking at.
void KeepPagesForViewing(const QString &pdf, const QString &name);

// The place, in points on the page, of a widget of `size` fitted to the
// printable area of a default PDF page turned as given.
QRectF FittedPageRect(const QSize &size, QPageLayout::Orientation orientation = QPageLayout::Portrait);

// How well a printed page matches the grab: of each kind of pixel (red ink,
// any ink) the share found again on the other side within the tolerance.
struct TPageMatch
{
    int redOnScreen = 0, redOnPage = 0;
    double redFound = 0;    // screen red pixels with page red nearby
    double redExpected = 0; // page red pixels with screen red nearby
    double inkFound = 0;    // screen ink with page ink nearby
    double inkExpected = 0; // page ink with screen ink nearby
    QString describe() const;
};

TPageMatch ComparePageWithGrab(const QImage &page, int dpi, const QImage &grab, double tolerancePoints);
// The same for a page laid out as `layout` (a printer's own paper and margins).
TPageMatch ComparePageWithGrab(const QImage &page, int dpi, const QImage &grab, double tolerancePoints,
                               const QPageLayout &layout);

// The words of the page with their boxes in points (pdftotext -bbox).
struct TPageWord
{
    QString text;
    QRectF box;
};
std::vector<TPageWord> PdfWords(const QString &pdf, int page);

// A page with a word ("Hg0", "Hg1", ...) in each of the fonts at 20 points,
// to learn from what a PDF file on that path shows of it how tall a point of
// text is in each font.
void PrintFontSample(QPrinter &printer, const std::vector<QFont> &fonts);
// The word box height of one point of text in each of the sample's `count`
// fonts, in order; 0 for a font whose word was not read back.
std::vector<double> BoxHeightsPerPoint(const QString &samplePdf, std::size_t count);
// The tallest of them for a sample written straight to a PDF file (so a size
// is never overstated).
double PdfBoxHeightPerPoint(const std::vector<QFont> &fonts);

// The size in points of the smallest text on the page: each word's extent
// across its line over the box height of a point. Lines of several words
// show which way they run; single words run as most of the page's lines do
// (a page printed turned has them all running up). The smallest word goes to
// `smallest` when given.
double SmallestTextPoints(const QString &pdf, int page, double boxHeightPerPoint,
                          TPageWord *smallest = nullptr);

// The size in points of a page of the PDF file (pdfinfo); empty when unread.
QSizeF PdfPageSize(const QString &pdf, int page);
