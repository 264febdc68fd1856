// What every entry rule does with a text and an outcome: drop spaces, find a
// character outside a permitted set, set a text, queue a value, refuse.
#pragma once

#include "editor/rules/outcome.h"

#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view kDigits = "0123456789";

// The text without any space.
std::string WithoutSpaces(std::string_view text);
bool Contains(std::string_view text, std::string_view part);
// The first character of `text` that is not in `allowed` (a whole UTF-8
// sequence, so the message shows what was typed); nothing when all are.
std::optional<std::string> FirstCharacterOutside(std::string_view text, std::string_view allowed);
// "CNT" when the text holds it, then "DNT" when it holds that (so DNT wins);
// nothing when it holds neither.
std::optional<std::string> NoTestCode(std::string_view text);

// The one change of a box in an outcome, added when it is not there yet.
BoxChange &ChangeOf(Outcome &outcome, std::string_view control);
void SetText(Outcome &outcome, std::string_view control, std::string text);
void Queue(Outcome &outcome, std::string_view control, std::string value);
// The entry is refused: its message, the box shows its stored text again
// and, when `focusBack`, keeps the focus. Texts set for it are dropped.
void Refuse(Outcome &outcome, const BoxEntry &entry, std::string message, bool focusBack = true);
// The first box of a row (initial threshold, word score): upper case without
// spaces, every character in `allowed` ("Illegal Character " otherwise), a
// no-test code shown and queued with the rest of the row emptied, queued
// empty and disabled. Otherwise the row is enabled and the text returned for
// the rule's number checks; nothing when the outcome is complete.
std::optional<std::string> RowLeaderEntry(Outcome &outcome, const BoxEntry &entry, std::string_view allowed,
                                          const std::vector<std::string> &others);
// The entry rules several tabs share.
// A masking level (pure tone, SRT and word recognition): 0 to 105 or CNM;
// empty, "@" and "0" delete the stored level.
Outcome ValidateMasking(const BoxEntry &entry, const BoxTexts &boxes);
// A whole number from `minimum` to `maximum`; empty or "@" deletes the stored
// value. It never enables Save: its callers do. refused() tells a rejection.
Outcome ValidateIntRange(const BoxEntry &entry, int minimum, int maximum);

// Appends what `more` does to `outcome` (the later change of a box wins).
void Append(Outcome &outcome, const Outcome &more);

// The box texts as they read once an outcome is applied: its new texts,
// the left box's stored text after a refusal, the rest from the form.
class TextsAfter : public BoxTexts
{
public:
    TextsAfter(const BoxTexts &form, const BoxEntry &entry, const Outcome &outcome)
        : m_form(form), m_entry(entry), m_outcome(outcome)
    {}
    std::string text(std::string_view control) const override;
    bool enabled(std::string_view control) const override;

private:
    const BoxTexts &m_form;
    const BoxEntry &m_entry;
    const Outcome &m_outcome;
};
