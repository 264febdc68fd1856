/*
 * Drives the immittance exit rules with tables of typed texts and compares what each one queues,
 * shows or refuses. ExpectTables turns a table row into a changed entry, calls the rule and hands
 * the outcome to AcceptedAs or RefusedAs. The ear pressure rule gets tests of its own because it
 * also empties and disables the other boxes of its ear, both on leaving the box and when the tab
 * is shown.
 */
#include "editor/rules/immittance_rules.h"

#include "editor/rules/box_names.h"
#include "rule_fixture.h"

#include <gtest/gtest.h>

namespace {

// An empty form, in which every text reads as "" and every box as enabled. The lambdas below bind
// it because ExpectTables calls a rule with the entry alone.
const FormBoxes kNoBoxes;

struct AcceptedCase
{
    const char *control;
    const char *text;
    // What goes to the field, which may differ from what the box shows: a decay box left with
    // "pos" queues "1" and shows "positive".
    const char *queued;
    // Null leaves the shown text unchecked.
    const char *shown;
};

struct RefusedCase
{
    const char *control;
    const char *text;
    Refusal refusal;
};

template <typename Rule>
void ExpectTables(Rule rule, std::initializer_list<AcceptedCase> accepted,
                  std::initializer_list<RefusedCase> refused)
{
    for (const AcceptedCase &c : accepted) {
        // The entry text "old" differs from every text in the tables, so the unchanged check never
        // hides a result. All rows share one field, which means the control name and the text
        // alone must lead to the expected outcome.
        const Outcome outcome = rule(Left(c.control, "120.x", c.text, "old"));
        // Building a std::string from a null pointer is undefined, so null is turned into nullopt
        // first.
        const std::optional<std::string> shown = c.shown ? std::optional<std::string>(c.shown) : std::nullopt;
        EXPECT_TRUE(AcceptedAs(outcome, c.control, c.queued, shown)) << c.control << " " << c.text;
        EXPECT_TRUE(outcome.enableSave) << c.text;
    }
    for (const RefusedCase &c : refused) {
        EXPECT_TRUE(RefusedAs(rule(Left(c.control, "120.x", c.text, "old")), c.refusal))
            << c.control << " " << c.text;
    }
}

} // namespace

TEST(EarPressure, NoTestSwitchesTheEarsEighteenBoxesOffAndANumberOnAgain)
{
    const Outcome cnt = ValidateEarPressure(Left("eMEPR", "120.01", "cnt", "-100"), kNoBoxes);
    EXPECT_TRUE(AcceptedAs(cnt, "eMEPR", "CNT", std::string("CNT")));
    const std::vector<NamedBox> group = ImmittanceEarBoxes('R');
    ASSERT_EQ(group.size(), 18u);
    for (const NamedBox &box : group) {
        EXPECT_TRUE(Lists(cnt.disable, box.control)) << box.control;
        EXPECT_EQ(Shown(cnt, box.control), "") << box.control;
        // Emptying the combo is expected as a field queue under its own writer, while the other
        // seventeen boxes queue through their box change.
        if (box.control == "cbTymTypR") {
            EXPECT_EQ(FieldQueued(cnt, "ZovFilerA", "1.11"), "");
        } else {
            EXPECT_EQ(Queued(cnt, box.control), "") << box.control;
        }
    }
    // With the membership checks in the loop, the count proves that nothing outside the group is
    // disabled.
    EXPECT_EQ(cnt.disable.size(), 18u);
    // The first four belong to the same ear but not to the group, and the last two to the other
    // ear; none may get a new text or a queued value.
    for (const std::string untouched : {"eWebR", "eStenR", "eRinneR", "eOtherR", "eMEPL", "eVEQL"}) {
        EXPECT_EQ(ChangeFor(cnt, untouched), nullptr) << untouched;
    }

    const Outcome back = ValidateEarPressure(Left("eMEPR", "120.01", "-150", "CNT"), kNoBoxes);
    EXPECT_TRUE(AcceptedAs(back, "eMEPR", "-150", std::string("-150")));
    EXPECT_EQ(back.enable.size(), 18u);
    EXPECT_EQ(back.boxes.size(), 1u); // the boxes stay as they are (empty)

    // Spaces inside the code are ignored, so "d n t" counts as DNT.
    EXPECT_TRUE(Lists(ValidateEarPressure(Left("eMEPL", "121.01", "d n t", ""), kNoBoxes).disable, "eAHLL1"));
}

