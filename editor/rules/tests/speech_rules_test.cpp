/*
 * Covers the speech rules: SRT boxes with their twins on two tabs, comfort levels, the word rows
 * and the combos. The word row handlers do more than validate, since leaving a score, level or
 * masking box may also recompute the ear's PB maximum and rollover from all its rows. The tests
 * therefore go from the plain calculation on row texts, through the queued and shown results, to
 * the handlers that mix the typed text with the form. List names take two steps: the editor check
 * yields a server request, and only the server's answer queues the value.
 */
#include "editor/rules/speech_rules.h"

#include "rule_fixture.h"

#include <gtest/gtest.h>

namespace {

const FormBoxes kNoBoxes;

// Rows of one ear as the boxes hold them: score, level, masking.
FormBoxes RightRows(std::initializer_list<WordRowTexts> rows)
{
    // Rows count from 1, as in the box names. Rows that are not given stay unset and read as
    // empty, and {} skips a row: {{}, {"80", "50", "40"}} fills row 2 only.
    FormBoxes boxes;
    int row = 1;
    for (const WordRowTexts &r : rows) {
        boxes.set(WordBoxName('R', WordItem::Score, row), r.score);
        boxes.set(WordBoxName('R', WordItem::Level, row), r.level);
        boxes.set(WordBoxName('R', WordItem::Masking, row), r.masking);
        ++row;
    }
    return boxes;
}

} // namespace

TEST(Srt, NoTestInitialOnEitherTabSwitchesTheEarsFinalsAndMaskingOff)
{
    // The code is typed in the twin on the other tab, and the outcome must be the same as for the
    // first box apart from which of the two queues.
    const Outcome dnt = ValidateSrt(Left("eRSRTi2", "115.01", "dnt", "40", BoxFamily::Srt), kNoBoxes);
    EXPECT_TRUE(AcceptedAs(dnt, "eRSRTi2", "DNT", std::string("DNT")));
    EXPECT_EQ(Shown(dnt, "eRSRTi"), "DNT");
    EXPECT_EQ(Queued(dnt, "eRSRTi"), std::nullopt); // the twin shows the same field: queued once
    // Both initial boxes are missing from the list on purpose: if they were disabled too, the code
    // could no longer be replaced by a number.
    const std::vector<std::string> six{"eRSRTf", "eRSRTf2", "eRSRTmi", "eRSRTmi2", "eRSRTmf", "eRSRTmf2"};
    EXPECT_EQ(dnt.disable, six);

    // The way back: a number in place of a code enables the same six boxes in the same order.
    const Outcome number = ValidateSrt(Left("eRSRTi", "115.01", "35", "DNT", BoxFamily::Srt), kNoBoxes);
    EXPECT_TRUE(AcceptedAs(number, "eRSRTi", "35", std::string("35")));
    EXPECT_EQ(Shown(number, "eRSRTi2"), "35");
    EXPECT_EQ(number.enable, six);

    // "C" anywhere gives CNT
    EXPECT_TRUE(AcceptedAs(ValidateSrt(Left("eLSRTi", "115.05", "DNTC", "", BoxFamily::Srt), kNoBoxes),
                           "eLSRTi", "CNT"));
    // "@" counts as clearing the box. It is queued as it is but shown as empty in both twins, and
    // the six boxes come back because the no-test code is gone.
    const Outcome cleared = ValidateSrt(Left("eLSRTi", "115.05", "@", "CNT", BoxFamily::Srt), kNoBoxes);
    EXPECT_TRUE(AcceptedAs(cleared, "eLSRTi", "@", std::string("")));
    EXPECT_EQ(Shown(cleared, "eLSRTi2"), "");
    EXPECT_EQ(cleared.enable.size(), 6u);
}

