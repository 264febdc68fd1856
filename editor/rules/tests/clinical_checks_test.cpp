/*
 * Checks the clinical findings on a form: missing masking, implausible thresholds, and chosen
 * consistency or tympanogram types that disagree with the values. The tests build a form from
 * pairs of box name and text, run the check and compare the marked boxes or the message texts.
 * Most limits are pinned from both sides, with one case just reaching the limit and one just short
 * of it, so a changed constant or comparison shows up at once. The masking and plausibility tables
 * share the runCases helper; the others bring their own small case types.
 */
#include "editor/rules/clinical_checks.h"

#include "editor/rules/tests/rule_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Boxes = std::vector<std::pair<std::string, std::string>>;
using Marks = std::vector<std::pair<std::string, FindingKind>>;

constexpr FindingKind kMask = FindingKind::MaskingNeeded;
constexpr FindingKind kOdd = FindingKind::Implausible;

// One row of a table. The marks are the complete expected result, so an extra finding fails the
// case as surely as a missing one, and an empty list demands silence. Choose box values that do
// not set off a second rule by accident.
struct Case
{
    const char *what;
    Boxes boxes;
    Transducer transducer;
    Marks marks; // the boxes marked, in order, with their kind
};

// Pairs are set in order. The SRT test depends on a later pair replacing an earlier one for the
// same box, as it appends an empty "eR2000i" to thresholds that already hold 30.
FormBoxes formOf(const Boxes &boxes)
{
    FormBoxes form;
    for (const auto &[control, text] : boxes) {
        form.set(control, text);
    }
    return form;
}

// Drops the message text, which has tests of its own, so that rewording a message does not break
// the tables. The order of the findings is kept and therefore tested.
Marks marksOf(const std::vector<Finding> &findings)
{
    Marks marks;
    for (const Finding &finding : findings) {
        marks.emplace_back(finding.control, finding.kind);
    }
    return marks;
}

// A failing case does not stop the loop, so one run reports all broken rows. The label names the
// row, and the first finding's text is added when there is one.
void runCases(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        const std::vector<Finding> findings = ClinicalFindings(formOf(c.boxes), c.transducer);
        EXPECT_EQ(marksOf(findings), c.marks)
            << c.what << (findings.empty() ? "" : ": " + findings.front().text);
    }
}

// Short names for the tables; the unknown transducer is written out in the one case that uses it.
constexpr Transducer kPhones = Transducer::Earphones;
constexpr Transducer kInserts = Transducer::Inserts;

} // namespace

