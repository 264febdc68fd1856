#include "shell/readable_colours.h"

#include <QApplication>
#include <QPalette>

void UseReadableColours()
{
    // The style draws the focus frame a shade darker than the highlight;
    // the stock highlight gives 2.3:1 against an unfocused box's frame.
    QPalette palette = QApplication::palette();
    const QColor highlight(0, 90, 170);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, highlight);
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    QApplication::setPalette(palette);
}
