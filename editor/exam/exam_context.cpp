/*
 * Finds a writer by its component name, sets the re-transmission label through the view's window,
 * and turns the stored type of visit into the text and item index kept in the exam's values.
 */
#include "editor/exam/exam_context.h"

#include "records/zov_gets.h"

#include <QLabel>
#include <QWidget>

#include <utility>

TZovFiler *TExamComponents::filer(const QString &name) const
{
    // Built from the current pointers on each call, so a known name whose component is not set
    // gives nullptr too.
    const std::pair<const char *, TZovFiler *> filers[] = {
        {"ZovFiler1", ZovFiler1},         {"ZovFilerA", ZovFilerA},         {"ZovFilerR", ZovFilerR},
        {"ZovFilerL", ZovFilerL},         {"ZovFilerPB", ZovFilerPB},       {"ZovFilerPBL", ZovFilerPBL},
        {"ZovFilerPTA4R", ZovFilerPTA4R}, {"ZovFilerPTA4L", ZovFilerPTA4L}, {"ZovFilerPTA2R", ZovFilerPTA2R},
        {"ZovFilerPTA2L", ZovFilerPTA2L},
    };
    for (const auto &[filerName, component] : filers) {
        if (name == QLatin1String(filerName)) {
            return component;
        }
    }
    return nullptr;
}

void TExamView::setReTransLabel(const QString &text)
{
    // A window without such a label is left alone.
    if (auto *label = window()->findChild<QLabel *>(QStringLiteral("ReTransLabel"))) {
        label->setText(text);
    }
}

int VisitTypeIndexOf(const QString &stored)
{
    if (stored == QLatin1String("C&&P")) {
        return 0;
    }
    if (stored == QLatin1String("Audiological Assessment") ||
        stored == QLatin1String("Audiological Evaluation")) {
        return 1;
    }
    return stored.isEmpty() ? -1 : 2;
}

void TakeVisitType(TExamValues &values, const TZovGets &gets)
{
    const TZovFieldObj *type = gets.GetField(QStringLiteral(".07"));
    // A .07 that was not read counts as empty text, which makes the index -1.
    values.VisitTypeText = type ? type->External : QString();
    values.VisitTypeIndex = VisitTypeIndexOf(values.VisitTypeText);
}