TEST(Srt, FinalsKeepTheirTwinInStepAndRefuseNoTestCodes)
{
    // A trailing plus is part of a valid reading and reaches the twin as well. Finals do not
    // switch other boxes on or off, whatever they hold.
    const Outcome final = ValidateSrt(Left("eLSRTf2", "115.06", "45+", "40", BoxFamily::Srt), kNoBoxes);
    EXPECT_TRUE(AcceptedAs(final, "eLSRTf2", "45+", std::string("45+")));
    EXPECT_EQ(Shown(final, "eLSRTf"), "45+");
    EXPECT_TRUE(final.enable.empty() && final.disable.empty());

    const Refusal range{"Only values between -10 and 100 are allowed!"};
    // A no-test code is refused here with the range message, not as an illegal character, because
    // its letters are permitted ones; "4x" below shows the other message. "+" and "5-" have
    // permitted characters but form no reading.
    for (const char *text : {"cnt", "101", "-11", "+", "5-"}) {
        EXPECT_TRUE(
            RefusedAs(ValidateSrt(Left("eRSRTf", "115.02", text, "40", BoxFamily::Srt), kNoBoxes), range))
            << text;
    }
    EXPECT_TRUE(RefusedAs(ValidateSrt(Left("eRSRTi", "115.01", "4x", "40", BoxFamily::Srt), kNoBoxes),
                          {"X is not valid in this field"}));
    // The lower limit itself is valid.
    EXPECT_TRUE(AcceptedAs(ValidateSrt(Left("eRSRTf", "115.02", "-10", "40", BoxFamily::Srt), kNoBoxes),
                           "eRSRTf", "-10"));
}

TEST(Srt, MaskingCopiesToTheTwinOnlyWhenAccepted)
{
    const Outcome ok = SrtMaskingExit(Left("eRSRTmi2", "115.03", "cnm", "40"), kNoBoxes);
    EXPECT_TRUE(AcceptedAs(ok, "eRSRTmi2", "CNM", std::string("CNM")));
    EXPECT_EQ(Shown(ok, "eRSRTmi"), "CNM");
    const Outcome refused = SrtMaskingExit(Left("eLSRTmf", "115.08", "200", "40"), kNoBoxes);
    EXPECT_TRUE(RefusedAs(refused, {"The value must be at least 0\r\nbut not greater than 105"}));
    // The twin is left out of a refused outcome altogether; it still shows the old value, which
    // the edited box gets back through restore.
    EXPECT_TRUE(refused.boxes.empty());
}

TEST(ComfortLevel, RangeFiftyToOneHundredFiveAndSave)
{
    const Outcome ok = ComfortLevelExit(Left("ZoveUCLL", "1.1", "100", "90"), kNoBoxes);
    EXPECT_TRUE(AcceptedAs(ok, "ZoveUCLL", "100"));
    EXPECT_TRUE(ok.enableSave);
    EXPECT_TRUE(RefusedAs(ComfortLevelExit(Left("ZoveMCLR", "1.07", "49", "90"), kNoBoxes),
                          {"The value must be at least 50\r\nbut not greater than 105"}));
    // 90 lies within the range, so Save stays off only because the text has not changed.
    EXPECT_FALSE(ComfortLevelExit(Left("ZoveMCLR", "1.07", "90", "90"), kNoBoxes).enableSave);
}

TEST(WordScore, RangeLeadingZerosAndIllegalCharacters)
{
    // A single "0" passes, while "00" and "05" below are refused for the leading zero. An empty
    // score is accepted and queued as empty.
    for (const char *text : {"0", "100", "92", "100+", ""}) {
        const Outcome outcome = ValidateWordScore(Left("eCR2", "110.09", text, "50"), kNoBoxes);
        EXPECT_TRUE(AcceptedAs(outcome, "eCR2", text, std::string(text))) << text;
        // Any accepted score that is not a no-test code enables the rest of its row, even if the
        // row was not switched off before.
        EXPECT_EQ(outcome.enable, (std::vector<std::string>{"eLR2", "eMLR2", "eListR2"}));
    }
    // "c5" falls under the range because C is a letter of a code, whereas a minus sign, permitted
    // in other boxes, is an illegal character in a score.
    const Refusal range{"numbers below 0 or over 100 are not allowed"};
    const std::pair<const char *, Refusal> refused[] = {
        {"05", {"leading zeros are not allowed"}},
        {"00", {"leading zeros are not allowed"}},
        {"101", range},
        {"+", range},
        {"c5", range},
        {"-5", {"Illegal Character -"}},
        {"9x", {"Illegal Character X"}},
    };
    for (const auto &[text, refusal] : refused) {
        EXPECT_TRUE(RefusedAs(ValidateWordScore(Left("eCR2", "110.09", text, "50"), kNoBoxes), refusal))
            << text;
    }
}

