// A form reduced to what rules read (texts and enabled states by control
// name) and readers of an outcome, for the rule tables.
#pragma once

#include "editor/rules/outcome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>

// Implements the interface through which rules read other boxes, so a test lists just the texts
// that matter to it.
class FormBoxes : public BoxTexts
{
public:
    FormBoxes() = default;
    FormBoxes(std::initializer_list<std::pair<const std::string, std::string>> texts) : m_texts(texts) {}

    std::string text(std::string_view control) const override
    {
        // The map is keyed by std::string with the default comparison, which cannot look up a
        // string_view, so the name is copied. A control that was never set reads as empty instead
        // of failing.
        const auto found = m_texts.find(std::string(control));
        return found == m_texts.end() ? std::string() : found->second;
    }
    bool enabled(std::string_view control) const override
    {
        return !m_disabled.contains(std::string(control));
    }

    void set(const std::string &control, const std::string &text) { m_texts[control] = text; }

private:
    std::map<std::string, std::string> m_texts;
    std::set<std::string> m_disabled;
};

// The box `control` left with `text`, which had `entryText` when it got the
// focus; its stored value is `entryText` unless given.
inline BoxEntry Left(std::string control, std::string field, std::string text, std::string entryText = "",
                     BoxFamily family = BoxFamily::Threshold)
{
    BoxEntry entry;
    entry.control = std::move(control);
    entry.field = std::move(field);
    entry.text = std::move(text);
    // Copied rather than moved, because storedText below needs the same value.
    entry.entryText = entryText;
    entry.family = family;
    entry.storedText = entryText;
    return entry;
}

// Returns the first change for the control, or null. The pointer refers into the outcome, so it
// must not outlive it; Queued and Shown return copies and can therefore take a temporary outcome.
inline const BoxChange *ChangeFor(const Outcome &outcome, const std::string &control)
{
    for (const BoxChange &change : outcome.boxes) {
        if (change.control == control) {
            return &change;
        }
    }
    return nullptr;
}

// nullopt means that nothing is queued, whether the box has no change at all or one that only
// alters its text. An empty string is different: it is a queued value that clears the field.
inline std::optional<std::string> Queued(const Outcome &outcome, const std::string &control)
{
    const BoxChange *change = ChangeFor(outcome, control);
    return change ? change->queue : std::nullopt;
}

// As with Queued, nullopt means the text is left alone, and "" means the box is emptied.
inline std::optional<std::string> Shown(const Outcome &outcome, const std::string &control)
{
    const BoxChange *change = ChangeFor(outcome, control);
    return change ? change->text : std::nullopt;
}

inline std::string Message(const Outcome &outcome)
{
    return outcome.messages.empty() ? std::string() : outcome.messages.front().text;
}

inline bool Lists(const std::vector<std::string> &names, const std::string &control)
{
    return std::find(names.begin(), names.end(), control) != names.end();
}

// The last matching entry wins, unlike in ChangeFor, so a value queued later for the same writer
// and field replaces an earlier one.
inline std::optional<std::string> FieldQueued(const Outcome &outcome, const std::string &writer,
                                              const std::string &field)
{
    std::optional<std::string> value;
    for (const FieldQueue &queue : outcome.fields) {
        if (queue.writer == writer && queue.field == field) {
            value = queue.value;
        }
    }
    return value;
}

// How a refused entry ends: the message, the stored text shown again, and
// whether the focus goes back; nothing queued anywhere.
struct Refusal
{
    std::string message;
    // The default lets most tables give the message alone; the tuning fork rows pass false.
    bool focusBack = true;
};
// Returns at the first mismatch with the reason, so a failed table row tells what differed.
// Exactly one message is required, and a second one fails even if the first is right.
inline ::testing::AssertionResult RefusedAs(const Outcome &outcome, const Refusal &expected)
{
    if (!outcome.restore) {
        return ::testing::AssertionFailure() << "not restored";
    }
    if (outcome.messages.size() != 1 || outcome.messages.front().text != expected.message) {
        return ::testing::AssertionFailure() << "message \"" << Message(outcome) << "\"";
    }
    if (outcome.focusBack != expected.focusBack) {
        return ::testing::AssertionFailure() << "focusBack " << outcome.focusBack;
    }
    // A change that only sets the shown text is tolerated; one that carries a value to store is
    // not.
    for (const BoxChange &change : outcome.boxes) {
        if (change.queue) {
            return ::testing::AssertionFailure() << "queued " << change.control;
        }
    }
    if (!outcome.fields.empty() || outcome.enableSave) {
        return ::testing::AssertionFailure() << "queued a field or enabled Save";
    }
    return ::testing::AssertionSuccess();
}

// An accepted entry: the box shows `shown` (when given) and its field is
// queued with `queued`, without a message.
inline ::testing::AssertionResult AcceptedAs(const Outcome &outcome, const std::string &control,
                                             const std::string &queued, std::optional<std::string> shown = {})
{
    // Save is not looked at here, so a test that cares about it checks enableSave itself, as
    // ExpectTables does.
    if (outcome.refused() || !outcome.messages.empty()) {
        return ::testing::AssertionFailure() << "refused: " << Message(outcome);
    }
    // An optional without a value never equals a string, so expecting "" still requires that an
    // empty value was really queued.
    if (Queued(outcome, control) != queued) {
        return ::testing::AssertionFailure()
               << "queued \"" << Queued(outcome, control).value_or("<none>") << "\"";
    }
    if (shown && Shown(outcome, control) != shown) {
        return ::testing::AssertionFailure()
               << "shown \"" << Shown(outcome, control).value_or("<none>") << "\"";
    }
    return ::testing::AssertionSuccess();
}
