// The exam form's widgets, made once from the control table: the page
// control with its four tab sheets, the paper form's texts, a widget a box
// in the table's order (the focus chain), the re-transmission label.
#pragma once

#include "editor/exam/exam_boxes.h"

#include <QHash>
#include <QString>

#include <functional>

class QCheckBox;
class QLabel;
class QMainWindow;
class QTabWidget;
class QWidget;

struct TExamFormWidgets
{
    QTabWidget *pages = nullptr; // pcVisit
    QWidget *tsVisit = nullptr, *tsTone = nullptr, *tsSpeech = nullptr, *tsAcoustic = nullptr;
    QLabel *ReTransLabel = nullptr;
    QCheckBox *CkBx1 = nullptr;
    // By control name.
    QHash<QString, QWidget *> boxes;

    QWidget *tab(TExamTab tab) const;
};

// Called for each box right after it is made, before the next one.
using TBoxWiring = std::function<void(const TBoxDef &def, QWidget *widget)>;

// Makes the widgets as children of `window`, whose central widget the page
// control becomes.
TExamFormWidgets BuildExamForm(QMainWindow &window, const TBoxWiring &wire);
