/*
 * Pins down the tables that connect a control name, its field, its hint and its exit rule. Tone
 * boxes are checked both ways, from box to name and field and from the name back to the box, while
 * word, SRT and immittance names are checked by samples. The last test fetches a rule by family
 * and runs it on entries built with Left, first unchanged and then changed, so it covers the
 * dispatch and the shared unchanged check rather than the details of a rule.
 */
#include "editor/rules/box_names.h"
#include "editor/rules/exit_rules.h"

#include "rule_fixture.h"

#include <gtest/gtest.h>

TEST(BoxNames, FollowTheFieldMap)
{
    // The masking rows matter most, because their names follow no single pattern: the right air
    // box puts "mr" before the frequency (eRmr1500), the left one after it (eL750mr), and bone
    // adds a "b" (eR4000bmr). Fields are strings, and a number ending in zero loses that zero, so
    // position 10 at 6000 Hz reads "10.1".
    const std::pair<ToneBox, std::pair<const char *, const char *>> tones[] = {
        {{'R', Conduction::Air, ToneStage::Initial, 250}, {"eR250i", "10.02"}},
        {{'L', Conduction::Air, ToneStage::Final, 8000}, {"eL8000f", "40.11"}},
        {{'R', Conduction::Air, ToneStage::Masking, 1500}, {"eRmr1500", "51.06"}},
        {{'L', Conduction::Air, ToneStage::Masking, 750}, {"eL750mr", "61.04"}},
        {{'R', Conduction::Air, ToneStage::Initial, 6000}, {"eR6000i", "10.1"}},
        {{'L', Conduction::Air, ToneStage::Retest, 4000}, {"eL4000r", "35.09"}},
        {{'R', Conduction::Bone, ToneStage::Masking, 4000}, {"eR4000bmr", "91.08"}},
        {{'L', Conduction::Bone, ToneStage::Masking, 4000}, {"eL4000bmr", "101.08"}},
        {{'R', Conduction::Bone, ToneStage::Initial, 2000}, {"eR2000bi", "70.06"}},
        {{'L', Conduction::Bone, ToneStage::Final, 1000}, {"eL1000bf", "85.04"}},
    };
    for (const auto &[box, expected] : tones) {
        EXPECT_EQ(ToneBoxName(box), expected.first);
        EXPECT_EQ(ToneField(box), expected.second) << expected.first;
        EXPECT_EQ(ParseToneBox(expected.first), box) << expected.first;
    }
    EXPECT_FALSE(ParseToneBox("eR1500bi")); // bone has no 1500 Hz
    // An SRT name has the ear letter and the closing "i" of a tone box but no frequency, so it
    // must not parse as one.
    EXPECT_FALSE(ParseToneBox("eRSRTi"));

    EXPECT_EQ(WordBoxName('R', WordItem::Score, 1), "eCR1");
    EXPECT_EQ(WordBoxName('L', WordItem::List, 5), "eListL5");
    EXPECT_EQ(WordField('R', WordItem::Score, 1), "110.04");
    // Row 2 of the lists is 110.29, so row 3 is position 30 and is written "110.3".
    EXPECT_EQ(WordField('R', WordItem::List, 3), "110.3");
    EXPECT_EQ(WordField('L', WordItem::Level, 2), "111.11");
    // Score, level and masking fields advance by five per row, lists by one. Masking is position
    // 12 in row 2, so row 5 gives 12 + 3 * 5 = 27.
    EXPECT_EQ(WordField('L', WordItem::Masking, 5), "111.27");
    // The last argument picks the twin box, whose name ends in 2. SrtField takes no such argument
    // because both twins show the same field.
    EXPECT_EQ(SrtBoxName('L', SrtItem::FinalMasking, true), "eLSRTmf2");
    EXPECT_EQ(SrtField('R', SrtItem::InitialMasking), "115.03");
    EXPECT_EQ(SrtField('L', SrtItem::FinalMasking), "115.08");

    const std::vector<NamedBox> right = ImmittanceEarBoxes('R');
    std::vector<std::string> names;
    for (const NamedBox &box : right) {
        names.push_back(box.control);
    }
    // The whole vector is compared, so the order counts too; the index checks below rely on it.
    EXPECT_EQ(names, (std::vector<std::string>{"eVEQR", "eSTAR", "eSTAR2", "cbTymTypR", "eCAR5R", "eCAR1R",
                                               "eCAR2R", "eCAR4R", "eCAR_BR", "eIAR5R", "eIAR1R", "eIAR2R",
                                               "eIAR4R", "eIAR_BR", "eARDR5", "eARDR1", "eAHLR5", "eAHLR1"}));
    EXPECT_EQ(right[0].field, "120.03");
    EXPECT_EQ(right[6].field, "120.1");
    EXPECT_EQ(ImmittanceEarBoxes('L')[14].control, "eARDL5");
    // Index 3 is the combo cbTymTypL, whose field lies outside the 120 and 121 groups.
    EXPECT_EQ(ImmittanceEarBoxes('L')[3].field, "1.12");
    EXPECT_EQ(ImmittanceEar("eCAR_BL"), 'L');
    EXPECT_EQ(ImmittanceEar("eRinneR"), 'R');
}

