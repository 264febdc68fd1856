/*
 * Carries out what a rule decided when the user leaves a box of the exam form. RunBoxExit finds
 * the rule for the box's family, lets it judge the entry against the form's texts, and hands the
 * outcome to ApplyOutcome, which works through it in a fixed order: messages, texts, queued
 * values, box states, focus, averages. A server check comes last, and its answer is a further
 * outcome that goes through ApplyOutcome again. Queued values go to filers under the exam's IENS.
 */
#include "editor/form/box_exit.h"

#include "broker/dialog_service.h"
#include "broker/rpc_broker.h"
#include "editor/exam/exam_boxes.h"
#include "editor/rules/exit_rules.h"
#include "editor/rules/speech_rules.h"
#include "records/zov_data_control.h"
#include "records/zov_filer.h"
#include "records/zov_validator.h"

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
    // Warning gets here by its break, and a value outside the three cases would also show as a
    // warning.
    return TMsgKind::Warning;
}

// Applies `apply` to each named box.
void forEach(const TOutcomeTarget &target, const std::vector<std::string> &names,
             const std::function<void(QWidget &)> &apply)
{
    for (const std::string &name : names) {
        if (QWidget *widget = target.box(ToQString(name))) {
            apply(*widget);
        }
    }
}

void queueBox(const TOutcomeTarget &target, const std::string &name, const std::string &value)
{
    const TBoxDef *def = FindBox(name);
    // The box's definition supplies both the filer and the field. A box with no definition, or
    // whose writer has no filer, queues nothing and reports nothing.
    if (TZovFiler *filer = def ? target.components.filer(ToQString(def->writer)) : nullptr) {
        filer->AddChange(kExamFile, target.values.IENS, ToQString(def->field), ToQString(value));
    }
}

// The server's word on a value, with the box's validator; false when refused.
bool serverAccepts(const TOutcomeTarget &target, const ServerCheck &check)
{
    TZovDataControl *box = target.view.control(ToQString(check.control));
    TZovValidator *validator = box ? box->ZovValidator() : nullptr;
    // With no control or no validator the value counts as refused, just as when Validate() says
    // no.
    if (!validator) {
        return false;
    }
    validator->SetValues(kExamFile, target.values.IENS, ToQString(check.field), ToQString(check.value));
    return validator->Validate();
}

} // namespace

void ApplyOutcome(const TOutcomeTarget &target, const QString &left, const QString &storedText,
                  const Outcome &outcome)
{
    TExamView &view = target.view;
    for (const RuleMessage &message : outcome.messages) {
        dialogs().showMessage(TMessage{QString(), ToQString(message.text), messageKind(message.kind),
                                       TMsgButton::Ok, TMsgButton::None},
                              view.window());
    }
    if (outcome.restore) {
        view.setBoxText(left, storedText);
    }
    // Runs after the restore, so a change that names the left box replaces the stored text just
    // put back. Text and queue are independent: a change may show a text without queuing it, or
    // queue a value without showing it.
    for (const BoxChange &change : outcome.boxes) {
        if (change.text) {
            view.setBoxText(ToQString(change.control), ToQString(*change.text));
        }
        if (change.queue) {
            queueBox(target, change.control, *change.queue);
        }
    }
    for (const FieldQueue &field : outcome.fields) {
        if (TZovFiler *filer = target.components.filer(ToQString(field.writer))) {
            filer->AddChange(kExamFile, target.values.IENS, ToQString(field.field), ToQString(field.value));
        }
    }
    forEach(target, outcome.enable, [](QWidget &w) { w.setEnabled(true); });
    // Disabling follows enabling, so a name in both lists ends up disabled.
    forEach(target, outcome.disable, [](QWidget &w) { w.setEnabled(false); });
    const auto setReadOnly = [](bool readOnly) {
        return [readOnly](QWidget &w) {
            // Read-only is applied to line edits alone; other widgets in these lists are passed
            // over.
            if (auto *edit = qobject_cast<QLineEdit *>(&w)) {
                edit->setReadOnly(readOnly);
            }
        };
    };
    forEach(target, outcome.readOnly, setReadOnly(true));
    forEach(target, outcome.writable, setReadOnly(false));
    if (outcome.enableSave) {
        view.EnableSave();
    }
    // Returning the focus wins over moving it: focusTo is looked at only when focusBack is not
    // set.
    if (outcome.focusBack) {
        if (TZovDataControl *box = view.control(left)) {
            box->refuseAndFocusBack();
        }
    } else if (TZovDataControl *box = outcome.focusTo ? view.control(ToQString(*outcome.focusTo)) : nullptr) {
        // Inside the exit the focus may still be moved: the control the user
        // was moving to is then never entered.
        box->widget()->setFocus(Qt::OtherFocusReason);
    }
    // The hook may be unset, and calling an empty std::function throws.
    if (target.recomputeAverages && (outcome.recomputePta3AndPta2 || outcome.recomputePta4)) {
        for (const std::string &ear : outcome.recomputeAverages) {
            target.recomputeAverages(ToQString(ear), outcome.recomputePta3AndPta2, outcome.recomputePta4);
        }
    }
    if (outcome.serverCheck) {
        const ServerCheck &check = *outcome.serverCheck;
        bool accepted = false;
        try {
            accepted = serverAccepts(target, check);
        } catch (const EBrokerError &) {
            // Unchecked, the value would be shown and never saved: the box
            // shows what is stored again, and the error is reported.
            view.setBoxText(left, storedText);
            throw;
        }
        // The recursion ends with the first outcome that carries no server check.
        ApplyOutcome(target, left, storedText, ListNameServerAnswer(check, accepted));
    }
}

void RunBoxExit(const TOutcomeTarget &target, const BoxEntry &entry)
{
    const ExitRule rule = ExitRuleFor(entry.family);
    if (!rule) {
        return;
    }
    TViewBoxTexts texts(target.view);
    ApplyOutcome(target, ToQString(entry.control), ToQString(entry.storedText), rule(entry, texts));
}
