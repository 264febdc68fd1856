// Printing a window fitted to one page, and copying it to the clipboard, as
// both programs offer from their menus.
#pragma once

#include <QPageLayout>
#include <QRect>
#include <QSizeF>
#include <QString>

#include <vector>

class QWidget;

// The scale that fits `content` into `paintArea`, keeping its proportions.
qreal FitScale(const QSizeF &paintArea, const QSizeF &content);
// The layout turned portrait or landscape, whichever shows `content` larger.
QPageLayout OrientedToFit(const QPageLayout &layout, const QSizeF &content);

// Asks for the printer through the dialog seam (the print dialog, or, when
// no printer is set up, the name of a PDF file) and prints `content` scaled
// to fit one page, turned the way it fits best. `owner` parents the dialogs. False when the user
// cancelled or the output failed; a failure has been shown to the user.
// With `area` only that part of the widget is printed.
bool PrintWidgetFitted(QWidget &content, QWidget *owner, const QString &documentName, const QRect &area = {});

// A page of a document: a widget, or the part of it within `area`.
struct TPrintedPage
{
    TPrintedPage(QWidget *pageWidget, const QRect &pageArea = {}) : widget(pageWidget), area(pageArea) {}
    QWidget *widget;
    QRect area; // empty: the whole widget
};

// Writes each page fitted to a sheet of its own into the PDF file at `path`,
// in order, each turned the way it fits best. False when the file could not
// be written.
bool SaveWidgetsAsPdf(const std::vector<TPrintedPage> &pages, const QString &path,
                      const QString &documentName);

// Puts an image of the widget, as drawn on screen, on the clipboard.
void CopyWidgetToClipboard(QWidget &widget);
