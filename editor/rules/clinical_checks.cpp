/*
 * Compares the hearing thresholds, speech and tympanogram entries of an exam with each other and
 * words a finding for those that do not fit together. ClinicalFindings runs a Checker once over
 * both ears; each check reads its boxes afresh from the texts and adds at most one finding, tied
 * to the control it is about. A text that is missing or is no level silences the checks that need
 * it. SuggestTympanogram and CompareSrt make their decisions without a Checker, which only sets
 * their answer against the value chosen on the form.
 */
#include "editor/rules/clinical_checks.h"

#include "editor/rules/averages.h"
#include "editor/rules/box_names.h"
#include "editor/rules/box_text.h"

#include <algorithm>
#include <cstdlib>

namespace {

// A greater difference than this is a finding: the air-bone gap that makes
// a bone threshold need masking, bone worse than air, a final better than
// the initial.
constexpr int kToleranceDb = 10;
// The SRT agreement bands: within kGoodDb good, within kFairDb fair.
constexpr int kGoodDb = 6;
// Differences are whole dB, so 6 is still good, 7 to 12 is fair and 13 is poor.
constexpr int kFairDb = 12;
// A peak below this pressure is a negative middle ear pressure (type C).
constexpr int kNegativePressureDaPa = -100;

// A threshold as a rule reads it: the box it comes from and its level.
struct Reading
{
    // Empty when the level comes from no single box, as with the average in CompareSrt.
    std::string control;
    int level = 0;
    bool noResponse = false;

    std::string shown() const { return std::to_string(level) + (noResponse ? "+" : "") + " dB"; }
};

// A box text as a level; nothing for an empty, no-test or other text.
std::optional<Reading> readText(std::string control, std::string_view text)
{
    // Trimmed before anything else, because HasNoResponseMark looks at the last character only.
    const std::string trimmed = Trimmed(text);
    if (IsNoTest(trimmed)) {
        return std::nullopt;
    }
    const std::optional<int> level = WholeNumber(Trimmed(WithoutNoResponseMark(trimmed)));
    if (!level) {
        return std::nullopt;
    }
    return Reading{std::move(control), *level, HasNoResponseMark(trimmed)};
}

std::string toneName(char ear, Conduction conduction, ToneStage stage, int frequency)
{
    return ToneBoxName({ear, conduction, stage, frequency});
}

// The value of a row that enters the averages, with the box it comes from.
std::optional<Reading> bestOfRow(const BoxTexts &texts, char ear, Conduction conduction, int frequency)
{
    const std::string initial = toneName(ear, conduction, ToneStage::Initial, frequency);
    const std::string retest = toneName(ear, conduction, ToneStage::Retest, frequency);
    const std::string final = toneName(ear, conduction, ToneStage::Final, frequency);
    // The result carries its "+" at the end, where readText looks for it, so the mark survives
    // into the Reading.
    const std::string best = BestThreshold(texts.text(initial), texts.text(retest), texts.text(final));
    if (best.empty()) {
        return std::nullopt;
    }
    // The box that holds the chosen value: the final, else the initial when
    // it reads the same, else the retest.
    std::string source = final;
    if (Trimmed(texts.text(final)).empty()) {
        // The initial goes through BestThreshold alone to bring it into the same form as best, so
        // that "40 +" matches "40+". With initial 40 and retest 30 best is "30", which differs
        // from "40", and the finding goes to the retest box. Equal texts are credited to the
        // initial.
        source = BestThreshold(texts.text(initial), {}, {}) == best ? initial : retest;
    }
    return readText(source, best);
}

// What a masking box says: masked, or the text that left it unmasked.
struct MaskingState
{
    bool masked = false;
    bool couldNotMask = false; // "CNM"
};

MaskingState maskingOf(const BoxTexts &texts, char ear, Conduction conduction, int frequency)
{
    const std::string text =
        Upper(Trimmed(texts.text(toneName(ear, conduction, ToneStage::Masking, frequency))));
    const std::optional<int> level = WholeNumber(text);
    // Only a level above 0 counts as masked: an empty box, "0" and "CNM" all leave the threshold
    // unmasked, and "CNM" merely changes the wording of the finding.
    return {level && *level > 0, text == "CNM"};
}

std::string unmasked(const Reading &reading, const MaskingState &masking)
{
    return reading.shown() + (masking.couldNotMask ? " unmasked (CNM)" : " unmasked");
}

std::string otherEar(char ear)
{
    return ear == 'R' ? "left" : "right";
}

std::string where(char ear, int frequency, Conduction conduction)
{
    return std::string(1, ear) + " " + std::to_string(frequency) + " Hz " +
           (conduction == Conduction::Air ? "air" : "bone");
}

// There are no bone boxes at 1500, 6000 and 8000 Hz, so names built for them would match no
// control.
bool hasBone(int frequency)
{
    return std::find(kBoneFrequencies.begin(), kBoneFrequencies.end(), frequency) != kBoneFrequencies.end();
}

// Must choose the same figure as attenuationDb, or the finding would quote another limit than the
// one applied. An unknown transducer is worded apart but uses the earphone value in both.
std::string attenuationWords(Transducer transducer, const InterauralAttenuation &attenuation)
{
    switch (transducer) {
    case Transducer::Inserts:
        return std::to_string(attenuation.inserts) + " dB with inserts";
    case Transducer::Earphones:
        return std::to_string(attenuation.earphones) + " dB with earphones";
    case Transducer::Unknown:
        break;
    }
    return std::to_string(attenuation.earphones) + " dB with earphones (no transducer given)";
}

int attenuationDb(Transducer transducer, const InterauralAttenuation &attenuation)
{
    return transducer == Transducer::Inserts ? attenuation.inserts : attenuation.earphones;
}

// One pass over the texts of an exam. The checks share only the inputs and the list of findings,
// and none of them depends on the result of another.
class Checker
{
public:
    Checker(const BoxTexts &texts, Transducer transducer, const InterauralAttenuation &attenuation,
            const AdmittanceRange &normalAdmittance)
        : m_texts(texts), m_transducer(transducer), m_attenuation(attenuation),
          m_normalAdmittance(normalAdmittance)
    {}

