/*
 * Turns what was typed in the SRT, comfort level, word recognition and combo boxes into an
 * Outcome: texts to show, values to queue, boxes to switch on or off, a refusal. A box name is
 * first parsed into ear, item and tab or row. The exit handlers run the box's validator, then
 * append what follows from it, reading the form through TextsAfter so that the entry just made
 * counts before the form has changed. PB max and rollover are worked out afresh from the five rows
 * of an ear, and apart from constant tables no state is kept between calls.
 */
#include "editor/rules/speech_rules.h"

#include "editor/rules/box_text.h"
#include "editor/rules/rule_support.h"

#include <algorithm>

namespace {

// Matches the whole text and is case-sensitive, so callers pass text in the spelling of the list.
bool IsCode(std::string_view text, std::initializer_list<std::string_view> codes)
{
    return std::find(codes.begin(), codes.end(), text) != codes.end();
}

bool ExactlyNoTest(std::string_view text)
{
    return text == "CNT" || text == "DNT";
}

// Six names: the final box and both masking boxes, each on both tabs. The initial box is left out
// because its own text decides whether these are on.
std::vector<std::string> SrtDependants(char ear)
{
    std::vector<std::string> names;
    for (SrtItem item : {SrtItem::Final, SrtItem::InitialMasking, SrtItem::FinalMasking}) {
        for (bool speech : {false, true}) {
            names.push_back(SrtBoxName(ear, item, speech));
        }
    }
    return names;
}

std::string SrtTwin(const SrtBox &box)
{
    return SrtBoxName(box.ear, box.item, !box.speechTab);
}

std::vector<std::string> WordRowOthers(const WordBox &score)
{
    return {WordBoxName(score.ear, WordItem::Level, score.row),
            WordBoxName(score.ear, WordItem::Masking, score.row),
            WordBoxName(score.ear, WordItem::List, score.row)};
}

// The integer of a score or level text; a text that holds none reads as 0.
int Number(std::string_view text)
{
    return WholeNumber(WithoutNoResponseMark(text)).value_or(0);
}

// A masking box holding "0" or "CNM" counts as unmasked, just like an empty one. PbMaxAndRollover
// relies on this to decide which rows may be compared.
bool Masked(const WordRowTexts &row)
{
    return !row.masking.empty() && row.masking != "0" && row.masking != "CNM";
}

bool Present(const WordRowTexts &row)
{
    return !row.score.empty();
}

// The code list of a combo: each text with its stored code.
struct CodedText
{
    std::string_view text;
    int code;
};
// The codes are what gets stored, so changing a number here changes the meaning of saved data.
constexpr CodedText kMaterial[] = {{"NU6-25", 1}, {"W22-25", 2}, {"CNC-25", 3}, {"NU6-50", 4},
                                   {"W22-50", 5}, {"CNC-50", 6}, {"OTHER", 7}};
// Three texts share code 1, so the stored code cannot tell them apart, and it does not follow from
// the position in this list.
constexpr CodedText kPresentation[] = {{"Recorded", 1}, {"CD", 1}, {"Tape", 1}, {"MLV", 3}};
constexpr CodedText kConsistency[] = {{"GOOD", 1}, {"FAIR", 2}, {"POOR", 3}};
constexpr CodedText kTympanogram[] = {{"As", 1}, {"Ad", 2}, {"A", 3}, {"B", 4}, {"C", 5}, {"FLAT", 6}};

// An unknown or empty text gives nothing rather than a default code, which lets FileComboCode
// leave the field unqueued.
template <std::size_t N> std::optional<int> CodeIn(const CodedText (&list)[N], std::string_view text)
{
    for (const CodedText &item : list) {
        if (item.text == text) {
            return item.code;
        }
    }
    return std::nullopt;
}

// The same box names are tested again in FileComboCode for the consistency and tympanogram lists,
// so a renamed box has to change in both places.
constexpr ComboField kComboFields[] = {{"cbR1", "110.03", 'R'},    {"cbPR1", "110.05", 'R'},
                                       {"cbRitc", "120.16", 'R'},  {"cbLitc", "121.16", 'L'},
                                       {"cbTymTypR", "1.11", 'R'}, {"cbTymTypL", "1.12", 'L'}};

} // namespace