TEST(WordScore, NoTestCodeSwitchesTheRowOffAndInTheFirstRightRowTheCombos)
{
    // The first row is left empty and the second one filled, so that the level and masking have
    // something to lose.
    const Outcome row2 =
        WordScoreExit(Left("eCR2", "110.09", "cnt", "80"), RightRows({{}, {"80", "50", "40"}}));
    EXPECT_TRUE(AcceptedAs(row2, "eCR2", "CNT", std::string("CNT")));
    // The rest of the row is emptied, stored as empty and disabled together; otherwise values
    // would remain behind boxes that cannot be edited.
    for (const std::string other : {"eLR2", "eMLR2", "eListR2"}) {
        EXPECT_EQ(Shown(row2, other), "") << other;
        EXPECT_EQ(Queued(row2, other), "") << other;
        EXPECT_TRUE(Lists(row2.disable, other)) << other;
    }
    // The two combos belong to the first right row alone, so a code in row 2 leaves them enabled.
    EXPECT_FALSE(Lists(row2.disable, "cbR1"));
    EXPECT_TRUE(row2.fields.empty()); // its level is emptied: no PB computation

    const Outcome row1 = WordScoreExit(Left("eCR1", "110.04", "DNT", ""), kNoBoxes);
    EXPECT_TRUE(Lists(row1.disable, "cbR1") && Lists(row1.disable, "cbPR1"));
    const Outcome number = WordScoreExit(Left("eCR1", "110.04", "80", "DNT"), kNoBoxes);
    EXPECT_TRUE(Lists(number.enable, "cbR1") && Lists(number.enable, "cbPR1"));
    // The first left row switches its own boxes off but has no combos, and those of the right ear
    // must stay untouched.
    EXPECT_FALSE(WordScoreExit(Left("eCL1", "111.04", "DNT", ""), kNoBoxes).disable.empty());
    EXPECT_FALSE(Lists(WordScoreExit(Left("eCL1", "111.04", "DNT", ""), kNoBoxes).disable, "cbR1"));
}

TEST(WordScore, AnEmptyScoreMovesOnToTheNextEar)
{
    const Outcome right = WordScoreExit(Left("eCR3", "110.14", "", "80"), kNoBoxes);
    EXPECT_TRUE(AcceptedAs(right, "eCR3", ""));
    // An empty score ends the ear, whatever the row: from the right the focus goes to the first
    // left score, from the left to the comfort level box.
    EXPECT_EQ(right.focusTo, "eCL1");
    EXPECT_EQ(WordScoreExit(Left("eCL2", "111.09", "", "80"), kNoBoxes).focusTo, "ZoveMCLR");
    // Tabbing through an empty row moves on too, and queues nothing.
    const Outcome unchanged = WordScoreExit(Left("eCR1", "110.04", "", ""), kNoBoxes);
    EXPECT_EQ(unchanged.focusTo, "eCL1");
    // Box changes that only show a text are allowed here; what must not appear is a value to
    // store.
    EXPECT_TRUE(std::all_of(unchanged.boxes.begin(), unchanged.boxes.end(),
                            [](const BoxChange &c) { return !c.queue; }));
    // A refusal keeps the focus, even when the stored score is empty.
    const Outcome refused = WordScoreExit(Left("eCR3", "110.14", "200", ""), kNoBoxes);
    EXPECT_TRUE(refused.focusBack);
    EXPECT_FALSE(refused.focusTo);
    // An accepted score sets no target of its own, even where the box was empty before.
    EXPECT_FALSE(WordScoreExit(Left("eCR3", "110.14", "70", ""), kNoBoxes).focusTo);
}

