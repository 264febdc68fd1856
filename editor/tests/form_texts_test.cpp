// The painted texts of the paper form against the labels they replace: the
// same grid cells, the same pixels on screen and in a rendering (what
// printing uses), enabled or not, after a font change too, and to a screen
// reader.
#include "editor/exam/exam_boxes.h"
#include "editor/form/form_texts.h"

#include <QAccessible>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds one tab's page from the ExamLabels() entries of that tab, on the same grid either way:
// with painted set, a single TFormTexts child takes each text with its row, column and span,
// otherwise each text gets a QLabel of its own. The tests below compare the two kinds by size
// hints and grabbed images, or question the painted kind alone. The caller owns the page, and
// through it the grid and the texts.
std::unique_ptr<QWidget> page(TExamTab tab, bool painted)
{
    auto widget = std::make_unique<QWidget>();
    auto *grid = new QGridLayout(widget.get());
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    TFormTexts *texts = painted ? new TFormTexts(widget.get()) : nullptr;
    for (const TFormLabel &label : ExamLabels()) {
        if (label.tab != tab) {
            continue;
        }
        const QString text = QString::fromStdString(label.text);
        if (texts) {
            texts->add(*grid, text, label.row, label.column, label.columnSpan);
        } else {
            grid->addWidget(new QLabel(text), label.row, label.column, 1, label.columnSpan);
        }
    }
    // Both counts are one past the last cell in use, so the stretch goes to an empty extra column
    // and row, which take up surplus size instead of the text cells.
    grid->setColumnStretch(grid->columnCount(), 1);
    grid->setRowStretch(grid->rowCount(), 1);
    return widget;
}

QImage shown(QWidget &widget, const QSize &size)
{
    widget.resize(size);
    return widget.grab().toImage();
}

TEST(FormTextsTest, EachTabLooksAsWithALabelPerText)
{
    for (TExamTab tab : {TExamTab::Visit, TExamTab::Tone, TExamTab::Speech, TExamTab::Acoustic}) {
        SCOPED_TRACE(static_cast<int>(tab));
        auto labels = page(tab, false);
        auto painted = page(tab, true);
        ASSERT_EQ(painted->sizeHint(), labels->sizeHint());
        ASSERT_EQ(painted->minimumSizeHint(), labels->minimumSizeHint());
        // The 40 by 30 extra pixels give the stretch something to absorb, so the two pages must
        // also agree on where surplus space goes.
        const QSize size = labels->sizeHint() + QSize(40, 30);
        EXPECT_EQ(shown(*painted, size), shown(*labels, size));

        labels->setEnabled(false);
        painted->setEnabled(false);
        EXPECT_EQ(shown(*painted, size), shown(*labels, size)) << "disabled";

        // The font is set on the page alone and reaches the children by inheritance, so the
        // painted texts must follow the change in both their size hint and their drawing.
        QFont larger = labels->font();
        larger.setPointSizeF(larger.pointSizeF() * 1.5);
        labels->setFont(larger);
        painted->setFont(larger);
        ASSERT_EQ(painted->sizeHint(), labels->sizeHint()) << "larger font";
        const QSize grown = labels->sizeHint();
        EXPECT_EQ(shown(*painted, grown), shown(*labels, grown)) << "larger font";
    }
}

TEST(FormTextsTest, ClicksOnATextReachThePage)
{
    auto painted = page(TExamTab::Acoustic, true);
    painted->resize(painted->sizeHint());
    painted->grab(); // lays the page out
    const auto *texts = painted->findChild<TFormTexts *>();
    ASSERT_NE(texts, nullptr);
    EXPECT_EQ(texts->geometry(), painted->rect());
    const QRect cell = texts->textRect(QStringLiteral("WEBER"));
    ASSERT_FALSE(cell.isEmpty());
    // The texts widget covers the whole page, so a null child here means that hit testing passes
    // through it.
    EXPECT_EQ(painted->childAt(cell.center()), nullptr);
}

TEST(FormTextsTest, AScreenReaderFindsEachTextAsAStaticText)
{
    auto painted = page(TExamTab::Speech, true);
    painted->resize(painted->sizeHint());
    painted->grab();
    auto *texts = painted->findChild<TFormTexts *>();
    ASSERT_NE(texts, nullptr);
    QAccessibleInterface *group = QAccessible::queryAccessibleInterface(texts);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->parent(), QAccessible::queryAccessibleInterface(painted.get()));
    ASSERT_EQ(group->childCount(), texts->count());
    for (int i = 0; i < texts->count(); ++i) {
        QAccessibleInterface *text = group->child(i);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->role(), QAccessible::StaticText);
        EXPECT_EQ(text->text(QAccessible::Name), texts->text(i));
        // Accessible rectangles are in screen coordinates and textRect is in the widget's own,
        // hence the mapping of the corner.
        EXPECT_EQ(text->rect(),
                  QRect(texts->mapToGlobal(texts->textRect(i).topLeft()), texts->textRect(i).size()));
        EXPECT_EQ(text->parent(), group);
        EXPECT_EQ(group->indexOfChild(text), i);
    }
    EXPECT_EQ(group->child(texts->count()), nullptr);
    // The id is taken while the interface exists; after the reset it can still be looked up,
    // whereas a kept pointer could dangle.
    const QAccessible::Id first = QAccessible::uniqueId(group->child(0));
    painted.reset();
    EXPECT_EQ(QAccessible::accessibleInterface(first), nullptr)
        << "the texts' interfaces go with their widget";
}

} // namespace