Outcome SyncSrtFields(std::string_view control, const std::string &text)
{
    Outcome outcome;
    const std::optional<SrtBox> box = ParseSrtBox(control);
    if (!box) {
        return outcome;
    }
    // The text goes to both tabs whichever one was typed in. The dependants are assigned as a
    // whole list to one side, disable for exactly CNT or DNT, enable for anything else including
    // an empty text. A masking box reaches neither branch and gives an empty outcome.
    if (box->item == SrtItem::Initial) {
        SetText(outcome, SrtBoxName(box->ear, SrtItem::Initial, false), text);
        SetText(outcome, SrtBoxName(box->ear, SrtItem::Initial, true), text);
        (ExactlyNoTest(text) ? outcome.disable : outcome.enable) = SrtDependants(box->ear);
    } else if (box->item == SrtItem::Final) {
        SetText(outcome, SrtTwin(*box), text);
    }
    return outcome;
}

Outcome ValidateSrt(const BoxEntry &entry, const BoxTexts &)
{
    Outcome outcome;
    if (!entry.changed()) {
        return outcome;
    }
    std::string text = WithoutSpaces(Upper(entry.text));
    // Shared ending of the accepted paths. The shown and queued texts are separate because a
    // deletion shows an empty box but queues "@". The box's own text is set last, so it also
    // covers a name that SyncSrtFields cannot parse.
    const auto accept = [&](std::string shown, std::string queued) {
        Queue(outcome, entry.control, std::move(queued));
        Append(outcome, SyncSrtFields(entry.control, shown));
        SetText(outcome, entry.control, shown);
        outcome.enableSave = true;
    };
    if (text.empty() || text == "@") {
        accept("", "@");
        return outcome;
    }
    if (const auto bad = FirstCharacterOutside(text, "-0123456789CNDT+")) {
        Refuse(outcome, entry, *bad + " is not valid in this field");
        return outcome;
    }
    const std::optional<SrtBox> box = ParseSrtBox(entry.control);
    // The code may stand anywhere in the text: "CNT5" is shown and queued as plain CNT.
    // Restricting this to initial boxes makes the same text in a final box fall through to the
    // range check and be refused.
    if (box && box->item == SrtItem::Initial && NoTestCode(text)) {
        const std::string code = Contains(text, "C") ? "CNT" : "DNT";
        accept(code, code);
        return outcome;
    }
    // A no-test code in a final box, or no number at all, is out of range.
    const std::optional<int> value = WholeNumber(LevelBeforeNoResponseMark(text).value_or("+"));
    // Both limits are allowed. The number serves this test alone; what is shown and queued below
    // is the cleaned text, so a no-response mark is kept with the level.
    if (!value || *value > 100 || *value < -10) {
        Refuse(outcome, entry, "Only values between -10 and 100 are allowed!");
        return outcome;
    }
    accept(text, text);
    return outcome;
}

// The twin copies the text the box will show after validation, not the raw entry, so both tabs
// agree on the normalised form. After a refusal the twin is left alone.
Outcome SrtMaskingExit(const BoxEntry &entry, const BoxTexts &boxes)
{
    Outcome outcome = ValidateMasking(entry, boxes);
    const std::optional<SrtBox> box = ParseSrtBox(entry.control);
    if (entry.changed() && !outcome.refused() && box) {
        SetText(outcome, SrtTwin(*box), TextsAfter(boxes, entry, outcome).text(entry.control));
    }
    return outcome;
}

Outcome ComfortLevelExit(const BoxEntry &entry, const BoxTexts &)
{
    Outcome outcome = ValidateIntRange(entry, 50, 105);
    // ValidateIntRange leaves Save off, so it is decided here: on for a changed entry that was
    // accepted, a deletion included.
    outcome.enableSave = entry.changed() && !outcome.refused();
    return outcome;
}

