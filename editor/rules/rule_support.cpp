/*
 * Shared tools with which the entry rules build, merge and preview an Outcome, together with the
 * integer range and masking checks. Text helpers prepare and test what was typed; SetText and
 * Queue then record changes, and ChangeOf gathers both under one entry per control. Refuse takes
 * back what was recorded for the box that was left, and Append joins two outcomes. TextsAfter
 * reads the form as it would look once an outcome was applied, without changing it.
 */
#include "editor/rules/rule_support.h"

#include "editor/rules/box_text.h"

#include <algorithm>

namespace {

std::string OutOfRangeMessage(int minimum, int maximum)
{
    return "The value must be at least " + std::to_string(minimum) + "\r\nbut not greater than " +
           std::to_string(maximum);
}

// Expects text the caller has already normalised, and leaves enableSave false, so a caller that
// wants Save enabled sets it itself. The character check lets "-" through but not "+".
Outcome IntRange(const BoxEntry &entry, const std::string &text, int minimum, int maximum)
{
    Outcome outcome;
    if (text.empty() || text == "@") {
        Queue(outcome, entry.control, "@");
        return outcome;
    }
    if (FirstCharacterOutside(text, "-0123456789")) {
        Refuse(outcome, entry, text + " is not a valid integer");
        return outcome;
    }
    const std::optional<int> value = WholeNumber(text);
    if (!value || *value < minimum || *value > maximum) {
        Refuse(outcome, entry, OutOfRangeMessage(minimum, maximum));
        return outcome;
    }
    Queue(outcome, entry.control, text);
    return outcome;
}

} // namespace

// Only the blank is removed; tabs and other white space stay.
std::string WithoutSpaces(std::string_view text)
{
    std::string result;
    std::copy_if(text.begin(), text.end(), std::back_inserter(result), [](char c) { return c != ' '; });
    return result;
}

bool Contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

std::optional<std::string> FirstCharacterOutside(std::string_view text, std::string_view allowed)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (allowed.find(text[i]) != std::string_view::npos) {
            continue;
        }
        std::size_t end = i + 1;
        // A byte from C0 up starts a multi-byte UTF-8 character. Its continuation bytes are taken
        // along so that the message shows the whole character and not a broken piece: with digits
        // allowed, "5é" returns "é", two bytes.
        if (static_cast<unsigned char>(text[i]) >= 0xC0) {
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
                ++end;
            }
        }
        return std::string(text.substr(i, end - i));
    }
    return std::nullopt;
}

std::optional<std::string> NoTestCode(std::string_view text)
{
    // DNT is looked for first, so it wins when both codes occur in the text.
    if (Contains(text, "DNT")) {
        return "DNT";
    }
    if (Contains(text, "CNT")) {
        return "CNT";
    }
    return std::nullopt;
}

// Finds the control's change or adds an empty one, so a text and a queued value set separately end
// in the same entry. The reference points into outcome.boxes and may dangle as soon as that vector
// grows or loses elements: use it at once.
BoxChange &ChangeOf(Outcome &outcome, std::string_view control)
{
    for (BoxChange &change : outcome.boxes) {
        if (change.control == control) {
            return change;
        }
    }
    outcome.boxes.push_back(BoxChange{std::string(control), std::nullopt, std::nullopt});
    return outcome.boxes.back();
}

void SetText(Outcome &outcome, std::string_view control, std::string text)
{
    ChangeOf(outcome, control).text = std::move(text);
}

void Queue(Outcome &outcome, std::string_view control, std::string value)
{
    ChangeOf(outcome, control).queue = std::move(value);
}

void Refuse(Outcome &outcome, const BoxEntry &entry, std::string message, bool focusBack)
{
    outcome.messages.push_back({std::move(message), MessageKind::Warning});
    // Only the changes of the refused box go; those for other boxes, the queued fields and the
    // enable lists stay. Without this, a value queued earlier for the box would remain in the
    // outcome beside the refusal.
    std::erase_if(outcome.boxes, [&](const BoxChange &change) { return change.control == entry.control; });
    outcome.restore = true;
    outcome.focusBack = focusBack;
    outcome.enableSave = false;
}

// A nullopt means the entry is settled, either refused or taken as a no-test code; refused() on
// the outcome tells which. A returned text holds only allowed characters and no code, but it can
// be empty and is neither range-checked nor queued: that is left to the caller.
std::optional<std::string> RowLeaderEntry(Outcome &outcome, const BoxEntry &entry, std::string_view allowed,
                                          const std::vector<std::string> &others)
{
    std::string text = WithoutSpaces(Upper(entry.text));
    if (const auto bad = FirstCharacterOutside(text, allowed)) {
        Refuse(outcome, entry, "Illegal Character " + *bad);
        return std::nullopt;
    }
    if (const auto code = NoTestCode(text)) {
        SetText(outcome, entry.control, *code);
        Queue(outcome, entry.control, *code);
        for (const std::string &other : others) {
            SetText(outcome, other, "");
            Queue(outcome, other, "");
            outcome.disable.push_back(other);
        }
        outcome.enableSave = true;
        return std::nullopt;
    }
    // Assigned, not added: names already in the enable list are lost.
    outcome.enable = others;
    return text;
}

