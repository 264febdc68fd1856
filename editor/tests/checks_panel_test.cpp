// The checks panel on a real exam of the reference server, with typed input
// and real focus changes: findings listed and cleared as boxes are left, the
// focus moved by a double-click, the SRT suggestion, and the question before
// signing.
#include "editor/tests/exam_test_support.h"
#include "editor/tests/form_parts.h"

#include "broker/settings.h"
#include "broker/utilities.h"
#include "cmake/desktop_test.h"
#include "editor/exam/open_findings.h"
#include "editor/exam/save.h"
#include "editor/form/checks_panel.h"
#include "editor/form/view_audiogram.h"
#include "records/zov_filer.h"
#include "records/zov_radio_group.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kQuestion = QStringLiteral("These findings are open: sign anyway?");

bool HasMaskingFrameColour(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == QColor(200, 95, 0)) {
                return true;
            }
        }
    }
    return false;
}

class ChecksPanel : public ExamTest
{
protected:
    // Earphones; the left bone threshold at 2000 Hz is 0 dB.
    void SetUp() override { openExam({{".08", "E"}, {"80.06", "0"}}); }

    QStringList listed() const
    {
        QStringList texts;
        for (int row = 0; row < panel().list()->count(); ++row) {
            texts << panel().list()->item(row)->text();
        }
        return texts;
    }
    TChecksPanel &panel() const { return *ExamChecksPanel(*form); }
    QString mark(const char *box) const
    {
        return form->view().box(QString::fromLatin1(box))->property(kFindingProperty).toString();
    }
    // Whether the box is drawn with the frame colour of a masking finding.
    bool framed(const char *box) const
    {
        return HasMaskingFrameColour(form->view().box(QString::fromLatin1(box))->grab().toImage());
    }
    void askBeforeSigning(bool on)
    {
        WriteRegData(TRegRoot::Machine, kEditorSettingsKey, kAskBeforeSigningSetting,
                     on ? QStringLiteral("1") : QStringLiteral("0"));
    }
    // Types the right 2000 Hz threshold and a date signed, then saves with
    // the question on or off, answered by `answer` if it is asked.
    void typeAndSign(const QString &threshold, bool ask, TMsgButton answer = TMsgButton::Yes)
    {
        type(QStringLiteral("eR2000i"), threshold);
        type(QStringLiteral("ZoveDatSign"), QStringLiteral("T"));
        askBeforeSigning(ask);
        m_dialogs->answerMessage(answer);
        mSaveClick(session());
    }
    bool asked()
    {
        for (const QString &text : m_dialogs->messageTexts()) {
            if (text.startsWith(kQuestion)) {
                return true;
            }
        }
        return false;
    }
};

const QString kMaskingNeeded = QStringLiteral("R 2000 Hz air: 45 dB unmasked, left bone 0 dB; interaural "
                                              "attenuation 40 dB with earphones: masking needed");

} // namespace

