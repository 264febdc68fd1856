/*
 * Checks the exit rules of the tone boxes without a window or a server. A test builds an entry
 * from a control name, a field number, the typed text and the earlier text, passes it to a rule
 * and compares the returned outcome: the text shown, the text queued, the refusal, and the lists
 * of boxes to switch. Most tests loop over tables and stream the typed text or control name into
 * the assertion, so that a failure names its row. The tests share no changing state and can run in
 * any order.
 */
#include "editor/rules/rule_support.h"
#include "editor/rules/tone_rules.h"

#include "rule_fixture.h"

#include <gtest/gtest.h>

namespace {

// The threshold and masking rules are called with no other box filled in. ValidateInitialThreshold
// and ValidateRetestFinal leave that parameter unnamed, so their results cannot depend on it.
const FormBoxes kNoBoxes;

struct RefusedCase
{
    const char *control;
    const char *field;
    const char *text;
    // Holds the exact message and, where a second value is given, the flag that Refuse received.
    // The illegal-character refusals of the retest and final boxes are the ones that pass false
    // there.
    Refusal refusal;
};

struct AcceptedCase
{
    const char *control;
    const char *field;
    const char *text;
    // Kept apart from the shown text because the two can differ: a masking level of 0 stays "0" in
    // its box but is queued as "@".
    const char *queued;
    const char *shown;
};

} // namespace

TEST(InitialThreshold, AcceptsNumbersToTheLimitOfItsGroup)
{
    // The earlier text is "40" throughout, so even the empty entry counts as changed. The values
    // sit on the bounds: "105+" loses its mark and 105 equals the air limit, "80" equals the bone
    // limit, and -10 is the lowest level in both. Spaces are dropped, so " 4 5" becomes "45".
    const AcceptedCase cases[] = {
        {"eR1000i", "10.05", "105+", "105+", "105+"}, {"eR1000i", "10.05", "-10", "-10", "-10"},
        {"eL8000i", "30.11", " 4 5", "45", "45"},     {"eR1000bi", "70.04", "80", "80", "80"},
        {"eL250bi", "80.01", "-10+", "-10+", "-10+"}, {"eR1000i", "10.05", "", "", ""},
    };
    for (const AcceptedCase &c : cases) {
        const Outcome outcome = ValidateInitialThreshold(Left(c.control, c.field, c.text, "40"), kNoBoxes);
        EXPECT_TRUE(AcceptedAs(outcome, c.control, c.queued, std::string(c.shown)))
            << c.control << " " << c.text;
        EXPECT_TRUE(outcome.enableSave) << c.text;
    }
}

TEST(InitialThreshold, RefusesOutOfRangeIllegalCharactersAndNonNumbers)
{
    const std::string air = "numbers below -10 or over 105 are not allowed";
    const std::string bone = "numbers below -10 or over 80 are not allowed";
    // The group decides the limit: "85" is refused in group 70, though an air box would take it.
    // Messages quote the character in upper case, and a two-byte UTF-8 letter is reported whole,
    // not as its first byte. "c5" gets the range message because C is a permitted letter of the
    // no-test codes and fails only when a number is read.
    const RefusedCase cases[] = {
        {"eR1000i", "10.05", "106", {air}},
        {"eR1000i", "10.05", "-11", {air}},
        {"eR1000bi", "70.04", "85", {bone}},
        {"eL4000bi", "80.08", "81+", {bone}},
        {"eR1000i", "10.05", "x5", {"Illegal Character X"}},
        {"eR1000i", "10.05", "5x", {"Illegal Character X"}},
        {"eR1000i", "10.05", "5\xc3\xa9", {"Illegal Character \xc3\xa9"}},
        // permitted characters that form no number
        {"eR1000i", "10.05", "+", {air}},
        {"eR1000i", "10.05", "-", {air}},
        {"eR1000i", "10.05", "5-", {air}},
        {"eR1000i", "10.05", "1-2", {air}},
        {"eR1000i", "10.05", "c5", {air}},
    };
    for (const RefusedCase &c : cases) {
        EXPECT_TRUE(
            RefusedAs(ValidateInitialThreshold(Left(c.control, c.field, c.text, "40"), kNoBoxes), c.refusal))
            << c.control << " " << c.text;
    }
}

