// The exam form on a real exam of the reference server: what loading shows
// and queues, the states of a signed and an unsigned exam, tab gating and the
// visit tab's rules.
#include "editor/tests/editor_fixture.h"

#include "records/zov_combo_box.h"
#include "records/zov_edit.h"
#include "records/zov_memo.h"
#include "records/zov_radio_group.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTabWidget>

namespace {

class ExamForm : public EditorFixture
{
protected:
    std::int64_t unsignedExam = addExam({
        {".05", "60"},         {".07", "Audiological Assessment"},
        {".08", "I"},          {".14", "C-12 345 678"},
        {"10.02", "15"},       {"10.05", "30+"},
        {"30.07", "DNT"},      {"61.07", "CNM"},
        {"70.04", "25"},       {"115.01", "DNT"},
        {"115.05", "25"},      {"1.01", "46"},
        {"110.03", "3"},       {"110.05", "3"},
        {"110.04", "88"},      {"110.06", "40"},
        {"111.09", "CNT"},     {"120.16", "2"},
        {"121.16", "3"},       {"120.01", "-150"},
        {"121.23", "SISI 80"}, {"122", "Patient could not sit for the whole test."},
    });
    std::int64_t signedExam = addExam({{".07", "C&&P"},
                                       {".09", "AUG 04, 2005"},
                                       {"10.02", "20"},
                                       {"122", "NOT ADEQUATE FOR RATING PURPOSES.\nSecond line."}});

    QString text(const char *name) const { return form->boxText(QString::fromLatin1(name)); }
    bool enabled(const char *name) const { return form->box(QString::fromLatin1(name))->isEnabled(); }
};

TEST_F(ExamForm, OpeningShowsTheStoredValuesAndQueuesNothing)
{
    setStored(unsignedExam, "1.11", "9"); // a code of no type
    ASSERT_NO_FATAL_FAILURE(open(unsignedExam));
    EXPECT_EQ(form->windowTitle(),
              QStringLiteral("Audiogram Edit for SMITH,JOHN A(3456) as seen on AUG 03, 2005"));
    EXPECT_EQ(text("ZoveDFN"), QStringLiteral("SMITH,JOHN A"));
    EXPECT_EQ(text("ZoveAge"), QStringLiteral("60"));
    EXPECT_EQ(text("eClaimNo"), QStringLiteral("C-12 345 678"));
    EXPECT_EQ(text("ZovcbLkupAud"), QStringLiteral("AUDIOLOGIST,ANNA"));
    EXPECT_EQ(text("ZovcbLkUpLoc"), QStringLiteral("AUDIOLOGY CLINIC"));
    EXPECT_EQ(form->radio(QStringLiteral("rgTransTyp"))->ItemIndex(), 1);
    // A stored "Audiological Assessment" reads as the evaluation.
    EXPECT_EQ(form->radio(QStringLiteral("rgTypeVis"))->ItemIndex(), 1);
    EXPECT_FALSE(enabled("eZovOther"));
    EXPECT_EQ(text("eR250i"), QStringLiteral("15"));
    EXPECT_EQ(text("eR1000i"), QStringLiteral("30+"));
    EXPECT_EQ(text("eL2000i"), QStringLiteral("DNT"));
    EXPECT_EQ(text("eL2000mr"), QStringLiteral("CNM"));
    EXPECT_EQ(text("eR1000bi"), QStringLiteral("25"));
    EXPECT_EQ(text("ePTA4R"), QStringLiteral("46"));
    EXPECT_EQ(text("ePTA4R2"), QStringLiteral("46"));
    EXPECT_EQ(text("eLSRTi"), QStringLiteral("25"));
    EXPECT_EQ(text("eLSRTi2"), QStringLiteral("25"));
    EXPECT_EQ(text("eCR1"), QStringLiteral("88"));
    EXPECT_EQ(text("eCL2"), QStringLiteral("CNT"));
    EXPECT_EQ(text("cbR1"), QStringLiteral("CNC-25"));
    EXPECT_EQ(text("cbPR1"), QStringLiteral("MLV"));
    EXPECT_EQ(text("cbRitc"), QStringLiteral("FAIR"));
    EXPECT_EQ(text("cbLitc"), QStringLiteral("POOR"));
    EXPECT_EQ(form->combo(QStringLiteral("cbTymTypR"))->currentIndex(), -1) << "not one of the six types";
    EXPECT_TRUE(form->memo()->toPlainText().startsWith(QStringLiteral("Patient could not sit")));
    EXPECT_TRUE(form->CkBx1->isEnabled());
    EXPECT_EQ(text("eMEPR"), QStringLiteral("-150"));
    EXPECT_EQ(text("eOtherL"), QStringLiteral("SISI 80"));
    EXPECT_FALSE(form->saveEnabled());
    EXPECT_TRUE(nothingQueued());
    EXPECT_TRUE(dialogs->messageTexts().contains(QStringLiteral(
                    "Do you want to add a NEW audiogram?\r\nRespond <Yes> to CREATE a NEW audiogram or "
                    "\r\n<No> to VIEW or DELETE "
                    "a SIGNED audiogram and\r\n<No> to VIEW, DELETE or EDIT an UNSIGNED one.")) == false)
        << "started with IEN= the question is not asked";
}

TEST_F(ExamForm, UnsignedExamWithNoTestSrtDisablesTheEightBoxesOfThatEarOnly)
{
    ASSERT_NO_FATAL_FAILURE(open(unsignedExam));
    for (const char *name :
         {"eRSRTi", "eRSRTi2", "eRSRTf", "eRSRTf2", "eRSRTmi", "eRSRTmi2", "eRSRTmf", "eRSRTmf2"}) {
        EXPECT_FALSE(enabled(name)) << name;
    }
    for (const char *name :
         {"eLSRTi", "eLSRTi2", "eLSRTf", "eLSRTf2", "eLSRTmi", "eLSRTmi2", "eLSRTmf", "eLSRTmf2"}) {
        EXPECT_TRUE(enabled(name)) << name;
    }
    EXPECT_TRUE(form->mSave->isVisible());
    EXPECT_FALSE(form->mRetransmit->isVisible());
    EXPECT_TRUE(form->mNoHint->isVisible());
    EXPECT_FALSE(form->mYesHint->isVisible());
    EXPECT_FALSE(enabled("ePTA4R")) << "computed boxes stay disabled";
    EXPECT_FALSE(form->box(QStringLiteral("eR250i"))->toolTip().isEmpty());
}

TEST_F(ExamForm, SignedExamLocksEveryEntryBoxAndShowsTheRetransmission)
{
    setStored(signedExam, ".15", "3050901.1200");
    ASSERT_NO_FATAL_FAILURE(open(signedExam));
    for (const TBoxDef &def : ExamBoxes()) {
        if (def.group != TBoxGroup::VisitFixed) {
            EXPECT_FALSE(form->box(QString::fromStdString(def.name))->isEnabled()) << def.name;
        }
    }
    EXPECT_TRUE(form->memo()->isReadOnly());
    EXPECT_FALSE(form->mSave->isVisible());
    EXPECT_FALSE(form->mNoHint->isVisible());
    EXPECT_FALSE(form->mYesHint->isVisible());
    EXPECT_TRUE(form->mRetransmit->isVisible());
    EXPECT_EQ(form->ReTransLabel->text(), QStringLiteral("ReTransmitted SEP 01, 2005@12:00"));
    EXPECT_TRUE(form->box(QStringLiteral("eR250i"))->toolTip().isEmpty()) << "hints are off";
    EXPECT_EQ(form->radio(QStringLiteral("rgTypeVis"))->ItemIndex(), 0) << "C&&P is the first item";
    EXPECT_TRUE(nothingQueued());
}

TEST_F(ExamForm, SignedExamWithoutRetransmissionShowsNoLabel)
{
    ASSERT_NO_FATAL_FAILURE(open(signedExam));
    EXPECT_TRUE(form->ReTransLabel->text().isEmpty());
}

} // namespace

