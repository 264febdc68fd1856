// The editor's start-up chain and its exam selection (also Get New
// Record's), on the exam controller and the window's view. The steps both
// programs take are in start_up/, what opening an exam does of the records
// in editor/exam/new_exam.h; here is what only the editor does.
#pragma once

#include <QString>
#include <QStringList>

class QMainWindow;
struct TExamComponents;
class TExamController;
class TExamFormView;
struct TExamValues;

class TEditorStartUp
{
public:
    TEditorStartUp(QMainWindow &window, TExamController &exam, TExamFormView &view);
    TEditorStartUp(const TEditorStartUp &) = delete;
    TEditorStartUp &operator=(const TEditorStartUp &) = delete;

    // From the command line to the exam open in the shown window. A failure
    // shows its message and ends the program through the dialog seam.
    void run(const QStringList &arguments);
    // Chooses an exam (asking whether to create one unless the command line
    // named it) and opens it; without one the program ends, or the window
    // waits empty when the patient could not be read.
    void selectExam();
    // Get New Record: unsaved changes dropped, then the choice again.
    void getNewRecord();

private:
    TExamValues &values();
    TExamComponents &components();

    void runChain(const QStringList &arguments);
    void connectToServer(const QString &server, const QString &port);
    void readUserInfo();
    void checkOption();
    bool readPatient(const QString &dfn);
    void showFindWindow();
    void resetForSelection();
    // "DFN^IEN" of the patient or exam the lookup gave, "^" when none.
    QString pickPatientOrExam(bool isNew, const QString &dfn);
    void createNewExam(const QString &dateOfBirth, const QString &valueForNewExam);
    void loadExam(bool isNew, const QString &ien);

    QMainWindow &m_window;
    TExamController &m_exam;
    TExamFormView &m_view;
};