    std::vector<Finding> run()
    {
        // Sets the order of the findings: the right ear before the left, within an ear by rising
        // frequency, and the two checks of chosen values last.
        for (char ear : {'R', 'L'}) {
            for (int frequency : kAirFrequencies) {
                airMasking(ear, frequency);
                finalAgainstInitial(ear, Conduction::Air, frequency);
                if (hasBone(frequency)) {
                    boneMasking(ear, frequency);
                    boneAgainstAir(ear, frequency);
                    finalAgainstInitial(ear, Conduction::Bone, frequency);
                }
            }
            consistency(ear);
            tympanogramType(ear);
        }
        // The list is moved out, so a Checker is meant for a single run.
        return std::move(m_findings);
    }

private:
    void add(const std::string &control, FindingKind kind, std::string text)
    {
        m_findings.push_back({control, kind, std::move(text)});
    }

    // A tone the test ear did not answer was not heard by the other ear
    // either, so only responses are checked for cross-hearing. The other
    // cochlea hears at least as well as the better of its bone and air
    // thresholds say: a bone threshold read worse than air does not hide it.
    void airMasking(char ear, int frequency)
    {
        const std::optional<Reading> test = bestOfRow(m_texts, ear, Conduction::Air, frequency);
        const MaskingState masking = maskingOf(m_texts, ear, Conduction::Air, frequency);
        // Masking already done settles the question, whatever the levels are.
        if (!test || test->noResponse || masking.masked) {
            return;
        }
        const char other = ear == 'R' ? 'L' : 'R';
        const std::optional<Reading> bone =
            hasBone(frequency) ? bestOfRow(m_texts, other, Conduction::Bone, frequency) : std::nullopt;
        const std::optional<Reading> air = bestOfRow(m_texts, other, Conduction::Air, frequency);
        // The lower level is the stricter reference. On a tie bone is kept, and at frequencies
        // without bone boxes air is the only candidate.
        const bool byAir = air && (!bone || air->level < bone->level);
        const std::optional<Reading> &reference = byAir ? air : bone;
        // Reaching the attenuation is enough: if it is 40, a test level of 50 against a reference
        // of 10 is reported, and 45 against 10 is not.
        if (!reference || test->level - reference->level < attenuationDb(m_transducer, m_attenuation)) {
            return;
        }
        std::string referenceText = otherEar(ear) + (byAir ? " air " : " bone ") + reference->shown();
        // Bone was read but is worse than air; showing both tells the reader why air was taken as
        // the reference.
        if (byAir && bone) {
            referenceText += " (bone " + bone->shown() + ")";
        }
        add(test->control, FindingKind::MaskingNeeded,
            where(ear, frequency, Conduction::Air) + ": " + unmasked(*test, masking) + ", " + referenceText +
                "; interaural attenuation " + attenuationWords(m_transducer, m_attenuation) +
                ": masking needed");
    }

