// The names a screen reader says for the boxes, made from the paper form's
// texts: a sample from every tab, and every box named apart from the others
// of its tab, never by its control name.
#include "editor/form/spoken_names.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

TEST(SpokenNames, SampleOfEveryTab)
{
    const std::pair<const char *, const char *> cases[] = {
        {"eR4000i", "Right air initial, 4000 Hz"},
        {"eL250mr", "Left air masking, 250 Hz"},
        {"eR2000br", "Right bone retest, 2000 Hz"},
        {"ZoveDatSign", "Date signed"},
        {"ZovcbLkupAud", "Examining audiologist"},
        {"rgTransTyp", "Transducer type"},
        {"ZovMemo1", "Comments"},
        {"eZovOther", "Other type of visit"},
        {"cbRitc", "Right, consistency"},
        {"ePTA3L", "Left, PTA three"},
        {"cbR1", "Material"},
        {"cbPR1", "Presentation"},
        {"eMEPR", "Middle ear pressure (daPa), right probe"},
        {"cbTymTypL", "Tympanogram type, left probe"},
        {"eCAR_BL", "Contralateral reflex BBN, left probe"},
    };
    for (const auto &[control, spoken] : cases) {
        const TBoxDef *box = FindBox(control);
        ASSERT_NE(box, nullptr) << control;
        EXPECT_EQ(SpokenBoxName(*box), spoken) << control;
    }
}

// Boxes whose control names the test does not spell: found by place.
TEST(SpokenNames, SpeechRowsNameTheirEarAndColumn)
{
    std::map<std::string, std::string> byName;
    for (const TBoxDef &box : ExamBoxes()) {
        if (box.tab == TExamTab::Speech) {
            byName[SpokenBoxName(box)] = box.name;
        }
    }
    for (const char *spoken :
         {"Right ear, test 1, score %", "Left ear, test 5, list", "Right, MCL", "Left, UCL",
          "Right SRT, SRT initial", "Left SRT, final masking", "Right, PB max", "Left, rollover index"}) {
        EXPECT_EQ(byName.count(spoken), 1u) << spoken;
    }
}

TEST(SpokenNames, EveryBoxHasANameOfItsOwnOnItsTab)
{
    std::map<std::pair<TExamTab, std::string>, std::string> seen;
    for (const TBoxDef &box : ExamBoxes()) {
        const std::string spoken = SpokenBoxName(box);
        EXPECT_FALSE(spoken.empty()) << box.name;
        EXPECT_NE(spoken, box.name) << "no form text names " << box.name;
        const auto [at, added] = seen.emplace(std::make_pair(box.tab, spoken), box.name);
        // The rating check box says its own text; it shares the comments' heading.
        if (!added && box.widget != TBoxWidget::CheckBox &&
            FindBox(at->second)->widget != TBoxWidget::CheckBox) {
            ADD_FAILURE() << box.name << " and " << at->second << " are both said as \"" << spoken << "\"";
        }
    }
}

TEST(SpokenNames, Headings)
{
    EXPECT_EQ(SpokenHeading("SRT\nINITIAL"), "SRT initial");
    EXPECT_EQ(SpokenHeading("COMMENTS:"), "Comments");
    EXPECT_EQ(SpokenHeading("HALF-LIFE 500 (s)"), "Half-life 500 (s)");
}
