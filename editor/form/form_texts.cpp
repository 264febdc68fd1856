#include "editor/form/form_texts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QGridLayout>
#include <QLayoutItem>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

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

namespace {

// A screen reader reads each text as it read each label: a static text,
// a child of the texts' widget, where the text is drawn.
class TTextAccessible : public QAccessibleInterface
{
public:
    TTextAccessible(TFormTexts &owner, int index) : m_owner(&owner), m_index(index) {}

    bool isValid() const override { return m_owner && m_index < m_owner->count(); }
    QObject *object() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_owner); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && isValid() ? m_owner->text(m_index) : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid()) {
            return {};
        }
        const QRect cell = m_owner->textRect(m_index);
        return {m_owner->mapToGlobal(cell.topLeft()), cell.size()};
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = !m_owner || !m_owner->isVisible();
        state.disabled = !m_owner || !m_owner->isEnabled();
        return state;
    }

private:
    QPointer<TFormTexts> m_owner;
    int m_index;
};

class TFormTextsAccessible : public QAccessibleWidget
{
public:
    explicit TFormTextsAccessible(TFormTexts *texts) : QAccessibleWidget(texts, QAccessible::Grouping) {}
    ~TFormTextsAccessible() override
    {
        for (const QAccessible::Id id : m_children) {
            if (id) {
                QAccessible::deleteAccessibleInterface(id);
            }
        }
    }

    int childCount() const override { return texts()->count(); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount()) {
            return nullptr;
        }
        if (index >= int(m_children.size())) {
            m_children.resize(index + 1, 0);
        }
        if (!m_children[index]) {
            m_children[index] =
                QAccessible::registerAccessibleInterface(new TTextAccessible(*texts(), index));
        }
        return QAccessible::accessibleInterface(m_children[index]);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto at = std::find_if(m_children.begin(), m_children.end(), [child](QAccessible::Id id) {
            return id && QAccessible::accessibleInterface(id) == child;
        });
        return at == m_children.end() ? -1 : int(at - m_children.begin());
    }

private:
    TFormTexts *texts() const { return static_cast<TFormTexts *>(widget()); }

    mutable std::vector<QAccessible::Id> m_children; // 0: not asked for yet
};

QAccessibleInterface *formTextsAccessible(const QString &, QObject *object)
{
    auto *texts = qobject_cast<TFormTexts *>(object);
    return texts ? new TFormTextsAccessible(texts) : nullptr;
}

} // namespace

TFormTexts::TFormTexts(QWidget *page) : QWidget(page)
{
    static const bool accessible = [] {
        QAccessible::installFactory(formTextsAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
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

int TFormTexts::count() const
{
    return int(m_texts.size());
}

QString TFormTexts::text(int index) const
{
    return m_texts.at(index)->text;
}

QRect TFormTexts::textRect(int index) const
{
    return m_texts.at(index)->rect;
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
