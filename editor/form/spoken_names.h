// What a screen reader says for each box of the exam form: made from the
// paper form's own row and column texts, as a reader of the paper form
// would name the box ("Right air initial, 4000 Hz").
#pragma once

#include "editor/exam/exam_boxes.h"

#include <string>

// The box's name for listeners; never empty for a box of the table.
std::string SpokenBoxName(const TBoxDef &box);

// A heading of the paper form as it is said: words in lower case but the
// first and the abbreviations, line breaks as spaces, no closing colon.
std::string SpokenHeading(const std::string &heading);