// An air threshold needs masking when it exceeds the other ear's better threshold by the
// interaural attenuation or more: 40 dB with earphones, 55 dB with inserts. Hence 40 over 0 is
// marked and 39 is not, and 54 is marked with earphones but not with inserts. With air 30 and bone
// 35 on the other side, 70 is marked because 70 - 30 is 40, although the bone gives 35; 69 stays
// clear. A no-test or absent bone falls back on the air threshold.
TEST(ClinicalChecks, AirMaskingByTransducerAndOtherEar)
{
    // A no-response test ear is not marked, but a no-response other ear counts at its level: 70
    // against "25+" is 45 apart. The mark goes to the box that supplied the threshold. A retest of
    // 45 beats an initial 50, while a final 45 is used even though the initial 30 is lower; 30 - 5
    // would not reach 40. Masking box names do not follow one pattern here (eRmr2000, eL8000mr),
    // so copy them exactly.
    runCases({
        {"40 dB over the other bone, earphones",
         {{"eR2000i", "40"}, {"eL2000bi", "0"}},
         kPhones,
         {{"eR2000i", kMask}}},
        {"39 dB, earphones", {{"eR2000i", "39"}, {"eL2000bi", "0"}}, kPhones, {}},
        {"54 dB, earphones", {{"eR2000i", "54"}, {"eL2000bi", "0"}}, kPhones, {{"eR2000i", kMask}}},
        {"54 dB, inserts", {{"eR2000i", "54"}, {"eL2000bi", "0"}}, kInserts, {}},
        {"55 dB, inserts", {{"eR2000i", "55"}, {"eL2000bi", "0"}}, kInserts, {{"eR2000i", kMask}}},
        {"no transducer counts as earphones",
         {{"eR2000i", "40"}, {"eL2000bi", "0"}},
         Transducer::Unknown,
         {{"eR2000i", kMask}}},
        {"no bone known: the other air",
         {{"eL1000i", "60"}, {"eR1000i", "20"}},
         kPhones,
         {{"eL1000i", kMask}}},
        // The better of the other ear's bone and air: either difference reaching the attenuation.
        {"the other air better than its bone",
         {{"eL1000i", "60"}, {"eR1000i", "20"}, {"eR1000bi", "25"}},
         kPhones,
         {{"eL1000i", kMask}}},
        {"70 over air 30 and bone 35",
         {{"eR2000i", "70"}, {"eL2000i", "30"}, {"eL2000bi", "35"}},
         kPhones,
         {{"eR2000i", kMask}}},
        {"69 over air 30 and bone 35",
         {{"eR2000i", "69"}, {"eL2000i", "30"}, {"eL2000bi", "35"}},
         kPhones,
         {}},
        {"60 over bone 20 and air 25",
         {{"eL1000i", "60"}, {"eR1000i", "25"}, {"eR1000bi", "20"}},
         kPhones,
         {{"eL1000i", kMask}}},
        {"59 over bone 20 and air 25",
         {{"eL1000i", "59"}, {"eR1000i", "25"}, {"eR1000bi", "20"}},
         kPhones,
         {}},
        {"inserts: 85 over air 30 and bone 40",
         {{"eR500i", "85"}, {"eL500i", "30"}, {"eL500bi", "40"}},
         kInserts,
         {{"eR500i", kMask}}},
        {"inserts: 84 over air 30 and bone 40",
         {{"eR500i", "84"}, {"eL500i", "30"}, {"eL500bi", "40"}},
         kInserts,
         {}},
        {"a no-test bone: the other air",
         {{"eR500i", "45"}, {"eL500bi", "CNT"}, {"eL500i", "5"}},
         kPhones,
         {{"eR500i", kMask}}},
        {"1500 Hz has no bone row", {{"eR1500i", "60"}, {"eL1500i", "20"}}, kPhones, {{"eR1500i", kMask}}},
        {"other ear unknown", {{"eR2000i", "90"}}, kPhones, {}},
        {"masked", {{"eR2000i", "60"}, {"eL2000bi", "0"}, {"eRmr2000", "70"}}, kPhones, {}},
        {"CNM is unmasked",
         {{"eR2000i", "60"}, {"eL2000bi", "0"}, {"eRmr2000", "cnm"}},
         kPhones,
         {{"eR2000i", kMask}}},
        {"masking 0 is unmasked",
         {{"eL8000i", "60"}, {"eR8000i", "0"}, {"eL8000mr", "0"}},
         kPhones,
         {{"eL8000i", kMask}}},
        {"no response in the test ear", {{"eR2000i", "90+"}, {"eL2000bi", "0"}}, kPhones, {}},
        {"a no-response other ear at its level",
         {{"eR250i", "70"}, {"eL250i", "25+"}},
         kPhones,
         {{"eR250i", kMask}}},
        {"no-test test ear", {{"eR2000i", "DNT"}, {"eL2000bi", "0"}}, kPhones, {}},
        {"the retest gives the best value",
         {{"eR2000i", "50"}, {"eR2000r", "45"}, {"eL2000bi", "5"}},
         kPhones,
         {{"eR2000r", kMask}}},
        {"the final gives it",
         {{"eR2000i", "30"}, {"eR2000f", "45"}, {"eL2000bi", "5"}},
         kPhones,
         {{"eR2000f", kMask}}},
    });
}

