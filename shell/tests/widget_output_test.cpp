/*
 * Checks the three ways a widget leaves the program: printed to fit a page, saved with others as a
 * PDF document, and copied as an image. Printing is steered through the fixture's scripted
 * dialogs, which send the page to a file in the test's folder. The tests then read that file's raw
 * bytes for its header, fonts, images and page sizes, so they depend on how Qt writes these
 * entries.
 */
#include "shell/widget_output.h"

#include "shell_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>

namespace {

class WidgetOutputTest : public ShellTest
{
protected:
    // Whichever way the machine asks (print dialog or PDF file name), the
    // page goes to `path` as PDF.
    void answerPrintTo(const QString &path, bool accept = true)
    {
        // Both answers are prepared, as the test cannot tell which question will come. The
        // callback runs after this function has returned, so it holds copies of its arguments.
        m_dialogs->answerText(accept, path);
        m_dialogs->onModal([path, accept](QDialog &dialog) {
            QPrinter *printer = dynamic_cast<QPrintDialog &>(dialog).printer();
            // Set even when the dialog is rejected: a page printed in spite of the cancel would
            // then land in the file the test looks for.
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(path);
            return accept ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
    }
};

TEST_F(WidgetOutputTest, PrintsToPdfFile)
{
    QLabel content(QStringLiteral("A page to print"));
    content.resize(300, 400);
    const QString pdf = m_dir.filePath(QStringLiteral("page.pdf"));
    answerPrintTo(pdf);
    EXPECT_TRUE(PrintWidgetFitted(content, nullptr, QStringLiteral("page")));
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5).startsWith("%PDF-"));
    // A file holding little more than the header would pass the check above but not this one.
    EXPECT_GT(QFileInfo(pdf).size(), 500);
    EXPECT_TRUE(m_dialogs->messageTexts().isEmpty());
}

TEST_F(WidgetOutputTest, PageKeepsTheDrawingNotOneBigImage)
{
    QLabel content(QStringLiteral("A page to print"));
    content.resize(300, 400);
    const QString pdf = m_dir.filePath(QStringLiteral("vector.pdf"));
    answerPrintTo(pdf);
    ASSERT_TRUE(PrintWidgetFitted(content, nullptr, QStringLiteral("vector")));
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Text drawn as text needs a font entry in the file, while a page rendered to a bitmap first
    // would bring an image entry instead.
    EXPECT_TRUE(bytes.contains("/Font")) << "the text was not printed as text";
    EXPECT_FALSE(bytes.contains("/Subtype /Image")) << "the page is a bitmap";
}

TEST_F(WidgetOutputTest, CancelPrintsNothing)
{
    QLabel content(QStringLiteral("x"));
    content.resize(100, 100);
    const QString pdf = m_dir.filePath(QStringLiteral("never.pdf"));
    answerPrintTo(pdf, false);
    EXPECT_FALSE(PrintWidgetFitted(content, nullptr, QStringLiteral("never")));
    EXPECT_FALSE(QFileInfo::exists(pdf));
}

TEST_F(WidgetOutputTest, UnwritableTargetIsReported)
{
    QLabel content(QStringLiteral("x"));
    content.resize(100, 100);
    // The folders do not exist, so the file cannot be created; the user must get exactly one
    // message, and it must name the path.
    const QString pdf = m_dir.filePath(QStringLiteral("no/such/folder/page.pdf"));
    answerPrintTo(pdf);
    EXPECT_FALSE(PrintWidgetFitted(content, nullptr, QStringLiteral("page")));
    ASSERT_EQ(m_dialogs->messageTexts().size(), 1);
    EXPECT_TRUE(m_dialogs->messageTexts().front().contains(pdf));
}

// The pages of a PDF file in order, each true when it is wider than tall.
std::vector<bool> landscapePages(const QString &pdf)
{
    QFile file(pdf);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    // Takes width and height from each page box: "0 0 842 595" counts as landscape, "0 0 595 842"
    // does not. Boxes that start elsewhere or are spaced differently are not matched.
    static const QRegularExpression box(QStringLiteral(R"(/MediaBox \[0 0 ([\d.]+) ([\d.]+)\])"));
    std::vector<bool> pages;
    for (auto it = box.globalMatch(QString::fromLatin1(file.readAll())); it.hasNext();) {
        const auto m = it.next();
        pages.push_back(m.captured(1).toDouble() > m.captured(2).toDouble());
    }
    return pages;
}

TEST_F(WidgetOutputTest, EachPageIsTurnedTheWayItsContentShowsLarger)
{
    QLabel wide(QStringLiteral("wide"));
    wide.resize(800, 300);
    QLabel tall(QStringLiteral("tall"));
    tall.resize(300, 800);
    // The third print shows that the printed area decides, not the widget. On a 595 by 842 page
    // without margins, 300 by 120 can grow about 1.98 times upright but 2.81 times on its side, so
    // the page is turned although the label is tall.
    const struct
    {
        const char *name;
        QWidget *content;
        QRect area;
        bool landscape;
    } prints[] = {
        {"wide", &wide, {}, true},
        {"tall", &tall, {}, false},
        {"a wide part of a tall one", &tall, QRect(0, 100, 300, 120), true},
    };
    for (const auto &print : prints) {
        SCOPED_TRACE(print.name);
        const QString pdf = m_dir.filePath(QString::fromLatin1(print.name) + QStringLiteral(".pdf"));
        answerPrintTo(pdf);
        ASSERT_TRUE(PrintWidgetFitted(*print.content, nullptr, QStringLiteral("page"), print.area));
        EXPECT_EQ(landscapePages(pdf), std::vector<bool>{print.landscape});
    }
    // An exported document turns each page for its own content.
    const QString pdf = m_dir.filePath(QStringLiteral("document.pdf"));
    // The same tall label appears whole and in part, so one file must hold pages turned both ways,
    // in the order given.
    ASSERT_TRUE(SaveWidgetsAsPdf({&wide, &tall, {&tall, QRect(0, 0, 300, 100)}}, pdf, QStringLiteral("doc")));
    // The outer parentheses keep the macro from splitting the list at its commas.
    EXPECT_EQ(landscapePages(pdf), (std::vector<bool>{true, false, true}));
}

TEST_F(WidgetOutputTest, CopyPutsTheWidgetImageOnTheClipboard)
{
    QLabel content(QStringLiteral("copy me"));
    content.resize(123, 45);
    content.setStyleSheet(QStringLiteral("background: rgb(10, 200, 30);"));
    CopyWidgetToClipboard(content);
    const QImage image = QApplication::clipboard()->image();
    EXPECT_EQ(image.size(), QSize(123, 45));
    // A point near the corner, clear of the text, so it shows the plain background colour.
    EXPECT_EQ(QColor(image.pixel(2, 2)), QColor(10, 200, 30));
}

} // namespace
