// Which exam the display shows and how it was chosen: filled by the start-up
// chain and Get New Record, read by the window's commands.
#pragma once

#include <QString>

struct TDisplaySelection
{
    // Empty text: not set.
    QString DUZ;
    QString DFN;
    QString fixedPatient; // the patient the command line fixed
    QString IEN;
    QString startExam; // the command line's exam, taken again when none is chosen
    QString patientName;
    int dataShown = 0;
};
