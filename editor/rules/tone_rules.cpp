/*
 * Turns an entry typed in a pure-tone threshold box into an outcome that says what to show, queue,
 * refuse, switch off or recompute; nothing here touches a widget. The validators return an empty
 * outcome for an unchanged entry, then clean the text, check its characters and test the level
 * against the limit of its field group. The exit functions run a validator first and add the
 * averages afterwards, because those depend on whether the entry was refused. Separately from any
 * entry, the no-test rules read the texts of the whole form and return lists of boxes to switch.
 */
#include "editor/rules/tone_rules.h"

#include "editor/rules/box_text.h"
#include "editor/rules/rule_support.h"
#include "editor/rules/speech_rules.h"

#include <algorithm>

namespace {

// "70.04" gives "70". Without a dot, find returns npos and the whole field is the group. The view
// points into the caller's text and must not outlive it.
std::string_view FieldGroup(std::string_view field)
{
    return field.substr(0, field.find('.'));
}

bool GroupIn(std::string_view field, std::initializer_list<std::string_view> groups)
{
    return std::find(groups.begin(), groups.end(), FieldGroup(field)) != groups.end();
}

// Copies ear, conduction and frequency and changes only the stage. Callers see the order retest,
// final, masking in the enable and disable lists.
std::vector<std::string> RowOthers(const ToneBox &initial)
{
    std::vector<std::string> names;
    for (ToneStage stage : {ToneStage::Retest, ToneStage::Final, ToneStage::Masking}) {
        ToneBox box = initial;
        box.stage = stage;
        names.push_back(ToneBoxName(box));
    }
    return names;
}

// The averages a changed air threshold of this frequency takes part in.
void AddAverages(Outcome &outcome, const BoxEntry &entry)
{
    const std::optional<ToneBox> box = ParseToneBox(entry.control);
    // Runs after the validator, since it reads the refusal. A control name that does not parse as
    // a tone box takes part in no average.
    if (!box || box->conduction != Conduction::Air || box->stage == ToneStage::Masking || outcome.refused() ||
        !entry.changed()) {
        return;
    }
    const int f = box->frequency;
    outcome.recomputePta3AndPta2 = f == 500 || f == 1000 || f == 2000;
    outcome.recomputePta4 = f == 1000 || f == 2000 || f == 3000 || f == 4000;
    if (outcome.recomputePta3AndPta2 || outcome.recomputePta4) {
        // One entry for the ear even when both flags are set, as for 1000 and 2000.
        outcome.recomputeAverages.push_back(std::string(1, box->ear));
    }
}

// The range rule on a text, whether or not the box changed.
} // namespace

int InitialUpperLimit(std::string_view field)
{
    // A group not listed, including that of an empty field, falls to 105.
    return GroupIn(field, {"70", "80"}) ? 80 : 105;
}

int RetestFinalUpperLimit(std::string_view field)
{
    return GroupIn(field, {"72", "75", "82", "85"}) ? 80 : 105;
}

Outcome ValidateInitialThreshold(const BoxEntry &entry, const BoxTexts &)
{
    Outcome outcome;
    if (!entry.changed()) {
        return outcome;
    }
    const std::optional<ToneBox> box = ParseToneBox(entry.control);
    // No text comes back when the outcome is already complete, as after a no-test code or an
    // illegal character. The letters C, D, N and T are permitted for the codes, so "c5" gets
    // through and is refused below for want of a number.
    const std::optional<std::string> entered = RowLeaderEntry(
        outcome, entry, "0123456789CDNT+-", box ? RowOthers(*box) : std::vector<std::string>{});
    if (!entered) {
        return outcome;
    }
    const std::string &text = *entered;
    const int limit = InitialUpperLimit(entry.field);
    // A "+" anywhere but once at the end is no level the server files.
    const std::optional<int> value = WholeNumber(LevelBeforeNoResponseMark(text).value_or("+"));
    // A plus alone or a stray sign forms no number: refused like a value out of range.
    if (text.empty() || (value && *value >= -10 && *value <= limit)) {
        SetText(outcome, entry.control, text);
        // The text is queued with its mark, not the number read from it; an emptied box queues an
        // empty text.
        Queue(outcome, entry.control, text);
        outcome.enableSave = true;
        return outcome;
    }
    Refuse(outcome, entry, "numbers below -10 or over " + std::to_string(limit) + " are not allowed");
    return outcome;
}

