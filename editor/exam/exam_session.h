// What every exam sequence works on: the form's values, its record-access
// components and the form itself.
#pragma once

#include "broker/dialog_service.h"
#include "editor/exam/exam_context.h"

struct TExamSession
{
    TExamValues &values;
    TExamComponents &components;
    TExamView &view;
};

// The file of the exam entries.
inline const QString kExamFile = QStringLiteral("509850.9");

// A message box with OK over the exam's window.
void ShowExamMessage(const TExamSession &exam, const QString &text, TMsgKind kind = TMsgKind::Information);
