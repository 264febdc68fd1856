// Exit rules of the pure-tone boxes and the no-test rules applied when the
// tab is shown (the masking and range rules they share are in rule_support.h).
// Every rule returns an empty outcome for a box left unchanged.
#pragma once

#include "editor/rules/box_names.h"
#include "editor/rules/outcome.h"

#include <string_view>

// The upper limits of a threshold, by the group of its field number: 80 for
// bone (initial groups 70 and 80; retest and final groups 72, 75, 82, 85),
// 105 otherwise.
int InitialUpperLimit(std::string_view field);
int RetestFinalUpperLimit(std::string_view field);

// An initial threshold; a no-test code switches off the rest of its row.
Outcome ValidateInitialThreshold(const BoxEntry &entry, const BoxTexts &boxes);
// A retest or final threshold; "N" and "NR" read as the no-response mark.
Outcome ValidateRetestFinal(const BoxEntry &entry, const BoxTexts &boxes);

// The exit handlers of the threshold boxes: the rule, then the averages of
// the ear that the box's frequency takes part in.
Outcome InitialThresholdExit(const BoxEntry &entry, const BoxTexts &boxes);
Outcome RetestFinalExit(const BoxEntry &entry, const BoxTexts &boxes);

// The retest, final and masking boxes of a row are disabled.
Outcome DisableRowOnNoTest(const ToneBox &initial);
// When the Pure Tones tab is shown and at each save: rows whose initial box
// holds exactly "CNT" or "DNT" are switched off (never on), the same for the
// word recognition rows, and the SRT finals and masking levels are writable
// unless their ear's initial SRT is a no-test code.
Outcome ApplyNoTestRules(const BoxTexts &boxes);
