// The control names and field numbers of the pure-tone, speech and
// immittance boxes, built from the patterns of the exam's field map. The
// rules find the other boxes of a row or an ear through these builders; the
// form may build its control table from them too.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Ears are written 'R' and 'L', as in the control names.

inline constexpr std::array<int, 10> kAirFrequencies = {250,  500,  750,  1000, 1500,
                                                        2000, 3000, 4000, 6000, 8000};
inline constexpr std::array<int, 7> kBoneFrequencies = {250, 500, 750, 1000, 2000, 3000, 4000};

enum class Conduction
{
    Air,
    Bone
};
enum class ToneStage
{
    Initial,
    Retest,
    Final,
    Masking
};

// One pure-tone box: ear, conduction, stage and frequency in Hz.
struct ToneBox
{
    char ear = 'R';
    Conduction conduction = Conduction::Air;
    ToneStage stage = ToneStage::Initial;
    int frequency = 250;

    bool operator==(const ToneBox &) const = default;
};

// "eR250i", "eL8000f", "eRmr1500", "eL750mr", "eR4000bmr".
std::string ToneBoxName(const ToneBox &box);
// "10.02" (right air initial 250 Hz), "101.08" (left bone masking 4000 Hz).
std::string ToneField(const ToneBox &box);
// The box a control name stands for; nothing for any other name.
std::optional<ToneBox> ParseToneBox(std::string_view control);
inline std::string airBox(char ear, ToneStage stage, int frequency)
{
    return ToneBoxName({ear, Conduction::Air, stage, frequency});
}
inline std::string boneBox(char ear, ToneStage stage, int frequency)
{
    return ToneBoxName({ear, Conduction::Bone, stage, frequency});
}

// The SRT boxes: on the Pure Tones tab without suffix, on the Speech tab
// with the suffix "2".
enum class SrtItem
{
    Initial,
    Final,
    InitialMasking,
    FinalMasking
};
// "eRSRTi", "eLSRTmf2".
std::string SrtBoxName(char ear, SrtItem item, bool speechTab);
// "115.01" ... "115.08".
std::string SrtField(char ear, SrtItem item);
struct SrtBox
{
    char ear = 'R';
    SrtItem item = SrtItem::Initial;
    bool speechTab = false;
};
std::optional<SrtBox> ParseSrtBox(std::string_view control);

// The boxes of a word recognition row, rows 1 to 5.
enum class WordItem
{
    Score,
    Level,
    Masking,
    List
};
// "eCR1", "eLL3", "eMLR5", "eListL2".
std::string WordBoxName(char ear, WordItem item, int row);
// Group 110 (right) or 111 (left), fractions 5n-1, 5n+1, 5n+2, 27+n: "110.04", "111.1".
std::string WordField(char ear, WordItem item, int row);
struct WordBox
{
    char ear = 'R';
    WordItem item = WordItem::Score;
    int row = 1;
};
std::optional<WordBox> ParseWordBox(std::string_view control);

// The comfort level boxes: "ZoveMCLR", "ZoveUCLL".
std::string ComfortBoxName(char ear, bool uncomfortable);

// A box of the immittance tab with its field.
struct NamedBox
{
    std::string control;
    std::string field;
};
// The 18 boxes that a no-test middle ear pressure switches off, in their
// order: volume, admittance 226 and 678 Hz, tympanogram type, contralateral
// 500, 1000, 2000, 4000 Hz and broadband, the same ipsilateral, decay 500 and
// 1000 Hz, half-life 500 and 1000 Hz.
std::vector<NamedBox> ImmittanceEarBoxes(char ear);
// "eMEPR" / "eMEPL".
std::string PressureBoxName(char ear);
// The ear of an immittance-tab box ("eCAR_BL" is 'L'); nothing if unknown.
std::optional<char> ImmittanceEar(std::string_view control);

// The canonical form of a field number built from a group and a two-digit
// fraction: "110" and 10 give "110.1", "10" and 2 give "10.02".
std::string FieldNumber(int group, int fraction);