namespace {

// Each tab shown at the design font and at 16 points: every box lies inside
// its sheet, none covers another. With TOLVANE_SCREENSHOTS set, each tab is
// also saved there as a picture to look at.
class ExamFormLayout : public ExamForm, public testing::WithParamInterface<int>
{
};

TEST_P(ExamFormLayout, EveryBoxIsShownWithoutOverlap)
{
    const QFont original = QApplication::font();
    QFont font = original;
    if (GetParam() > 0) {
        font.setPointSize(GetParam());
    }
    QApplication::setFont(font);
    ASSERT_NO_FATAL_FAILURE(open(unsignedExam));
    form->values.VisitTabVisited = true;
    form->resize(900, 700);
    const QString folder = qEnvironmentVariable("TOLVANE_SCREENSHOTS");
    for (int page = 0; page < 4; ++page) {
        form->pcVisit->setCurrentIndex(page);
        QApplication::processEvents();
        QWidget *sheet = form->tab(static_cast<TExamTab>(page));
        std::vector<std::pair<std::string, QRect>> placed;
        for (const TBoxDef &def : ExamBoxes()) {
            if (form->tab(def.tab) != sheet) {
                continue;
            }
            QWidget *widget = form->box(QString::fromStdString(def.name));
            const QRect rect(widget->mapTo(sheet, QPoint(0, 0)), widget->size());
            EXPECT_TRUE(sheet->rect().contains(rect)) << def.name;
            EXPECT_GT(rect.width(), 0) << def.name;
            for (const auto &[other, otherRect] : placed) {
                EXPECT_FALSE(rect.intersects(otherRect)) << def.name << " covers " << other;
            }
            placed.emplace_back(def.name, rect);
        }
        if (!folder.isEmpty()) {
            form->grab().save(QStringLiteral("%1/tab%2-%3pt.png").arg(folder).arg(page).arg(GetParam()));
        }
    }
    QApplication::setFont(original);
}

INSTANTIATE_TEST_SUITE_P(DesignAnd16Points, ExamFormLayout, testing::Values(0, 16));

} // namespace