TEST_F(ChecksPanel, ListsAndClearsFindingsAsBoxesAreLeft)
{
    EXPECT_EQ(listed(), QStringList{QStringLiteral("No findings.")});
    type(QStringLiteral("eR2000i"), QStringLiteral("45"));
    EXPECT_EQ(listed(), QStringList{kMaskingNeeded});
    EXPECT_EQ(mark("eR2000i"), QStringLiteral("masking"));
    EXPECT_TRUE(framed("eR2000i"));
    EXPECT_FALSE(framed("eR1000i"));

    type(QStringLiteral("eRmr2000"), QStringLiteral("60"));
    EXPECT_EQ(listed(), QStringList{QStringLiteral("No findings.")});
    EXPECT_TRUE(mark("eR2000i").isEmpty());
    EXPECT_FALSE(framed("eR2000i"));

    type(QStringLiteral("eRmr2000"), QStringLiteral("cnm"));
    ASSERT_EQ(listed().size(), 1);
    EXPECT_TRUE(listed().at(0).contains(QStringLiteral("45 dB unmasked (CNM)")));

    // Inserts: 45 dB is below their 55 dB.
    auto *transducer = form->view().radio(QStringLiteral("rgTransTyp"));
    ExamPages(*form)->setCurrentIndex(0);
    QTest::qWait(10);
    QTest::mouseClick(transducer->button(1), Qt::LeftButton, {},
                      QPoint(8, transducer->button(1)->height() / 2));
    EXPECT_EQ(listed(), QStringList{QStringLiteral("No findings.")});

    // A final much better than the initial, and a bone worse than air.
    type(QStringLiteral("eL4000i"), QStringLiteral("50"));
    type(QStringLiteral("eL4000f"), QStringLiteral("35"));
    type(QStringLiteral("eL500i"), QStringLiteral("20"));
    type(QStringLiteral("eL500bi"), QStringLiteral("35"));
    EXPECT_EQ(mark("eL4000f"), QStringLiteral("implausible"));
    EXPECT_EQ(mark("eL500bi"), QStringLiteral("implausible"));
    EXPECT_EQ(listed().size(), 2);
    type(QStringLiteral("eL4000f"), QStringLiteral("45"));
    EXPECT_TRUE(mark("eL4000f").isEmpty());
    EXPECT_EQ(listed().size(), 1);
    // Nothing typed was changed by the checks.
    EXPECT_EQ(form->view().boxText(QStringLiteral("eL500bi")), QStringLiteral("35"));
}

TEST_F(ChecksPanel, ADoubleClickMovesTheFocusToTheBox)
{
    type(QStringLiteral("eR2000i"), QStringLiteral("45"));
    ExamPages(*form)->setCurrentIndex(2);
    QListWidget *list = panel().list();
    ASSERT_TRUE(list->isVisible());
    const QRect row = list->visualItemRect(list->item(0));
    // A real double-click: press and release, then the second press. The
    // first press takes the focus from the speech tab, whose box is left.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
    (void)QTest::qWaitFor(
        [&] { return QApplication::focusWidget() == form->view().box(QStringLiteral("eR2000i")); });
    EXPECT_EQ(QApplication::focusWidget(), form->view().box(QStringLiteral("eR2000i")))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    EXPECT_EQ(ExamPages(*form)->currentIndex(), 1);

    // The panel can be hidden and shown again from the File menu.
    QAction *toggle = form->findChild<QAction *>(QStringLiteral("mChecks"));
    ASSERT_NE(toggle, nullptr);
    toggle->trigger();
    EXPECT_FALSE(panel().isVisible());
    toggle->trigger();
    EXPECT_TRUE(panel().isVisible());
}

TEST_F(ChecksPanel, TheSrtSuggestionStandsBesideTheConsistencyBoxAndFilesNothing)
{
    type(QStringLiteral("eR500i"), QStringLiteral("20"));
    type(QStringLiteral("eR1000i"), QStringLiteral("25"));
    type(QStringLiteral("eR2000i"), QStringLiteral("30"));
    type(QStringLiteral("eRSRTi"), QStringLiteral("45"));
    EXPECT_EQ(panel().suggestion('R')->text(),
              QStringLiteral("Suggested: POOR (SRT 45 dB, three-frequency average 25 dB)"));
    EXPECT_TRUE(panel().suggestion('L')->text().isEmpty());
    EXPECT_TRUE(form->view().boxText(QStringLiteral("cbRitc")).isEmpty());
    for (const auto &change : form->exam().components().ZovFilerR->Changes()) {
        EXPECT_NE(change->FieldNumber, QStringLiteral("120.16"));
    }
    type(QStringLiteral("eRSRTi"), QStringLiteral("30"));
    EXPECT_EQ(panel().suggestion('R')->text(),
              QStringLiteral("Suggested: GOOD (SRT 30 dB, three-frequency average 25 dB)"));
}