TEST(InitialThreshold, NoTestCodeEmptiesAndDisablesTheRestOfItsRow)
{
    // Case and spaces do not matter, and DNT wins when both codes are typed.
    for (const char *typed : {"dnt", "cnt dnt", "D N T"}) {
        const Outcome outcome = ValidateInitialThreshold(Left("eL750i", "30.04", typed, "40"), kNoBoxes);
        EXPECT_TRUE(AcceptedAs(outcome, "eL750i", "DNT", std::string("DNT"))) << typed;
        for (const std::string other : {"eL750r", "eL750f", "eL750mr"}) {
            EXPECT_EQ(Shown(outcome, other), "") << other;
            EXPECT_EQ(Queued(outcome, other), "") << other;
            EXPECT_TRUE(Lists(outcome.disable, other)) << other;
        }
        // The initial box and the three others of its row; no further box may be given a text.
        EXPECT_EQ(outcome.boxes.size(), 4u);
    }
    const Outcome cnt = ValidateInitialThreshold(Left("eR2000bi", "70.06", "Cnt", ""), kNoBoxes);
    EXPECT_TRUE(AcceptedAs(cnt, "eR2000bi", "CNT", std::string("CNT")));
    EXPECT_TRUE(Lists(cnt.disable, "eR2000bmr"));
}

TEST(InitialThreshold, ANumberEnablesTheRowAgain)
{
    // The new text equals the earlier one, so the rule returns before it reads the row.
    const Outcome outcome = ValidateInitialThreshold(Left("eR250i", "10.02", "40", "40"), kNoBoxes);
    EXPECT_TRUE(outcome.boxes.empty()); // unchanged
    const Outcome number = ValidateInitialThreshold(Left("eR250i", "10.02", "30", "CNT"), kNoBoxes);
    // Comparing whole vectors also fixes the order retest, final, masking. The air masking name
    // puts the frequency last, unlike the other two.
    EXPECT_EQ(number.enable, (std::vector<std::string>{"eR250r", "eR250f", "eRmr250"}));
    EXPECT_TRUE(number.disable.empty());
}

TEST(RetestFinal, NoResponseMarksAndLimits)
{
    // N turns into "+" while R and spaces are dropped, so "75 NR" and "75n" both give "75+", but
    // "75R" is plain "75".
    const AcceptedCase accepted[] = {
        {"eR1000br", "72.04", "75 NR", "75+", "75+"}, {"eR1000br", "72.04", "75R", "75", "75"},
        {"eL500bf", "85.02", "75n", "75+", "75+"},    {"eR1000r", "15.05", "105+", "105+", "105+"},
        {"eL1000f", "40.05", "-10", "-10", "-10"},    {"eR1000r", "15.05", "", "", ""},
    };
    for (const AcceptedCase &c : accepted) {
        EXPECT_TRUE(AcceptedAs(ValidateRetestFinal(Left(c.control, c.field, c.text, "40"), kNoBoxes),
                               c.control, c.queued, std::string(c.shown)))
            << c.text;
    }
    // "85nr" is read as "85+" and fails on 85 against the bone limit of 80. "nr" leaves a mark
    // without a number and takes the too-high message. The letter C is illegal here, although an
    // initial box permits it.
    const RefusedCase refused[] = {
        {"eR1000br", "72.04", "85nr", {"Values greater than 80 are not allowed!"}},
        {"eL500bf", "85.02", "81", {"Values greater than 80 are not allowed!"}},
        {"eR1000r", "15.05", "106", {"Values greater than 105 are not allowed!"}},
        {"eR1000r", "15.05", "-11", {"Values less than -10 are not allowed!"}},
        {"eR1000r", "15.05", "7x", {"Invalid Character present: X", false}},
        {"eR1000r", "15.05", "c", {"Invalid Character present: C", false}},
        {"eR1000r", "15.05", "nr", {"Values greater than 105 are not allowed!"}},
        {"eR1000r", "15.05", "-", {"Values greater than 105 are not allowed!"}},
    };
    for (const RefusedCase &c : refused) {
        EXPECT_TRUE(
            RefusedAs(ValidateRetestFinal(Left(c.control, c.field, c.text, "40"), kNoBoxes), c.refusal))
            << c.text;
    }
}

