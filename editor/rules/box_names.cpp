/*
 * Translates between the boxes of the exam form, their control names and their field numbers.
 * Builders compose a name or field from ear, stage, frequency or row, mostly by using an enum
 * value as an index, so the order of those enums is part of the format. The parsers do no text
 * analysis: they look the name up in a table filled by the same builders, which keeps both
 * directions in step. The immittance names follow no such scheme and come from patterns with a
 * place for the ear.
 */
#include "editor/rules/box_names.h"

#include <cstdio>
#include <unordered_map>

namespace {

// The columns follow the order of ToneStage, so a change to that enum must be matched here. A left
// air final gives 40, a left bone masking 101.
int ToneGroup(const ToneBox &box)
{
    // initial, retest, final, masking; right first, the left group follows
    static constexpr int air[2][4] = {{10, 15, 20, 51}, {30, 35, 40, 61}};
    static constexpr int bone[2][4] = {{70, 72, 75, 91}, {80, 82, 85, 101}};
    const int side = box.ear == 'L' ? 1 : 0;
    const int stage = static_cast<int>(box.stage);
    return box.conduction == Conduction::Air ? air[side][stage] : bone[side][stage];
}

// The air fractions start at 2, so 1000 Hz at index 3 gives 5. Bone starts at 1 and skips one
// number after 1000 Hz: 1000 Hz gives 3 + 1 = 4, 2000 Hz gives 4 + 2 = 6. A frequency outside the
// lists gives 0, which is no real fraction.
int ToneFraction(const ToneBox &box)
{
    if (box.conduction == Conduction::Air) {
        for (std::size_t i = 0; i < kAirFrequencies.size(); ++i) {
            if (kAirFrequencies[i] == box.frequency) {
                return static_cast<int>(i) + 2;
            }
        }
        return 0;
    }
    for (std::size_t i = 0; i < kBoneFrequencies.size(); ++i) {
        if (kBoneFrequencies[i] == box.frequency) {
            return static_cast<int>(i) + (box.frequency > 1000 ? 2 : 1); // .05 (1500 Hz) is not used
        }
    }
    return 0;
}

std::string EarText(char ear)
{
    return std::string(1, ear);
}

// Built once: the lookups of a rule then cost one hash.
template <typename Box, typename Builder> const std::unordered_map<std::string, Box> &NameTable(Builder build)
{
    // Each caller passes its own lambda type and so gets its own table. It is filled on first use,
    // safely with several threads, and lives until the program ends, so the reference stays valid.
    static const std::unordered_map<std::string, Box> table = build();
    return table;
}

const std::unordered_map<std::string, ToneBox> &ToneNames()
{
    return NameTable<ToneBox>([] {
        std::unordered_map<std::string, ToneBox> table;
        for (char ear : {'R', 'L'}) {
            for (ToneStage stage :
                 {ToneStage::Initial, ToneStage::Retest, ToneStage::Final, ToneStage::Masking}) {
                for (int f : kAirFrequencies) {
                    const ToneBox box{ear, Conduction::Air, stage, f};
                    // Using the builder for the key makes ParseToneBox its exact inverse. The
                    // table holds 2 ears x 4 stages x (10 + 7) frequencies = 136 names.
                    table.emplace(ToneBoxName(box), box);
                }
                for (int f : kBoneFrequencies) {
                    const ToneBox box{ear, Conduction::Bone, stage, f};
                    table.emplace(ToneBoxName(box), box);
                }
            }
        }
        return table;
    });
}

const std::unordered_map<std::string, SrtBox> &SrtNames()
{
    return NameTable<SrtBox>([] {
        std::unordered_map<std::string, SrtBox> table;
        for (char ear : {'R', 'L'}) {
            for (SrtItem item :
                 {SrtItem::Initial, SrtItem::Final, SrtItem::InitialMasking, SrtItem::FinalMasking}) {
                // Both tabs are entered, so "eRSRTi" and "eRSRTi2" lead to the same ear and item
                // and differ only in speechTab.
                for (bool speech : {false, true}) {
                    table.emplace(SrtBoxName(ear, item, speech), SrtBox{ear, item, speech});
                }
            }
        }
        return table;
    });
}

const std::unordered_map<std::string, WordBox> &WordNames()
{
    return NameTable<WordBox>([] {
        std::unordered_map<std::string, WordBox> table;
        for (char ear : {'R', 'L'}) {
            for (WordItem item : {WordItem::Score, WordItem::Level, WordItem::Masking, WordItem::List}) {
                // Rows 1 to 5 are the only ones known; "eCR6" is not found by ParseWordBox.
                for (int row = 1; row <= 5; ++row) {
                    table.emplace(WordBoxName(ear, item, row), WordBox{ear, item, row});
                }
            }
        }
        return table;
    });
}

struct ImmittancePattern
{
    const char *control; // '?' stands for the ear
    // An empty fraction marks the tympanogram type, whose field lies outside groups 120 and 121.
    const char *fraction;
};

// The switched group, in its order.
constexpr ImmittancePattern kEarGroup[] = {
    {"eVEQ?", "03"},  {"eSTA?", "02"},  {"eSTA?2", "19"}, {"cbTymTyp?", ""}, {"eCAR5?", "08"},
    {"eCAR1?", "09"}, {"eCAR2?", "10"}, {"eCAR4?", "11"}, {"eCAR_B?", "18"}, {"eIAR5?", "04"},
    {"eIAR1?", "05"}, {"eIAR2?", "06"}, {"eIAR4?", "07"}, {"eIAR_B?", "17"}, {"eARD?5", "12"},
    {"eARD?1", "13"}, {"eAHL?5", "14"}, {"eAHL?1", "15"},
};
// ImmittanceEar knows these names as well, but they are not part of the group that
// ImmittanceEarBoxes returns.
constexpr const char *kOtherAcoustic[] = {"eMEP?", "eWeb?", "eSten?", "eRinne?", "eOther?"};

std::string WithEar(std::string_view pattern, char ear)
{
    std::string name(pattern);
    // The pattern must contain a "?", since the result of find() is used as an index unchecked.
    // "eARD?5" becomes "eARDL5" for the left ear.
    name[name.find('?')] = ear;
    return name;
}

} // namespace

