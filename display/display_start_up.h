// The display's start-up chain and its exam selection (also Get New
// Record's), on the selection its main window holds. The steps both programs
// take are in start_up/; here is what only the display does.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;
class TExamRecords;
class TRPCBroker;
struct TCommandLine;
struct TDisplaySelection;

class TDisplayStartUp
{
public:
    // `fetchExam` charts the selected exam; `window` owns the windows shown.
    TDisplayStartUp(TDisplaySelection &selection, TRPCBroker &broker, QWidget &window,
                    std::function<void()> fetchExam);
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

    TDisplaySelection &m_selection;
    TRPCBroker &m_broker;
    QWidget &m_window;
    std::function<void()> m_fetchExam;
    std::unique_ptr<TExamRecords> m_records;
};