TEST(Masking, DeletesOnZeroTakesCnmAndChecksTheRange)
{
    // Zero, an empty box and "@" itself are all queued as "@". CNM wins over digits typed beside
    // it. The bone masking box takes 105, so the bone threshold limit of 80 does not apply to
    // masking.
    const AcceptedCase accepted[] = {
        {"eRmr250", "51.02", "0", "@", "0"},         {"eRmr250", "51.02", "", "@", ""},
        {"eRmr250", "51.02", "@", "@", "@"},         {"eL750mr", "61.04", "cnm", "CNM", "CNM"},
        {"eL750mr", "61.04", "5 cnm", "CNM", "CNM"}, {"eR4000bmr", "91.08", "105", "105", "105"},
        {"eR4000bmr", "91.08", " 4 0", "40", "40"},
    };
    for (const AcceptedCase &c : accepted) {
        const Outcome outcome = ValidateMasking(Left(c.control, c.field, c.text, "30"), kNoBoxes);
        EXPECT_TRUE(AcceptedAs(outcome, c.control, c.queued, std::string(c.shown))) << c.text;
        EXPECT_TRUE(outcome.enableSave);
    }
    // A minus is refused as a character and never reaches the range check. The eleven-digit value
    // does not fit a 32-bit int and must be refused as out of range, not wrapped into it.
    const RefusedCase refused[] = {
        {"eR4000bmr", "91.08", "110", {"The value must be at least 0\r\nbut not greater than 105"}},
        {"eRmr250", "51.02", "x", {"Illegal Character X for field:51.02"}},
        {"eRmr250", "51.02", "-5", {"Illegal Character - for field:51.02"}},
        {"eRmr250", "51.02", "99999999999", {"The value must be at least 0\r\nbut not greater than 105"}},
    };
    for (const RefusedCase &c : refused) {
        EXPECT_TRUE(RefusedAs(ValidateMasking(Left(c.control, c.field, c.text, "30"), kNoBoxes), c.refusal))
            << c.text;
    }
}

TEST(IntRange, QueuesWithoutEnablingSaveAndRefusesNonIntegers)
{
    const Outcome ok = ValidateIntRange(Left("ZoveMCLR", "1.07", "60", "55"), 50, 105);
    EXPECT_TRUE(AcceptedAs(ok, "ZoveMCLR", "60"));
    // Unlike the threshold and masking rules, this one leaves enabling Save to its caller.
    EXPECT_FALSE(ok.enableSave);
    EXPECT_TRUE(AcceptedAs(ValidateIntRange(Left("ZoveMCLR", "1.07", "", "55"), 50, 105), "ZoveMCLR", "@"));
    const Refusal range{"The value must be at least 50\r\nbut not greater than 105"};
    // One step beyond each bound, then two texts of permitted characters that form no number;
    // these get the range message too.
    for (const char *text : {"49", "106", "-", "5-5"}) {
        EXPECT_TRUE(RefusedAs(ValidateIntRange(Left("ZoveMCLR", "1.07", text, "55"), 50, 105), range))
            << text;
    }
    // A space inside the number is not dropped here as it is in the tone boxes, and the message
    // quotes the text as typed.
    EXPECT_TRUE(RefusedAs(ValidateIntRange(Left("ZoveMCLR", "1.07", "6 0", "55"), 50, 105),
                          {"6 0 is not a valid integer"}));
}