    // Bone conduction crosses the head unattenuated: any air-bone gap over
    // the tolerance may be the other ear's cochlea answering.
    void boneMasking(char ear, int frequency)
    {
        const std::optional<Reading> bone = bestOfRow(m_texts, ear, Conduction::Bone, frequency);
        const std::optional<Reading> air = bestOfRow(m_texts, ear, Conduction::Air, frequency);
        const MaskingState masking = maskingOf(m_texts, ear, Conduction::Bone, frequency);
        // An air level without response is let through. The real threshold lies above it, so the
        // gap is at least what is computed here.
        if (!bone || !air || bone->noResponse || masking.masked) {
            return;
        }
        // Positive when air is the worse of the two: air 45 and bone 30 give 15 and a finding, air
        // 40 and bone 30 give 10 and none.
        const int gap = air->level - bone->level;
        if (gap <= kToleranceDb) {
            return;
        }
        add(bone->control, FindingKind::MaskingNeeded,
            where(ear, frequency, Conduction::Bone) + ": " + unmasked(*bone, masking) + ", air " +
                air->shown() + "; air-bone gap " + std::to_string(gap) +
                " dB, more than 10 dB: masking needed");
    }

    // An air threshold without response is only a lower bound: nothing to
    // compare a bone threshold with.
    void boneAgainstAir(char ear, int frequency)
    {
        const std::optional<Reading> bone = bestOfRow(m_texts, ear, Conduction::Bone, frequency);
        const std::optional<Reading> air = bestOfRow(m_texts, ear, Conduction::Air, frequency);
        // A bone level without response still counts, since the real bone threshold is higher yet
        // and the difference could only grow.
        if (!bone || !air || air->noResponse) {
            return;
        }
        const int worse = bone->level - air->level;
        if (worse <= kToleranceDb) {
            return;
        }
        add(bone->control, FindingKind::Implausible,
            where(ear, frequency, Conduction::Bone) + ": " + bone->shown() + ", air " + air->shown() +
                "; bone " + std::to_string(worse) + " dB worse than air, more than 10 dB: implausible");
    }

    // Masking can only raise a threshold; a final without response is a
    // lower bound and proves nothing.
    void finalAgainstInitial(char ear, Conduction conduction, int frequency)
    {
        const std::string initialName = toneName(ear, conduction, ToneStage::Initial, frequency);
        const std::string finalName = toneName(ear, conduction, ToneStage::Final, frequency);
        // Reads the two boxes themselves and not bestOfRow, which would return the final in place
        // of the initial it is to be compared with.
        const std::optional<Reading> initial = readText(initialName, m_texts.text(initialName));
        const std::optional<Reading> final = readText(finalName, m_texts.text(finalName));
        // An initial without response may stay: the true one is higher, so the improvement is at
        // least the computed one. Initial "50+" and final 35 give 15 dB and a finding.
        if (!initial || !final || final->noResponse) {
            return;
        }
        const int better = initial->level - final->level;
        if (better <= kToleranceDb) {
            return;
        }
        add(finalName, FindingKind::Implausible,
            where(ear, frequency, conduction) + ": final " + final->shown() + ", initial " +
                initial->shown() + "; " + std::to_string(better) +
                " dB better, more than 10 dB: implausible for a retest");
    }

