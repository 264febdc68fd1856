/*
 * Builds the exam form's table of boxes and its table of headings. One function per tab or shared
 * block appends rows to a single vector, giving each row its field, place, family and the names of
 * its reader, writer and validator; a last pass then sets the groups and sorts the rows by place.
 * The headings are built separately from the same row and column numbers, so a box that moves
 * needs its label moved too. Both tables are built on first use and shared read-only afterwards.
 * The reader and writer lists at the end must spell the names exactly as the rows do.
 */
#include "editor/exam/exam_boxes.h"

#include "editor/rules/box_names.h"
#include "editor/rules/exit_rules.h"

#include <algorithm>
#include <array>
#include <tuple>

namespace {

// The column of the paper form a frequency stands in.
int frequencyColumn(int hertz)
{
    // The position in kAirFrequencies is the column, counted from 1 because column 0 holds the row
    // headings. Bone boxes use the same lookup, so a bone threshold stands under the air threshold
    // of the same frequency.
    for (std::size_t i = 0; i < kAirFrequencies.size(); ++i) {
        if (kAirFrequencies[i] == hertz) {
            return int(i) + 1;
        }
    }
    // A frequency that is not an air frequency gets 0, the heading column, so each bone frequency
    // has to appear in kAirFrequencies as well.
    return 0;
}

struct Ear
{
    char letter; // "R" or "L"
    const char *word;
};
// Right comes first: the index is used as "side" in row and field arithmetic (0 right, 1 left), so
// swapping the entries would put boxes on the wrong rows and fields.
constexpr std::array<Ear, 2> kEars = {{{'R', "RIGHT"}, {'L', "LEFT"}}};

// Joins base, ear letter and suffix, so "ZovGets", 'R' and "B" give "ZovGetsRB". Writers and
// validators are named the same way, without a suffix.
std::string readerOf(const char *base, char ear, const char *suffix = "")
{
    return std::string(base) + ear + suffix;
}

// Sets only what every box has; the other members keep their defaults from TBoxDef, such as an
// Edit widget, a span of 1, no length limit and no leader.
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

// Sets the three record-access names and the hint together. An empty string means the box has no
// such component, which is how computed boxes go without a validator.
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
    // Adds a box with the visit tab's common wiring and returns a reference into the vector for
    // further changes. The next push_back may reallocate the vector and leave that reference
    // dangling.
    auto visit = [&](std::string name, std::string field, int row, int column, TBoxWidget widget,
                     std::string hint) -> TBoxDef & {
        TBoxDef b = box(std::move(name), std::move(field), t, row, column, BoxFamily::Visit);
        b.widget = widget;
        wire(b, "ZovGets1", "ZovFiler1", "ZovValidator1", std::move(hint));
        boxes.push_back(std::move(b));
        return boxes.back();
    };
    // Each reference is used before the next box is added.
    const auto fixed = [&](std::string name, std::string field, int row) {
        // These boxes keep the visit reader and writer; only typing is ruled out, and the
        // VisitFixed group separates them from the boxes for entry.
        TBoxDef &b = visit(std::move(name), std::move(field), row, 1, TBoxWidget::Edit, {});
        b.readOnly = true;
        b.group = TBoxGroup::VisitFixed;
    };
    fixed("ZoveDate", ".01", 0);
    fixed("ZoveDFN", ".02", 1);
    fixed("ZoveAge", ".05", 2);
    visit("ZovcbLkupAud", ".03", 3, 1, TBoxWidget::LookupCombo,
          "Start last name & click on down arrow to activate New Person Lookup");
    visit("ZovcbLkUpLoc", ".04", 4, 1, TBoxWidget::LookupCombo,
          "Enter first letter of Hospital Location and click on down arrow to lookup");
    TBoxDef &transducer = visit("rgTransTyp", ".08", 5, 1, TBoxWidget::RadioGroup, {});
    transducer.items = {"Earphones", "Inserts"};
    // Codes pair with items by position: "Earphones" is stored as "E" and "Inserts" as "I".
    transducer.codes = {"E", "I"};
    // The type of visit is derived from .07's text, not filled by the reader.
    TBoxDef &type = visit("rgTypeVis", ".07", 6, 1, TBoxWidget::RadioGroup, {});
    // In Qt button captions a single ampersand marks a shortcut key, so it is doubled here to show
    // as "C&P". There are no codes, since this field is handled as text.
    type.items = {"C&&P", "Audiological Evaluation", "Other "};
    type.reader.clear();
    TBoxDef &other = visit("eZovOther", ".07", 6, 2, TBoxWidget::Edit, "Up to 26 characters allowed");
    other.reader.clear();
    // Both boxes carry field .07, and the link lets the text box be traced to the radio group.
    // Unlike the other twins, these two stand on the same tab.
    other.twinOf = "rgTypeVis";
    other.group = TBoxGroup::VisitOther;
    visit("eClaimNo", ".14", 7, 1, TBoxWidget::Edit, "Suggested format: C-99 999 999").maxLength = 19;
    TBoxDef &rating = visit("CkBx1", "", 8, 1, TBoxWidget::CheckBox, {});
    // The check box has no field, so the names that visit() filled in are cleared again; otherwise
    // it would count as a box of the visit reader, writer and validator.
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

void addToneBoxes(std::vector<TBoxDef> &boxes)
{
    // Row 0 holds the frequency headings. Air takes rows 1 to 4 for the right ear and 5 to 8 for
    // the left, row 9 is the bone heading, and bone takes rows 10 to 13 and 14 to 17. buildLabels
    // computes the same rows by its own formula.
    int row = 1;
    for (Conduction conduction : {Conduction::Air, Conduction::Bone}) {
        const bool bone = conduction == Conduction::Bone;
        for (char ear : {'R', 'L'}) {
            for (ToneStage stage :
                 {ToneStage::Initial, ToneStage::Retest, ToneStage::Final, ToneStage::Masking}) {
                // Adds one box at the current ear, conduction, stage and row. It captures by
                // reference, so it has to run inside the loops before row moves on.
                const auto add = [&](int hertz) {
                    const ToneBox tone{ear, conduction, stage, hertz};
                    TBoxDef b =
                        box(ToneBoxName(tone), ToneField(tone), TExamTab::Tone, row, frequencyColumn(hertz),
                            stage == ToneStage::Initial   ? BoxFamily::Threshold
                            : stage == ToneStage::Masking ? BoxFamily::Masking
                                                          : BoxFamily::RetestFinal);
                    // Air and bone have separate readers but share a writer: for the right ear
                    // they are read by ZovGetsR and ZovGetsRB, and both are saved by ZovFilerR.
                    wire(b, readerOf("ZovGets", ear, bone ? "B" : ""), readerOf("ZovFiler", ear),
                         readerOf("ZovValidator", ear), BoxHint(b.family, b.name));
                    if (stage != ToneStage::Initial) {
                        // Retest, final and masking boxes follow the initial box of the same ear,
                        // conduction and frequency. The initial box itself has no leader.
                        b.leader = ToneBoxName({ear, conduction, ToneStage::Initial, hertz});
                    }
                    boxes.push_back(std::move(b));
                };
                if (bone) {
                    std::for_each(kBoneFrequencies.begin(), kBoneFrequencies.end(), add);
                } else {
                    std::for_each(kAirFrequencies.begin(), kAirFrequencies.end(), add);
                }
                // One row per stage, advanced even where bone fills fewer columns than air.
                ++row;
            }
        }
        // After the left ear's air rows, row is 9; this step leaves 9 free and starts bone at 10.
        ++row; // the bone heading
    }
}

// ---- SRT and averages, on both the pure tones and the speech tab ----------------

void addSrtBoxes(std::vector<TBoxDef> &boxes, TExamTab tab, int firstRow, bool speechTab)
{
    // Gives each ear one row and each item one column, 1 to 4 in the order of the inner list. The
    // headings in buildLabels follow that order, so both have to change together.
    for (int side = 0; side < 2; ++side) {
        const char ear = kEars[side].letter;
        int column = 1;
        for (SrtItem item :
             {SrtItem::Initial, SrtItem::Final, SrtItem::InitialMasking, SrtItem::FinalMasking}) {
            const bool masking = item == SrtItem::InitialMasking || item == SrtItem::FinalMasking;
            TBoxDef b = box(SrtBoxName(ear, item, speechTab), SrtField(ear, item), tab, firstRow + side,
                            column++, masking ? BoxFamily::SrtMasking : BoxFamily::Srt);
            wire(b, readerOf("ZovGets", ear, "B"), readerOf("ZovFiler", ear), readerOf("ZovValidator", ear),
                 BoxHint(b.family, b.name));
            if (speechTab) {
                // The link goes one way, from the speech box to the one on the pure tones tab.
                // Both have the same field, reader and writer.
                b.twinOf = SrtBoxName(ear, item, false);
            }
            if (item != SrtItem::Initial) {
                // The leader is the pure tones box even for a box on the speech tab, so both
                // copies of a value depend on the same initial SRT.
                b.leader = SrtBoxName(ear, SrtItem::Initial, false);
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
// The right ear's field is listed and the left ear's is one hundredth higher: ePTA2 has 5 for
// right and 6 for left. ePTA2 and ePTA3 share a writer for each ear, while ePTA4 has its own.
constexpr std::array<AverageBox, 3> kAverages = {{
    {"ePTA2", 5, "ZovFilerPTA2R", "ZovFilerPTA2L"},
    {"ePTA3", 3, "ZovFilerPTA2R", "ZovFilerPTA2L"},
    {"ePTA4", 1, "ZovFilerPTA4R", "ZovFilerPTA4L"},
}};

// Called once per tab. An empty suffix makes the primary boxes, such as "ePTA2R"; the suffix "2"
// makes their twins, such as "ePTA2R2", which show the same field.
void addAverageBoxes(std::vector<TBoxDef> &boxes, TExamTab tab, int firstRow, const std::string &twinSuffix)
{
    for (int side = 0; side < 2; ++side) {
        const char ear = kEars[side].letter;
        for (int i = 0; i < 3; ++i) {
            const AverageBox &a = kAverages[i];
            const std::string primary = std::string(a.name) + ear;
            TBoxDef b = box(primary + twinSuffix, FieldNumber(1, a.rightField + side), tab, firstRow + side,
                            i + 1, BoxFamily::Average);
            // Computed values have neither validator nor hint, since nothing is typed into them.
            wire(b, readerOf("ZovGets", ear, "W"), side ? a.leftWriter : a.rightWriter, {}, {});
            b.readOnly = true;
            if (!twinSuffix.empty()) {
                b.twinOf = primary;
            }
            boxes.push_back(std::move(b));
        }
    }
}

// Items and codes have to be of equal length and in the same order, because a stored code is
// matched to its item by position.
TBoxDef comboBox(std::string name, std::string field, TExamTab tab, int row, int column, char ear,
                 std::vector<std::string> items, std::vector<std::string> codes)
{
    TBoxDef b = box(std::move(name), std::move(field), tab, row, column, BoxFamily::ComboCode);
    b.widget = TBoxWidget::Combo;
    // Read by LoadCombos from the ear's word reader, written by the ear's writer.
    wire(b, {}, readerOf("ZovFiler", ear), readerOf("ZovValidator", ear), BoxHint(b.family, b.name));
    b.items = std::move(items);
    b.codes = std::move(codes);
    return b;
}

// Filled during static initialisation, so the first call of ExamBoxes has to come after it.
const std::vector<std::string> kConsistency = {"GOOD", "FAIR", "POOR"};
const std::vector<std::string> kCodes123 = {"1", "2", "3"};

void addToneExtras(std::vector<TBoxDef> &boxes)
{
    addSrtBoxes(boxes, TExamTab::Tone, 20, false);
    addAverageBoxes(boxes, TExamTab::Tone, 23, {});
    for (int side = 0; side < 2; ++side) {
        // Column 6 is clear of the averages in columns 1 to 3 of the same rows, and the span of 2
        // matches that of the "CONSISTENCY" heading above.
        boxes.push_back(comboBox(side ? "cbLitc" : "cbRitc", side ? "121.16" : "120.16", TExamTab::Tone,
                                 23 + side, 6, kEars[side].letter, kConsistency, kCodes123));
        boxes.back().columnSpan = 2;
    }
}

// ---- speech tab ---------------------------------------------------------------

void addSpeechBoxes(std::vector<TBoxDef> &boxes)
{
    const TExamTab t = TExamTab::Speech;
    addSrtBoxes(boxes, t, 1, true);
    // Comfort levels: MCL 1.07 / 1.09, UCL 1.08 / 1.1.
    for (int side = 0; side < 2; ++side) {
        const char ear = kEars[side].letter;
        for (int i = 0; i < 2; ++i) {
            // The hundredths 7 + 2 * side + i give 7 and 8 for the right ear and 9 and 10 for the
            // left; the last is written as 1.1, without a trailing zero.
            TBoxDef b = box(ComfortBoxName(ear, i == 1), FieldNumber(1, 7 + 2 * side + i), t, 5 + side, i + 1,
                            BoxFamily::ComfortLevel);
            wire(b, readerOf("ZovGets", ear, "W"), readerOf("ZovFiler", ear), readerOf("ZovValidator", ear),
                 BoxHint(b.family, b.name));
            boxes.push_back(std::move(b));
        }
    }
    // Material and presentation exist once for both ears, but are filed and validated with the
    // right ear's components. Column 2 between them holds the "PRESENTATION" label.
    boxes.push_back(comboBox("cbR1", "110.03", t, 8, 1, 'R',
                             {"NU6-25", "W22-25", "CNC-25", "NU6-50", "W22-50", "CNC-50", "OTHER"},
                             {"1", "2", "3", "4", "5", "6", "7"}));
    // The codes are not consecutive: "MLV" is stored as 3, so a code can't be taken from the
    // item's index.
    boxes.push_back(comboBox("cbPR1", "110.05", t, 8, 3, 'R', {"Recorded", "MLV"}, {"1", "3"}));
    // The order sets columns 1 to 4 and has to match wordHeads in buildLabels.
    constexpr std::array<std::pair<WordItem, BoxFamily>, 4> items = {
        {{WordItem::Score, BoxFamily::WordScore},
         {WordItem::Level, BoxFamily::PresentationLevel},
         {WordItem::Masking, BoxFamily::WordMasking},
         {WordItem::List, BoxFamily::ListName}}};
    for (int side = 0; side < 2; ++side) {
        const char ear = kEars[side].letter;
        for (int n = 1; n <= 5; ++n) {
            for (int i = 0; i < 4; ++i) {
                const auto [item, family] = items[std::size_t(i)];
                // The right ear's tests stand on rows 11 to 15 and the left ear's on 17 to 21;
                // rows 10 and 16 are left for the ear headings.
                TBoxDef b = box(WordBoxName(ear, item, n), WordField(ear, item, n), t, 10 + 6 * side + n,
                                i + 1, family);
                wire(b, readerOf("ZovGets", ear, "W"), readerOf("ZovFiler", ear),
                     readerOf("ZovValidator", ear), BoxHint(family, b.name));
                if (item == WordItem::List) {
                    b.maxLength = 2;
                }
                if (item != WordItem::Score) {
                    // Level, masking and list follow the score of their own test, so a no-test
                    // entry in one row leaves the other four rows alone.
                    b.leader = WordBoxName(ear, WordItem::Score, n);
                }
                boxes.push_back(std::move(b));
            }
        }
    }
    // PB max and rollover index: computed.
    for (int side = 0; side < 2; ++side) {
        const char ear = kEars[side].letter;
        const char *writer = side ? "ZovFilerPBL" : "ZovFilerPB";
        for (int i = 0; i < 2; ++i) {
            // The hundredths are 9 and 11 for the right ear, 12 and 14 for the left. The Average
            // family is what later puts these boxes in the Computed group.
            TBoxDef b = box(std::string(i ? "ePI" : "ePB") + ear, FieldNumber(115, 9 + 3 * side + 2 * i), t,
                            23 + side, i + 1, BoxFamily::Average);
            wire(b, readerOf("ZovGets", ear, "B"), writer, {}, {});
            b.readOnly = true;
            boxes.push_back(std::move(b));
        }
    }
    // The speech tab's averages are twins of the pure tones ones, hence the suffix.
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
};
// One entry makes a box for each ear, in field 120 for right and 121 for left plus the hundredths.
// An entry's position decides its row, and the label array in buildLabels runs parallel to it, so
// an insertion has to be made in both places. The array size has to change with it.
constexpr std::array<ImmittanceBox, 22> kImmittance = {{
    {"eMEP#", 1, BoxFamily::Pressure, "Valid values: -600 to 400 daPa, CNT or DNT", 4},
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
    {"eWeb#", 20, BoxFamily::Weber, "L, R, ML, CNT or DNT", 0},
    {"eSten#", 21, BoxFamily::SignTest, "+, -, CNT or DNT", 0},
    {"eRinne#", 22, BoxFamily::SignTest, "+, -, CNT or DNT", 0},
    {"eOther#", 23, BoxFamily::OtherText, "Up to 10 characters", 0},
}};

// The ear letter may stand inside the name: "eARD#5" becomes "eARDR5" for the right ear.
std::string withEar(const char *pattern, char ear)
{
    std::string name = pattern;
    std::replace(name.begin(), name.end(), '#', ear);
    return name;
}

// The pressure box that switches a box off: one of the ear's immittance boxes.
std::string pressureLeader(const std::string &name)
{
    // Searches both ears' lists, so the ear need not be passed in. A name in neither list gets an
    // empty leader and is not switched off by any pressure box.
    for (char ear : {'R', 'L'}) {
        for (const NamedBox &b : ImmittanceEarBoxes(ear)) {
            if (b.control == name) {
                return PressureBoxName(ear);
            }
        }
    }
    return {};
}

// Rows of the acoustic tab; the tympanogram type stands after the volume.
int acousticRow(int index)
{
    // Indexes 0 to 3 take rows 1 to 4, and from index 4 on everything moves down one, to row 6 and
    // beyond. Row 5 stays free for the tympanogram type.
    return index < 4 ? index + 1 : index + 2;
}

void addAcousticBoxes(std::vector<TBoxDef> &boxes)
{
    const TExamTab t = TExamTab::Acoustic;
    for (int i = 0; i < int(kImmittance.size()); ++i) {
        const ImmittanceBox &m = kImmittance[i];
        for (int side = 0; side < 2; ++side) {
            TBoxDef b = box(withEar(m.name, kEars[side].letter), FieldNumber(120 + side, m.hundredths), t,
                            acousticRow(i), side + 1, m.family);
            wire(b, "ZovGetsA", "ZovFilerA", "ZovValidatorA", m.hint);
            // Only the pressure entry sets a limit: 4 characters, just enough for "-600". The 0 of
            // the others means no limit.
            b.maxLength = m.maxLength;
            b.leader = pressureLeader(b.name);
            boxes.push_back(std::move(b));
        }
    }
    const std::vector<std::string> types = {"As", "Ad", "A", "B", "C", "FLAT"};
    const std::vector<std::string> codes = {"1", "2", "3", "4", "5", "6"};
    // Added last although they stand on row 5; the sort in buildBoxes moves them to their place in
    // the tab order.
    boxes.push_back(comboBox("cbTymTypR", "1.11", t, 5, 1, 'R', types, codes));
    boxes.back().leader = pressureLeader("cbTymTypR");
    boxes.push_back(comboBox("cbTymTypL", "1.12", t, 5, 2, 'L', types, codes));
    boxes.back().leader = pressureLeader("cbTymTypL");
}

TBoxGroup groupOf(const TBoxDef &b)
{
    // Visit boxes got their group when they were added, so it is kept. The acoustic tab is a
    // single group whatever the family; the other two tabs are decided by family below.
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
        // Tested by family, so averages on either tab, PB max and rollover index all leave the
        // groups open to entry.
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
    // Without this pass, boxes outside the visit tab would keep TBoxDef's default group,
    // VisitEntry, and be switched with the visit controls.
    for (TBoxDef &b : boxes) {
        b.group = groupOf(b);
    }
    // Tabs compare in the order TExamTab declares them, so reordering that enum changes the tab
    // order. Boxes sharing a place would keep the order in which they were added.
    std::stable_sort(boxes.begin(), boxes.end(), [](const TBoxDef &a, const TBoxDef &b) {
        return std::tie(a.tab, a.row, a.column) < std::tie(b.tab, b.row, b.column);
    });
    return boxes;
}

std::vector<TFormLabel> buildLabels()
{
    // Column 0 holds row headings, other columns hold headings above or beside boxes. A fifth
    // value is the column span, which is otherwise 1.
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
        {TExamTab::Tone, 22, 6, "CONSISTENCY", 2},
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
        {TExamTab::Acoustic, 0, 1, "RIGHT PROBE"},
        {TExamTab::Acoustic, 0, 2, "LEFT PROBE"},
    };
    for (int hertz : kAirFrequencies) {
        labels.push_back({TExamTab::Tone, 0, frequencyColumn(hertz), std::to_string(hertz)});
    }
    // The SRT rows and the averages stand on both tabs.
    const auto headings = [&labels](TExamTab tab, int row, std::vector<const char *> columns,
                                    const char *right, const char *left) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            labels.push_back({tab, row, int(i) + 1, columns[i]});
        }
        // The two ear labels go on the rows just below the headings: with row 19 the SRT boxes are
        // on 20 and 21, as addToneExtras places them.
        labels.push_back({tab, row + 1, 0, right});
        labels.push_back({tab, row + 2, 0, left});
    };
    const std::vector<const char *> srt = {"SRT\nINITIAL", "SRT\nFINAL", "INITIAL\nMASKING",
                                           "FINAL\nMASKING"};
    const std::vector<const char *> averages = {"PTA\nTWO", "PTA\nTHREE", "PTA\nFOUR"};
    headings(TExamTab::Tone, 19, srt, "RIGHT SRT", "LEFT SRT");
    headings(TExamTab::Speech, 0, srt, "RIGHT SRT", "LEFT SRT");
    headings(TExamTab::Tone, 22, averages, "RIGHT", "LEFT");
    headings(TExamTab::Speech, 25, averages, "RIGHT", "LEFT");
    const char *stages[] = {"INITIAL", "RETEST", "FINAL", "MASKING"};
    for (int block = 0; block < 4; ++block) {
        const bool bone = block >= 2;
        const Ear &ear = kEars[block % 2];
        for (int stage = 0; stage < 4; ++stage) {
            // Blocks run right air, left air, right bone, left bone. The first bone row is 1 + 2 *
            // 4 + 0 + 1 = 10; the extra 1 skips the bone heading on row 9, as addToneBoxes does.
            const int row = 1 + block * 4 + stage + (bone ? 1 : 0);
            labels.push_back({TExamTab::Tone, row, 0,
                              std::string(ear.word) + (bone ? " BONE " : " AIR ") + stages[stage]});
        }
    }
    const char *wordHeads[] = {"SCORE %", "LEVEL HL", "EM", "LIST"};
    for (int side = 0; side < 2; ++side) {
        // The ear headings are on rows 10 and 16, with the five tests below each, matching the
        // word rows of addSpeechBoxes.
        const int head = 10 + 6 * side;
        labels.push_back({TExamTab::Speech, head, 0, std::string(kEars[side].word) + " EAR"});
        for (int i = 0; i < 4; ++i) {
            labels.push_back({TExamTab::Speech, head, i + 1, wordHeads[i]});
        }
        for (int n = 1; n <= 5; ++n) {
            labels.push_back({TExamTab::Speech, head + n, 0, "TEST " + std::to_string(n)});
        }
    }
    // Has to keep the order and length of kImmittance: the loop below indexes it by that table's
    // size, so a missing text would be read past the end.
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

const std::vector<TBoxDef> &ExamBoxes()
{
    // Built on the first call and never changed afterwards, so references and pointers into it
    // stay valid while the program runs.
    static const std::vector<TBoxDef> boxes = buildBoxes();
    return boxes;
}

// Scans the whole table and compares names exactly, including case. The returned pointer belongs
// to the table and must not be deleted.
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

std::vector<std::string> ExtraReaderFields(std::string_view reader)
{
    if (reader == "ZovGets1") {
        // The type of visit is read as text into the radio group and the other box.
        return {".07", ".12", ".15"};
    }
    if (reader == "ZovGetsRW") {
        // These are the fields of the combo boxes, which have no reader of their own: material,
        // presentation, right consistency and right tympanogram type. The left ear's reader brings
        // the other two.
        return {"110.03", "110.05", "120.16", "1.11"};
    }
    if (reader == "ZovGetsLW") {
        return {"121.16", "1.12"};
    }
    // Other readers, and unknown names, add nothing beyond the fields of their own boxes.
    return {};
}

const std::vector<std::string> &ExamReaders()
{
    // Each reader name used in a box row has to appear here, or its boxes would not be part of the
    // fetch.
    static const std::vector<std::string> readers = {"ZovGets1",  "ZovGetsL",  "ZovGetsR",  "ZovGetsLW",
                                                     "ZovGetsRW", "ZovGetsLB", "ZovGetsRB", "ZovGetsA"};
    return readers;
}

const std::vector<std::string> &ExamWriters()
{
    // The ear writers come before those of the computed values, and the visit writer comes last. A
    // box row that names a new writer needs an entry here.
    static const std::vector<std::string> writers = {
        "ZovFilerR",     "ZovFilerL",     "ZovFilerPB",    "ZovFilerPBL", "ZovFilerPTA4L",
        "ZovFilerPTA4R", "ZovFilerPTA2L", "ZovFilerPTA2R", "ZovFilerA",   "ZovFiler1"};
    return writers;
}
