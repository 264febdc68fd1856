/*
 * Maps a box family to the function that runs when such a box is left, and to the hint text the
 * box shows. The rules themselves come from the included speech, tone, immittance and support
 * headers; here they are only chosen, from one constant table. The hint takes the control name as
 * well, because within a family the permitted values can differ by stage or item. Nothing here
 * keeps state between calls.
 */
#include "editor/rules/exit_rules.h"

#include "editor/rules/box_names.h"
#include "editor/rules/immittance_rules.h"
#include "editor/rules/rule_support.h"
#include "editor/rules/speech_rules.h"
#include "editor/rules/tone_rules.h"

namespace {

struct FamilyRule
{
    BoxFamily family;
    ExitRule rule;
};

// ExitRuleFor returns the first row that matches, so a family needs just one. Average and Visit
// have no row and yield nullptr. Reflex and HalfLife share ValidateReflex, which tells them apart
// by the control name.
constexpr FamilyRule kRules[] = {
    {BoxFamily::Threshold, InitialThresholdExit},
    {BoxFamily::RetestFinal, RetestFinalExit},
    {BoxFamily::Masking, ValidateMasking},
    {BoxFamily::Srt, ValidateSrt},
    {BoxFamily::SrtMasking, SrtMaskingExit},
    {BoxFamily::WordScore, WordScoreExit},
    {BoxFamily::PresentationLevel, PresentationLevelExit},
    {BoxFamily::WordMasking, WordMaskingExit},
    {BoxFamily::ListName, ValidateListName},
    {BoxFamily::ComfortLevel, ComfortLevelExit},
    {BoxFamily::Pressure, ValidateEarPressure},
    {BoxFamily::Admittance, AdmittanceExit},
    {BoxFamily::Volume, VolumeExit},
    {BoxFamily::Reflex, ValidateReflex},
    {BoxFamily::Decay, ValidateReflexDecay},
    {BoxFamily::HalfLife, ValidateReflex},
    {BoxFamily::Weber, WeberExit},
    {BoxFamily::SignTest, SignTestExit},
    {BoxFamily::OtherText, OtherTextExit},
    {BoxFamily::ComboCode, ComboChange}, // on a change of the selection, not on exit
};

std::string ToneHint(const ToneBox &box)
{
    // By stage (initial, retest, final, masking); the leading blanks are the hints' own.
    static constexpr const char *air[] = {"Valid values: -10 to 105 dB, +, CNT or DNT",
                                          "Valid values: -10 to 105 dB, +", "Valid values: -10 to 105 dB, +",
                                          "Valid Masking Levels: 0 to 105 dB or CNM"};
    static constexpr const char *bone[] = {
        " Bone conduction readings: -10 to 80 dB, +, CNT or DNT", "Bone conduction readings: -10 to 80 dB, +",
        " Bone conduction readings: -10 to 80 dB, +", "Valid Masking Levels: 0 to 110 dB or CNM"};
    // The enumerator's number is the index, so the tone stages must stay numbered 0 to 3 in the
    // order of the arrays; another number would read outside them.
    const int stage = static_cast<int>(box.stage);
    return box.conduction == Conduction::Air ? air[stage] : bone[stage];
}

} // namespace

ExitRule ExitRuleFor(BoxFamily family)
{
    for (const FamilyRule &entry : kRules) {
        if (entry.family == family) {
            return entry.rule;
        }
    }
    return nullptr;
}

std::string BoxHint(BoxFamily family, std::string_view control)
{
    // Tested before the family, so these two controls get this hint whatever family is passed.
    if (control == "cbR1" || control == "cbPR1") {
        return "Select from list";
    }
    switch (family) {
    case BoxFamily::Threshold:
    case BoxFamily::RetestFinal:
    case BoxFamily::Masking:
        if (const auto box = ParseToneBox(control)) {
            return ToneHint(*box);
        }
        return "";
    case BoxFamily::Srt: {
        // CNT and DNT are offered for the initial SRT only; another SRT item gets the bare range,
        // and a name that does not parse gets no hint.
        const auto box = ParseSrtBox(control);
        if (box && box->item == SrtItem::Initial) {
            return "Valid Values: -10 to 100 dB, CNT or DNT";
        }
        return box ? "Valid Values: -10 to 100 dB" : "";
    }
    case BoxFamily::SrtMasking:
        return "Valid Masking Levels: 0 to 105 dB or CNM";
    case BoxFamily::ComfortLevel:
        return "Valid Values: 50 to 105 dB";
    case BoxFamily::WordScore:
        return "Valid Values: 0 to 100 % , DNT or CNT";
    case BoxFamily::PresentationLevel:
        return "Valid values: 0 to 100";
    case BoxFamily::WordMasking:
        return "Valid Values: 0 to 105 dB or CNM";
    case BoxFamily::ListName:
        return "1-10, 1A-4A,1B-4B,1C-4C,1D-4D,1E-4E,1F-4F or blank";
    default:
        return "";
    }
}
