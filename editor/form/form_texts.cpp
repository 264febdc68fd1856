#include "editor/form/form_texts.h"

#include <QEvent>
#include <QGridLayout>
#include <QLayoutItem>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOption>

namespace {

// A label's text alignment and the flags it draws with.
constexpr Qt::Alignment kAlignment = Qt::AlignLeft | Qt::AlignVCenter;
constexpr int kDrawFlags = int(kAlignment) | Qt::TextForceLeftToRight;

// The size a plain label without margin, indent or frame asks for: its text
// measured without the vertical centring, in a box of 2000 by 2000.
QSize labelSize(const QFontMetrics &metrics, const QString &text)
{
    return metrics.boundingRect(0, 0, 2000, 2000, Qt::AlignLeft, text).size();
}

} // namespace

// Stands in the grid for a label: as big as the label would ask, free to
// grow as a label in a grid is, never empty.
class TFormTexts::TTextItem : public QLayoutItem
{
public:
    TTextItem(TFormTexts &owner, std::shared_ptr<TText> text) : m_owner(&owner), m_text(std::move(text)) {}

    QSize sizeHint() const override { return size(); }
    QSize minimumSize() const override { return size(); }
    QSize maximumSize() const override { return {QLAYOUTSIZE_MAX, QLAYOUTSIZE_MAX}; }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool isEmpty() const override { return false; }
    QRect geometry() const override { return m_text->rect; }
    void setGeometry(const QRect &rect) override
    {
        if (rect == m_text->rect) {
            return;
        }
        m_text->rect = rect;
        // The whole widget: a region of many small rectangles costs more to keep.
        if (m_owner) {
            m_owner->update();
        }
    }

private:
    // Measured again only when the font changed, as a label keeps its hints.
    QSize size() const
    {
        if (m_owner && (!m_size.isValid() || m_owner->font() != m_font)) {
            m_font = m_owner->font();
            m_size = labelSize(m_owner->fontMetrics(), m_text->text);
        }
        return m_size;
    }

    QPointer<TFormTexts> m_owner;
    std::shared_ptr<TText> m_text;
    mutable QFont m_font;
    mutable QSize m_size;
};

TFormTexts::TFormTexts(QWidget *page) : QWidget(page)
{
    setObjectName(QStringLiteral("FormTexts"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(page->rect());
    lower();
    page->installEventFilter(this);
}

void TFormTexts::add(QGridLayout &grid, const QString &text, int row, int column, int columnSpan)
{
    auto entry = std::make_shared<TText>(TText{text, {}});
    m_texts.push_back(entry);
    grid.addItem(new TTextItem(*this, std::move(entry)), row, column, 1, columnSpan);
}

QRect TFormTexts::textRect(const QString &text) const
{
    for (const auto &entry : m_texts) {
        if (entry->text == text) {
            return entry->rect;
        }
    }
    return {};
}

void TFormTexts::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    for (const auto &entry : m_texts) {
        if (entry->rect.intersects(event->rect())) {
            // Kept inside its cell as a label's own widget keeps it: a glyph's
            // edge never shades the cell beside.
            painter.setClipRect(entry->rect);
            style()->drawItemText(&painter, entry->rect, kDrawFlags, option.palette, isEnabled(), entry->text,
                                  QPalette::WindowText);
        }
    }
}

void TFormTexts::changeEvent(QEvent *event)
{
    // The texts are measured again: the grid asks their items anew.
    if (event->type() == QEvent::FontChange && parentWidget()->layout()) {
        parentWidget()->layout()->invalidate();
    }
    QWidget::changeEvent(event);
}

bool TFormTexts::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}
