// The clinical checks over the open exam: its findings with the site's
// settings, and the question before signing while findings are open.
#pragma once

#include "editor/exam/exam_session.h"
#include "editor/rules/clinical_checks.h"

#include <vector>

// The machine settings of the checks, read from the editor's settings key:
// the interaural attenuations by transducer (40 and 55 dB unless set), the
// normal peak admittance at 226 Hz (0.3 to 1.5 mmho unless set) and whether
// signing asks while findings are open (off unless set).
struct TCheckSettings
{
    InterauralAttenuation attenuation;
    AdmittanceRange normalAdmittance;
    bool askBeforeSigning = false;
};
TCheckSettings ReadCheckSettings();

// The setting names, for the site's administrators and the tests.
inline const QString kEarphoneAttenuationSetting = QStringLiteral("InterauralAttenuationEarphones");
inline const QString kInsertAttenuationSetting = QStringLiteral("InterauralAttenuationInserts");
inline const QString kAskBeforeSigningSetting = QStringLiteral("AskBeforeSigningWithFindings");
inline const QString kNormalAdmittanceLowSetting = QStringLiteral("NormalPeakAdmittanceLow");
inline const QString kNormalAdmittanceHighSetting = QStringLiteral("NormalPeakAdmittanceHigh");

// Every finding over the form's boxes, with the visit's transducer.
std::vector<Finding> ExamFindings(TExamView &view, const TCheckSettings &settings);

// Before a date signed is filed: with the setting on and findings open, asks
// "These findings are open: sign anyway?" and lists them. True: go on signing.
bool SignDespiteFindings(const TExamSession &exam);

// The signing step's question: when a new date signed is queued and the user
// does not sign anyway, the date leaves the queue and the box, so that the
// rest of the visit tab is saved unsigned and can be signed later.
void AskBeforeSigning(const TExamSession &exam);