// The PB maximum is the highest score, the comparison a lower score measured at a higher level,
// and the index their difference divided by the maximum: (92 - 76) / 92 = 0.174, shown as "0.17".
TEST(PbMax, HighestScoreAndTheRolloverFromAHigherLevel)
{
    struct Case
    {
        const char *name;
        // A case may list fewer than five rows; the rest are filled with empty texts and do not
        // count.
        std::array<WordRowTexts, 5> rows;
        PbRollover expected;
    };
    // In "row 3 lower" the 76 was measured at 45, below the 50 of the maximum, so there is no
    // comparison. With several candidates the last row wins, not the lowest score: 70 is taken
    // after 60, and (90 - 70) / 90 gives 0.22. On equal scores the first level is kept, so 80 at
    // level 40 can be compared with 70 at level 50; keeping the second one at level 60 would leave
    // nothing above it.
    const Case cases[] = {
        {"three rows", {{{"88", "40", ""}, {"92", "50", ""}, {"76", "60", ""}}}, {"92", "76", "0.17"}},
        {"row 3 lower", {{{"88", "40", ""}, {"92", "50", ""}, {"76", "45", ""}}}, {"92", "", ""}},
        {"CNM and 0 are unmasked",
         {{{"92", "50", "CNM"}, {"88", "50", "0"}, {"76", "60", ""}}},
         {"92", "76", "0.17"}},
        {"no level, no-test and 999 do not count",
         {{{"95", "", ""}, {"CNT", "50", ""}, {"999", "50", ""}, {"60", "50", ""}, {"40", "70", ""}}},
         {"60", "40", "0.33"}},
        {"the last lower row above the level",
         {{{"90", "50", ""}, {"60", "70", ""}, {"70", "80", ""}}},
         {"90", "70", "0.22"}},
        {"equal scores keep the first",
         {{{"80", "40", ""}, {"80", "60", ""}, {"70", "50", ""}}},
         {"80", "70", "0.13"}},
        {"nothing scored", {{{"", "50", ""}, {"0", "50", ""}}}, {"0", "", ""}},
        // masked mode
        {"a masked row at the same level measures the rollover",
         {{{"92", "50", ""}, {"88", "50", "40"}, {"70", "70", "40"}, {"60", "70", ""}}},
         {"92", "70", "0.20"}},
        {"a higher masked score takes over",
         {{{"92", "50", ""}, {"80", "50", "40"}, {"86", "60", "40"}, {"70", "70", "40"}}},
         {"92", "70", "0.19"}},
        {"an equal masked score at a higher level moves the level",
         {{{"92", "50", ""}, {"80", "50", "40"}, {"80", "60", "40"}, {"70", "55", "40"}}},
         {"92", "", ""}},
        {"masked from the start: only masked rows compare",
         {{{"92", "50", "40"}, {"70", "70", "45"}, {"80", "60", ""}}},
         {"92", "70", "0.24"}},
    };
    // In masked mode the index starts from the masked score although pbMax still shows the overall
    // maximum. With 92 unmasked and 88 masked at the same level, the comparison 70 gives (88 - 70)
    // / 88 = 0.20, not 0.24. A higher masked score then replaces the base: (86 - 70) / 86 = 0.19.
    // An equal one moves the level up, here from 50 to 60, so the row at 55 no longer qualifies.
    // Unmasked rows are ignored as comparisons from then on.
    for (const Case &c : cases) {
        const PbRollover pb = PbMaxAndRollover(c.rows);
        EXPECT_EQ(pb.pbMax, c.expected.pbMax) << c.name;
        EXPECT_EQ(pb.comparison, c.expected.comparison) << c.name;
        EXPECT_EQ(pb.index, c.expected.index) << c.name;
    }
}

TEST(PbMax, IndexRoundedToTwoSignificantDigitsWithTwoDecimals)
{
    // Halves round up: (8 - 7) / 8 is exactly 0.125 and must give "0.13", where rounding halves to
    // even would give "0.12". The smallest case, 1 / 200 = 0.005, becomes "0.01". Trailing zeros
    // are kept, as in "1.00" and "0.20".
    const std::tuple<int, int, const char *> cases[] = {
        {92, 76, "0.17"},  {4, 3, "0.25"},   {3, 2, "0.33"},     {8, 7, "0.13"},
        {100, 99, "0.01"}, {100, 0, "1.00"}, {200, 199, "0.01"}, {88, 70, "0.20"}};
    for (const auto &[pb, comparison, text] : cases) {
        EXPECT_EQ(RolloverIndexText(pb, comparison), text) << pb << " " << comparison;
    }
}

