/*
 * Turns a patient record and the user's answers into a filed exam. TakePatientDetails() loads the
 * patient's values, AskNewExamDateTime() and ValidateNewExamAge() put the date and the age through
 * the validator under the same placeholder entry, and FileNewExam() files the results and points
 * the visit tab's reader and validator at the new entry.
 */
#include "editor/exam/new_exam.h"

#include "broker/dialog_service.h"
#include "broker/utilities.h"
#include "editor/exam/exam_controller.h"
#include "records/zov_filer.h"
#include "records/zov_gets.h"
#include "records/zov_validator.h"

namespace {

// The placeholder for an entry not yet filed; FileNewExam() hands it to GetNewIEN() to learn the
// number given.
const QString kNewEntry = QStringLiteral("+1,");

} // namespace

// Both forms end in the same four digits: 123-45-6789 gives its third dash piece, 123456789 its
// characters from index 5, and each yields 6789.
QString ShortSsn(const QString &ssn)
{
    if (ssn.size() == 11) {
        return Piece(ssn, QStringLiteral("-"), 3);
    }
    if (ssn.size() == 9) {
        return ssn.mid(5, 4);
    }
    return {};
}

// Example: 3020503 less 2500610 is 519893, and without its last four digits 51. Under a year the
// difference has at most four digits, as 3020503 less 3011210 is 9293, and the age is empty. The
// visit date must come without a time part, since toLongLong() gives 0 for a text with a decimal
// point.
QString AgeBetween(const QString &visitDate, const QString &dateOfBirth)
{
    if (dateOfBirth.size() != 7) {
        return {};
    }
    const QString difference = QString::number(visitDate.toLongLong() - dateOfBirth.toLongLong());
    return difference.size() > 4 ? difference.chopped(4) : QString();
}

void TakePatientDetails(TPatientValues &patient, const TZovGets &patients)
{
    patient.dateOfBirth = InternalValue(patients, QStringLiteral(".03"));
    patient.ssn = InternalValue(patients, QStringLiteral(".09"));
    patient.ssnShort = ShortSsn(patient.ssn);
    patient.valueForNewExam = InternalValue(patients, QStringLiteral(".3611"));
}

std::optional<QString> AskNewExamDateTime(TZovValidator &validator, QWidget *parent)
{
    for (;;) {
        QString answer;
        if (!dialogs().askText(QStringLiteral("Enter EXAM Date AND Time for NEW entry."),
                               QStringLiteral("New Exam DATE and TIME: "), answer, parent)) {
            // A cancelled box gives back its start text: it counts as empty.
            showMessage(QStringLiteral("Invalid Date-time entered."));
            return std::nullopt;
        }
        if (answer.isEmpty()) {
            showMessage(QStringLiteral("Invalid Date-time entered."));
            continue;
        }
        validator.SetValues(kExamFile, kNewEntry, QStringLiteral(".01"), answer);
        if (validator.Validate()) {
            // Item 0 is the internal value; ValidateNewExamAge() takes item 1, the external text.
            return validator.ResultList().value(0);
        }
        showMessage(QStringLiteral(
            "An Invalid Date-Time was entered.\r\nYou must enter BOTH date and time and\r\nit "
            "cannot be a future date.\r\nExamples: \"NOW\" or \"T@1045\" or \"5/3/02@1:45p\""));
    }
}

std::optional<QString> ValidateNewExamAge(TZovValidator &validator, const QString &age)
{
    validator.SetValues(kExamFile, kNewEntry, QStringLiteral(".05"), age);
    if (!validator.Validate()) {
        showMessage(QStringLiteral("Invalid birth date or Age calculation"));
        return std::nullopt;
    }
    return validator.ResultList().value(1);
}

// All changes are queued under one placeholder, so a single Update() creates one entry. When it
// fails, the values still name the exam they named before.
QString FileNewExam(TExamController &exam, const QString &dateTime, const QString &age,
                    const QString &valueForNewExam)
{
    TExamValues &values = exam.values();
    TZovFiler &filer = *exam.components().ZovFiler1;
    filer.AddChange(kExamFile, kNewEntry, QStringLiteral(".01"), dateTime);
    filer.AddChange(kExamFile, kNewEntry, QStringLiteral(".02"), values.patient.DFN);
    filer.AddChange(kExamFile, kNewEntry, QStringLiteral(".03"), values.user.DUZ);
    filer.AddChange(kExamFile, kNewEntry, QStringLiteral(".05"), age);
    filer.AddChange(kExamFile, kNewEntry, QStringLiteral(".06"), valueForNewExam);
    if (!values.user.division.isEmpty()) {
        filer.AddChange(kExamFile, kNewEntry, QStringLiteral(".1"), values.user.division);
    }
    if (!filer.Update()) {
        filer.DisplayErrors();
        return {};
    }
    QString ien;
    filer.GetNewIEN(kNewEntry, ien);
    values.IEN = ien;
    values.IENS = ien + u',';
    exam.components().ZovGets1->setIENS(values.IENS);
    exam.components().ZovValidator1->setIENS(values.IENS);
    return ien;
}