TEST(ToneExit, AveragesOfTheEarByFrequency)
{
    struct Case
    {
        const char *control;
        const char *field;
        bool pta3And2;
        bool pta4;
        const char *ear;
    };
    // 500 counts only for the first flag, 3000 and 4000 only for the second, 1000 and 2000 for
    // both. 250, 6000 and the bone box count for neither, so no ear is expected.
    const Case cases[] = {
        {"eR500i", "10.03", true, false, "R"},  {"eL1000r", "35.05", true, true, "L"},
        {"eR2000f", "20.07", true, true, "R"},  {"eL3000i", "30.08", false, true, "L"},
        {"eR4000r", "15.09", false, true, "R"}, {"eR250i", "10.02", false, false, ""},
        {"eL6000f", "40.1", false, false, ""},  {"eR1000bi", "70.04", false, false, ""},
    };
    for (const Case &c : cases) {
        // The last letter of the control name picks the handler: "i" is an initial box, while the
        // "r" and "f" boxes of the table share the other one.
        const bool initial = std::string(c.control).back() == 'i';
        // 45 lies within the air and bone limits and differs from "40", so the entry is accepted
        // and only conduction and frequency decide the averages.
        const BoxEntry entry = Left(c.control, c.field, "45", "40");
        const Outcome outcome =
            initial ? InitialThresholdExit(entry, kNoBoxes) : RetestFinalExit(entry, kNoBoxes);
        EXPECT_EQ(outcome.recomputePta3AndPta2, c.pta3And2) << c.control;
        EXPECT_EQ(outcome.recomputePta4, c.pta4) << c.control;
        const std::vector<std::string> ears =
            *c.ear ? std::vector<std::string>{c.ear} : std::vector<std::string>{};
        EXPECT_EQ(outcome.recomputeAverages, ears) << c.control;
    }
    // Nothing is recomputed for a refused or an unchanged entry.
    EXPECT_TRUE(
        InitialThresholdExit(Left("eR1000i", "10.05", "200", "40"), kNoBoxes).recomputeAverages.empty());
    EXPECT_TRUE(RetestFinalExit(Left("eR1000r", "15.05", "40", "40"), kNoBoxes).recomputeAverages.empty());
}

TEST(NoTestRules, SwitchOffOnlyRowsWhoseInitialIsExactlyACode)
{
    // The lower-case codes are there to be ignored, and "45" shows that a row with a level is left
    // alone.
    const FormBoxes boxes{{"eR1000i", "CNT"}, {"eL250bi", "DNT"}, {"eR500i", "cnt"},
                          {"eL2000i", "45"},  {"eCR2", "DNT"},    {"eCL5", "CNT"},
                          {"eCR3", "dnt"},    {"eRSRTi", "CNT"},  {"eLSRTi", "40"}};
    const Outcome outcome = ApplyNoTestRules(boxes);
    for (const std::string off : {"eR1000r", "eR1000f", "eRmr1000", "eL250br", "eL250bf", "eL250bmr", "eLR2",
                                  "eMLR2", "eListR2", "eLL5", "eMLL5", "eListL5"}) {
        EXPECT_TRUE(Lists(outcome.disable, off)) << off;
    }
    // Two tone rows and two word rows with three boxes each. The exact count proves that the
    // lower-case rows added nothing.
    EXPECT_EQ(outcome.disable.size(), 12u);
    EXPECT_TRUE(outcome.enable.empty());
    EXPECT_TRUE(outcome.boxes.empty());
    // The right ear's initial SRT is CNT, so its six boxes become read-only; the left ear's is 40,
    // so its six become writable.
    for (const std::string box : {"eRSRTf", "eRSRTf2", "eRSRTmi", "eRSRTmi2", "eRSRTmf", "eRSRTmf2"}) {
        EXPECT_TRUE(Lists(outcome.readOnly, box)) << box;
    }
    for (const std::string box : {"eLSRTf", "eLSRTf2", "eLSRTmi", "eLSRTmi2", "eLSRTmf", "eLSRTmf2"}) {
        EXPECT_TRUE(Lists(outcome.writable, box)) << box;
    }
    EXPECT_EQ(outcome.readOnly.size() + outcome.writable.size(), 12u);
}