TEST(PbMax, QueuedOnTheEarsWriterAndShown)
{
    const Outcome right =
        ComputePbMaxRollover('R', RightRows({{"88", "40", ""}, {"92", "50", ""}, {"76", "60", ""}}));
    EXPECT_EQ(FieldQueued(right, "ZovFilerPB", "115.09"), "92");
    // The comparison is position 10 of the group, between 115.09 and 115.11, written without its
    // final zero.
    EXPECT_EQ(FieldQueued(right, "ZovFilerPB", "115.1"), "76");
    EXPECT_EQ(FieldQueued(right, "ZovFilerPB", "115.11"), "0.17");
    EXPECT_EQ(Shown(right, "ePBR"), "92");
    EXPECT_EQ(Shown(right, "ePIR"), "0.17");
    EXPECT_TRUE(right.enableSave);

    // An ear without scores still queues all three fields, a "0" and two empty texts, so results
    // of earlier scores do not remain stored.
    const Outcome left = ComputePbMaxRollover('L', kNoBoxes);
    EXPECT_EQ(FieldQueued(left, "ZovFilerPBL", "115.12"), "0");
    EXPECT_EQ(FieldQueued(left, "ZovFilerPBL", "115.13"), "");
    EXPECT_EQ(FieldQueued(left, "ZovFilerPBL", "115.14"), "");
    EXPECT_EQ(Shown(left, "ePBL"), "0");
    EXPECT_EQ(Shown(left, "ePIL"), "");
    EXPECT_EQ(left.fields.size(), 3u);
}

TEST(WordRows, HandlersRecomputeWithTheTextsTheyLeave)
{
    // Row 3 has a score but no level, so it takes no part until a level is typed.
    const FormBoxes rows = RightRows({{"88", "40", ""}, {"92", "50", ""}, {"76", "", ""}});
    // The typed level counts, not the one the form still shows.
    const Outcome level = PresentationLevelExit(Left("eLR3", "110.16", "60", ""), rows);
    EXPECT_TRUE(AcceptedAs(level, "eLR3", "60"));
    // The typed 60 completes row 3 as 76 at 60, which gives (92 - 76) / 92 = 0.17. Had the rule
    // read the level from the form, the row would be left out and the index would be empty.
    EXPECT_EQ(FieldQueued(level, "ZovFilerPB", "115.11"), "0.17");
    const Outcome refused = PresentationLevelExit(Left("eLR3", "110.16", "101", ""), rows);
    EXPECT_TRUE(RefusedAs(refused, {"The value must be at least 0\r\nbut not greater than 100"}));

    // A score typed into a row without a level queues, but takes no part.
    const Outcome score = WordScoreExit(Left("eCR3", "110.14", "50", "76"), rows);
    EXPECT_TRUE(AcceptedAs(score, "eCR3", "50"));
    EXPECT_TRUE(score.fields.empty());

    // After a refused masking the PB is computed with the restored masking.
    FormBoxes masked =
        RightRows({{"92", "50", ""}, {"88", "50", "40"}, {"70", "70", "40"}, {"60", "70", ""}});
    BoxEntry entry = Left("eMLR2", "110.12", "x4", "40");
    const Outcome restored = WordMaskingExit(entry, masked);
    EXPECT_EQ(Message(restored), "Illegal Character X for field:110.12");
    // RefusedAs does not fit here, since this refusal also queues the PB fields and that helper
    // demands that none are queued.
    EXPECT_TRUE(restored.restore && restored.focusBack);
    // With masking 40 back in row 2, its 88 at level 50 starts masked mode, so the comparison is
    // the masked 70 and not the unmasked 60.
    EXPECT_EQ(FieldQueued(restored, "ZovFilerPB", "115.1"), "70");
    // Masking "0" means unmasked and is queued as "@". Row 2 then no longer starts masked mode,
    // the masked row 3 drops out, and the unmasked 60 at level 70 becomes the comparison.
    const Outcome unmasked = WordMaskingExit(Left("eMLR2", "110.12", "0", "40"), masked);
    EXPECT_TRUE(AcceptedAs(unmasked, "eMLR2", "@"));
    EXPECT_EQ(FieldQueued(unmasked, "ZovFilerPB", "115.1"), "60");
}

