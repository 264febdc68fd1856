// Contrast of the form's texts in each state the form uses, measured from
// grabs of what the widgets draw: text at 4.5:1 at least, the checks' frames
// at 3:1 against the sheet beside them. (The focus frame is measured on the
// screen by the accessibility test, with the program's own colours.)
#include "editor/tests/exam_test_support.h"
#include "editor/tests/form_parts.h"

#include "cmake/contrast.h"
#include "editor/form/checks_panel.h"
#include "editor/form/form_texts.h"

#include <QListWidget>
#include <QTabWidget>

namespace {

constexpr double kText = 4.5;
constexpr double kNonText = 3.0;

class FormContrast : public ExamTest
{
protected:
    QImage grab(const QString &box) const { return form->view().box(box)->grab().toImage(); }
    // The text inside a box, its frame left out.
    contrast::Measured inside(const QString &box) const
    {
        const QImage image = grab(box);
        const qreal ratio = image.devicePixelRatio();
        const int frame = int(4 * ratio);
        return contrast::Measure(image, image.rect().adjusted(frame, frame, -frame, -frame));
    }
    QString describe(const contrast::Measured &m) const
    {
        return QStringLiteral("%1 on %2: %3:1")
            .arg(m.strongest.name(), m.background.name())
            .arg(m.ratio, 0, 'f', 2);
    }
};

TEST_F(FormContrast, EnabledTextsReadAtFourAndAHalf)
{
    openExam({{".08", "E"}, {"80.06", "0"}});
    type(QStringLiteral("eR250i"), QStringLiteral("35"));
    const contrast::Measured typed = inside(QStringLiteral("eR250i"));
    EXPECT_GE(typed.ratio, kText) << "typed value " << describe(typed).toStdString();

    QWidget *sheet = form->view().tab(TExamTab::Tone);
    auto *texts = sheet->findChild<TFormTexts *>();
    ASSERT_NE(texts, nullptr);
    const QImage page = sheet->grab().toImage();
    const qreal scale = page.devicePixelRatio();
    for (const char *heading : {"RIGHT AIR INITIAL", "4000", "BONE CONDUCTION"}) {
        const QRect cell = texts->textRect(QString::fromLatin1(heading));
        ASSERT_FALSE(cell.isEmpty()) << heading;
        const QRect pixels(cell.topLeft() * scale, cell.size() * scale);
        const contrast::Measured label = contrast::Measure(page, pixels);
        EXPECT_GE(label.ratio, kText) << heading << " " << describe(label).toStdString();
    }

    QListWidget *findings = ExamChecksPanel(*form)->list();
    const auto listed = [&] {
        const QImage image = findings->viewport()->grab().toImage();
        const QRect row = findings->visualItemRect(findings->item(0));
        const qreal s = image.devicePixelRatio();
        return contrast::Measure(image, QRect(row.topLeft() * s, row.size() * s));
    };
    const contrast::Measured none = listed();
    EXPECT_GE(none.ratio, kText) << "\"No findings.\" " << describe(none).toStdString();

    // A masking finding frames its box; the text inside stays readable.
    type(QStringLiteral("eR2000i"), QStringLiteral("45"));
    ASSERT_FALSE(
        form->view().box(QStringLiteral("eR2000i"))->property(kFindingProperty).toString().isEmpty());
    const contrast::Measured framedText = inside(QStringLiteral("eR2000i"));
    EXPECT_GE(framedText.ratio, kText) << "framed value " << describe(framedText).toStdString();
    const QImage framed = grab(QStringLiteral("eR2000i"));
    const QColor frame = framed.pixelColor(framed.width() / 2, int(framed.devicePixelRatio()) / 2);
    const QColor beside = contrast::Measure(page, page.rect()).background;
    EXPECT_GE(contrast::Ratio(frame, beside), kNonText)
        << "frame " << frame.name().toStdString() << " beside " << beside.name().toStdString();
    const contrast::Measured finding = listed();
    EXPECT_GE(finding.ratio, kText) << "finding " << describe(finding).toStdString();
}

// Computed boxes and a signed exam's boxes are disabled: still readable.
TEST_F(FormContrast, DisabledTextsReadAtFourAndAHalf)
{
    openExam({{"10.02", "35"}, {"1.05", "30"}, {".09", "3050901"}});
    for (const char *box : {"eR250i", "ePTA2R"}) {
        ASSERT_FALSE(form->view().box(QString::fromLatin1(box))->isEnabled()) << box;
        const contrast::Measured locked = inside(QString::fromLatin1(box));
        EXPECT_GE(locked.ratio, kText) << box << " " << describe(locked).toStdString();
    }
}

} // namespace