// Where both outcomes set the same thing `more` wins, but an unset optional in it leaves the
// earlier value. Flags are joined with "or", so `more` can turn one on but not off.
void Append(Outcome &outcome, const Outcome &more)
{
    outcome.messages.insert(outcome.messages.end(), more.messages.begin(), more.messages.end());
    for (const BoxChange &change : more.boxes) {
        BoxChange &mine = ChangeOf(outcome, change.control);
        if (change.text) {
            mine.text = change.text;
        }
        if (change.queue) {
            mine.queue = change.queue;
        }
    }
    outcome.fields.insert(outcome.fields.end(), more.fields.begin(), more.fields.end());
    outcome.enable.insert(outcome.enable.end(), more.enable.begin(), more.enable.end());
    outcome.disable.insert(outcome.disable.end(), more.disable.begin(), more.disable.end());
    outcome.readOnly.insert(outcome.readOnly.end(), more.readOnly.begin(), more.readOnly.end());
    outcome.writable.insert(outcome.writable.end(), more.writable.begin(), more.writable.end());
    outcome.focusBack = outcome.focusBack || more.focusBack;
    outcome.restore = outcome.restore || more.restore;
    if (more.focusTo) {
        outcome.focusTo = more.focusTo;
    }
    outcome.enableSave = outcome.enableSave || more.enableSave;
    // An ear already listed is not added again.
    for (const std::string &ear : more.recomputeAverages) {
        if (std::find(outcome.recomputeAverages.begin(), outcome.recomputeAverages.end(), ear) ==
            outcome.recomputeAverages.end()) {
            outcome.recomputeAverages.push_back(ear);
        }
    }
    outcome.recomputePta3AndPta2 = outcome.recomputePta3AndPta2 || more.recomputePta3AndPta2;
    outcome.recomputePta4 = outcome.recomputePta4 || more.recomputePta4;
    if (more.serverCheck) {
        outcome.serverCheck = more.serverCheck;
    }
}

std::string TextsAfter::text(std::string_view control) const
{
    // A restore outranks the rest: the box will show its stored text, whatever was typed.
    // Otherwise a new text in the outcome comes before the typed one, and other boxes are read
    // from the form.
    if (control == m_entry.control && m_outcome.restore) {
        return m_entry.storedText;
    }
    for (const BoxChange &change : m_outcome.boxes) {
        if (change.control == control && change.text) {
            return *change.text;
        }
    }
    return control == m_entry.control ? m_entry.text : m_form.text(control);
}

bool TextsAfter::enabled(std::string_view control) const
{
    const auto named = [&](const std::vector<std::string> &list) {
        return std::find(list.begin(), list.end(), control) != list.end();
    };
    // Disable is tested first, so a control named in both lists reads as disabled.
    if (named(m_outcome.disable)) {
        return false;
    }
    return named(m_outcome.enable) || m_form.enabled(control);
}

// Takes the text as typed, so a space in it is refused.
Outcome ValidateIntRange(const BoxEntry &entry, int minimum, int maximum)
{
    return entry.changed() ? IntRange(entry, entry.text, minimum, maximum) : Outcome{};
}

Outcome ValidateMasking(const BoxEntry &entry, const BoxTexts &)
{
    Outcome outcome;
    if (!entry.changed()) {
        return outcome;
    }
    const std::string text = WithoutSpaces(Upper(entry.text));
    // A "0" counts as deletion: it stays visible while "@" is queued. "CNM" need only be
    // contained, and anything around it is dropped.
    if (const bool deleted = text.empty() || text == "@" || text == "0"; deleted || Contains(text, "CNM")) {
        SetText(outcome, entry.control, deleted ? text : "CNM");
        Queue(outcome, entry.control, deleted ? "@" : "CNM");
        outcome.enableSave = true;
        return outcome;
    }
    if (const auto bad = FirstCharacterOutside(text, kDigits)) {
        Refuse(outcome, entry, "Illegal Character " + *bad + " for field:" + entry.field);
        return outcome;
    }
    outcome = IntRange(entry, text, 0, 105);
    // IntRange has already queued the value, and SetText adds the normalised text to the same
    // entry. After a refusal nothing may be set here, or the change that Refuse erased would come
    // back.
    if (!outcome.refused()) {
        SetText(outcome, entry.control, text);
        outcome.enableSave = true;
    }
    return outcome;
}