Outcome ValidateRetestFinal(const BoxEntry &entry, const BoxTexts &)
{
    Outcome outcome;
    if (!entry.changed()) {
        return outcome;
    }
    std::string text;
    // Must come before the character check, which permits neither N nor R. "75 nr" becomes "75+",
    // while "NN" becomes "++" and is refused below.
    for (char c : Upper(entry.text)) {
        if (c == 'N') {
            text += '+';
        } else if (c != 'R' && c != ' ') {
            text += c;
        }
    }
    if (const auto bad = FirstCharacterOutside(text, "0123456789+-")) {
        Refuse(outcome, entry, "Invalid Character present: " + *bad, false);
        return outcome;
    }
    const bool noResponse = Contains(text, "+");
    const std::string number = WithoutNoResponseMark(text);
    const int limit = RetestFinalUpperLimit(entry.field);
    // Only an empty text skips the limits. A lone "+" has an empty number but still enters here
    // and is refused.
    if (!number.empty() || noResponse) {
        // A "+" (or "N") anywhere but once at the end forms no level.
        const std::optional<int> value =
            LevelBeforeNoResponseMark(text) ? WholeNumber(number) : std::optional<int>();
        // A missing value passes this test and is caught by the next one, so "-" gets the too-high
        // message.
        if (value && *value < -10) {
            Refuse(outcome, entry, "Values less than -10 are not allowed!");
            return outcome;
        }
        // No number at all (a lone mark or sign) is refused like a value too high.
        if (!value || *value > limit) {
            Refuse(outcome, entry, "Values greater than " + std::to_string(limit) + " are not allowed!");
            return outcome;
        }
    }
    const std::string shown = noResponse ? number + "+" : number;
    SetText(outcome, entry.control, shown);
    Queue(outcome, entry.control, shown);
    outcome.enableSave = true;
    return outcome;
}

Outcome InitialThresholdExit(const BoxEntry &entry, const BoxTexts &boxes)
{
    Outcome outcome = ValidateInitialThreshold(entry, boxes);
    AddAverages(outcome, entry);
    return outcome;
}

Outcome RetestFinalExit(const BoxEntry &entry, const BoxTexts &boxes)
{
    Outcome outcome = ValidateRetestFinal(entry, boxes);
    AddAverages(outcome, entry);
    return outcome;
}

Outcome DisableRowOnNoTest(const ToneBox &initial)
{
    Outcome outcome;
    // Only the disable list is filled: the texts of these boxes are neither emptied nor queued,
    // unlike when a code is typed in the initial box.
    outcome.disable = RowOthers(initial);
    return outcome;
}

Outcome ApplyNoTestRules(const BoxTexts &boxes)
{
    Outcome outcome;
    for (Conduction conduction : {Conduction::Air, Conduction::Bone}) {
        for (char ear : {'R', 'L'}) {
            // The auto parameter lets one body walk both frequency lists whatever their types.
            const auto rows = [&](const auto &frequencies) {
                for (int f : frequencies) {
                    const ToneBox initial{ear, conduction, ToneStage::Initial, f};
                    const std::string text = boxes.text(ToneBoxName(initial));
                    // Compared exactly, so "cnt" does not switch a row off. A row without a code
                    // adds nothing, not even to the enable list.
                    if (text == "CNT" || text == "DNT") {
                        Append(outcome, DisableRowOnNoTest(initial));
                    }
                }
            };
            if (conduction == Conduction::Air) {
                rows(kAirFrequencies);
            } else {
                rows(kBoneFrequencies);
            }
        }
    }
    Append(outcome, ApplyWordRowNoTestRules(boxes));
    for (char ear : {'R', 'L'}) {
        const std::string initial = boxes.text(SrtBoxName(ear, SrtItem::Initial, false));
        // Each ear's boxes go to one list or the other, so a level in place of a code makes them
        // writable again, which the tone rows above do not do.
        std::vector<std::string> &list =
            initial == "CNT" || initial == "DNT" ? outcome.readOnly : outcome.writable;
        for (SrtItem item : {SrtItem::Final, SrtItem::InitialMasking, SrtItem::FinalMasking}) {
            // Each item has two boxes, such as eRSRTf and eRSRTf2, and both must change together:
            // six names per ear.
            for (bool speech : {false, true}) {
                list.push_back(SrtBoxName(ear, item, speech));
            }
        }
    }
    return outcome;
}
