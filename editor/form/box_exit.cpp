#include "editor/form/box_exit.h"

#include "broker/dialog_service.h"
#include "editor/form/exam_boxes.h"
#include "records/zov_data_control.h"
#include "records/zov_filer.h"

#include <QWidget>

#include <array>
#include <utility>

namespace {

// DEFAULT PATH until the entry rules are merged: the text is queued as typed,
// with no check. Each family's entry below is replaced by its rule.
Outcome QueueAsTyped(const BoxEntry &entry, const BoxTexts &)
{
    Outcome outcome;
    outcome.boxes.push_back({entry.control, std::nullopt, entry.text});
    return outcome;
}

const std::array<std::pair<BoxFamily, TBoxRule>, 19> kRules = {{
    {BoxFamily::Threshold, QueueAsTyped},
    {BoxFamily::RetestFinal, QueueAsTyped},
    {BoxFamily::Masking, QueueAsTyped},
    {BoxFamily::Srt, QueueAsTyped},
    {BoxFamily::SrtMasking, QueueAsTyped},
    {BoxFamily::WordScore, QueueAsTyped},
    {BoxFamily::PresentationLevel, QueueAsTyped},
    {BoxFamily::WordMasking, QueueAsTyped},
    {BoxFamily::ListName, QueueAsTyped},
    {BoxFamily::ComfortLevel, QueueAsTyped},
    {BoxFamily::Pressure, QueueAsTyped},
    {BoxFamily::Admittance, QueueAsTyped},
    {BoxFamily::Volume, QueueAsTyped},
    {BoxFamily::Reflex, QueueAsTyped},
    {BoxFamily::Decay, QueueAsTyped},
    {BoxFamily::HalfLife, QueueAsTyped},
    {BoxFamily::Weber, QueueAsTyped},
    {BoxFamily::SignTest, QueueAsTyped},
    {BoxFamily::OtherText, QueueAsTyped},
}};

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

void setEnabled(TExamView &view, const std::vector<std::string> &names, bool enabled)
{
    for (const std::string &name : names) {
        if (TZovDataControl *control = view.control(qs(name))) {
            control->widget()->setEnabled(enabled);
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
    for (const auto &[ruled, rule] : kRules) {
        if (ruled == family) {
            return rule;
        }
    }
    return nullptr;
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
    bool queued = false;
    for (const BoxChange &change : outcome.boxes) {
        if (change.text) {
            view.setBoxText(qs(change.control), qs(*change.text));
        }
        if (change.queue) {
            queued = queueBox(target, change.control, *change.queue) || queued;
        }
    }
    for (const FieldQueue &field : outcome.fields) {
        if (TZovFiler *filer = target.components.filer(qs(field.writer))) {
            filer->AddChange(qs(std::string(kExamFileNumber)), target.values.IENS, qs(field.field),
                             qs(field.value));
            queued = true;
        }
    }
    setEnabled(view, outcome.enable, true);
    setEnabled(view, outcome.disable, false);
    if (queued) {
        view.EnableSave();
    }
    // Inside the exit the focus may still be moved: the control the user
    // was moving to is then never entered.
    const QString focus = outcome.focusBack ? left : outcome.focusTo ? qs(*outcome.focusTo) : QString();
    if (TZovDataControl *box = focus.isEmpty() ? nullptr : view.control(focus)) {
        box->widget()->setFocus(Qt::OtherFocusReason);
    }
    if (target.recomputeAverages) {
        for (const std::string &ear : outcome.recomputeAverages) {
            target.recomputeAverages(qs(ear));
        }
    }
}