// A bone threshold needs masking when the same ear's air is more than 10 dB worse: 21 against 10
// is marked, 20 against 10 is not. The limit itself is still accepted, unlike the attenuation in
// the air test, where reaching it is enough.
TEST(ClinicalChecks, BoneMaskingByAirBoneGap)
{
    // Air without response at 90 is at least 90, so its gap to bone 30 is certain to be over the
    // limit. Bone without response leaves the gap unknown and is not marked. A bone final replaces
    // the initial: 40 - 25 is 15, and the mark lands on the final box.
    runCases({
        {"gap 15", {{"eR1000i", "25"}, {"eR1000bi", "10"}}, kPhones, {{"eR1000bi", kMask}}},
        {"gap 11", {{"eR1000i", "21"}, {"eR1000bi", "10"}}, kPhones, {{"eR1000bi", kMask}}},
        {"gap 10", {{"eR1000i", "20"}, {"eR1000bi", "10"}}, kPhones, {}},
        {"masked", {{"eL4000i", "50"}, {"eL4000bi", "10"}, {"eL4000bmr", "60"}}, kPhones, {}},
        {"CNM",
         {{"eL4000i", "50"}, {"eL4000bi", "10"}, {"eL4000bmr", "CNM"}},
         kPhones,
         {{"eL4000bi", kMask}}},
        {"no air response at 90", {{"eR500i", "90+"}, {"eR500bi", "30"}}, kPhones, {{"eR500bi", kMask}}},
        {"no bone response", {{"eR500i", "90"}, {"eR500bi", "70+"}}, kPhones, {}},
        {"no air threshold", {{"eR500bi", "30"}}, kPhones, {}},
        {"bone final",
         {{"eR750i", "40"}, {"eR750bi", "20"}, {"eR750bf", "25"}},
         kPhones,
         {{"eR750bf", kMask}}},
        {"CNT bone", {{"eR750i", "40"}, {"eR750bi", "CNT"}}, kPhones, {}},
    });
}

// Two rules with the same limit: bone more than 10 dB worse than air, and a final more than 10 dB
// better than its initial. In both, 11 is marked and 10 is not, and the mark goes to the bone or
// the final box.
TEST(ClinicalChecks, Plausibility)
{
    // A no-response level is a lower bound, so it counts only where a higher true value would make
    // the contradiction larger. Bone "45+" over air 30 is at least 15 worse and is marked; air
    // "20+" could really be 40, so bone 40 is not. Likewise an initial "50+" against a final 35 is
    // marked, but a final "35+" is not. A no-test code offers nothing to compare.
    runCases({
        {"bone 11 worse than air", {{"eR500i", "20"}, {"eR500bi", "31"}}, kPhones, {{"eR500bi", kOdd}}},
        {"bone 10 worse", {{"eR500i", "20"}, {"eR500bi", "30"}}, kPhones, {}},
        {"air without response is a bound", {{"eR500i", "20+"}, {"eR500bi", "40"}}, kPhones, {}},
        {"bone without response above air",
         {{"eL250i", "30"}, {"eL250bi", "45+"}},
         kPhones,
         {{"eL250bi", kOdd}}},
        {"final 11 better", {{"eR4000i", "50"}, {"eR4000f", "39"}}, kPhones, {{"eR4000f", kOdd}}},
        {"final 10 better", {{"eR4000i", "50"}, {"eR4000f", "40"}}, kPhones, {}},
        {"final without response", {{"eR4000i", "50"}, {"eR4000f", "35+"}}, kPhones, {}},
        {"initial without response", {{"eR4000i", "50+"}, {"eR4000f", "35"}}, kPhones, {{"eR4000f", kOdd}}},
        {"no-test initial", {{"eR4000i", "CNT"}, {"eR4000f", "35"}}, kPhones, {}},
        {"bone final", {{"eL250bi", "30"}, {"eL250bf", "15"}}, kPhones, {{"eL250bf", kOdd}}},
    });
}

TEST(ClinicalChecks, FindingsSayTheRule)
{
    // One form that sets off four rules, one finding each. The boxes are listed out of order on
    // purpose of the check below: findings come right ear first, then by rising frequency,
    // although eR2000i stands before eR1000i here.
    const FormBoxes form{{"eR2000i", "45"},  {"eL2000bi", "0"},    {"eR1000i", "35"},
                         {"eR1000bi", "10"}, {"eR1000bmr", "CNM"}, {"eL500i", "25"},
                         {"eL500bi", "40"},  {"eL6000i", "60"},    {"eL6000f", "45"}};
    const std::vector<std::string> texts = [&] {
        std::vector<std::string> all;
        for (const Finding &finding : ClinicalFindings(form, Transducer::Earphones)) {
            all.push_back(finding.text);
        }
        return all;
    }();
    // The full wording is compared, with the measured values, the difference and the limit in it,
    // so a change to any default limit that is printed also has to be made here.
    const std::vector<std::string> expected = {
        "R 1000 Hz bone: 10 dB unmasked (CNM), air 35 dB; air-bone gap 25 dB, more than 10 dB: masking "
        "needed",
        "R 2000 Hz air: 45 dB unmasked, left bone 0 dB; interaural attenuation 40 dB with earphones: masking "
        "needed",
        "L 500 Hz bone: 40 dB, air 25 dB; bone 15 dB worse than air, more than 10 dB: implausible",
        "L 6000 Hz air: final 45 dB, initial 60 dB; 15 dB better, more than 10 dB: implausible for a retest",
    };
    EXPECT_EQ(texts, expected);
    const FormBoxes inserts{{"eL3000i", "70"}, {"eR3000i", "15"}};
    // Stops the test when the finding is absent; otherwise the index 0 below would read past an
    // empty vector.
    ASSERT_EQ(ClinicalFindings(inserts, Transducer::Inserts).size(), 1u);
    EXPECT_EQ(ClinicalFindings(inserts, Transducer::Inserts)[0].text,
              "L 3000 Hz air: 70 dB unmasked, right air 15 dB; interaural attenuation 55 dB with inserts: "
              "masking needed");
}