// The other ear's bone read worse than its air: its air still shows what
// that cochlea hears.
TEST_F(ChecksPanel, MaskingIsAdvisedAgainstTheOtherEarsAirWhenItsBoneReadsWorse)
{
    type(QStringLiteral("eL1000i"), QStringLiteral("30"));
    type(QStringLiteral("eL1000bi"), QStringLiteral("35"));
    type(QStringLiteral("eR1000i"), QStringLiteral("70"));
    EXPECT_EQ(listed(),
              QStringList{QStringLiteral("R 1000 Hz air: 70 dB unmasked, left air 30 dB (bone 35 dB); "
                                         "interaural attenuation 40 dB with earphones: masking needed")});
    EXPECT_EQ(mark("eR1000i"), QStringLiteral("masking"));
    type(QStringLiteral("eR1000i"), QStringLiteral("65"));
    EXPECT_EQ(listed(), QStringList{QStringLiteral("No findings.")});
}

// Typed immittance values suggest a tympanogram type; a type chosen unlike
// it is listed and framed. The choice stays the user's.
TEST_F(ChecksPanel, TheTympanogramTypeIsSuggestedAndAnUnlikeChoiceListed)
{
    type(QStringLiteral("eMEPR"), QStringLiteral("-150"));
    EXPECT_EQ(listed(),
              (QStringList{QStringLiteral("No findings."),
                           QStringLiteral("Suggested: R tympanogram type C (peak pressure -150 daPa, "
                                          "below -100 daPa)")}));
    type(QStringLiteral("eMEPR"), QStringLiteral("-50"));
    type(QStringLiteral("eSTAR"), QStringLiteral("0.25"));
    const QString shallow =
        QStringLiteral("peak pressure -50 daPa, peak admittance 0.25 mmho, below normal (0.3 to 1.5)");
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("No findings."),
                                     QStringLiteral("Suggested: R tympanogram type As (") + shallow + u')'}));

    // "A" chosen from the type box with the keyboard.
    QComboBox *typeBox = form->view().combo(QStringLiteral("cbTymTypR"));
    ASSERT_NE(typeBox, nullptr);
    typeBox->setFocus(Qt::TabFocusReason);
    for (int step = 0; step < 6 && typeBox->currentText() != u"A"; ++step) {
        QTest::keyClick(typeBox, Qt::Key_Down);
    }
    ASSERT_EQ(typeBox->currentText(), QStringLiteral("A"));
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("R tympanogram: ") + shallow +
                                         QStringLiteral(": type As; A chosen"),
                                     QStringLiteral("Suggested: R tympanogram type As (") + shallow + u')'}));
    EXPECT_EQ(mark("cbTymTypR"), QStringLiteral("consistency"));

    // The site's normal range from 0.2 mmho: the values are an A, as chosen.
    WriteRegData(TRegRoot::Machine, kEditorSettingsKey, kNormalAdmittanceLowSetting, QStringLiteral("0.2"));
    WriteRegData(TRegRoot::Machine, kEditorSettingsKey, kNormalAdmittanceHighSetting, QStringLiteral("1.4"));
    type(QStringLiteral("eVEQR"), QStringLiteral("1.1"));
    EXPECT_EQ(listed(),
              (QStringList{QStringLiteral("No findings."),
                           QStringLiteral("Suggested: R tympanogram type A (peak pressure -50 daPa, peak "
                                          "admittance 0.25 mmho, normal (0.2 to 1.4))")}));
    EXPECT_TRUE(mark("cbTymTypR").isEmpty());
    EXPECT_EQ(typeBox->currentText(), QStringLiteral("A"));
    EXPECT_EQ(form->view().boxText(QStringLiteral("eSTAR")), QStringLiteral("0.25"));
}