    void consistency(char ear)
    {
        const std::string control = ear == 'R' ? "cbRitc" : "cbLitc";
        const std::string chosen = Upper(Trimmed(m_texts.text(control)));
        const std::optional<SrtComparison> comparison = CompareSrt(m_texts, ear);
        // Nothing chosen or nothing to compare is no contradiction. The choice is in upper case to
        // match the words of SrtAgreement, so "Good" equals "GOOD".
        if (chosen.empty() || !comparison || comparison->agreement == chosen) {
            return;
        }
        add(control, FindingKind::Consistency,
            std::string(1, ear) + " SRT " + std::to_string(comparison->srt) +
                " dB, three-frequency average " + std::to_string(comparison->average) +
                " dB: " + std::to_string(std::abs(comparison->srt - comparison->average)) +
                " dB apart, agreement " + comparison->agreement + "; " + chosen + " chosen");
    }

    // "FLAT" is the form's other name for a type B.
    void tympanogramType(char ear)
    {
        const std::string control = ear == 'R' ? "cbTymTypR" : "cbTymTypL";
        std::string chosen = Upper(Trimmed(m_texts.text(control)));
        const std::optional<TympanogramSuggestion> suggested =
            SuggestTympanogram(m_texts, ear, m_normalAdmittance);
        // The suggested type is raised to upper case as the choice was; otherwise "As" and "Ad"
        // would never equal a chosen "AS" or "AD".
        if (chosen.empty() || !suggested || (chosen == "FLAT" ? "B" : chosen) == Upper(suggested->type)) {
            return;
        }
        add(control, FindingKind::Consistency,
            std::string(1, ear) + " tympanogram: " + suggested->values + ": type " + suggested->type + "; " +
                Trimmed(m_texts.text(control)) + " chosen");
    }

    // Refers to the caller's texts without copying them, so they must outlive the Checker.
    // ClinicalFindings keeps to this by finishing the run within its own call.
    const BoxTexts &m_texts;
    Transducer m_transducer;
    InterauralAttenuation m_attenuation;
    AdmittanceRange m_normalAdmittance;
    std::vector<Finding> m_findings;
};

} // namespace

Transducer TransducerOfCode(std::string_view code)
{
    // Case and surrounding blanks do not matter. Any other code, an empty one included, becomes
    // Unknown, which the masking check then treats with the earphone attenuation.
    const std::string text = Upper(Trimmed(code));
    if (text == "E") {
        return Transducer::Earphones;
    }
    if (text == "I") {
        return Transducer::Inserts;
    }
    return Transducer::Unknown;
}

std::vector<Finding> ClinicalFindings(const BoxTexts &texts, Transducer transducer,
                                      const InterauralAttenuation &attenuation,
                                      const AdmittanceRange &normalAdmittance)
{
    return Checker(texts, transducer, attenuation, normalAdmittance).run();
}