// The message leads with the threshold that decided, here the air at 30, and puts the other in
// brackets. The difference of 40 just reaches the earphone value; from the bone it would be 35.
TEST(ClinicalChecks, AirMaskingNamesTheOtherEarsBetterThreshold)
{
    const FormBoxes form{{"eR2000i", "70"}, {"eL2000i", "30"}, {"eL2000bi", "35"}};
    const std::vector<Finding> findings = ClinicalFindings(form, Transducer::Earphones);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].text, "R 2000 Hz air: 70 dB unmasked, left air 30 dB (bone 35 dB); interaural "
                                "attenuation 40 dB with earphones: masking needed");
}

// 45 dB over 0 is marked by the earphone default of 40 but lies under both values of the first
// pair. In the second call it reaches both 30 and 45, where the insert default of 55 would have
// kept it quiet.
TEST(ClinicalChecks, SiteAttenuationReplacesTheDefaults)
{
    const FormBoxes form{{"eR2000i", "45"}, {"eL2000bi", "0"}};
    EXPECT_TRUE(ClinicalFindings(form, Transducer::Earphones, {50, 60}).empty());
    EXPECT_EQ(ClinicalFindings(form, Transducer::Inserts, {30, 45}).size(), 1u);
}

// The code is read without regard to case or a leading space. An empty or unfamiliar code gives
// Unknown, which the air masking rule treats like earphones.
TEST(ClinicalChecks, TransducerCodes)
{
    EXPECT_EQ(TransducerOfCode("E"), Transducer::Earphones);
    EXPECT_EQ(TransducerOfCode(" i"), Transducer::Inserts);
    EXPECT_EQ(TransducerOfCode(""), Transducer::Unknown);
    EXPECT_EQ(TransducerOfCode("X"), Transducer::Unknown);
}

// The bands go by the distance in either direction: up to 6 dB is GOOD, 7 to 12 FAIR, 13 and more
// POOR. The negative SRT shows that the sign is respected: -5 and 10 are 15 apart, not 5.
TEST(ClinicalChecks, SrtAgreementBands)
{
    const std::vector<std::tuple<int, int, const char *>> cases = {
        {20, 20, "GOOD"}, {20, 26, "GOOD"}, {26, 20, "GOOD"}, {20, 27, "FAIR"}, {27, 20, "FAIR"},
        {20, 32, "FAIR"}, {20, 33, "POOR"}, {33, 20, "POOR"}, {-5, 10, "POOR"}, {-5, 1, "GOOD"},
    };
    for (const auto &[srt, average, agreement] : cases) {
        EXPECT_EQ(SrtAgreement(srt, average), agreement) << srt << " / " << average;
    }
}

