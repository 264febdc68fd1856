#include "editor/form/box_exit.h"

#include "broker/dialog_service.h"
#include "editor/form/exam_boxes.h"
#include "editor/rules/exit_rules.h"
#include "records/zov_data_control.h"
#include "records/zov_filer.h"

#include <QLineEdit>
#include <QWidget>

namespace {

TMsgKind messageKind(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Information:
        return TMsgKind::Information;
    case MessageKind::Error:
        return TMsgKind::Error;
    case MessageKind::Warning:
        break;
    }
    return TMsgKind::Warning;
}

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

// Plain combo boxes are no data-aware controls: boxes are found as widgets.
void setEnabled(const TOutcomeTarget &target, const std::vector<std::string> &names, bool enabled)
{
    for (const std::string &name : names) {
        if (QWidget *box = target.box(qs(name))) {
            box->setEnabled(enabled);
        }
    }
}

void setReadOnly(const TOutcomeTarget &target, const std::vector<std::string> &names, bool readOnly)
{
    for (const std::string &name : names) {
        if (auto *edit = qobject_cast<QLineEdit *>(target.box(qs(name)))) {
            edit->setReadOnly(readOnly);
        }
    }
}

// Queues `value` for the field of box `name` on its writer; false when the
// box has no writer.
bool queueBox(const TOutcomeTarget &target, const std::string &name, const std::string &value)
{
    const TBoxDef *def = FindBox(name);
    TZovFiler *filer = def ? target.components.filer(qs(def->writer)) : nullptr;
    if (!filer) {
        return false;
    }
    filer->AddChange(qs(std::string(kExamFileNumber)), target.values.IENS, qs(def->field), qs(value));
    return true;
}

} // namespace

TBoxRule RuleOf(BoxFamily family)
{
    return ExitRuleFor(family);
}

std::string TFormBoxTexts::text(std::string_view control) const
{
    return m_view.boxText(QString::fromUtf8(control.data(), qsizetype(control.size()))).toStdString();
}

bool TFormBoxTexts::enabled(std::string_view control) const
{
    TZovDataControl *box = m_view.control(QString::fromUtf8(control.data(), qsizetype(control.size())));
    return !box || box->widget()->isEnabled();
}

void ApplyOutcome(const TOutcomeTarget &target, const QString &left, const Outcome &outcome)
{
    TExamView &view = target.view;
    for (const RuleMessage &message : outcome.messages) {
        dialogs().showMessage(TMessage{QString(), qs(message.text), messageKind(message.kind), TMsgButton::Ok,
                                       TMsgButton::None},
                              view.window());
    }
    // A refused entry shows the value last fetched again.
    if (TZovDataControl *box = outcome.restore ? view.control(left) : nullptr) {
        view.setBoxText(left, box->FilledExternal());
    }
    for (const BoxChange &change : outcome.boxes) {
        if (change.text) {
            view.setBoxText(qs(change.control), qs(*change.text));
        }
        if (change.queue) {
            queueBox(target, change.control, *change.queue);
        }
    }
    for (const FieldQueue &field : outcome.fields) {
        if (TZovFiler *filer = target.components.filer(qs(field.writer))) {
            filer->AddChange(qs(std::string(kExamFileNumber)), target.values.IENS, qs(field.field),
                             qs(field.value));
        }
    }
    setEnabled(target, outcome.enable, true);
    setEnabled(target, outcome.disable, false);
    setReadOnly(target, outcome.readOnly, true);
    setReadOnly(target, outcome.writable, false);
    if (outcome.enableSave) {
        view.EnableSave();
    }
    // A refused box takes the focus back through the records layer once its
    // exit has finished (after a message box the window is activated again);
    // inside the exit the focus may still be moved elsewhere: the control the
    // user was moving to is then never entered.
    if (TZovDataControl *box = outcome.focusBack ? view.control(left) : nullptr) {
        box->refuseAndFocusBack();
    } else if (TZovDataControl *next = outcome.focusTo ? view.control(qs(*outcome.focusTo)) : nullptr) {
        next->focusForCorrection();
    }
    if (target.recomputeAverages) {
        for (const std::string &ear : outcome.recomputeAverages) {
            target.recomputeAverages(qs(ear));
        }
    }
}