TEST(BoxHints, ByFamilyAndBox)
{
    // The leading space in two of the bone hints is part of the expected text: eL500br and eL500bf
    // share a family and differ only in that space. Within a family the name still decides, as
    // bone masking goes up to 110 dB and air masking to 105.
    const std::tuple<BoxFamily, const char *, const char *> cases[] = {
        {BoxFamily::Threshold, "eR250i", "Valid values: -10 to 105 dB, +, CNT or DNT"},
        {BoxFamily::Threshold, "eL500bi", " Bone conduction readings: -10 to 80 dB, +, CNT or DNT"},
        {BoxFamily::RetestFinal, "eL500br", "Bone conduction readings: -10 to 80 dB, +"},
        {BoxFamily::RetestFinal, "eL500bf", " Bone conduction readings: -10 to 80 dB, +"},
        {BoxFamily::RetestFinal, "eR8000f", "Valid values: -10 to 105 dB, +"},
        {BoxFamily::Masking, "eL750mr", "Valid Masking Levels: 0 to 105 dB or CNM"},
        {BoxFamily::Masking, "eR750bmr", "Valid Masking Levels: 0 to 110 dB or CNM"},
        {BoxFamily::Srt, "eLSRTi2", "Valid Values: -10 to 100 dB, CNT or DNT"},
        {BoxFamily::Srt, "eRSRTf", "Valid Values: -10 to 100 dB"},
        {BoxFamily::SrtMasking, "eRSRTmf", "Valid Masking Levels: 0 to 105 dB or CNM"},
        {BoxFamily::ComfortLevel, "ZoveUCLR", "Valid Values: 50 to 105 dB"},
        {BoxFamily::WordScore, "eCL4", "Valid Values: 0 to 100 % , DNT or CNT"},
        {BoxFamily::PresentationLevel, "eLR2", "Valid values: 0 to 100"},
        {BoxFamily::WordMasking, "eMLL1", "Valid Values: 0 to 105 dB or CNM"},
        {BoxFamily::ListName, "eListR1", "1-10, 1A-4A,1B-4B,1C-4C,1D-4D,1E-4E,1F-4F or blank"},
        {BoxFamily::Visit, "cbPR1", "Select from list"},
        {BoxFamily::Pressure, "eMEPR", ""},
    };
    for (const auto &[family, control, hint] : cases) {
        EXPECT_EQ(BoxHint(family, control), hint) << control;
    }
}

// Every family's rule leaves an unchanged box alone, and the two families
// the form rules itself have none.
TEST(ExitRules, OneRulePerFamilyAndNothingForAnUnchangedBox)
{
    EXPECT_EQ(ExitRuleFor(BoxFamily::Average), nullptr);
    EXPECT_EQ(ExitRuleFor(BoxFamily::Visit), nullptr);
    const std::tuple<BoxFamily, const char *, const char *> boxes[] = {
        {BoxFamily::Threshold, "eR1000i", "10.05"},
        {BoxFamily::RetestFinal, "eR1000r", "15.05"},
        {BoxFamily::Masking, "eRmr1000", "51.05"},
        {BoxFamily::Srt, "eRSRTi", "115.01"},
        {BoxFamily::SrtMasking, "eRSRTmi", "115.03"},
        {BoxFamily::WordScore, "eCR2", "110.09"},
        {BoxFamily::PresentationLevel, "eLR2", "110.11"},
        {BoxFamily::WordMasking, "eMLR2", "110.12"},
        {BoxFamily::ListName, "eListR2", "110.29"},
        {BoxFamily::ComfortLevel, "ZoveMCLR", "1.07"},
        {BoxFamily::Pressure, "eMEPR", "120.01"},
        {BoxFamily::Admittance, "eSTAR", "120.02"},
        {BoxFamily::Volume, "eVEQR", "120.03"},
        {BoxFamily::Reflex, "eIAR5R", "120.04"},
        {BoxFamily::Decay, "eARDR5", "120.12"},
        {BoxFamily::HalfLife, "eAHLR5", "120.14"},
        {BoxFamily::Weber, "eWebR", "120.2"},
        {BoxFamily::SignTest, "eStenR", "120.21"},
        {BoxFamily::OtherText, "eOtherR", "120.23"},
    };
    // Row 2 has both a score and a level, so the word rules could compute a PB from it; an
    // unchanged entry must still queue no field.
    const FormBoxes form{{"eLR2", "50"}, {"eCR2", "7"}};
    for (const auto &[family, control, field] : boxes) {
        const ExitRule rule = ExitRuleFor(family);
        // Stops the test here, since the next statement calls through the pointer.
        ASSERT_NE(rule, nullptr) << control;
        // Several rules would refuse "7", for example the comfort level (50 to 105) and Weber
        // (letters only). No message may appear, so the unchanged check has to come before
        // validation.
        const Outcome outcome = rule(Left(control, field, "7", "7", family), form);
        EXPECT_TRUE(outcome.messages.empty() && outcome.boxes.empty() && outcome.fields.empty()) << control;
        EXPECT_FALSE(outcome.enableSave || outcome.refused() || outcome.serverCheck || outcome.focusTo)
            << control;
        EXPECT_TRUE(outcome.enable.empty() && outcome.disable.empty()) << control;
        // and a changed text is acted on
        const Outcome changed = rule(Left(control, field, "9", "7", family), form);
        // Accepting and refusing both count as acting: 9 is a valid volume and changes the box, is
        // too low for a comfort level and gives a message, and as a list name goes to the server.
        EXPECT_TRUE(!changed.boxes.empty() || !changed.messages.empty() || changed.serverCheck) << control;
    }
}
