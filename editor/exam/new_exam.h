// What choosing and creating an exam does of the records, without widgets:
// the patient's values taken from its reader, the new exam's date, time and
// age checked by the validator, and its entry filed.
#pragma once

#include "editor/exam/exam_context.h"

#include <QString>

#include <optional>

class QWidget;
class TExamController;

// The last four digits of a social security number as its two stored forms
// give them (with dashes, or nine digits); otherwise empty.
QString ShortSsn(const QString &ssn);

// The age in whole years between two seven-digit dates: the difference read
// as YYYMMDD, without its month and day. Empty without a seven-digit birth date.
QString AgeBetween(const QString &visitDate, const QString &dateOfBirth);

// Takes the birth date, the social security number (whole and short) and
// the value a new exam's .06 takes from the patient's reader.
void TakePatientDetails(TPatientValues &patient, const TZovGets &patients);

// Asks the date and time of a new exam until the validator takes one: its
// internal value, or nothing when the user cancelled.
std::optional<QString> AskNewExamDateTime(TZovValidator &validator, QWidget *parent);

// The age the validator takes for a new exam: its external text, or nothing
// (with the message shown) when it refuses it.
std::optional<QString> ValidateNewExamAge(TZovValidator &validator, const QString &age);

// Files the new exam of the values' patient and user and points the visit
// reader and validator at it: its IEN, empty when filing failed (the errors
// were shown).
QString FileNewExam(TExamController &exam, const QString &dateTime, const QString &age,
                    const QString &valueForNewExam);