TEST(ClinicalChecks, SrtAgainstTheThreeFrequencyAverage)
{
    const Boxes thresholds = {{"eR500i", "20"}, {"eR1000i", "25"}, {"eR2000i", "30"}}; // average 25
    struct SrtCase
    {
        Boxes extra;
        std::optional<std::tuple<int, int, std::string>> expected;
    };
    // With a retest of 10 at 2000 Hz the average is 55 / 3, given as 18. A missing threshold or
    // one without response leaves no average, so there is no comparison at all rather than one
    // from two frequencies.
    const std::vector<SrtCase> cases = {
        {{{"eRSRTi", "20"}}, std::tuple{20, 25, "GOOD"}},
        {{{"eRSRTi", "20"}, {"eRSRTf", "40"}}, std::tuple{40, 25, "POOR"}}, // the final SRT counts
        {{{"eRSRTi", "12"}}, std::tuple{12, 25, "POOR"}},
        {{{"eRSRTi", "CNT"}}, std::nullopt},
        {{{"eRSRTi", "20"}, {"eR2000r", "10"}}, std::tuple{20, 18, "GOOD"}}, // best thresholds
        {{{"eRSRTi", "20"}, {"eR2000i", ""}}, std::nullopt},                 // no average
        {{{"eRSRTi", "20"}, {"eR1000i", "40+"}}, std::nullopt},              // an average with no response
    };
    for (const SrtCase &c : cases) {
        // A fresh copy for each case, so the extra boxes of one do not leak into the next.
        Boxes boxes = thresholds;
        boxes.insert(boxes.end(), c.extra.begin(), c.extra.end());
        const std::optional<SrtComparison> found = CompareSrt(formOf(boxes), 'R');
        // Must be an ASSERT: the expected value is dereferenced below whenever a comparison was
        // found, which is valid only if both sides agree on having one.
        ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.extra.front().second;
        if (found) {
            EXPECT_EQ(std::tie(found->srt, found->average, found->agreement), *c.expected);
        }
    }
}

TEST(ClinicalChecks, ConsistencyChosenUnlikeTheSuggestion)
{
    Boxes boxes = {{"eL500i", "20"}, {"eL1000i", "25"}, {"eL2000i", "30"}, {"eLSRTi", "45"}};
    // Has to be the last pair, because the steps below change the chosen text through
    // boxes.back().
    boxes.emplace_back("cbLitc", "GOOD");
    const std::vector<Finding> findings = ClinicalFindings(formOf(boxes), Transducer::Earphones);
    ASSERT_EQ(marksOf(findings), (Marks{{"cbLitc", FindingKind::Consistency}}));
    EXPECT_EQ(findings[0].text,
              "L SRT 45 dB, three-frequency average 25 dB: 20 dB apart, agreement POOR; GOOD chosen");
    // The suggestion for 45 against 25 stays POOR throughout, so choosing POOR settles the
    // finding. With nothing chosen there is nothing to contradict and the check is silent as well.
    boxes.back().second = "POOR";
    EXPECT_TRUE(ClinicalFindings(formOf(boxes), Transducer::Earphones).empty());
    boxes.back().second = "";
    EXPECT_TRUE(ClinicalFindings(formOf(boxes), Transducer::Earphones).empty());
}

TEST(ClinicalChecks, TympanogramTypeFromTheValues)
{
    struct TypeCase
    {
        const char *pressure, *admittance, *volume;
        std::optional<std::string> type;
    };
    // Pressure is judged first: below -100 is C whatever the admittance, and -100 itself is not.
    // Otherwise the admittance decides, with 0.3 and 1.5 both still A, 0.29 As and 1.51 Ad.
    // Without a pressure, a volume alone or a low admittance gives B. A text that is not a number
    // in either box gives no suggestion.
    const std::vector<TypeCase> cases = {
        {"", "", "", std::nullopt},
        {"", "", "1.1", "B"},             // volume measured, no peak
        {"", ".2", "", "B"},              // a trace below normal without a peak
        {"", "0.3", "1.0", std::nullopt}, // a normal admittance without a pressure settles nothing
        {"-101", "", "", "C"},
        {"-150", "0.8", "1.0", "C"},
        {"-100", "", "", std::nullopt},
        {"-100", "0.8", "", "A"},
        {"0", "0.29", "", "As"},
        {"0", "0.3", "", "A"},
        {"0", "1.5", "", "A"},
        {"0", "1.51", "", "Ad"},
        {"+20", "0.8", "", "A"},
        {"CNT", "0.8", "", std::nullopt},
        {"-50", "x", "", std::nullopt},
    };
    for (const TypeCase &c : cases) {
        // Both ears run through the same cases, since their box names differ just in the last
        // letter; a mix-up of sides would show in the second check of the loop.
        for (char ear : {'R', 'L'}) {
            const std::string side(1, ear);
            const FormBoxes form{
                {"eMEP" + side, c.pressure}, {"eSTA" + side, c.admittance}, {"eVEQ" + side, c.volume}};
            const std::optional<TympanogramSuggestion> found = SuggestTympanogram(form, ear);
            EXPECT_EQ(found ? std::optional(found->type) : std::nullopt, c.type)
                << ear << " " << c.pressure << " / " << c.admittance << " / " << c.volume;
            // The other ear's values are not this ear's.
            EXPECT_FALSE(SuggestTympanogram(form, ear == 'R' ? 'L' : 'R'));
        }
    }
    // A site's own normal range moves the As and Ad limits.
    const AdmittanceRange site{0.2, 1.2};
    // 0.25 is inside the site range of 0.2 to 1.2 but below the default 0.3, and 1.3 is above 1.2
    // but inside the default 1.5, so both values change type with the range in use.
    EXPECT_EQ(SuggestTympanogram(FormBoxes{{"eMEPR", "0"}, {"eSTAR", "0.25"}}, 'R', site)->type, "A");
    EXPECT_EQ(SuggestTympanogram(FormBoxes{{"eMEPR", "0"}, {"eSTAR", "0.25"}}, 'R')->type, "As");
    EXPECT_EQ(SuggestTympanogram(FormBoxes{{"eMEPR", "0"}, {"eSTAR", "1.3"}}, 'R', site)->type, "Ad");
    EXPECT_EQ(SuggestTympanogram(FormBoxes{{"eMEPR", "0"}, {"eSTAR", "1.3"}}, 'R', site)->values,
              "peak pressure 0 daPa, peak admittance 1.3 mmho, above normal (0.2 to 1.2)");
}