TEST(ListName, EditorCheckThenTheServersAnswer)
{
    const std::pair<const char *, const char *> pass[] = {{"10", "10"}, {"3b", "3B"}, {"4F", "4F"},
                                                          {"9", "9"},   {"0", "0"},   {"", ""}};
    for (const auto &[typed, shown] : pass) {
        const Outcome outcome = ValidateListName(Left("eListR2", "110.29", typed, "1"), kNoBoxes);
        // Stops the test if no request was made, because the next lines dereference the optional.
        ASSERT_TRUE(outcome.serverCheck) << typed;
        EXPECT_EQ(outcome.serverCheck->value, shown);
        EXPECT_EQ(outcome.serverCheck->field, "110.29");
        // The box shows the upper-case form at once, although the value is not stored until the
        // server has answered.
        EXPECT_EQ(Shown(outcome, "eListR2"), shown);
        EXPECT_EQ(Queued(outcome, "eListR2"), std::nullopt) << "queued before the server answered";
        EXPECT_FALSE(outcome.refused());
    }
    for (const char *typed : {"5", "8", "20", "30", "40", "5A", "1G", "a1", "123"}) {
        const Outcome outcome = ValidateListName(Left("eListL1", "111.28", typed, "1"), kNoBoxes);
        EXPECT_TRUE(RefusedAs(outcome, {"This is not in a valid list name"})) << typed;
        EXPECT_FALSE(outcome.serverCheck);
    }
    // The request carries control, field and value, so the answer can be handled without the
    // original entry.
    const ServerCheck check{"eListR2", "110.29", "3B"};
    const Outcome valid = ListNameServerAnswer(check, true);
    EXPECT_TRUE(AcceptedAs(valid, "eListR2", "3B"));
    EXPECT_TRUE(valid.enableSave);
    const Outcome invalid = ListNameServerAnswer(check, false);
    // A rejected name brings back the stored text without a message and without moving the focus,
    // unlike a name that the editor check refuses.
    EXPECT_TRUE(invalid.restore);
    EXPECT_FALSE(invalid.focusBack);
    EXPECT_TRUE(invalid.boxes.empty() && invalid.messages.empty());
}

TEST(ComboCodes, PositionInTheListPlusOneOnTheEarsWriter)
{
    struct Case
    {
        const char *control;
        const char *text;
        const char *writer;
        const char *field;
        // nullopt expects that no code is queued for this writer and field.
        std::optional<std::string> code;
    };
    // Tape and CD share code 1, so a code cannot be turned back into a single text. The match is
    // case-sensitive: "nu6-25" is not found in the list and queues nothing.
    const Case cases[] = {
        {"cbPR1", "MLV", "ZovFilerR", "110.05", "3"},
        {"cbPR1", "Tape", "ZovFilerR", "110.05", "1"},
        {"cbPR1", "CD", "ZovFilerR", "110.05", "1"},
        {"cbR1", "OTHER", "ZovFilerR", "110.03", "7"},
        {"cbR1", "NU6-25", "ZovFilerR", "110.03", "1"},
        {"cbLitc", "POOR", "ZovFilerL", "121.16", "3"},
        {"cbRitc", "GOOD", "ZovFilerR", "120.16", "1"},
        {"cbTymTypR", "FLAT", "ZovFilerR", "1.11", "6"},
        {"cbTymTypL", "A", "ZovFilerL", "1.12", "3"},
        {"cbR1", "nu6-25", "ZovFilerR", "110.03", std::nullopt},
    };
    for (const Case &c : cases) {
        // The entry's field is left empty, so the rule has to find both field and writer from the
        // control name.
        const Outcome outcome = ComboChange(Left(c.control, "", c.text, ""), kNoBoxes);
        EXPECT_EQ(FieldQueued(outcome, c.writer, c.field), c.code) << c.control << " " << c.text;
        // Save is enabled even for a text that is not in the list.
        EXPECT_TRUE(outcome.enableSave);
    }
    // Left rows have no combo, but their fractions read the same lists.
    EXPECT_EQ(FieldQueued(FileComboCode("x", "111.08", 'L', "CNC-50"), "ZovFilerL", "111.08"), "6");
    EXPECT_EQ(FieldQueued(FileComboCode("x", "111.2", 'L', "MLV"), "ZovFilerL", "111.2"), "3");
}
