/*
 * Carries out the steps around choosing a patient and an exam, each working on readers, dialogs
 * and strings that the caller owns. Results go back through the reference parameters, and a string
 * left untouched means that the earlier choice stands.
 */
#include "start_up/exam_choice.h"

#include "broker/dialog_service.h"
#include "records/find_window.h"
#include "records/zov_gets.h"
#include "records/zov_lister.h"
#include "records/zov_lookup.h"

#include <QListWidget>

bool ReadPatient(TZovGets &patients, const QString &dfn, QString &name)
{
    patients.setIENS(dfn + u',');
    patients.GetAndFill();
    // Taken before the errors are looked at, so `name` is overwritten even when the result is
    // false.
    name = ExternalValue(patients, QStringLiteral(".01"));
    if (!patients.ErrorList().empty()) {
        patients.DisplayErrors();
        return false;
    }
    return true;
}

TExamPatient ReadExamPatient(TZovGets &exams, const QString &ien)
{
    exams.setIENS(ien + u',');
    exams.GetAndFill();
    return {InternalValue(exams, QStringLiteral(".02")), ExternalValue(exams, QStringLiteral(".02"))};
}

QString LookUpEntry(TZovLookUp &lookUp)
{
    bool chosenNew = false;
    if (!lookUp.Execute(chosenNew)) {
        return {};
    }
    return lookUp.SelectedIEN();
}

void TakePatientForNewRecord(const QString &startDfn, QString &dfn, QWidget *parent)
{
    if (!startDfn.isEmpty()) {
        dfn = startDfn;
        return;
    }
    const TMessage question{QString(), QStringLiteral("Do you want to select a DIFFERENT PATIENT?"),
                            TMsgKind::Confirmation, TMsgButton::Yes | TMsgButton::No, TMsgButton::None};
    // Any answer but Yes leaves `dfn` as it came in.
    if (dialogs().showMessage(question, parent) == TMsgButton::Yes) {
        dfn.clear();
    }
}

void ChooseExamOfPatient(TfFind &find, const QString &patientName, QString &dfn, QString &ien,
                         QString &startDfn)
{
    // FormShow has to come first: the count below is read from the list as it stands after that
    // call.
    find.FormShow(dfn, patientName);
    if (find.ZovListA->count() == 0) {
        ien.clear();
        dfn.clear();
        startDfn.clear();
    }
    // Cancel, or OK with nothing chosen, keeps the `ien` passed in, or the empty one if the list
    // had no rows.
    if (dialogs().runModal(find) == QDialog::Accepted && !find.chosenIEN().isEmpty()) {
        ien = find.chosenIEN();
    }
}
