/*
 * Runs the print and copy functions on small labels and inspects what they leave behind: PDF
 * bytes, shown messages or the clipboard image. The print tests queue their answer with
 * answerPrintTo before calling PrintWidgetFitted, because the dialog opens and closes inside that
 * call.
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

namespace {

class WidgetOutputTest : public ShellTest
{
protected:
    // Whichever way the machine asks (print dialog or PDF file name), the
    // page goes to `path` as PDF.
    void answerPrintTo(const QString &path, bool accept = true)
    {
        // Both answers are queued because PrintWidgetFitted asks for a file name on a machine
        // without printers and opens the print dialog otherwise.
        m_dialogs->answerText(accept, path);
        // The path is captured by value, since the handler runs after this helper has returned.
        m_dialogs->onModal([path, accept](QDialog &dialog) {
            // The reference cast throws std::bad_cast if some other dialog turns up, so a wrong
            // dialog cannot pass unnoticed.
            QPrinter *printer = dynamic_cast<QPrintDialog &>(dialog).printer();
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
    // The size check rules out a file that holds little more than the header.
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
    EXPECT_TRUE(bytes.contains("/Font")) << "the text was not printed as text";
    EXPECT_FALSE(bytes.contains("/Subtype /Image")) << "the page is a bitmap";
}

TEST_F(WidgetOutputTest, CancelPrintsNothing)
{
    QLabel content(QStringLiteral("x"));
    content.resize(100, 100);
    const QString pdf = m_dir.filePath(QStringLiteral("never.pdf"));
    answerPrintTo(pdf, false);
    // The refusal returns before a painter is opened on the printer, so no file is created.
    EXPECT_FALSE(PrintWidgetFitted(content, nullptr, QStringLiteral("never")));
    EXPECT_FALSE(QFileInfo::exists(pdf));
}

TEST_F(WidgetOutputTest, UnwritableTargetIsReported)
{
    QLabel content(QStringLiteral("x"));
    content.resize(100, 100);
    // The parent folders are never created, which makes opening the output fail.
    const QString pdf = m_dir.filePath(QStringLiteral("no/such/folder/page.pdf"));
    answerPrintTo(pdf);
    EXPECT_FALSE(PrintWidgetFitted(content, nullptr, QStringLiteral("page")));
    // The assertion stops the test here when the list is empty, as front() needs an element.
    ASSERT_EQ(m_dialogs->messageTexts().size(), 1);
    EXPECT_TRUE(m_dialogs->messageTexts().front().contains(pdf));
}

TEST_F(WidgetOutputTest, CopyPutsTheWidgetImageOnTheClipboard)
{
    QLabel content(QStringLiteral("copy me"));
    content.resize(123, 45);
    content.setStyleSheet(QStringLiteral("background: rgb(10, 200, 30);"));
    CopyWidgetToClipboard(content);
    const QImage image = QApplication::clipboard()->image();
    EXPECT_EQ(image.size(), QSize(123, 45));
    // Pixel (2, 2) lies in the corner, clear of the vertically centred text, so it shows the plain
    // background.
    EXPECT_EQ(QColor(image.pixel(2, 2)), QColor(10, 200, 30));
}

} // namespace
