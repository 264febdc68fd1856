/*
 * Checks what was typed into the immittance and tuning-fork boxes and answers with an Outcome,
 * without touching the form. The exit rules do nothing for an unchanged text; otherwise they
 * normalise it where needed, then either refuse it or record a value to queue. Middle ear pressure
 * reaches further: a no-test code empties and disables its ear's boxes, while a number enables
 * them. The same switching-off is built again when the tab is shown, from the texts already in the
 * pressure boxes.
 */
#include "editor/rules/immittance_rules.h"

#include "editor/rules/box_names.h"
#include "editor/rules/box_text.h"
#include "editor/rules/rule_support.h"

#include <algorithm>
#include <charconv>

namespace {

// Counts characters in UTF-8 by skipping continuation bytes, those of the form 10xxxxxx. "é" is
// the two bytes C3 A9 and counts as one, so the length limits hold for accented text too.
std::size_t CharacterCount(std::string_view text)
{
    return std::count_if(text.begin(), text.end(),
                         [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// The Weber and sign rules: the box shows its text upper-cased; the text
// without spaces is queued when it is empty or one of `values`.
Outcome ChoiceRule(const BoxEntry &entry, std::initializer_list<std::string_view> values, const char *message)
{
    Outcome outcome;
    if (!entry.changed()) {
        return outcome;
    }
    // Typed " m l" is shown as " M L" but compared and queued as "ML".
    const std::string shown = Upper(entry.text);
    const std::string value = WithoutSpaces(shown);
    if (!value.empty() && std::find(values.begin(), values.end(), value) == values.end()) {
        Refuse(outcome, entry, message, false);
        return outcome;
    }
    SetText(outcome, entry.control, shown);
    Queue(outcome, entry.control, value);
    outcome.enableSave = true;
    return outcome;
}

} // namespace

Outcome DisableImmittanceEar(char ear)
{
    Outcome outcome;
    for (const NamedBox &box : ImmittanceEarBoxes(ear)) {
        outcome.disable.push_back(box.control);
        SetText(outcome, box.control, "");
        if (box.control.starts_with("cb")) {
            // The tympanogram type has its own writer elsewhere; emptied here on the immittance one.
            outcome.fields.push_back({"ZovFilerA", box.field, ""});
        } else {
            Queue(outcome, box.control, "");
        }
    }
    outcome.enableSave = true;
    return outcome;
}

Outcome EnableImmittanceEar(char ear)
{
    Outcome outcome;
    for (const NamedBox &box : ImmittanceEarBoxes(ear)) {
        outcome.enable.push_back(box.control);
    }
    return outcome;
}

Outcome ApplyPressureRuleOnShow(const BoxTexts &boxes)
{
    Outcome outcome;
    for (char ear : {'R', 'L'}) {
        const std::string pressure = boxes.text(PressureBoxName(ear));
        // Compared exactly: lower case or an added space does not count here, unlike on exit,
        // where the text is normalised first.
        if (pressure == "CNT" || pressure == "DNT") {
            Append(outcome, DisableImmittanceEar(ear));
        }
    }
    // Append carries over the enableSave that DisableImmittanceEar sets; clearing it here keeps
    // the mere showing of the tab from enabling Save.
    outcome.enableSave = false;
    return outcome;
}

Outcome ValidateEarPressure(const BoxEntry &entry, const BoxTexts &)
{
    Outcome outcome;
    if (!entry.changed()) {
        return outcome;
    }
    // A control name without an ear falls back to the right ear.
    const char ear = ImmittanceEar(entry.control).value_or('R');
    const std::string text = WithoutSpaces(Upper(entry.text));
    if (const auto bad = FirstCharacterOutside(text, "0123456789CDNT-+")) {
        Refuse(outcome, entry, "Illegal Character " + *bad);
        return outcome;
    }
    // The code need only be contained: "CNT5" passes the character check and becomes "CNT".
    if (const auto code = NoTestCode(text)) {
        outcome = DisableImmittanceEar(ear);
        // Must follow the emptying: a later SetText or Queue replaces the earlier one for the same
        // control, so the code stands even if the pressure box was among those emptied.
        SetText(outcome, entry.control, *code);
        Queue(outcome, entry.control, *code);
        return outcome;
    }
    // A pressure takes its sign in front; no "+" elsewhere.
    const std::optional<int> value = WholeNumber(text);
    // Letters without a code, or a sign alone, form no number: out of range.
    if (!text.empty() && (!value || *value < -600 || *value > 400)) {
        Refuse(outcome, entry, "numbers below -600 or over " + std::to_string(400) + " are not allowed");
        return outcome;
    }
    // Replaces the whole outcome, so it has to come before the text and the value are set.
    outcome = EnableImmittanceEar(ear);
    SetText(outcome, entry.control, text);
    Queue(outcome, entry.control, text);
    outcome.enableSave = true;
    return outcome;
}

// Mind the order of the arguments, maximum before minimum. The text is not stripped, so a space or
// a minus sign is refused as a character before a number is read.
Outcome ValidateRealRange(const BoxEntry &entry, double maximum, double minimum)
{
    Outcome outcome;
    if (!entry.changed()) {
        return outcome;
    }
    if (entry.text.empty() || entry.text == "@") {
        Queue(outcome, entry.control, "@");
        outcome.enableSave = true;
        return outcome;
    }
    if (FirstCharacterOutside(entry.text, ".0123456789")) {
        Refuse(outcome, entry, entry.text + " is not an acceptable value");
        return outcome;
    }
    // More than one point forms no number: refused like a value out of range.
    const std::optional<double> value = Decimal(entry.text);
    if (!value || *value < minimum || *value > maximum) {
        Refuse(outcome, entry,
               "The value must be at least " + ShortestDecimal(minimum) + "\r\nbut not greater than " +
                   ShortestDecimal(maximum));
        return outcome;
    }
    Queue(outcome, entry.control, entry.text);
    outcome.enableSave = true;
    return outcome;
}

Outcome AdmittanceExit(const BoxEntry &entry, const BoxTexts &)
{
    return ValidateRealRange(entry, 15, 0.01);
}

Outcome VolumeExit(const BoxEntry &entry, const BoxTexts &)
{
    return ValidateRealRange(entry, 10, 0.1);
}

Outcome ValidateReflex(const BoxEntry &entry, const BoxTexts &)
{
    Outcome outcome;
    if (!entry.changed()) {
        return outcome;
    }
    const bool halfLife = Contains(entry.control, "eAHL");
    const int minimum = halfLife ? 0 : 50;
    const int maximum = halfLife ? 10 : 105;
    // Wide enough for the longest entries: "105+" takes four characters, and "CNT" takes three
    // although the number 10 needs only two.
    const std::size_t limit = halfLife ? 3 : 4;
    const std::string text = WithoutSpaces(Upper(entry.text));
    const std::string range = std::to_string(minimum) + " and " + std::to_string(maximum);
    if (CharacterCount(text) > limit) {
        Refuse(outcome, entry,
               "You are limited to " + std::to_string(limit) + " characters, the \r\nnumbers between " +
                   range + " and CNT or DNT");
        return outcome;
    }
    // Set before the remaining checks; a later Refuse drops this box's change and turns enableSave
    // off again.
    SetText(outcome, entry.control, text);
    outcome.enableSave = true;
    if (text.empty() || text == "@" || text == "DNT" || text == "CNT") {
        Queue(outcome, entry.control, text.empty() ? "@" : text);
        return outcome;
    }
    if (const auto bad = FirstCharacterOutside(text, halfLife ? "0123456789" : "0123456789+")) {
        Refuse(outcome, entry, "Invalid Character present: " + *bad);
        return outcome;
    }
    // The mark is left out for the range check but kept in what is queued. Where no level can be
    // read, "+" stands in, which forms no number, so the entry is refused as out of range.
    const std::optional<int> value = WholeNumber(LevelBeforeNoResponseMark(text).value_or("+"));
    if (!value || *value < minimum || *value > maximum) {
        Refuse(outcome, entry, "Values must be between " + range);
        return outcome;
    }
    Queue(outcome, entry.control, text);
    return outcome;
}

Outcome ValidateReflexDecay(const BoxEntry &entry, const BoxTexts &)
{
    Outcome outcome;
    if (!entry.changed()) {
        return outcome;
    }
    const std::string text = WithoutSpaces(Upper(entry.text));
    const auto accept = [&](std::string shown, std::string code) {
        SetText(outcome, entry.control, std::move(shown));
        Queue(outcome, entry.control, std::move(code));
        outcome.enableSave = true;
    };
    // The order matters: the codes are looked for anywhere in the text before the first letter
    // decides. So "no cnt" gives CNT, while "no" gives "negative", queued as "0". The shown words
    // are accepted when typed in full, since only their P or N counts.
    if (text.empty() || text == "@") {
        accept("", "@");
    } else if (Contains(text, "CNT")) {
        accept("CNT", "2");
    } else if (Contains(text, "DNT")) {
        accept("DNT", "3");
    } else if (text.front() == 'P') {
        accept("positive", "1");
    } else if (text.front() == 'N') {
        accept("negative", "0");
    } else {
        Refuse(outcome, entry, "Illegal value entered");
    }
    return outcome;
}

Outcome WeberExit(const BoxEntry &entry, const BoxTexts &)
{
    return ChoiceRule(entry, {"L", "R", "ML", "DNT", "CNT"}, "Only L, R, ML, DNT and CNT are allowed.");
}

Outcome SignTestExit(const BoxEntry &entry, const BoxTexts &)
{
    return ChoiceRule(entry, {"-", "+", "DNT", "CNT"}, "Only +, -, DNT or CNT may be entered.");
}

Outcome OtherTextExit(const BoxEntry &entry, const BoxTexts &)
{
    Outcome outcome;
    if (!entry.changed()) {
        return outcome;
    }
    // Characters are counted, not bytes, and spaces count too. An empty text is queued as empty,
    // not as "@".
    if (CharacterCount(entry.text) > 10) {
        Refuse(outcome, entry, "Limited to 10 characters", false);
        return outcome;
    }
    Queue(outcome, entry.control, entry.text);
    outcome.enableSave = true;
    return outcome;
}
