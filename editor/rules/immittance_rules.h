// Exit rules of the acoustic immittance and tuning-fork boxes, and the rule
// by which a no-test middle ear pressure switches off the boxes of its ear.
#pragma once

#include "editor/rules/outcome.h"

#include <string_view>

// The middle ear pressure: -600 to 400 (a "+" sign is kept), CNT or DNT; a
// no-test code switches the ear's immittance boxes off, a number on again.
Outcome ValidateEarPressure(const BoxEntry &entry, const BoxTexts &boxes);
// The 18 immittance boxes of the ear are disabled, emptied and their fields
// queued empty (on the immittance writer, for the exam's IENS).
Outcome DisableImmittanceEar(char ear);
// The 18 boxes are enabled; nothing else changes.
Outcome EnableImmittanceEar(char ear);
// When the tab is shown: each ear whose pressure box holds exactly "CNT" or
// "DNT" has its immittance boxes switched off.
Outcome ApplyPressureRuleOnShow(const BoxTexts &boxes);

// A decimal from `minimum` to `maximum` with "." as the point; empty or "@"
// deletes the stored value. Save is enabled when it did not refuse.
Outcome ValidateRealRange(const BoxEntry &entry, double maximum, double minimum);
Outcome AdmittanceExit(const BoxEntry &entry, const BoxTexts &boxes); // 0.01 to 15
Outcome VolumeExit(const BoxEntry &entry, const BoxTexts &boxes);     // 0.1 to 10

// A reflex threshold (50 to 105, "+", 4 characters) or, for a half-life box,
// 0 to 10 seconds of 3 digits; CNT and DNT in both.
Outcome ValidateReflex(const BoxEntry &entry, const BoxTexts &boxes);
// Reflex decay: positive, negative, CNT, DNT, stored as codes 1, 0, 2, 3.
Outcome ValidateReflexDecay(const BoxEntry &entry, const BoxTexts &boxes);

// Weber: L, R, ML, DNT, CNT. Stenger and Rinne: +, -, DNT, CNT. Other test:
// at most 10 characters. These refuse without taking the focus back.
Outcome WeberExit(const BoxEntry &entry, const BoxTexts &boxes);
Outcome SignTestExit(const BoxEntry &entry, const BoxTexts &boxes);
Outcome OtherTextExit(const BoxEntry &entry, const BoxTexts &boxes);
