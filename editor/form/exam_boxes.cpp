/*
 * Builds, on first use, two constant tables for the hearing exam form: its input boxes and its
 * fixed labels, both placed by tab, row and column. The add functions expand small constexpr
 * tables over ear, stage, frequency or test number; box sets a box's name, field and place, and
 * wire adds the reader, writer and validator names and the hint. buildBoxes then assigns the
 * groups and sorts the result into form order. Boxes refer to each other by name, through leader
 * and twinOf, so sorting does not break these links. Labels are laid out separately with the same
 * row arithmetic, so a row moved in one place must move in the other.
 */
#include "editor/form/exam_boxes.h"

#include <algorithm>
#include <array>
#include <tuple>

namespace {

struct Frequency
{
    int hertz;
    int hundredths; // the field fraction
    int column;     // column of the paper form
};

// The air fractions start at 2 and the bone ones at 1, so one frequency has different fractions in
// the two tables: 1000 Hz is .05 for air and .04 for bone. The column is kept apart from the
// fraction for that reason, and both tables give 1000 Hz column 4.
constexpr std::array<Frequency, 10> kAir = {{{250, 2, 1},
                                             {500, 3, 2},
                                             {750, 4, 3},
                                             {1000, 5, 4},
                                             {1500, 6, 5},
                                             {2000, 7, 6},
                                             {3000, 8, 7},
                                             {4000, 9, 8},
                                             {6000, 10, 9},
                                             {8000, 11, 10}}};
// Bone conduction keeps no 1500 Hz; its boxes stand under the air columns.
constexpr std::array<Frequency, 7> kBone = {
    {{250, 1, 1}, {500, 2, 2}, {750, 3, 3}, {1000, 4, 4}, {2000, 6, 6}, {3000, 7, 7}, {4000, 8, 8}}};

// "10" and 7 give "10.07"; 10 gives ".1"; 11 gives ".11".
std::string fieldNumber(int group, int hundredths)
{
    // The padding zero keeps 1 and 10 apart: they become ".01" and ".1", where plain digits would
    // give ".1" for both.
    std::string fraction;
    if (hundredths < 10) {
        fraction = ".0" + std::to_string(hundredths);
    } else if (hundredths % 10 == 0) {
        // A trailing zero is dropped, as in a plain decimal number, so list name 3 of the right
        // ear (group 110, fraction 30) is field "110.3". The function expects fractions from 1 to
        // 99.
        fraction = "." + std::to_string(hundredths / 10);
    } else {
        fraction = "." + std::to_string(hundredths);
    }
    // Group 0 leaves out the whole part and gives a field such as ".05" instead of "0.05".
    return (group ? std::to_string(group) : std::string()) + fraction;
}

struct Ear
{
    char letter; // "R" or "L"
    const char *word;
};
// Index 0 is the right ear and index 1 the left. The loops over side rely on this order, because
// side is also used as a number in field and row arithmetic.
constexpr std::array<Ear, 2> kEars = {{{'R', "RIGHT"}, {'L', "LEFT"}}};

// Also used for writer and validator names, not just readers: "ZovGets", 'R' and "B" give
// "ZovGetsRB", and "ZovFiler" with 'L' gives "ZovFilerL".
std::string readerOf(const char *base, char ear, const char *suffix = "")
{
    // The base has to become a std::string first; adding a char to a const char pointer would move
    // the pointer instead of appending the letter.
    return std::string(base) + ear + suffix;
}

// Sets only the identity, place and family. The widget, group, length limit and links keep the
// defaults of TBoxDef until the caller changes them.
TBoxDef box(std::string name, std::string field, TExamTab tab, int row, int column, BoxFamily family)
{
    TBoxDef b;
    b.name = std::move(name);
    b.field = std::move(field);
    b.tab = tab;
    b.row = row;
    b.column = column;
    b.family = family;
    return b;
}

// The three names are plain strings that nothing here checks, so a misspelt one still compiles.
// Callers pass {} for a role the box does not have, as the computed averages do for the validator.
TBoxDef &wire(TBoxDef &b, std::string reader, std::string writer, std::string validator, std::string hint)
{
    b.reader = std::move(reader);
    b.writer = std::move(writer);
    b.validator = std::move(validator);
    b.hint = std::move(hint);
    return b;
}

// ---- visit tab --------------------------------------------------------------

void addVisitBoxes(std::vector<TBoxDef> &boxes)
{
    const TExamTab t = TExamTab::Visit;
    auto visit = [&](std::string name, std::string field, int row, int column, TBoxWidget widget,
                     std::string hint) -> TBoxDef & {
        // Visit boxes start with the same three ZovGets1, ZovFiler1 and ZovValidator1 names. The
        // few that are handled differently clear some of them after this call.
        TBoxDef b = box(std::move(name), std::move(field), t, row, column, BoxFamily::Visit);
        b.widget = widget;
        wire(b, "ZovGets1", "ZovFiler1", "ZovValidator1", std::move(hint));
        boxes.push_back(std::move(b));
        // The reference points into the vector and holds only until the next push_back, which may
        // move the elements. Finish changing one box before adding the next.
        return boxes.back();
    };
    for (TBoxDef *fixed : {&visit("ZoveDate", ".01", 0, 1, TBoxWidget::Edit, {}),
                           &visit("ZoveDFN", ".02", 1, 1, TBoxWidget::Edit, {}),
                           &visit("ZoveAge", ".05", 2, 1, TBoxWidget::Edit, {})}) {
        fixed->readOnly = true;
        fixed->group = TBoxGroup::VisitFixed;
    }
    visit("ZovcbLkupAud", ".03", 3, 1, TBoxWidget::LookupCombo,
          "Start last name & click on down arrow to activate New Person Lookup");
    visit("ZovcbLkUpLoc", ".04", 4, 1, TBoxWidget::LookupCombo,
          "Enter first letter of Hospital Location and click on down arrow to lookup");
    // items and codes run in parallel: "Earphones" stands for code "E" and "Inserts" for "I". Add
    // or reorder entries in both lists together.
    TBoxDef &transducer = visit("rgTransTyp", ".08", 5, 1, TBoxWidget::RadioGroup, {});
    transducer.items = {"Earphones", "Inserts"};
    transducer.codes = {"E", "I"};
    // The type of visit is derived from .07's text, not filled by the reader.
    TBoxDef &type = visit("rgTypeVis", ".07", 6, 1, TBoxWidget::RadioGroup, {});
    // Qt takes a single ampersand in button text as a shortcut mark, so the doubled one shows as
    // "C&P". No codes are set here, unlike for the transducer.
    type.items = {"C&&P", "Audiological Evaluation", "Other "};
    type.reader.clear();
    // Shares field .07 with the radio group and names it as its twin. The reader is cleared, but
    // the ZovFiler1 writer and ZovValidator1 validator stay.
    TBoxDef &other = visit("eZovOther", ".07", 6, 2, TBoxWidget::Edit, "Up to 26 characters allowed");
    other.reader.clear();
    other.twinOf = "rgTypeVis";
    other.group = TBoxGroup::VisitOther;
    visit("eClaimNo", ".14", 7, 1, TBoxWidget::Edit, "Suggested format: C-99 999 999").maxLength = 19;
    // Has no field, and its reader, writer and validator are cleared, so it takes no part in
    // reading or filing. Its group ties it to the comments memo below it.
    TBoxDef &rating = visit("CkBx1", "", 8, 1, TBoxWidget::CheckBox, {});
    rating.reader.clear();
    rating.writer.clear();
    rating.validator.clear();
    rating.group = TBoxGroup::Comments;
    rating.columnSpan = 2;
    TBoxDef &comments = visit("ZovMemo1", "122", 9, 1, TBoxWidget::Memo, "Limit of 300 characters");
    comments.maxLength = 300;
    comments.group = TBoxGroup::Comments;
    comments.columnSpan = 2;
    visit("ZoveDatSign", ".09", 10, 1, TBoxWidget::Edit, "You may enter T for Today, etc.");
}

// ---- pure tones tab -----------------------------------------------------------

struct ToneStage
{
    BoxFamily family;
    int rightGroup;
    int leftGroup;
    const char *airHint;
    const char *boneHint;
};

// Initial, retest, final, masking; air groups first, then bone (their
// group numbers are the air ones plus 60/45/55/40).
constexpr std::array<ToneStage, 4> kStages = {{
    {BoxFamily::Threshold, 10, 30, "Valid values: -10 to 105 dB, +, CNT or DNT",
     " Bone conduction readings: -10 to 80 dB, +, CNT or DNT"},
    {BoxFamily::RetestFinal, 15, 35, "Valid values: -10 to 105 dB, +",
     "Bone conduction readings: -10 to 80 dB, +"},
    {BoxFamily::RetestFinal, 20, 40, "Valid values: -10 to 105 dB, +",
     " Bone conduction readings: -10 to 80 dB, +"},
    {BoxFamily::Masking, 51, 61, "Valid Masking Levels: 0 to 105 dB or CNM",
     "Valid Masking Levels: 0 to 110 dB or CNM"},
}};
// Indexed by stage, then by side: the left retest is [1][1], group 82. The step from air to bone
// differs between the ears (10 to 70 on the right, 30 to 80 on the left), so the numbers are
// listed and not calculated.
constexpr std::array<std::array<int, 2>, 4> kBoneGroups = {{{70, 80}, {72, 82}, {75, 85}, {91, 101}}};
// Holds no suffix for masking, which is stage 3. toneName must return before it indexes this array
// with that stage.
constexpr std::array<const char *, 3> kStageSuffix = {"i", "r", "f"};

// eR250i, eR250r, eR250f, eRmr250; eL250mr; eR250bi ... eR250bmr.
std::string toneName(char ear, int hertz, int stage, bool bone)
{
    const std::string f = std::to_string(hertz);
    const std::string e = std::string("e") + ear;
    if (stage == 3) {
        if (bone) {
            return e + f + "bmr";
        }
        // For air masking the two ears order the parts differently: the right one is "eRmr250" and
        // the left one "eL250mr". FindBox compares whole names, so the difference has to be kept
        // wherever these names are used.
        return ear == 'R' ? e + "mr" + f : e + f + "mr";
    }
    return e + f + (bone ? "b" : "") + kStageSuffix[stage];
}

// Makes one box per ear, stage and frequency, air first and then bone. For example, the right
// initial box at 8000 Hz is eR8000i, with field "10.11", in row 1 and column 10.
void addToneBoxes(std::vector<TBoxDef> &boxes)
{
    // The row runs on through the loops: right air takes rows 1 to 4, left air 5 to 8, the heading
    // 9, right bone 10 to 13 and left bone 14 to 17. buildLabels works out the same rows by
    // formula.
    int row = 1;
    for (bool bone : {false, true}) {
        for (int side = 0; side < 2; ++side) {
            const char ear = kEars[side].letter;
            for (int stage = 0; stage < 4; ++stage, ++row) {
                const ToneStage &s = kStages[stage];
                const int group = bone ? kBoneGroups[stage][side] : (side ? s.leftGroup : s.rightGroup);
                // The two arrays have different lengths and therefore different types, so both are
                // copied into vectors to give the conditional one common type. The const reference
                // keeps the temporary alive for the loop.
                const auto &frequencies = bone ? std::vector<Frequency>(kBone.begin(), kBone.end())
                                               : std::vector<Frequency>(kAir.begin(), kAir.end());
                for (const Frequency &f : frequencies) {
                    TBoxDef b = box(toneName(ear, f.hertz, stage, bone), fieldNumber(group, f.hundredths),
                                    TExamTab::Tone, row, f.column, s.family);
                    // Air and bone are read by different routines, ZovGetsR and ZovGetsRB for the
                    // right ear, but share the ear's writer and validator.
                    wire(b, readerOf("ZovGets", ear, bone ? "B" : ""), readerOf("ZovFiler", ear),
                         readerOf("ZovValidator", ear), bone ? s.boneHint : s.airHint);
                    // Retest, final and masking are led by the initial box of the same ear,
                    // frequency and conduction, so eR250bmr has the leader eR250bi. The initial
                    // box itself has none.
                    if (stage > 0) {
                        b.leader = toneName(ear, f.hertz, 0, bone);
                    }
                    boxes.push_back(std::move(b));
                }
            }
        }
        ++row; // the bone heading
    }
}

// ---- SRT and averages, on both the pure tones and the speech tab ----------------

struct SrtBox
{
    const char *suffix;
    BoxFamily family;
    int fraction; // of the right ear; the left one adds 4
    const char *hint;
};
constexpr std::array<SrtBox, 4> kSrt = {{
    {"i", BoxFamily::Srt, 1, "Valid Values: -10 to 100 dB, CNT or DNT"},
    {"f", BoxFamily::Srt, 2, "Valid Values: -10 to 100 dB"},
    {"mi", BoxFamily::SrtMasking, 3, "Valid Masking Levels: 0 to 105 dB or CNM"},
    {"mf", BoxFamily::SrtMasking, 4, "Valid Masking Levels: 0 to 105 dB or CNM"},
}};

// Adds four boxes per ear, right ear in firstRow and left ear in the row below. An empty
// twinSuffix makes the primary boxes; "2" makes copies such as eRSRTi2, which keep the same field
// and name eRSRTi as twin.
void addSrtBoxes(std::vector<TBoxDef> &boxes, TExamTab tab, int firstRow, const std::string &twinSuffix)
{
    for (int side = 0; side < 2; ++side) {
        const char ear = kEars[side].letter;
        for (int i = 0; i < 4; ++i) {
            const SrtBox &s = kSrt[i];
            const std::string primary = std::string("e") + ear + "SRT" + s.suffix;
            // The right ear uses 115.01 to 115.04 and the left 115.05 to 115.08; the left final
            // masking box is 4 + 4 * 1, so 115.08.
            TBoxDef b = box(primary + twinSuffix, fieldNumber(115, s.fraction + 4 * side), tab,
                            firstRow + side, i + 1, s.family);
            wire(b, readerOf("ZovGets", ear, "B"), readerOf("ZovFiler", ear), readerOf("ZovValidator", ear),
                 s.hint);
            if (!twinSuffix.empty()) {
                b.twinOf = primary;
            }
            // The leader is the primary initial box even for the copies on the speech tab: eRSRTf2
            // is led by eRSRTi and not by eRSRTi2.
            if (i > 0) {
                b.leader = std::string("e") + ear + "SRTi";
            }
            boxes.push_back(std::move(b));
        }
    }
}

struct AverageBox
{
    const char *name; // ePTA2R without the ear letter: "ePTA2"
    int rightField;   // hundredths of field 1.xx, right ear; left adds 1
    const char *rightWriter;
    const char *leftWriter;
};
// The three-frequency average is filed by the same writers as the two-frequency one, ZovFilerPTA2R
// and ZovFilerPTA2L; only ePTA4 has its own pair.
constexpr std::array<AverageBox, 3> kAverages = {{
    {"ePTA2", 5, "ZovFilerPTA2R", "ZovFilerPTA2L"},
    {"ePTA3", 3, "ZovFilerPTA2R", "ZovFilerPTA2L"},
    {"ePTA4", 1, "ZovFilerPTA4R", "ZovFilerPTA4L"},
}};

// Follows the layout and twin rule of addSrtBoxes. The ears alternate in field 1.xx, so ePTA2R is
// 1.05 and ePTA2L is 1.06. The boxes are read-only and get no validator and no hint.
void addAverageBoxes(std::vector<TBoxDef> &boxes, TExamTab tab, int firstRow, const std::string &twinSuffix)
{
    for (int side = 0; side < 2; ++side) {
        const char ear = kEars[side].letter;
        for (int i = 0; i < 3; ++i) {
            const AverageBox &a = kAverages[i];
            const std::string primary = std::string(a.name) + ear;
            TBoxDef b = box(primary + twinSuffix, fieldNumber(1, a.rightField + side), tab, firstRow + side,
                            i + 1, BoxFamily::Average);
            wire(b, readerOf("ZovGets", ear, "W"), side ? a.leftWriter : a.rightWriter, {}, {});
            b.readOnly = true;
            if (!twinSuffix.empty()) {
                b.twinOf = primary;
            }
            boxes.push_back(std::move(b));
        }
    }
}

// Makes a list box whose items are what the user sees and whose codes stand at the same index. The
// two need the same length and order, and a code need not follow the position: in cbPR1 the second
// item, "MLV", has code "3".
TBoxDef comboBox(std::string name, std::string field, TExamTab tab, int row, int column, char ear,
                 std::vector<std::string> items, std::vector<std::string> codes)
{
    TBoxDef b = box(std::move(name), std::move(field), tab, row, column, BoxFamily::ComboCode);
    b.widget = TBoxWidget::Combo;
    // Read by LoadCombos from the ear's word reader, written by the ear's writer.
    wire(b, {}, readerOf("ZovFiler", ear), readerOf("ZovValidator", ear), "Select from list");
    b.items = std::move(items);
    b.codes = std::move(codes);
    return b;
}

// These two vectors are filled during static initialisation. ExamBoxes must therefore not be
// called first from another file's static initialiser, where they might still be empty.
const std::vector<std::string> kConsistency = {"GOOD", "FAIR", "POOR"};
const std::vector<std::string> kCodes123 = {"1", "2", "3"};

// Completes the pure tones tab below the threshold grid: SRT in rows 20 and 21, averages in 23 and
// 24 with the consistency lists beside them. Rows 19 and 22 stay free for the headings from
// buildLabels.
void addToneExtras(std::vector<TBoxDef> &boxes)
{
    addSrtBoxes(boxes, TExamTab::Tone, 20, {});
    addAverageBoxes(boxes, TExamTab::Tone, 23, {});
    for (int side = 0; side < 2; ++side) {
        boxes.push_back(comboBox(side ? "cbLitc" : "cbRitc", side ? "121.16" : "120.16", TExamTab::Tone,
                                 23 + side, 6, kEars[side].letter, kConsistency, kCodes123));
        boxes.back().columnSpan = 2;
    }
}

// ---- speech tab ---------------------------------------------------------------

struct WordItem
{
    const char *prefix; // eCR1: "eC"; eListR1: "eList"
    BoxFamily family;
    int offset; // field fraction 5n + offset; the list name uses 27 + n
    const char *hint;
    int maxLength;
};
// For test 1 the fractions are 4, 6, 7 and 28 (score, level, masking, list); for test 5 they are
// 24, 26, 27 and 32. The pattern leaves 3 and 5 free for the material and presentation lists,
// 110.03 and 110.05.
constexpr std::array<WordItem, 4> kWordItems = {{
    {"eC", BoxFamily::WordScore, -1, "Valid Values: 0 to 100 % , DNT or CNT", 0},
    {"eL", BoxFamily::PresentationLevel, 1, "Valid values: 0 to 100", 0},
    {"eML", BoxFamily::WordMasking, 2, "Valid Values: 0 to 105 dB or CNM", 0},
    {"eList", BoxFamily::ListName, 0, "1-10, 1A-4A,1B-4B,1C-4C,1D-4D,1E-4E,1F-4F or blank", 2},
}};

// Adds the speech tab from top to bottom. The SRT and average boxes are copies of those on the
// pure tones tab, made with the suffix "2", so their names stay distinct and FindBox can tell them
// apart.
void addSpeechBoxes(std::vector<TBoxDef> &boxes)
{
    const TExamTab t = TExamTab::Speech;
    addSrtBoxes(boxes, t, 1, "2");
    // Comfort levels: MCL 1.07 / 1.09, UCL 1.08 / 1.1.
    for (int side = 0; side < 2; ++side) {
        const char ear = kEars[side].letter;
        for (int i = 0; i < 2; ++i) {
            TBoxDef b = box(std::string("Zove") + (i ? "UCL" : "MCL") + ear, fieldNumber(1, 7 + 2 * side + i),
                            t, 5 + side, i + 1, BoxFamily::ComfortLevel);
            wire(b, readerOf("ZovGets", ear, "W"), readerOf("ZovFiler", ear), readerOf("ZovValidator", ear),
                 "Valid Values: 50 to 105 dB");
            boxes.push_back(std::move(b));
        }
    }
    boxes.push_back(comboBox("cbR1", "110.03", t, 8, 1, 'R',
                             {"NU6-25", "W22-25", "CNC-25", "NU6-50", "W22-50", "CNC-50", "OTHER"},
                             {"1", "2", "3", "4", "5", "6", "7"}));
    boxes.push_back(comboBox("cbPR1", "110.05", t, 8, 3, 'R', {"Recorded", "MLV"}, {"1", "3"}));
    for (int side = 0; side < 2; ++side) {
        const char ear = kEars[side].letter;
        const int group = 110 + side;
        for (int n = 1; n <= 5; ++n) {
            for (int i = 0; i < 4; ++i) {
                const WordItem &w = kWordItems[i];
                // List names are numbered in a run of their own, 28 to 32, and ignore the item's
                // offset. The others follow 5n + offset, so the score of test 2 is 5 * 2 - 1 = 9,
                // field 110.09 on the right.
                const int hundredths = w.family == BoxFamily::ListName ? 27 + n : 5 * n + w.offset;
                // The right ear's tests fill rows 11 to 15 and the left ear's 17 to 21. Rows 10
                // and 16 are kept for the column headings.
                TBoxDef b = box(std::string(w.prefix) + ear + std::to_string(n),
                                fieldNumber(group, hundredths), t, 10 + 6 * side + n, i + 1, w.family);
                wire(b, readerOf("ZovGets", ear, "W"), readerOf("ZovFiler", ear),
                     readerOf("ZovValidator", ear), w.hint);
                b.maxLength = w.maxLength;
                // Level, masking and list name are led by the score of the same test and ear: eLR3
                // by eCR3.
                if (i > 0) {
                    b.leader = std::string("eC") + ear + std::to_string(n);
                }
                boxes.push_back(std::move(b));
            }
        }
    }
    // PB max and rollover index: computed.
    for (int side = 0; side < 2; ++side) {
        const char ear = kEars[side].letter;
        // The right ear's writer has no ear letter, so readerOf cannot build this pair.
        const char *writer = side ? "ZovFilerPBL" : "ZovFilerPB";
        for (int i = 0; i < 2; ++i) {
            // Continues group 115 after the SRT fields: ePBR is 115.09, ePIR 115.11, ePBL 115.12
            // and ePIL 115.14.
            TBoxDef b = box(std::string(i ? "ePI" : "ePB") + ear, fieldNumber(115, 9 + 3 * side + 2 * i), t,
                            23 + side, i + 1, BoxFamily::Average);
            wire(b, readerOf("ZovGets", ear, "B"), writer, {}, {});
            b.readOnly = true;
            boxes.push_back(std::move(b));
        }
    }
    addAverageBoxes(boxes, t, 26, "2");
}

// ---- acoustic immittance tab ----------------------------------------------------

struct ImmittanceBox
{
    const char *name; // with "#" where the ear letter goes
    int hundredths;
    BoxFamily family;
    const char *hint;
    int maxLength;
    bool switchedByPressure = true; // one of the ear's immittance boxes
};
// The order sets the row on the tab and must match the acoustic captions in buildLabels. Fraction
// 16 does not occur because 120.16 and 121.16 belong to the consistency lists. The length limit of
// 4 for eMEP# just holds "-600".
constexpr std::array<ImmittanceBox, 22> kImmittance = {{
    {"eMEP#", 1, BoxFamily::Pressure, "Valid values: -600 to 400 daPa, CNT or DNT", 4, false},
    {"eSTA#", 2, BoxFamily::Admittance, "Valid values: 0.01 to 15 mmhos", 0},
    {"eSTA#2", 19, BoxFamily::Admittance, "Valid values: 0.01 to 15 mmhos", 0},
    {"eVEQ#", 3, BoxFamily::Volume, "Valid values: 0.1 to 10 cc", 0},
    {"eIAR5#", 4, BoxFamily::Reflex, "Valid values: 50 to 105 dB HL, +, CNT or DNT", 0},
    {"eIAR1#", 5, BoxFamily::Reflex, "Valid values: 50 to 105 dB HL, +, CNT or DNT", 0},
    {"eIAR2#", 6, BoxFamily::Reflex, "Valid values: 50 to 105 dB HL, +, CNT or DNT", 0},
    {"eIAR4#", 7, BoxFamily::Reflex, "Valid values: 50 to 105 dB HL, +, CNT or DNT", 0},
    {"eIAR_B#", 17, BoxFamily::Reflex, "Valid values: 50 to 105 dB HL, +, CNT or DNT", 0},
    {"eCAR5#", 8, BoxFamily::Reflex, "Valid values: 50 to 105 dB HL, +, CNT or DNT", 0},
    {"eCAR1#", 9, BoxFamily::Reflex, "Valid values: 50 to 105 dB HL, +, CNT or DNT", 0},
    {"eCAR2#", 10, BoxFamily::Reflex, "Valid values: 50 to 105 dB HL, +, CNT or DNT", 0},
    {"eCAR4#", 11, BoxFamily::Reflex, "Valid values: 50 to 105 dB HL, +, CNT or DNT", 0},
    {"eCAR_B#", 18, BoxFamily::Reflex, "Valid values: 50 to 105 dB HL, +, CNT or DNT", 0},
    {"eARD#5", 12, BoxFamily::Decay, "positive, negative, CNT or DNT", 0},
    {"eARD#1", 13, BoxFamily::Decay, "positive, negative, CNT or DNT", 0},
    {"eAHL#5", 14, BoxFamily::HalfLife, "Valid values: 0 to 10 seconds, CNT or DNT", 0},
    {"eAHL#1", 15, BoxFamily::HalfLife, "Valid values: 0 to 10 seconds, CNT or DNT", 0},
    {"eWeb#", 20, BoxFamily::Weber, "L, R, ML, CNT or DNT", 0, false},
    {"eSten#", 21, BoxFamily::SignTest, "+, -, CNT or DNT", 0, false},
    {"eRinne#", 22, BoxFamily::SignTest, "+, -, CNT or DNT", 0, false},
    {"eOther#", 23, BoxFamily::OtherText, "Up to 10 characters", 0, false},
}};

// Puts the ear letter in place of the "#", which may stand anywhere in the pattern: "eARD#5" gives
// "eARDR5" and "eSTA#" gives "eSTAL".
std::string withEar(const char *pattern, char ear)
{
    std::string name = pattern;
    std::replace(name.begin(), name.end(), '#', ear);
    return name;
}

// Rows of the acoustic tab; the tympanogram type stands after the volume.
int acousticRow(int index)
{
    // Row 0 holds the column heads. Index 3, the volume, gives row 4 and index 4 gives row 6,
    // which leaves row 5 for the tympanogram type.
    return index < 4 ? index + 1 : index + 2;
}

void addAcousticBoxes(std::vector<TBoxDef> &boxes)
{
    const TExamTab t = TExamTab::Acoustic;
    for (int i = 0; i < int(kImmittance.size()); ++i) {
        const ImmittanceBox &m = kImmittance[i];
        for (int side = 0; side < 2; ++side) {
            TBoxDef b = box(withEar(m.name, kEars[side].letter), fieldNumber(120 + side, m.hundredths), t,
                            acousticRow(i), side + 1, m.family);
            wire(b, "ZovGetsA", "ZovFilerA", "ZovValidatorA", m.hint);
            b.maxLength = m.maxLength;
            // The pressure box has this flag off, since it would otherwise be its own leader.
            // Weber, Stenger, Rinne and the other test have no leader either.
            if (m.switchedByPressure) {
                b.leader = withEar("eMEP#", kEars[side].letter);
            }
            boxes.push_back(std::move(b));
        }
    }
    const std::vector<std::string> types = {"As", "Ad", "A", "B", "C", "FLAT"};
    const std::vector<std::string> codes = {"1", "2", "3", "4", "5", "6"};
    // Unlike the rest of this tab, these lists use the ear's own writer and validator, ZovFilerR
    // and ZovValidatorR, and fields 1.11 and 1.12. They are appended last, and the sort in
    // buildBoxes brings them into row 5.
    boxes.push_back(comboBox("cbTymTypR", "1.11", t, 5, 1, 'R', types, codes));
    boxes.back().leader = "eMEPR";
    boxes.push_back(comboBox("cbTymTypL", "1.12", t, 5, 2, 'L', types, codes));
    boxes.back().leader = "eMEPL";
}

// Visit boxes keep the group set when they were made, and acoustic boxes share one group. On the
// other two tabs the family decides, so an SRT box and its copy on the speech tab get the same
// group.
TBoxGroup groupOf(const TBoxDef &b)
{
    switch (b.tab) {
    case TExamTab::Visit:
        return b.group;
    case TExamTab::Acoustic:
        return TBoxGroup::Immittance;
    case TExamTab::Tone:
    case TExamTab::Speech:
        break;
    }
    switch (b.family) {
    case BoxFamily::Average:
        return TBoxGroup::Computed;
    case BoxFamily::Srt:
    case BoxFamily::SrtMasking:
        return TBoxGroup::Srt;
    case BoxFamily::Threshold:
    case BoxFamily::RetestFinal:
    case BoxFamily::Masking:
        return TBoxGroup::PureTones;
    default:
        break;
    }
    // The consistency boxes stand on the pure tones tab.
    return b.tab == TExamTab::Tone ? TBoxGroup::PureTones : TBoxGroup::Speech;
}

std::vector<TBoxDef> buildBoxes()
{
    std::vector<TBoxDef> boxes;
    addVisitBoxes(boxes);
    addToneBoxes(boxes);
    addToneExtras(boxes);
    addSpeechBoxes(boxes);
    addAcousticBoxes(boxes);
    for (TBoxDef &b : boxes) {
        b.group = groupOf(b);
    }
    // Boxes were added by kind, which is not their order on the form; in the acoustic tab, for
    // instance, row 5 was added after row 23. The tab comes first in the key, so the order of the
    // TExamTab values matters.
    std::stable_sort(boxes.begin(), boxes.end(), [](const TBoxDef &a, const TBoxDef &b) {
        return std::tie(a.tab, a.row, a.column) < std::tie(b.tab, b.row, b.column);
    });
    return boxes;
}

// Column 0 mostly holds the row captions and the boxes start at column 1. A fifth value, where
// given, is the number of columns the text spans, as for "CONSISTENCY", which spans two like the
// lists below it.
std::vector<TFormLabel> buildLabels()
{
    std::vector<TFormLabel> labels = {
        {TExamTab::Visit, 0, 0, "DATE /TIME OF VISIT"},
        {TExamTab::Visit, 1, 0, "PATIENT"},
        {TExamTab::Visit, 2, 0, "AGE AT VISIT"},
        {TExamTab::Visit, 3, 0, "EXAMINING AUDIOLOGIST"},
        {TExamTab::Visit, 4, 0, "REFERRAL SOURCE"},
        {TExamTab::Visit, 5, 0, "TRANSDUCER TYPE"},
        {TExamTab::Visit, 6, 0, "TYPE OF VISIT"},
        {TExamTab::Visit, 7, 0, "CLAIM NUMBER"},
        {TExamTab::Visit, 8, 0, "COMMENTS:"},
        {TExamTab::Visit, 10, 0, "DATE SIGNED"},
        {TExamTab::Visit, 11, 1,
         "(Entering a date here and Saving it,  LOCKS the entire record and sends it to the JPT)", 2},
        {TExamTab::Tone, 9, 0, "BONE CONDUCTION"},
        {TExamTab::Tone, 19, 1, "SRT\nINITIAL"},
        {TExamTab::Tone, 19, 2, "SRT\nFINAL"},
        {TExamTab::Tone, 19, 3, "INITIAL\nMASKING"},
        {TExamTab::Tone, 19, 4, "FINAL\nMASKING"},
        {TExamTab::Tone, 20, 0, "RIGHT SRT"},
        {TExamTab::Tone, 21, 0, "LEFT SRT"},
        {TExamTab::Tone, 22, 1, "PTA\nTWO"},
        {TExamTab::Tone, 22, 2, "PTA\nTHREE"},
        {TExamTab::Tone, 22, 3, "PTA\nFOUR"},
        {TExamTab::Tone, 22, 6, "CONSISTENCY", 2},
        {TExamTab::Tone, 23, 0, "RIGHT"},
        {TExamTab::Tone, 24, 0, "LEFT"},
        {TExamTab::Speech, 0, 1, "SRT\nINITIAL"},
        {TExamTab::Speech, 0, 2, "SRT\nFINAL"},
        {TExamTab::Speech, 0, 3, "INITIAL\nMASKING"},
        {TExamTab::Speech, 0, 4, "FINAL\nMASKING"},
        {TExamTab::Speech, 1, 0, "RIGHT SRT"},
        {TExamTab::Speech, 2, 0, "LEFT SRT"},
        {TExamTab::Speech, 4, 1, "MCL"},
        {TExamTab::Speech, 4, 2, "UCL"},
        {TExamTab::Speech, 5, 0, "RIGHT"},
        {TExamTab::Speech, 6, 0, "LEFT"},
        {TExamTab::Speech, 8, 0, "MATERIAL"},
        {TExamTab::Speech, 8, 2, "PRESENTATION"},
        {TExamTab::Speech, 9, 0, "WORD RECOGNITION", 5},
        {TExamTab::Speech, 22, 1, "PB\nMAX"},
        {TExamTab::Speech, 22, 2, "ROLLOVER\nINDEX"},
        {TExamTab::Speech, 23, 0, "RIGHT"},
        {TExamTab::Speech, 24, 0, "LEFT"},
        {TExamTab::Speech, 25, 1, "PTA\nTWO"},
        {TExamTab::Speech, 25, 2, "PTA\nTHREE"},
        {TExamTab::Speech, 25, 3, "PTA\nFOUR"},
        {TExamTab::Speech, 26, 0, "RIGHT"},
        {TExamTab::Speech, 27, 0, "LEFT"},
        {TExamTab::Acoustic, 0, 1, "RIGHT PROBE"},
        {TExamTab::Acoustic, 0, 2, "LEFT PROBE"},
    };
    // One row of frequency heads serves both conduction blocks, because kBone uses the same
    // columns as kAir; bone simply has nothing under 1500.
    for (const Frequency &f : kAir) {
        labels.push_back({TExamTab::Tone, 0, f.column, std::to_string(f.hertz)});
    }
    const char *stages[] = {"INITIAL", "RETEST", "FINAL", "MASKING"};
    // Blocks 0 to 3 are right air, left air, right bone and left bone. The extra 1 for bone skips
    // the heading in row 9: block 2 starts at 1 + 8 + 1 = 10, as in addToneBoxes.
    for (int block = 0; block < 4; ++block) {
        const bool bone = block >= 2;
        const Ear &ear = kEars[block % 2];
        for (int stage = 0; stage < 4; ++stage) {
            const int row = 1 + block * 4 + stage + (bone ? 1 : 0);
            labels.push_back({TExamTab::Tone, row, 0,
                              std::string(ear.word) + (bone ? " BONE " : " AIR ") + stages[stage]});
        }
    }
    const char *wordHeads[] = {"SCORE %", "LEVEL HL", "EM", "LIST"};
    for (int side = 0; side < 2; ++side) {
        // The heads stand in rows 10 and 16, directly above the five tests of each ear, matching
        // 10 + 6 * side + n in addSpeechBoxes.
        const int head = 10 + 6 * side;
        labels.push_back({TExamTab::Speech, head, 0, std::string(kEars[side].word) + " EAR"});
        for (int i = 0; i < 4; ++i) {
            labels.push_back({TExamTab::Speech, head, i + 1, wordHeads[i]});
        }
        for (int n = 1; n <= 5; ++n) {
            labels.push_back({TExamTab::Speech, head + n, 0, "TEST " + std::to_string(n)});
        }
    }
    // Parallel to kImmittance, index by index. The array takes its size from this list and the
    // loop below runs to the size of kImmittance, so a missing caption would be read past the end
    // without a compile error.
    const char *acoustic[] = {"MIDDLE EAR PRESSURE (daPa)",
                              "PEAK ADMITTANCE 226 Hz",
                              "PEAK ADMITTANCE 678 Hz",
                              "EAR CANAL VOLUME (cc)",
                              "IPSILATERAL REFLEX 500",
                              "IPSILATERAL REFLEX 1000",
                              "IPSILATERAL REFLEX 2000",
                              "IPSILATERAL REFLEX 4000",
                              "IPSILATERAL REFLEX BBN",
                              "CONTRALATERAL REFLEX 500",
                              "CONTRALATERAL REFLEX 1000",
                              "CONTRALATERAL REFLEX 2000",
                              "CONTRALATERAL REFLEX 4000",
                              "CONTRALATERAL REFLEX BBN",
                              "REFLEX DECAY 500",
                              "REFLEX DECAY 1000",
                              "HALF-LIFE 500 (s)",
                              "HALF-LIFE 1000 (s)",
                              "WEBER",
                              "STENGER",
                              "RINNE",
                              "OTHER TEST"};
    for (int i = 0; i < int(kImmittance.size()); ++i) {
        labels.push_back({TExamTab::Acoustic, acousticRow(i), 0, acoustic[i]});
    }
    labels.push_back({TExamTab::Acoustic, 5, 0, "TYMPANOGRAM TYPE"});
    return labels;
}

} // namespace

