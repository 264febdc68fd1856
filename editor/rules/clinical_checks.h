// The clinical checks across boxes: thresholds that needed masking, results
// that do not agree with each other, and the SRT against the three-frequency
// average. They advise only: nothing here refuses, changes or queues a value.
// Pure functions of box texts, separate from the entry rules.
#pragma once

#include "editor/rules/outcome.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The transducer of the visit, from its stored code ("E", "I").
enum class Transducer
{
    Earphones,
    Inserts,
    Unknown
};
Transducer TransducerOfCode(std::string_view code);

// The interaural attenuation of air conduction by transducer, in dB. An
// unknown transducer is taken as earphones, the smaller, more cautious value.
struct InterauralAttenuation
{
    int earphones = 40;
    int inserts = 55;
};

// The normal peak admittance at 226 Hz, in mmho (ml equivalent): below it
// a tympanogram is shallow (As), above it deep (Ad). A site may set its own.
struct AdmittanceRange
{
    double low = 0.3;
    double high = 1.5;
};

enum class FindingKind
{
    MaskingNeeded,
    Implausible,
    Consistency
};

// One finding: the box it marks and the rule in words.
struct Finding
{
    std::string control;
    FindingKind kind = FindingKind::MaskingNeeded;
    std::string text;

    bool operator==(const Finding &) const = default;
};

// Every finding over the exam's box texts: the masking rules of air and bone
// conduction, bone worse than air, finals better than initials, an
// inter-test consistency chosen unlike the SRT agreement, and a tympanogram
// type chosen unlike the one its values suggest. Ordered by ear, then
// frequency, then rule.
std::vector<Finding> ClinicalFindings(const BoxTexts &texts, Transducer transducer,
                                      const InterauralAttenuation &attenuation = {},
                                      const AdmittanceRange &normalAdmittance = {});

// The tympanogram type an ear's typed values suggest: "B" when there is no
// peak (no peak pressure, while the volume or a peak admittance below normal
// was typed); "C" for a peak pressure below -100 daPa; otherwise by the peak
// admittance at 226 Hz "As" below the normal range, "A" within it, "Ad"
// above it. Nothing when the values do not settle it.
struct TympanogramSuggestion
{
    std::string type;   // "B", "C", "As", "A", "Ad"
    std::string values; // the values that decide it, in words
};
std::optional<TympanogramSuggestion> SuggestTympanogram(const BoxTexts &texts, char ear,
                                                        const AdmittanceRange &normalAdmittance = {});

// The agreement of an SRT with the three-frequency average, as the items of
// the inter-test consistency box: "GOOD" within 6 dB, "FAIR" 7 to 12 dB,
// "POOR" 13 dB or more apart.
std::string SrtAgreement(int srt, int average);

// An ear's SRT (the final, else the initial) against the three-frequency
// average of its best thresholds; nothing unless both are whole numbers
// without a no-response mark.
struct SrtComparison
{
    int srt = 0;
    int average = 0;
    std::string agreement; // "GOOD", "FAIR", "POOR"
};
std::optional<SrtComparison> CompareSrt(const BoxTexts &texts, char ear);
