/*
 * Renders widgets to a printer, a PDF file or the clipboard. The two PDF and print entry points
 * reject widgets without area, set up a QPrinter and hand it to renderPages, which draws one
 * widget per page through drawFitted. Only the interactive path asks the user and reports a
 * failure; SaveWidgetsAsPdf just returns false.
 */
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

// Draws the widget as vector paths and text, fitted to the printer's page.
void drawFitted(QWidget &content, QPainter &painter, QPrinter &printer)
{
    // Recorded first, so the page gets the drawing itself: a widget rendered
    // straight onto a printer goes through one pixmap at printer resolution.
    QPicture picture;
    QPainter recorder(&picture);
    // Leaving out IgnoreMask is fine for a page, and child widgets are drawn because DrawChildren
    // is passed explicitly.
    content.render(&recorder, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    recorder.end();

    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    const QSizeF size = content.size();
    // The smaller ratio keeps the whole widget on the page with its proportions. For a 300 by 400
    // widget on 6000 by 10000 pixels the ratios are 20 and 25, so 20 is used. A zero width or
    // height would divide by zero, hence the callers' checks.
    const qreal fit = std::min(page.width() / size.width(), page.height() / size.height());
    // Playing a picture scales it by the device's resolution over the
    // picture's own; the fit is in device pixels already, so that is undone.
    const qreal playback = qreal(printer.logicalDpiX()) / picture.logicalDpiX();
    painter.save();
    // With a 1200 dpi printer and a 96 dpi picture, playback is 12.5; a fit of 20 scales the
    // painter by 1.6, and playing the picture brings that back to 20.
    painter.scale(fit / playback, fit / playback);
    painter.drawPicture(QPointF(0, 0), picture);
    painter.restore();
}

bool renderPages(const std::vector<QWidget *> &pages, QPrinter &printer)
{
    QPainter painter;
    // Beginning the painter opens the output and its first page, so an unusable target fails here.
    if (!painter.begin(&printer)) {
        return false;
    }
    bool first = true;
    for (QWidget *content : pages) {
        // A new page is requested only between widgets; asking before the first would leave a
        // blank page in front.
        if (!first && !printer.newPage()) {
            painter.end();
            return false;
        }
        first = false;
        drawFitted(*content, painter, printer);
    }
    // Ending the painter finishes the output, so its result is part of the success value.
    return painter.end();
}

} // namespace

bool PrintWidgetFitted(QWidget &content, QWidget *owner, const QString &documentName)
{
    if (content.width() <= 0 || content.height() <= 0) {
        return false;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(documentName);
    const bool chosen = QPrinterInfo::availablePrinters().isEmpty()
                            ? choosePdfFile(printer, owner, documentName)
                            : choosePrinter(printer, owner);
    // A cancel returns without a message, unlike a failed output below.
    if (!chosen) {
        return false;
    }
    if (!renderPages({&content}, printer)) {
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

bool SaveWidgetsAsPdf(const std::vector<QWidget *> &pages, const QString &path, const QString &documentName)
{
    // All sizes are checked before the printer is set up, so one empty widget stops the call
    // before the file is touched.
    for (QWidget *content : pages) {
        if (content->width() <= 0 || content->height() <= 0) {
            return false;
        }
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(documentName);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    return renderPages(pages, printer);
}

void CopyWidgetToClipboard(QWidget &widget)
{
    QApplication::clipboard()->setImage(widget.grab().toImage());
}
