// Printing a window fitted to one page, and copying it to the clipboard, as
// both programs offer from their menus.
#pragma once

#include <QString>

#include <vector>

class QWidget;

// Asks for the printer through the dialog seam (the print dialog, or, when
// no printer is set up, the name of a PDF file) and prints `content` scaled
// to fit one page. `owner` parents the dialogs. False when the user
// cancelled or the output failed; a failure has been shown to the user.
bool PrintWidgetFitted(QWidget &content, QWidget *owner, const QString &documentName);

// Writes each widget fitted to a page of its own into the PDF file at
// `path`, in order. False when the file could not be written.
bool SaveWidgetsAsPdf(const std::vector<QWidget *> &pages, const QString &path, const QString &documentName);

// Puts an image of the widget, as drawn on screen, on the clipboard.
void CopyWidgetToClipboard(QWidget &widget);
