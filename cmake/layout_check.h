// What large text does to a window: texts cut off by a widget smaller than
// its text needs, and controls laid over one another. Read from the widgets'
// own geometry once the window is shown at the font and scale under test.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QStyle>
#include <QPalette>
#include <QWidget>

#include <functional>

namespace layout {

// The application's font at a point size for the scope (0: as it is), the
// font and palette put back after it, also when an assertion ends the test.
class TextSizeScope
{
public:
    explicit TextSizeScope(int pointSize)
    {
        QFont font = m_font;
        if (pointSize > 0) {
            font.setPointSize(pointSize);
        }
        QApplication::setFont(font);
    }
    ~TextSizeScope()
    {
        QApplication::setPalette(m_palette);
        QApplication::setFont(m_font);
    }
    TextSizeScope(const TextSizeScope &) = delete;
    TextSizeScope &operator=(const TextSizeScope &) = delete;

private:
    const QFont m_font = QApplication::font();
    const QPalette m_palette = QApplication::palette();
};

inline QString nameOf(const QWidget &widget)
{
    const QString name = widget.objectName().isEmpty() ? QString::fromLatin1(widget.metaObject()->className())
                                                       : widget.objectName();
    QString said = widget.accessibleName();
    if (auto *label = qobject_cast<const QLabel *>(&widget); label && said.isEmpty()) {
        said = label->text();
    } else if (auto *button = qobject_cast<const QAbstractButton *>(&widget); button && said.isEmpty()) {
        said = button->text();
    }
    return name + QStringLiteral(" \"") + said.simplified() + QLatin1Char('"');
}

// A text is cut off when its widget is narrower or lower than the text
// itself (a check box's text beside its indicator).
inline bool clipped(const QWidget &widget)
{
    const QFontMetrics metrics = widget.fontMetrics();
    const auto textSize = [&](const QString &text) {
        return metrics.boundingRect(QRect(0, 0, 4000, 4000), Qt::AlignLeft | Qt::TextShowMnemonic, text)
            .size();
    };
    if (auto *label = qobject_cast<const QLabel *>(&widget)) {
        if (label->text().isEmpty() || label->wordWrap() || !label->pixmap().isNull() ||
            label->textFormat() == Qt::RichText) {
            return false;
        }
        const QSize needed = textSize(label->text());
        const QRect room = label->contentsRect();
        return room.width() < needed.width() || room.height() < metrics.height();
    }
    if (auto *box = qobject_cast<const QCheckBox *>(&widget)) {
        const int indicator = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box) +
                              box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box);
        return box->width() < indicator + textSize(box->text()).width() || box->height() < metrics.height();
    }
    if (qobject_cast<const QAbstractButton *>(&widget) || qobject_cast<const QComboBox *>(&widget)) {
        const QSize needed = widget.minimumSizeHint();
        return widget.width() < needed.width() || widget.height() < needed.height();
    }
    if (auto *edit = qobject_cast<const QLineEdit *>(&widget)) {
        return edit->height() < metrics.height() ||
               (!edit->text().isEmpty() && edit->width() < metrics.horizontalAdvance(edit->text()) + 4);
    }
    return false;
}

// The faults of every control shown inside `root`: cut-off texts, and
// controls of one parent that cover each other. `ignore` leaves out widgets
// drawn over others on purpose (a layer of painted texts).
inline QStringList Faults(const QWidget &root, const std::function<bool(const QWidget &)> &ignore = {})
{
    QStringList faults;
    const auto controls = root.findChildren<QWidget *>();
    for (QWidget *widget : controls) {
        if (widget->window() != root.window() || !widget->isVisibleTo(&root) || (ignore && ignore(*widget))) {
            continue;
        }
        if (clipped(*widget)) {
            faults << nameOf(*widget) + QStringLiteral(" cuts its text off");
        }
        const bool control = qobject_cast<QAbstractButton *>(widget) || qobject_cast<QComboBox *>(widget) ||
                             qobject_cast<QLineEdit *>(widget) || qobject_cast<QLabel *>(widget);
        if (!control || qobject_cast<QComboBox *>(widget->parentWidget()) ||
            qobject_cast<QAbstractButton *>(widget->parentWidget())) {
            continue; // the parts of a control lie inside it
        }
        for (QWidget *other : widget->parentWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (other <= widget || !other->isVisibleTo(&root) || other->isWindow() ||
                (ignore && ignore(*other))) {
                continue;
            }
            const bool otherControl = qobject_cast<QAbstractButton *>(other) ||
                                      qobject_cast<QComboBox *>(other) || qobject_cast<QLineEdit *>(other) ||
                                      qobject_cast<QLabel *>(other);
            // Framed cells of a form share their edges; an empty label covers nothing to read.
            const QRect common = widget->geometry().intersected(other->geometry());
            const auto blank = [](const QWidget *w) {
                auto *label = qobject_cast<const QLabel *>(w);
                return label && label->text().isEmpty() && label->pixmap().isNull();
            };
            if (otherControl && common.width() > 2 && common.height() > 2 && !blank(widget) &&
                !blank(other)) {
                faults << nameOf(*widget) + QStringLiteral(" and ") + nameOf(*other) +
                              QStringLiteral(" overlap");
            }
        }
    }
    return faults;
}

} // namespace layout