Outcome ValidateWordScore(const BoxEntry &entry, const BoxTexts &)
{
    Outcome outcome;
    if (!entry.changed()) {
        return outcome;
    }
    const std::optional<WordBox> box = ParseWordBox(entry.control);
    // No text comes back when the outcome is already complete, through a refusal or a no-test
    // code. An unparsed name passes an empty list, so no other box of a row is touched.
    const std::optional<std::string> entered = RowLeaderEntry(
        outcome, entry, "0123456789CDNT+", box ? WordRowOthers(*box) : std::vector<std::string>{});
    if (!entered) {
        return outcome;
    }
    const std::string &text = *entered;
    const std::string number = LevelBeforeNoResponseMark(text).value_or("+");
    if (!text.empty()) {
        // The size test lets a single "0" through as a real score, while "05" is refused. An empty
        // text skips the number checks altogether and is queued as a deletion of the score.
        if (number.size() > 1 && number.front() == '0') {
            Refuse(outcome, entry, "leading zeros are not allowed");
            return outcome;
        }
        // A lone mark or letters without a code form no number: out of range.
        const std::optional<int> value = WholeNumber(number);
        if (!value || *value < 0 || *value > 100) {
            Refuse(outcome, entry, "numbers below 0 or over 100 are not allowed");
            return outcome;
        }
    }
    SetText(outcome, entry.control, text);
    Queue(outcome, entry.control, text);
    outcome.enableSave = true;
    return outcome;
}

Outcome WordScoreExit(const BoxEntry &entry, const BoxTexts &boxes)
{
    Outcome outcome = ValidateWordScore(entry, boxes);
    const std::optional<WordBox> box = ParseWordBox(entry.control);
    if (!box) {
        return outcome;
    }
    // TextsAfter holds a reference to the outcome, so anything appended further down is visible to
    // later reads through it.
    const TextsAfter after(boxes, entry, outcome);
    if (entry.changed() && !outcome.refused() &&
        !after.text(WordBoxName(box->ear, WordItem::Level, box->row)).empty()) {
        Append(outcome, ComputePbMaxRollover(box->ear, after));
    }
    const std::string score = after.text(entry.control);
    // Runs for an unchanged or refused entry as well; after a refusal the score read here is the
    // stored one. The two combo boxes therefore follow the text really shown in the first right
    // row.
    if (box->ear == 'R' && box->row == 1) {
        std::vector<std::string> &combos = ExactlyNoTest(score) ? outcome.disable : outcome.enable;
        combos.insert(combos.end(), {"cbR1", "cbPR1"});
    }
    // An empty score ends the ear's rows: go on with the next ear or the comfort levels.
    if (score.empty() && !outcome.focusBack) {
        outcome.focusTo = box->ear == 'R' ? WordBoxName('L', WordItem::Score, 1) : ComfortBoxName('R', false);
    }
    return outcome;
}

Outcome PresentationLevelExit(const BoxEntry &entry, const BoxTexts &boxes)
{
    Outcome outcome = ValidateIntRange(entry, 0, 100);
    const std::optional<WordBox> box = ParseWordBox(entry.control);
    if (entry.changed() && !outcome.refused() && box) {
        // The appended outcome is also what enables Save, since ValidateIntRange does not. The
        // level takes part in choosing the comparison row, so a new one can change the rollover.
        Append(outcome, ComputePbMaxRollover(box->ear, TextsAfter(boxes, entry, outcome)));
    }
    return outcome;
}

Outcome WordMaskingExit(const BoxEntry &entry, const BoxTexts &boxes)
{
    Outcome outcome = ValidateMasking(entry, boxes);
    const std::optional<WordBox> box = ParseWordBox(entry.control);
    // Also after a refusal: then with the restored text.
    if (entry.changed() && box) {
        Append(outcome, ComputePbMaxRollover(box->ear, TextsAfter(boxes, entry, outcome)));
    }
    return outcome;
}

// Works from the form as it stands, without an entry, and adds to the disable list alone; boxes of
// other rows are not switched on here.
Outcome ApplyWordRowNoTestRules(const BoxTexts &boxes)
{
    Outcome outcome;
    for (char ear : {'R', 'L'}) {
        for (int row = 1; row <= 5; ++row) {
            const WordBox score{ear, WordItem::Score, row};
            if (ExactlyNoTest(boxes.text(WordBoxName(ear, WordItem::Score, row)))) {
                const std::vector<std::string> others = WordRowOthers(score);
                outcome.disable.insert(outcome.disable.end(), others.begin(), others.end());
            }
        }
    }
    return outcome;
}

