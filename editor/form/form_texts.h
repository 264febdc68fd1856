// The static texts of a tab of the paper form, painted by one widget instead
// of a label each. Each text keeps its own cell of the tab's grid through a
// layout item that asks for what a plain label of that text would, and is
// drawn where and as that label would draw it.
#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QGridLayout;

class TFormTexts : public QWidget
{
    Q_OBJECT

public:
    // Covers `page`, below the page's other children; clicks go through it.
    explicit TFormTexts(QWidget *page);

    // A text in the page's grid, from `row`, `column` over `columnSpan` columns.
    void add(QGridLayout &grid, const QString &text, int row, int column, int columnSpan = 1);
    int count() const;
    QString text(int index) const;
    QRect textRect(int index) const;
    // Where a text is drawn, in page coordinates; empty when unknown.
    QRect textRect(const QString &text) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct TText
    {
        QString text;
        QRect rect; // the cell the grid gave it
    };
    class TTextItem;
    // Shared with the grid's items, which may outlive this widget or not.
    std::vector<std::shared_ptr<TText>> m_texts;
};