// The table is built on the first call and does not change afterwards, so references and pointers
// into it stay valid until static objects are destroyed at exit.
const std::vector<TBoxDef> &ExamBoxes()
{
    static const std::vector<TBoxDef> boxes = buildBoxes();
    return boxes;
}

// Searches the table from the start and needs the exact, case-sensitive name. It returns nullptr
// when no box has that name, so callers must test for it.
const TBoxDef *FindBox(std::string_view name)
{
    for (const TBoxDef &b : ExamBoxes()) {
        if (b.name == name) {
            return &b;
        }
    }
    return nullptr;
}

const std::vector<TFormLabel> &ExamLabels()
{
    static const std::vector<TFormLabel> labels = buildLabels();
    return labels;
}

// Gives the fields that belong to a reader but are not found through a box's reader name. The
// lists made by comboBox have an empty reader, so their fields appear here: cbRitc's 120.16 under
// ZovGetsRW and cbLitc's 121.16 under ZovGetsLW. A reader without such fields gives an empty
// vector.
std::vector<std::string> ExtraReaderFields(std::string_view reader)
{
    if (reader == "ZovGets1") {
        // The type of visit is read as text into the radio group and the other box.
        return {".07", ".12", ".15"};
    }
    if (reader == "ZovGetsRW") {
        return {"110.03", "110.05", "120.16", "1.11"};
    }
    if (reader == "ZovGetsLW") {
        return {"121.16", "1.12"};
    }
    return {};
}

// Covers the reader names wired to boxes above. A box with a new reader needs its name added here
// too, since the list is not derived from the table.
const std::vector<std::string> &ExamReaders()
{
    static const std::vector<std::string> readers = {"ZovGets1",  "ZovGetsL",  "ZovGetsR",  "ZovGetsLW",
                                                     "ZovGetsRW", "ZovGetsLB", "ZovGetsRB", "ZovGetsA"};
    return readers;
}

// Likewise kept by hand: it holds the general writers and the separate ones for the computed PB
// and PTA boxes, and must follow changes to the names given to wire.
const std::vector<std::string> &ExamWriters()
{
    static const std::vector<std::string> writers = {
        "ZovFilerR",     "ZovFilerL",     "ZovFilerPB",    "ZovFilerPBL", "ZovFilerPTA4L",
        "ZovFilerPTA4R", "ZovFilerPTA2L", "ZovFilerPTA2R", "ZovFilerA",   "ZovFiler1"};
    return writers;
}
