// What happens when a box of the exam form is left: the family's rule, found
// through one dispatch table, decides an outcome, and one function applies it
// to the form.
#pragma once

#include "editor/exam/exam_context.h"
#include "editor/rules/outcome.h"

#include <QString>

#include <functional>

class QWidget;

using TBoxRule = Outcome (*)(const BoxEntry &entry, const BoxTexts &boxes);

// The rule of a family.
TBoxRule RuleOf(BoxFamily family);

// The box texts a rule reads, taken from the form.
class TFormBoxTexts : public BoxTexts
{
public:
    explicit TFormBoxTexts(TExamView &view) : m_view(view) {}
    std::string text(std::string_view control) const override;
    bool enabled(std::string_view control) const override;

private:
    TExamView &m_view;
};

// Everything an outcome may touch.
struct TOutcomeTarget
{
    TExamView &view;
    const TExamComponents &components;
    const TExamValues &values;
    std::function<void(const QString &ear)> recomputeAverages;
    // A box's widget by control name (plain combo boxes included); nullptr when unknown.
    std::function<QWidget *(const QString &name)> box;
};

// Applies an outcome of the box `left`: messages through the dialog seam,
// texts set, values queued on the writers of their fields for the exam's
// IENS, a refused box restored, boxes enabled, disabled, made read-only or
// writable, the focus returned or moved, and the averages of the ears named
// recomputed. Save is enabled when the outcome says so.
void ApplyOutcome(const TOutcomeTarget &target, const QString &left, const Outcome &outcome);