TEST(EarPressure, RangeAndCharacters)
{
    // Both limits are inclusive. A text made of permitted characters that forms no number, such as
    // "-", "1-5" or the incomplete "cn", gets the range message; a foreign character gets its own
    // message, with the letter in upper case.
    const std::string range = "numbers below -600 or over 400 are not allowed";
    ExpectTables([](const BoxEntry &e) { return ValidateEarPressure(e, kNoBoxes); },
                 {{"eMEPR", "+150", "+150", "+150"},
                  {"eMEPL", "-600", "-600", "-600"},
                  {"eMEPR", "400", "400", "400"},
                  {"eMEPR", "", "", ""}},
                 {{"eMEPR", "-650", {range}},
                  {"eMEPR", "401", {range}},
                  {"eMEPR", "-", {range}},
                  {"eMEPR", "1-5", {range}},
                  {"eMEPR", "cn", {range}},
                  {"eMEPR", "1x", {"Illegal Character X"}}});
}

TEST(EarPressure, WhenTheTabIsShownOnlyExactCodesSwitchOff)
{
    const Outcome outcome = ApplyPressureRuleOnShow(FormBoxes{{"eMEPL", "DNT"}, {"eMEPR", "cnt"}});
    // Eighteen and not thirty-six: the left DNT switches its ear off, but the lower-case "cnt" on
    // the right does not match here, although the exit rule would accept it and turn it into CNT.
    EXPECT_EQ(outcome.disable.size(), 18u);
    EXPECT_TRUE(Lists(outcome.disable, "cbTymTypL") && Lists(outcome.disable, "eCAR_BL"));
    // The switched-off boxes are emptied in storage as well, not just greyed out.
    EXPECT_EQ(Queued(outcome, "eSTAL2"), "");
    EXPECT_FALSE(Lists(outcome.disable, "eVEQR"));
    EXPECT_TRUE(ApplyPressureRuleOnShow(FormBoxes{{"eMEPR", "-100"}}).disable.empty());
}

TEST(RealRange, DecimalsWithinTheLimitsOfTheBox)
{
    // An empty box queues "@". "1.2.3" and "." consist of permitted characters, so they fail as
    // numbers with the limits message, while a comma or a minus sign is rejected with the text
    // quoted.
    ExpectTables([](const BoxEntry &e) { return AdmittanceExit(e, kNoBoxes); },
                 {{"eSTAR", ".5", ".5", nullptr},
                  {"eSTAL2", "15", "15", nullptr},
                  {"eSTAR2", "0.01", "0.01", nullptr},
                  {"eSTAR", "", "@", nullptr},
                  {"eSTAR", "@", "@", nullptr}},
                 {{"eSTAR", "0.005", {"The value must be at least 0.01\r\nbut not greater than 15"}},
                  {"eSTAR", "15.01", {"The value must be at least 0.01\r\nbut not greater than 15"}},
                  {"eSTAR", "1.2.3", {"The value must be at least 0.01\r\nbut not greater than 15"}},
                  {"eSTAR", ".", {"The value must be at least 0.01\r\nbut not greater than 15"}},
                  {"eSTAR", "1,5", {"1,5 is not an acceptable value"}},
                  {"eSTAR", "-1", {"-1 is not an acceptable value"}}});
    ExpectTables([](const BoxEntry &e) { return VolumeExit(e, kNoBoxes); }, {{"eVEQL", "10", "10", nullptr}},
                 {{"eVEQR", "0.05", {"The value must be at least 0.1\r\nbut not greater than 10"}}});
}

