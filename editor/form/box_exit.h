// What happens when a box of the exam form is left: the family's exit rule
// decides an outcome, and one function applies it to the form.
#pragma once

#include "editor/exam/exam_session.h"
#include "editor/exam/view_texts.h"
#include "editor/rules/outcome.h"

#include <QString>

#include <functional>

class QWidget;

// Recomputes the averages of an ear ("R" or "L"): the three- and
// two-frequency ones, the four-frequency one, or both.
using TAveragesHook = std::function<void(const QString &ear, bool pta3AndPta2, bool pta4)>;

// Everything an outcome may touch.
struct TOutcomeTarget
{
    TExamView &view;
    const TExamComponents &components;
    const TExamValues &values;
    TAveragesHook recomputeAverages;
    // A box's widget by control name, plain combo boxes included; nullptr when unknown.
    std::function<QWidget *(const QString &name)> box;
};

// Applies an outcome of the box `left` (whose stored text a refusal puts
// back): messages through the dialog seam, the text restored, texts set,
// values queued on the writers of their fields for the exam's IENS, boxes
// enabled, disabled, read-only or writable, Save enabled, the focus returned
// or moved, the averages recomputed, and a server check of the value run
// with the box's validator before its answer is applied in turn.
void ApplyOutcome(const TOutcomeTarget &target, const QString &left, const QString &storedText,
                  const Outcome &outcome);

// The exit of a box: its family's rule over the entry, applied.
void RunBoxExit(const TOutcomeTarget &target, const BoxEntry &entry);
