// The exam selection's steps both programs take: the patient read, the exam
// read for its patient, a lookup dialog, Get New Record's patient, and the
// exams of one patient listed in TfFind for the user to take one. Each
// program keeps its own readers and windows (their fields differ) and what
// it does with the choice.
#pragma once

#include <QString>

class QWidget;
class TfFind;
class TZovGets;
class TZovLookUp;

// Reads the patient (IENS: the DFN and ",") and takes its name (.01,
// external). False when the read collected errors; they have been shown.
bool ReadPatient(TZovGets &patients, const QString &dfn, QString &name);

// The patient of an exam, field .02.
struct TExamPatient
{
    QString dfn;  // internal
    QString name; // external
};

// Reads the exam (IENS: the IEN and ",") for its patient.
TExamPatient ReadExamPatient(TZovGets &exams, const QString &ien);

// Runs the lookup dialog: the entry chosen, empty when none was.
QString LookUpEntry(TZovLookUp &lookUp);

// Get New Record's patient: the start patient again; without one, the user
// is asked whether to choose a different patient, and Yes clears `dfn`.
void TakePatientForNewRecord(const QString &startDfn, QString &dfn, QWidget *parent);

// Lists the patient's exams in `find` and shows it modally; the exam taken
// with OK becomes `ien`. A patient without exams clears the exam, the
// patient and the start patient before the empty list is shown.
void ChooseExamOfPatient(TfFind &find, const QString &patientName, QString &dfn, QString &ien,
                         QString &startDfn);