TEST(ClinicalChecks, TympanogramTypeChosenUnlikeTheValues)
{
    struct ChosenCase
    {
        Boxes boxes;
        std::vector<std::string> texts;
    };
    // A finding needs a chosen type and values that suggest a different one; with either missing
    // the list of texts is empty. The messages repeat the values as typed, so "2.0" is not
    // shortened to 2.
    const std::vector<ChosenCase> cases = {
        {{{"eMEPR", "-150"}, {"eSTAR", "0.8"}, {"cbTymTypR", "A"}},
         {"R tympanogram: peak pressure -150 daPa, below -100 daPa: type C; A chosen"}},
        {{{"eMEPL", "0"}, {"eSTAL", "2.0"}, {"cbTymTypL", "A"}},
         {"L tympanogram: peak pressure 0 daPa, peak admittance 2.0 mmho, above normal (0.3 to 1.5): type "
          "Ad; A "
          "chosen"}},
        {{{"eMEPR", "-150"}, {"eSTAR", "0.8"}, {"cbTymTypR", "C"}}, {}},
        {{{"eMEPR", "0"}, {"eSTAR", "0.2"}, {"cbTymTypR", "As"}}, {}},
        {{{"eVEQR", "1.1"}, {"cbTymTypR", "FLAT"}}, {}}, // FLAT is a B
        {{{"eVEQR", "1.1"}, {"cbTymTypR", "A"}},
         {"R tympanogram: no peak pressure, ear canal volume 1.1 cc: type B; A chosen"}},
        {{{"eMEPR", "-150"}, {"eSTAR", "0.8"}}, {}}, // nothing chosen
        {{{"cbTymTypR", "B"}}, {}},                  // nothing typed
    };
    for (const ChosenCase &c : cases) {
        std::vector<std::string> texts;
        for (const Finding &finding : ClinicalFindings(formOf(c.boxes), Transducer::Earphones)) {
            // The first eight characters leave out the ear letter, so this holds for both sides.
            // It also makes sure that no other rule answered to these boxes.
            EXPECT_EQ(finding.kind, FindingKind::Consistency);
            EXPECT_EQ(finding.control.substr(0, 8), "cbTymTyp");
            texts.push_back(finding.text);
        }
        EXPECT_EQ(texts, c.texts) << c.boxes.front().first;
    }
    // The site's range counts for the finding too.
    const FormBoxes shallow{{"eMEPR", "0"}, {"eSTAR", "0.25"}, {"cbTymTypR", "A"}};
    // 0.25 suggests As under the default range, which contradicts the chosen A. The site range
    // turns the suggestion into A and the finding goes away; the empty third argument leaves the
    // attenuations at their defaults.
    EXPECT_EQ(ClinicalFindings(shallow, Transducer::Earphones).size(), 1u);
    EXPECT_TRUE(ClinicalFindings(shallow, Transducer::Earphones, {}, {0.2, 1.2}).empty());
}