// The site's normal admittance range: both limits, or the defaults.
TEST(CheckSettings, TheNormalAdmittanceRangeIsTakenOnlyWhole)
{
    QTemporaryDir folder;
    qputenv(kSettingsDirVariable, folder.path().toLocal8Bit());
    const auto rangeWith = [](const char *low, const char *high) {
        WriteRegData(TRegRoot::Machine, kEditorSettingsKey, kNormalAdmittanceLowSetting,
                     QString::fromLatin1(low));
        WriteRegData(TRegRoot::Machine, kEditorSettingsKey, kNormalAdmittanceHighSetting,
                     QString::fromLatin1(high));
        const AdmittanceRange range = ReadCheckSettings().normalAdmittance;
        return std::pair(range.low, range.high);
    };
    EXPECT_EQ(rangeWith("", ""), std::pair(0.3, 1.5));
    EXPECT_EQ(rangeWith("0.2", "1.2"), std::pair(0.2, 1.2));
    EXPECT_EQ(rangeWith("0.2", ""), std::pair(0.3, 1.5));
    EXPECT_EQ(rangeWith("1.2", "0.2"), std::pair(0.3, 1.5));
    EXPECT_EQ(rangeWith("0", "1.2"), std::pair(0.3, 1.5));
    EXPECT_EQ(rangeWith("a", "1.2"), std::pair(0.3, 1.5));
    qunsetenv(kSettingsDirVariable);
}

TEST_F(ChecksPanel, SigningWithTheSettingOnAsksAndNoKeepsTheExamUnsigned)
{
    typeAndSign(QStringLiteral("45"), true, TMsgButton::No);
    ASSERT_TRUE(asked()) << m_dialogs->messageTexts().join(" | ").toStdString();
    EXPECT_TRUE(m_dialogs->messageTexts().at(0).contains(kMaskingNeeded));
    // The rest is saved; the exam stays unsigned and can be signed later.
    EXPECT_EQ(stored("10.07"), "45");
    EXPECT_EQ(stored(".09"), "");
    EXPECT_FALSE(locked());
    EXPECT_TRUE(form->view().boxText(QStringLiteral("ZoveDatSign")).isEmpty());
    EXPECT_TRUE(m_log->calls("ZEHLPILU").empty());
}

TEST_F(ChecksPanel, SigningAnywaySigns)
{
    typeAndSign(QStringLiteral("45"), true, TMsgButton::Yes);
    EXPECT_TRUE(asked());
    EXPECT_FALSE(stored(".09").empty());
    EXPECT_TRUE(locked());
}

TEST_F(ChecksPanel, WithTheSettingOffSigningDoesNotAsk)
{
    typeAndSign(QStringLiteral("45"), false);
    EXPECT_FALSE(asked());
    EXPECT_FALSE(stored(".09").empty());
    EXPECT_TRUE(locked());
}

TEST_F(ChecksPanel, WithoutFindingsSigningDoesNotAsk)
{
    typeAndSign(QStringLiteral("25"), true);
    EXPECT_FALSE(asked());
    EXPECT_TRUE(locked());
}

namespace {
class DesktopChecksPanel : public ChecksPanel
{
};
} // namespace

// On a real window system: the frame reaches the screen, and a double-click
// from the panel lands in the box.
TEST_F(DesktopChecksPanel, TheFrameIsOnTheScreenAndADoubleClickFocusesTheBox)
{
    TOLVANE_DESKTOP_ONLY();
    type(QStringLiteral("eR2000i"), QStringLiteral("45"));
    type(QStringLiteral("eL1000i"), QStringLiteral("30"));
    type(QStringLiteral("eL1000bi"), QStringLiteral("10"));
    QWidget *box = form->view().box(QStringLiteral("eR2000i"));
    const QPoint topLeft = box->mapTo(form.get(), QPoint(0, 0));
    QImage shown;
    (void)QTest::qWaitFor([&] { // until the frame is painted and on the screen
        shown = box->screen()
                    ->grabWindow(form->winId(), topLeft.x(), topLeft.y(), box->width(), box->height())
                    .toImage();
        return HasMaskingFrameColour(shown);
    });
    EXPECT_TRUE(HasMaskingFrameColour(shown));

    ExamPages(*form)->setCurrentIndex(0);
    QListWidget *list = panel().list();
    ASSERT_EQ(list->count(), 2);
    const QRect row = list->visualItemRect(list->item(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
    (void)QTest::qWaitFor(
        [&] { return QApplication::focusWidget() == form->view().box(QStringLiteral("eL1000bi")); });
    EXPECT_EQ(QApplication::focusWidget(), form->view().box(QStringLiteral("eL1000bi")));
}
