#include "shell/widget_output.h"

#include "broker/dialog_service.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QPainter>
#include <QPicture>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QWidget>

#include <algorithm>

namespace {

// No printer: the page goes to a PDF file the user names.
bool choosePdfFile(QPrinter &printer, QWidget *owner, const QString &documentName)
{
    // The suggested name sits in the home folder, and the same variable is read back as the user's
    // answer.
    QString path = QDir::home().filePath(documentName + QStringLiteral(".pdf"));
    if (!dialogs().askText(QStringLiteral("Print"),
                           QStringLiteral("No printer is set up. Save the page as PDF file:"), path, owner)) {
        return false;
    }
    // An answer of blanks alone becomes empty here and counts as a cancel.
    path = path.trimmed();
    if (path.isEmpty()) {
        return false;
    }
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    return true;
}

bool choosePrinter(QPrinter &printer, QWidget *owner)
{
    QPrintDialog dialog(&printer, owner);
    return dialogs().runModal(dialog) == QDialog::Accepted;
}

QRect printedRect(const TPrintedPage &page)
{
    return page.area.isEmpty() ? page.widget->rect() : page.area;
}

// Draws the page's widget as vector paths and text, fitted to the printer's page.
void drawFitted(const TPrintedPage &content, QPainter &painter, QPrinter &printer)
{
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    const QRect area = printedRect(content);
    // Recorded first, so the page gets the drawing itself: a widget rendered
    // straight onto a printer goes through one pixmap at printer resolution.
    QPicture picture;
    QPainter recorder(&picture);
    content.widget->render(&recorder, QPoint(), QRegion(area),
                           QWidget::DrawWindowBackground | QWidget::DrawChildren);
    recorder.end();

    const qreal fit = FitScale(page.size(), area.size());
    // Playing a picture scales it by the device's resolution over the
    // picture's own; the fit is in device pixels already, so that is undone.
    const qreal playback = qreal(printer.logicalDpiX()) / picture.logicalDpiX();
    painter.save();
    painter.scale(fit / playback, fit / playback);
    painter.drawPicture(QPointF(0, 0), picture);
    painter.restore();
}

// With turnEachPage every page is turned to suit its own content; otherwise
// all keep the printer's layout, as the user chose it.
bool renderPages(const std::vector<TPrintedPage> &pages, QPrinter &printer, bool turnEachPage)
{
    if (pages.empty()) {
        return false;
    }
    if (turnEachPage) {
        printer.setPageLayout(OrientedToFit(printer.pageLayout(), printedRect(pages.front()).size()));
    }
    QPainter painter;
    if (!painter.begin(&printer)) {
        return false;
    }
    bool first = true;
    for (const TPrintedPage &content : pages) {
        // A new layout applies from the next page on.
        if (!first && turnEachPage) {
            printer.setPageLayout(OrientedToFit(printer.pageLayout(), printedRect(content).size()));
        }
        if (!first && !printer.newPage()) {
            painter.end();
            return false;
        }
        first = false;
        drawFitted(content, painter, printer);
    }
    return painter.end();
}

} // namespace

qreal FitScale(const QSizeF &paintArea, const QSizeF &content)
{
    if (content.isEmpty()) {
        return 0;
    }
    return std::min(paintArea.width() / content.width(), paintArea.height() / content.height());
}

QPageLayout OrientedToFit(const QPageLayout &layout, const QSizeF &content)
{
    QPageLayout turned = layout;
    turned.setOrientation(layout.orientation() == QPageLayout::Portrait ? QPageLayout::Landscape
                                                                        : QPageLayout::Portrait);
    const auto scale = [&content](const QPageLayout &l) {
        return FitScale(l.paintRect(QPageLayout::Point).size(), content);
    };
    // Ties keep the page as it was.
    return scale(turned) > scale(layout) ? turned : layout;
}

bool PrintWidgetFitted(QWidget &content, QWidget *owner, const QString &documentName, const QRect &area)
{
    const TPrintedPage page(&content, area);
    if (printedRect(page).isEmpty()) {
        return false;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(documentName);
    // Offered turned the way the content fits best; the dialog may still change it.
    printer.setPageLayout(OrientedToFit(printer.pageLayout(), printedRect(page).size()));
    const bool chosen = QPrinterInfo::availablePrinters().isEmpty()
                            ? choosePdfFile(printer, owner, documentName)
                            : choosePrinter(printer, owner);
    if (!chosen) {
        return false;
    }
    if (!renderPages({page}, printer, false)) {
        const QString target =
            printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
        dialogs().showMessage({QStringLiteral("Print"),
                               QStringLiteral("The page could not be printed to %1.").arg(target),
                               TMsgKind::Error, TMsgButton::Ok},
                              owner);
        return false;
    }
    return true;
}

bool SaveWidgetsAsPdf(const std::vector<TPrintedPage> &pages, const QString &path,
                      const QString &documentName)
{
    for (const TPrintedPage &page : pages) {
        if (printedRect(page).isEmpty()) {
            return false;
        }
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(documentName);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    return renderPages(pages, printer, true);
}

void CopyWidgetToClipboard(QWidget &widget)
{
    QApplication::clipboard()->setImage(widget.grab().toImage());
}