Outcome ValidateListName(const BoxEntry &entry, const BoxTexts &)
{
    Outcome outcome;
    if (!entry.changed()) {
        return outcome;
    }
    // Spaces are not removed, so a text with one is refused. The second character is raised to
    // upper case before the checks: "1a" is judged, shown and sent on as "1A".
    std::string text = entry.text;
    if (text.size() >= 2) {
        text[1] = Upper(text.substr(1, 1))[0];
    }
    bool valid = text.size() <= 2;
    if (valid && !text.empty()) {
        valid = std::string_view("01234679").find(text[0]) != std::string_view::npos;
    }
    if (valid && text.size() == 2) {
        // A two-character name starts with 0 to 4 and ends in 0 or A to F. "00" and "10" pass
        // while "20", "30" and "40" do not; "6" passes alone but "6A" fails.
        valid = text[0] <= '4' && std::string_view("0ABCDEF").find(text[1]) != std::string_view::npos &&
                !IsCode(text, {"20", "30", "40"});
    }
    if (!valid) {
        Refuse(outcome, entry, "This is not in a valid list name");
        return outcome;
    }
    SetText(outcome, entry.control, text);
    // Nothing is queued and Save stays off until ListNameServerAnswer gets a positive answer. An
    // empty text passes the checks above and takes this same route.
    outcome.serverCheck = ServerCheck{entry.control, entry.field, text};
    return outcome;
}

Outcome ListNameServerAnswer(const ServerCheck &check, bool valid)
{
    Outcome outcome;
    if (valid) {
        Queue(outcome, check.control, check.value);
        outcome.enableSave = true;
    } else {
        outcome.restore = true;
    }
    return outcome;
}

Outcome FileComboCode(std::string_view control, std::string_view field, char ear, std::string_view text)
{
    Outcome outcome;
    outcome.enableSave = true;
    // The part behind the point: "110.03" gives "03". Without a point the minimum picks the last
    // index, so the part is empty instead of substr throwing. It is tested before the box name, as
    // the material and presentation lists are told apart by field.
    const std::string_view fraction = field.substr(std::min(field.find('.'), field.size() - 1) + 1);
    std::optional<int> code;
    if (IsCode(fraction, {"03", "08", "13", "18", "23"})) {
        code = CodeIn(kMaterial, text);
    } else if (IsCode(fraction, {"05", "1", "15", "2", "25"})) {
        code = CodeIn(kPresentation, text);
    } else if (IsCode(control, {"cbRitc", "cbLitc"})) {
        code = CodeIn(kConsistency, text);
    } else if (IsCode(control, {"cbTymTypR", "cbTymTypL"})) {
        code = CodeIn(kTympanogram, text);
    }
    if (code) {
        outcome.fields.push_back(
            {ear == 'L' ? "ZovFilerL" : "ZovFilerR", std::string(field), std::to_string(*code)});
    }
    return outcome;
}

std::optional<ComboField> ComboFieldFor(std::string_view control)
{
    for (const ComboField &combo : kComboFields) {
        if (combo.control == control) {
            return combo;
        }
    }
    return std::nullopt;
}

Outcome ComboChange(const BoxEntry &entry, const BoxTexts &)
{
    const std::optional<ComboField> combo = ComboFieldFor(entry.control);
    // An unknown box gives an empty outcome, so Save is not enabled, whereas a known box enables
    // it even when its text has no code.
    return combo ? FileComboCode(combo->control, combo->field, combo->ear, entry.text) : Outcome{};
}

std::string RolloverIndexText(int pb, int comparison)
{
    // Exact in integers: q / 10^k carries two significant digits of d / pb.
    const long long d = pb - comparison;
    if (d <= 0) {
        return "0.00";
    }
    // Scales d until the ratio has two digits before the point. For 90 and 75, d is 15: 15 and 150
    // are below 900, 1500 is not, so k is 2, q is 3090 / 180 = 17 and the result is "0.17".
    int k = 0;
    long long scale = 1;
    while (d * scale < 10LL * pb) {
        ++k;
        scale *= 10;
    }
    const long long q = (2 * d * scale + pb) / (2LL * pb);
    long long hundredths = q;
    for (int i = k; i < 2; ++i) {
        hundredths *= 10;
    }
    long long drop = 1;
    for (int i = 2; i < k; ++i) {
        drop *= 10;
    }
    // Small ratios are rounded twice, first to two significant digits, then to hundredths. For 89
    // and 85 the ratio is 0.0449; q becomes 45 with k 3, and 45 rounds up to "0.05", where
    // rounding once would give "0.04".
    hundredths = (2 * hundredths + drop) / (2 * drop);
    const std::string cents = std::to_string(hundredths % 100);
    return std::to_string(hundredths / 100) + "." + (cents.size() < 2 ? "0" : "") + cents;
}