TEST(Reflex, ThresholdsAndHalfLives)
{
    // Length is checked before the value. "1055" fits into four characters and fails on the range,
    // but "105++" has five and gets this message. Half-life boxes allow three characters, so
    // "1000" already fails there on length.
    const Refusal reflexLength{
        "You are limited to 4 characters, the \r\nnumbers between 50 and 105 and CNT or DNT"};
    // A plus sign is accepted behind a threshold but refused for a half-life, and so is a decimal
    // point. An emptied threshold queues "@" while the box itself shows nothing.
    ExpectTables([](const BoxEntry &e) { return ValidateReflex(e, kNoBoxes); },
                 {{"eIAR5R", "105+", "105+", "105+"},
                  {"eCAR_BL", "50", "50", "50"},
                  {"eIAR1L", "cnt", "CNT", "CNT"},
                  {"eCAR4R", "", "@", ""},
                  {"eAHLR5", "10", "10", "10"},
                  {"eAHLL1", "dnt", "DNT", "DNT"},
                  {"eAHLR1", "0", "0", "0"}},
                 {{"eIAR5R", "1055", {"Values must be between 50 and 105"}},
                  {"eIAR5R", "49", {"Values must be between 50 and 105"}},
                  {"eIAR5R", "+", {"Values must be between 50 and 105"}},
                  {"eIAR5R", "105++", reflexLength},
                  {"eIAR5R", "9x", {"Invalid Character present: X"}},
                  {"eAHLR5", "11", {"Values must be between 0 and 10"}},
                  {"eAHLR5", "2.5", {"Invalid Character present: ."}},
                  {"eAHLR5", "5+", {"Invalid Character present: +"}},
                  {"eAHLL5",
                   "1000",
                   {"You are limited to 3 characters, the \r\nnumbers between 0 and 10 and CNT or DNT"}}});
}

TEST(ReflexDecay, WordsBecomeCodes)
{
    // The codes exist only on the queue side: typing "1", the code for positive, is refused like
    // any other unknown word. Case does not matter on input.
    ExpectTables(
        [](const BoxEntry &e) { return ValidateReflexDecay(e, kNoBoxes); },
        {{"eARDR5", "pos", "1", "positive"},
         {"eARDL1", "Neg", "0", "negative"},
         {"eARDR1", "cnt", "2", "CNT"},
         {"eARDR1", "dnt", "3", "DNT"},
         {"eARDR5", "", "@", ""}},
        {{"eARDR5", "maybe", {"Illegal value entered"}}, {"eARDR5", "1", {"Illegal value entered"}}});
}

TEST(TuningFork, WeberSignAndLengthRulesRefuseWithoutTheFocus)
{
    // The shown text keeps its spaces and only changes case, while the queued one loses them: "m
    // l" shows "M L" and queues "ML". "LR" is refused although both letters are valid alone.
    ExpectTables([](const BoxEntry &e) { return WeberExit(e, kNoBoxes); },
                 {{"eWebR", "ml", "ML", "ML"},
                  {"eWebL", "m l", "ML", "M L"},
                  {"eWebL", "", "", ""},
                  {"eWebR", "cnt", "CNT", "CNT"}},
                 {{"eWebR", "x", {"Only L, R, ML, DNT and CNT are allowed.", false}},
                  {"eWebR", "LR", {"Only L, R, ML, DNT and CNT are allowed.", false}}});
    ExpectTables([](const BoxEntry &e) { return SignTestExit(e, kNoBoxes); },
                 {{"eRinneR", "", "", ""},
                  {"eRinneL", "", "", ""},
                  {"eStenL", "-", "-", "-"},
                  {"eStenR", "dnt", "DNT", "DNT"}},
                 {{"eRinneR", "++", {"Only +, -, DNT or CNT may be entered.", false}}});
    // The limit is inclusive: "tone decay" has exactly 10 characters and passes, "tone decays" has
    // 11.
    ExpectTables([](const BoxEntry &e) { return OtherTextExit(e, kNoBoxes); },
                 {{"eOtherR", "tone decay", "tone decay", nullptr}},
                 {{"eOtherL", "tone decays", {"Limited to 10 characters", false}}});
}
