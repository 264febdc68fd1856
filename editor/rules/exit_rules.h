// One table for the form: the exit rule of each box family and the hint
// each box shows.
#pragma once

#include "editor/rules/outcome.h"

#include <string>
#include <string_view>

// A box's exit rule: called on every exit of the box (each rule does nothing
// for a box left unchanged, except moving the focus past empty word rows).
using ExitRule = Outcome (*)(const BoxEntry &entry, const BoxTexts &boxes);

// The rule of a family (for the plain combo boxes the rule of a changed
// selection); nullptr for the families without one (the computed
// averages and the visit boxes, whose rules are the form's own).
ExitRule ExitRuleFor(BoxFamily family);

// The hint of a pure-tone, SRT, comfort level or word recognition box, and
// "Select from list" for the material and presentation boxes; empty for the
// boxes whose hint is not set by these rules.
std::string BoxHint(BoxFamily family, std::string_view control);
