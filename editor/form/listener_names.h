// Names for screen readers on the exam form's widgets.
#pragma once

#include "editor/exam/exam_boxes.h"

class QWidget;

// The box's spoken name on the widget and on the parts a reader visits
// inside it (a combo box's list and edit).
void NameBoxForListeners(QWidget &widget, const TBoxDef &box);