std::string FieldNumber(int group, int fraction)
{
    // Room for two digits and the closing zero, so a fraction must stay below 100.
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02d", fraction);
    std::string text = std::to_string(group) + "." + digits;
    // Trailing zeros are dropped, and the loop ends at the point at the latest. Group 111 with
    // fraction 30, the left list of row 3, gives "111.3", while fraction 3 would give "111.03".
    while (text.back() == '0') {
        text.pop_back();
    }
    return text;
}

std::string ToneBoxName(const ToneBox &box)
{
    const std::string f = std::to_string(box.frequency);
    const std::string ear = "e" + EarText(box.ear);
    if (box.conduction == Conduction::Bone) {
        static constexpr const char *suffix[] = {"bi", "br", "bf", "bmr"};
        return ear + f + suffix[static_cast<int>(box.stage)];
    }
    if (box.stage == ToneStage::Masking) {
        // Right and left air masking are built differently: "eRmr1500" has the frequency last,
        // "eL1500mr" has it in the middle.
        return box.ear == 'R' ? ear + "mr" + f : ear + f + "mr";
    }
    // Three suffixes are enough here, because masking has already returned above.
    static constexpr const char *suffix[] = {"i", "r", "f"};
    return ear + f + suffix[static_cast<int>(box.stage)];
}

std::string ToneField(const ToneBox &box)
{
    return FieldNumber(ToneGroup(box), ToneFraction(box));
}

std::optional<ToneBox> ParseToneBox(std::string_view control)
{
    const auto &table = ToneNames();
    const auto found = table.find(std::string(control));
    // The entry is copied out, so callers may change the result without touching the shared table.
    return found == table.end() ? std::nullopt : std::optional<ToneBox>(found->second);
}

std::string SrtBoxName(char ear, SrtItem item, bool speechTab)
{
    static constexpr const char *suffix[] = {"i", "f", "mi", "mf"};
    return "e" + EarText(ear) + "SRT" + suffix[static_cast<int>(item)] + (speechTab ? "2" : "");
}

std::string SrtField(char ear, SrtItem item)
{
    // The item's place in SrtItem is the offset: right runs from 1 to 4, left from 5 to 8. The tab
    // plays no part, so the boxes on both tabs share one field.
    return FieldNumber(115, static_cast<int>(item) + (ear == 'L' ? 5 : 1));
}

std::optional<SrtBox> ParseSrtBox(std::string_view control)
{
    const auto &table = SrtNames();
    const auto found = table.find(std::string(control));
    return found == table.end() ? std::nullopt : std::optional<SrtBox>(found->second);
}

std::string WordBoxName(char ear, WordItem item, int row)
{
    static constexpr const char *prefix[] = {"eC", "eL", "eML", "eList"};
    return prefix[static_cast<int>(item)] + EarText(ear) + std::to_string(row);
}

// Row 3 gives 14 for the score, 16 for the level and 17 for the masking. The list fractions follow
// after row 5 and start at 28.
std::string WordField(char ear, WordItem item, int row)
{
    const int group = ear == 'L' ? 111 : 110;
    switch (item) {
    case WordItem::Score:
        return FieldNumber(group, 5 * row - 1);
    case WordItem::Level:
        return FieldNumber(group, 5 * row + 1);
    case WordItem::Masking:
        return FieldNumber(group, 5 * row + 2);
    case WordItem::List:
        break;
    }
    return FieldNumber(group, 27 + row);
}

std::optional<WordBox> ParseWordBox(std::string_view control)
{
    const auto &table = WordNames();
    const auto found = table.find(std::string(control));
    return found == table.end() ? std::nullopt : std::optional<WordBox>(found->second);
}

std::string ComfortBoxName(char ear, bool uncomfortable)
{
    return std::string(uncomfortable ? "ZoveUCL" : "ZoveMCL") + ear;
}

std::vector<NamedBox> ImmittanceEarBoxes(char ear)
{
    std::vector<NamedBox> boxes;
    for (const ImmittancePattern &pattern : kEarGroup) {
        const std::string fraction = pattern.fraction;
        // The type box has a fixed field per ear. For the others stoi reads the fraction as
        // decimal in spite of the leading zero: "08" becomes 8, and FieldNumber writes it back as
        // "120.08".
        std::string field = fraction.empty() ? (ear == 'L' ? "1.12" : "1.11")
                                             : FieldNumber(ear == 'L' ? 121 : 120, std::stoi(fraction));
        boxes.push_back({WithEar(pattern.control, ear), std::move(field)});
    }
    return boxes;
}

std::string PressureBoxName(char ear)
{
    return WithEar("eMEP?", ear);
}

// The ear letter is not at a fixed place ("eCAR_BL", "eARDL5"), so the name is compared with every
// pattern filled in for each ear.
std::optional<char> ImmittanceEar(std::string_view control)
{
    for (char ear : {'R', 'L'}) {
        for (const ImmittancePattern &pattern : kEarGroup) {
            if (WithEar(pattern.control, ear) == control) {
                return ear;
            }
        }
        for (const char *pattern : kOtherAcoustic) {
            if (WithEar(pattern, ear) == control) {
                return ear;
            }
        }
    }
    return std::nullopt;
}
