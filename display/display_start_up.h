// The display's start-up chain and its exam selection (also Get New
// Record's), on the selection state its main window holds. The steps both
// programs take are in start_up/; here is what only the display does.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class TExamRecords;
class TfAudiogram;
class TRPCBroker;
struct TCommandLine;

class TDisplayStartUp
{
public:
    TDisplayStartUp(TfAudiogram &window, TRPCBroker &broker);
    ~TDisplayStartUp();
    TDisplayStartUp(const TDisplayStartUp &) = delete;
    TDisplayStartUp &operator=(const TDisplayStartUp &) = delete;

    // From the command line to the exam fetched, not yet shown; false when
    // it stopped without an exam. A failure that ends the program ends it.
    bool run(const QStringList &arguments);
    // Get New Record's choice: the fixed patient's exams again, or after a
    // question another patient's. False when the patient read failed and the
    // command ends; the program ends when no exam is left.
    bool chooseAnotherExam();

private:
    // Clears the selection and takes the command line's into it.
    TCommandLine takeCommandLine(const QStringList &arguments);
    void identifyUser();
    void checkExamDataCall();
    bool selectStartExam();
    // The exam lookup by patient; no choice ends the program.
    void pickExamOrEnd();
    // "DFN^IEN" of the exam picked by patient, "^" when none was chosen.
    QString pickExam();
    // Shows TfFind for the DFN; the IEN chosen there, if any, becomes the IEN.
    void showFindWindow();

    TfAudiogram &m_window;
    TRPCBroker &m_broker;
    std::unique_ptr<TExamRecords> m_records;
};
