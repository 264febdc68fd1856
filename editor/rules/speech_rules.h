// Exit rules of the SRT, comfort level and word recognition boxes, the codes
// of the plain combo boxes, and PB max with the rollover index.
#pragma once

#include "editor/rules/box_names.h"
#include "editor/rules/outcome.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

// An SRT initial or final box: -10 to 100 with an optional no-response mark;
// CNT and DNT in initial boxes only.
Outcome ValidateSrt(const BoxEntry &entry, const BoxTexts &boxes);
// Keeps the twin boxes of the two tabs in step with an SRT box's text; a
// no-test initial switches off the ear's final and masking boxes.
Outcome SyncSrtFields(std::string_view control, const std::string &text);
// An SRT masking box: the masking rule, then the twin shows the same text.
Outcome SrtMaskingExit(const BoxEntry &entry, const BoxTexts &boxes);
// MCL and UCL: 50 to 105.
Outcome ComfortLevelExit(const BoxEntry &entry, const BoxTexts &boxes);

// A word score box; a no-test code switches off the rest of its row.
Outcome ValidateWordScore(const BoxEntry &entry, const BoxTexts &boxes);
// The row handlers: the box's rule, then PB max and rollover of the ear, the
// material and presentation boxes of the first right row, and the focus
// move past the remaining rows after an empty score.
Outcome WordScoreExit(const BoxEntry &entry, const BoxTexts &boxes);
Outcome PresentationLevelExit(const BoxEntry &entry, const BoxTexts &boxes);
Outcome WordMaskingExit(const BoxEntry &entry, const BoxTexts &boxes);
// Rows whose score box holds exactly "CNT" or "DNT" have their level,
// masking and list boxes disabled.
Outcome ApplyWordRowNoTestRules(const BoxTexts &boxes);

// A word list name, checked in two steps because the server has the last
// word. The first step refuses what cannot be a list name; otherwise it shows
// the normalised text and sets serverCheck. The form then validates the value
// with the box's validator (one round trip) and applies
// ListNameServerAnswer: queued when valid, restored (no message of its own,
// the focus stays where it went) when not.
Outcome ValidateListName(const BoxEntry &entry, const BoxTexts &boxes);
Outcome ListNameServerAnswer(const ServerCheck &check, bool valid);

// The code a plain combo box stores for its text (its position in its list
// plus one), queued on the ear's writer; Save is enabled in every case.
Outcome FileComboCode(std::string_view control, std::string_view field, char ear, std::string_view text);
// The field and ear of a plain combo box ("cbR1" is 110.03 on the right).
struct ComboField
{
    std::string_view control;
    std::string_view field;
    char ear;
};
std::optional<ComboField> ComboFieldFor(std::string_view control);
// The change handler of a plain combo box: FileComboCode with its field
// for the text now selected.
Outcome ComboChange(const BoxEntry &entry, const BoxTexts &boxes);

// PB max and rollover over the five rows of an ear.
struct WordRowTexts
{
    std::string score;
    std::string level;
    std::string masking;
};
struct PbRollover
{
    std::string pbMax;      // "0" without a scored row
    std::string comparison; // empty when none
    std::string index;      // empty when none, else "0.17"
};
PbRollover PbMaxAndRollover(const std::array<WordRowTexts, 5> &rows);
// The index (PB - comparison) / PB rounded to two significant digits and
// written with two decimals; pb > 0.
std::string RolloverIndexText(int pb, int comparison);
// Reads the ear's rows from the boxes, queues PB max, comparison score and
// index on the ear's PB writer and shows PB max and index.
Outcome ComputePbMaxRollover(char ear, const BoxTexts &boxes);
