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

namespace {

// No printer: the page goes to a PDF file the user names.
bool choosePdfFile(QPrinter &printer, QWidget *owner, const QString &documentName)
{
    QString path = QDir::home().filePath(documentName + QStringLiteral(".pdf"));
    if (!dialogs().askText(QStringLiteral("Print"),
                           QStringLiteral("No printer is set up. Save the page as PDF file:"), path, owner)) {
        return false;
    }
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

bool renderFitted(QWidget &content, QPrinter &printer)
{
    QPainter painter;
    if (!painter.begin(&printer)) {
        return false;
    }
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    const QSizeF size = content.size();
    const qreal scale = std::min(page.width() / size.width(), page.height() / size.height());
    painter.scale(scale, scale);
    // Recorded first, so the page gets the drawing itself: a widget rendered
    // straight onto a printer goes through one pixmap at printer resolution.
    QPicture picture;
    QPainter recorder(&picture);
    content.render(&recorder, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    recorder.end();
    painter.drawPicture(QPointF(0, 0), picture);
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
    if (!chosen) {
        return false;
    }
    if (!renderFitted(content, printer)) {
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

void CopyWidgetToClipboard(QWidget &widget)
{
    QApplication::clipboard()->setImage(widget.grab().toImage());
}