// Takes the first type that the values support, in a fixed order: B without a peak pressure, C by
// pressure alone, then As, Ad or A by admittance. The values behind the choice are returned in
// words, so that a finding can quote them.
std::optional<TympanogramSuggestion> SuggestTympanogram(const BoxTexts &texts, char ear,
                                                        const AdmittanceRange &normalAdmittance)
{
    const std::string side(1, ear);
    const std::string pressureText = Trimmed(texts.text("eMEP" + side));
    const std::string admittanceText = Trimmed(texts.text("eSTA" + side));
    const std::string volumeText = Trimmed(texts.text("eVEQ" + side));
    const std::optional<double> admittance = Decimal(admittanceText);
    const std::optional<double> volume = Decimal(volumeText);
    // Worded before it is known whether the admittance is a number, but used only in branches
    // where it was read as one.
    const std::string admittanceWords = "peak admittance " + admittanceText + " mmho";
    const std::string range =
        ShortestDecimal(normalAdmittance.low) + " to " + ShortestDecimal(normalAdmittance.high);
    if (pressureText.empty()) {
        // A missing pressure alone does not make a type B. The admittance must be below normal
        // too, and a normal or high one yields no suggestion.
        if (admittance && *admittance < normalAdmittance.low) {
            return TympanogramSuggestion{"B", "no peak pressure, " + admittanceWords};
        }
        // The volume stands in only for an empty admittance box; a text there that is no decimal,
        // such as "CNT", gives no suggestion.
        if (!admittance && admittanceText.empty() && volume) {
            return TympanogramSuggestion{"B", "no peak pressure, ear canal volume " + volumeText + " cc"};
        }
        return std::nullopt;
    }
    const std::optional<int> pressure = WholeNumber(pressureText);
    if (!pressure) {
        return std::nullopt; // CNT, DNT: no tympanogram
    }
    const std::string pressureWords = "peak pressure " + pressureText + " daPa";
    // Decided before the admittance is looked at, so a type C needs none. A pressure of -101 is
    // type C, while -100 goes on to the admittance.
    if (*pressure < kNegativePressureDaPa) {
        return TympanogramSuggestion{"C", pressureWords + ", below " + std::to_string(kNegativePressureDaPa) +
                                              " daPa"};
    }
    if (!admittance) {
        return std::nullopt;
    }
    const std::string words = pressureWords + ", " + admittanceWords;
    // Both ends of the range count as normal: only a value under the low end is As and only one
    // over the high end is Ad.
    if (*admittance < normalAdmittance.low) {
        return TympanogramSuggestion{"As", words + ", below normal (" + range + ")"};
    }
    if (*admittance > normalAdmittance.high) {
        return TympanogramSuggestion{"Ad", words + ", above normal (" + range + ")"};
    }
    return TympanogramSuggestion{"A", words + ", normal (" + range + ")"};
}

std::string SrtAgreement(int srt, int average)
{
    // The direction does not matter: an SRT of 20 is as far from an average of 30 as one of 40,
    // and both are "FAIR".
    const int apart = std::abs(srt - average);
    if (apart <= kGoodDb) {
        return "GOOD";
    }
    return apart <= kFairDb ? "FAIR" : "POOR";
}

std::optional<SrtComparison> CompareSrt(const BoxTexts &texts, char ear)
{
    const std::string finalName = SrtBoxName(ear, SrtItem::Final, false);
    const std::string initialName = SrtBoxName(ear, SrtItem::Initial, false);
    std::optional<Reading> srt = readText(finalName, texts.text(finalName));
    // The initial steps in only for an empty final. A final that holds "CNT" or another text
    // without a level leaves the ear without a comparison.
    if (!srt && Trimmed(texts.text(finalName)).empty()) {
        srt = readText(initialName, texts.text(initialName));
    }
    // Keeps the "+" of a row, so that one row without response marks the whole average.
    const auto best = [&](int frequency) {
        return BestThreshold(texts.text(airBox(ear, ToneStage::Initial, frequency)),
                             texts.text(airBox(ear, ToneStage::Retest, frequency)),
                             texts.text(airBox(ear, ToneStage::Final, frequency)));
    };
    // The average is empty unless all three rows give a level, and readText then returns nothing.
    // Rows of 20, 25 and 30 average 25, so an SRT of 35 is 10 dB apart and "FAIR".
    const std::optional<Reading> average =
        readText({}, ThreeFrequencyAverage(best(500), best(1000), best(2000)));
    // A level without response on either side is only a lower bound, and the distance between the
    // two would mean nothing.
    if (!srt || !average || srt->noResponse || average->noResponse) {
        return std::nullopt;
    }
    return SrtComparison{srt->level, average->level, SrtAgreement(srt->level, average->level)};
}
