/*
 * Gathers the clinical findings of the form's boxes and lets them hold back a signature.
 * ReadCheckSettings() reads the limits, ExamFindings() applies the rules with them,
 * SignDespiteFindings() puts the question, and AskBeforeSigning() acts on the answer.
 * AskBeforeSigning() must run before the visit writer's Update(), since it works by taking the
 * date out of that writer's queue.
 */
#include "editor/exam/open_findings.h"

#include "broker/dialog_service.h"
#include "broker/utilities.h"
#include "editor/exam/editor_settings.h"
#include "editor/exam/view_texts.h"
#include "records/zov_data_control.h"
#include "records/zov_filer.h"
#include "records/zov_radio_group.h"

namespace {

// Whole numbers above zero count: " 45 " gives 45, while an empty text, 0, -5 or 45.5 gives the
// fallback.
int attenuationSetting(const QString &name, int fallback)
{
    bool ok = false;
    const int value = ReadRegData(TRegRoot::Machine, kEditorSettingsKey, name).trimmed().toInt(&ok);
    return ok && value > 0 ? value : fallback;
}

// Both limits or neither: a range that is not one keeps the defaults.
AdmittanceRange admittanceSetting()
{
    const auto read = [](const QString &name) {
        bool ok = false;
        const double value = ReadRegData(TRegRoot::Machine, kEditorSettingsKey, name).trimmed().toDouble(&ok);
        return ok ? value : -1.0;
    };
    // An unreadable limit comes back as -1.0 and fails the test below: a low of 0.4 with no high
    // gives {0.4, -1.0}, so the defaults stay.
    const AdmittanceRange range{read(kNormalAdmittanceLowSetting), read(kNormalAdmittanceHighSetting)};
    return range.low > 0 && range.high > range.low ? range : AdmittanceRange{};
}

bool switchedOn(const QString &text)
{
    const QString value = text.trimmed().toLower();
    return value == u"1" || value == u"yes" || value == u"true" || value == u"on";
}

} // namespace

TCheckSettings ReadCheckSettings()
{
    TCheckSettings settings;
    settings.attenuation.earphones =
        attenuationSetting(kEarphoneAttenuationSetting, settings.attenuation.earphones);
    settings.attenuation.inserts =
        attenuationSetting(kInsertAttenuationSetting, settings.attenuation.inserts);
    settings.normalAdmittance = admittanceSetting();
    settings.askBeforeSigning =
        switchedOn(ReadRegData(TRegRoot::Machine, kEditorSettingsKey, kAskBeforeSigningSetting));
    return settings;
}

std::vector<Finding> ExamFindings(TExamView &view, const TCheckSettings &settings)
{
    // The item chosen, not the value checked on the group's exit: a click
    // counts at once.
    TZovDataControl *control = view.control(QStringLiteral("rgTransTyp"));
    // With no such box, no radio group in it or no item chosen, the code is empty and
    // TransducerOfCode() decides what that means.
    const auto *group = control ? qobject_cast<const TZovRadioGroup *>(control->widget()) : nullptr;
    const QString code = group ? group->ZovInternalCodes().value(group->ItemIndex()) : QString();
    return ClinicalFindings(TViewBoxTexts(view), TransducerOfCode(code.toStdString()), settings.attenuation,
                            settings.normalAdmittance);
}

bool SignDespiteFindings(const TExamSession &exam)
{
    const TCheckSettings settings = ReadCheckSettings();
    if (!settings.askBeforeSigning) {
        return true;
    }
    const std::vector<Finding> findings = ExamFindings(exam.view, settings);
    if (findings.empty()) {
        return true;
    }
    QString text = QStringLiteral("These findings are open: sign anyway?");
    for (const Finding &finding : findings) {
        text += QStringLiteral("\r\n") + QString::fromStdString(finding.text);
    }
    const TMsgButton answer = dialogs().showMessage(
        {QString(), text, TMsgKind::Confirmation, TMsgButton::Yes | TMsgButton::No, TMsgButton::No},
        exam.view.window());
    return answer == TMsgButton::Yes;
}

void AskBeforeSigning(const TExamSession &exam)
{
    const QString dateSigned = QStringLiteral("ZoveDatSign");
    TZovFiler *filer = exam.components.ZovFiler1;
    TZovDataControl *box = exam.view.control(dateSigned);
    // A date filed earlier is not in the queue, so saving other fields of a signed exam asks
    // nothing.
    const bool signing = filer && box && filer->ChangedControls().contains(box) &&
                         exam.view.boxText(dateSigned).trimmed().size() > 1;
    if (!signing || SignDespiteFindings(exam)) {
        return;
    }
    // Both places must lose the date: the queue, so that Update() does not file it, and the box,
    // because signAndTransmit() goes by the box's text.
    filer->RemoveChangedControl(box);
    exam.view.setBoxText(dateSigned, QString());
}