PbRollover PbMaxAndRollover(const std::array<WordRowTexts, 5> &rows)
{
    PbRollover result{"0", "", ""};
    int chosen = -1;
    for (int i = 0; i < 5; ++i) {
        const WordRowTexts &row = rows[i];
        if (!Present(row) || IsCode(row.score, {"999", "CNT", "DNT"}) || row.level.empty()) {
            continue;
        }
        // The strict comparison keeps the first of equal scores and never picks a score of 0, so
        // an ear with nothing above 0 returns "0" with no comparison or index.
        if (Number(row.score) > (chosen < 0 ? 0 : Number(rows[chosen].score))) {
            chosen = i;
        }
    }
    if (chosen < 0) {
        return result;
    }
    result.pbMax = rows[chosen].score;
    // The rollover is measured from a masked row when one exists at the
    // level of the PB max; the PB max itself stays as found.
    std::string pb = rows[chosen].score;
    std::string level = rows[chosen].level;
    bool maskedMode = Masked(rows[chosen]);
    std::array<bool, 5> used{};
    if (!maskedMode) {
        for (int i = 0; i < 5; ++i) {
            // There is no break, so the last masked row at this level is taken, even when it
            // scored lower than the unmasked one.
            if (Present(rows[i]) && rows[i].level == level && Masked(rows[i])) {
                chosen = i;
                pb = rows[i].score;
                used[i] = true;
                maskedMode = true;
            }
        }
    }
    if (maskedMode) {
        for (int i = 0; i < 5; ++i) {
            if (Masked(rows[i]) && !used[i] && rows[i].score == pb && !(rows[i].level < level)) {
                chosen = i;
                level = rows[i].level;
            }
        }
        for (int i = 0; i < 5; ++i) {
            // A better masked row at another level can replace the one found above. With 90
            // unmasked at 60, 80 masked at 60 and 86 masked at 70, the rollover starts from 86 at
            // 70 while pbMax stays 90.
            if (Masked(rows[i]) && !used[i] && Present(rows[i]) && Number(rows[i].score) > Number(pb)) {
                chosen = i;
                pb = rows[i].score;
                level = rows[i].level;
                used[i] = true;
            }
        }
    }
    const int floor = Number(rows[chosen].level);
    for (const WordRowTexts &row : rows) {
        // Looks for a lower score at a higher level than the chosen row; in masked mode unmasked
        // rows are passed over. The last match in row order wins, not the lowest score. With 90 at
        // 50 and 70 at 80, the comparison is 70 and the index 0.22.
        if (Present(row) && !row.level.empty() && (!maskedMode || Masked(row)) && Number(row.level) > floor &&
            Number(row.score) < Number(pb)) {
            result.comparison = row.score;
        }
    }
    if (!result.comparison.empty() && Number(pb) > 0) {
        result.index = RolloverIndexText(Number(pb), Number(result.comparison));
    }
    return result;
}

// Callers in the middle of an entry pass TextsAfter, otherwise the old text of that box would be
// counted.
Outcome ComputePbMaxRollover(char ear, const BoxTexts &boxes)
{
    std::array<WordRowTexts, 5> rows;
    for (int row = 1; row <= 5; ++row) {
        rows[row - 1] = {boxes.text(WordBoxName(ear, WordItem::Score, row)),
                         boxes.text(WordBoxName(ear, WordItem::Level, row)),
                         boxes.text(WordBoxName(ear, WordItem::Masking, row))};
    }
    const PbRollover pb = PbMaxAndRollover(rows);
    const bool left = ear == 'L';
    const std::string writer = left ? "ZovFilerPBL" : "ZovFilerPB";
    Outcome outcome;
    // All three values are queued even when empty, so a recalculation covers the previous one
    // completely. The comparison score has no box here; PB max and index are shown as well.
    outcome.fields.push_back({writer, left ? "115.12" : "115.09", pb.pbMax});
    outcome.fields.push_back({writer, left ? "115.13" : "115.1", pb.comparison});
    outcome.fields.push_back({writer, left ? "115.14" : "115.11", pb.index});
    SetText(outcome, left ? "ePBL" : "ePBR", pb.pbMax);
    SetText(outcome, left ? "ePIL" : "ePIR", pb.index);
    outcome.enableSave = true;
    return outcome;
}
