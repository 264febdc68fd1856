// The open exam as the editor's sequences see it: the values held for the
// life of the process, the record-access components, and the few form
// operations that the sequences call. The exam controller holds the context,
// the window's view (TExamFormView) implements the view over its widgets; the
// sequences (open, save, sign, transmit, delete, re-transmit) are plain
// functions over both.
#pragma once

#include <QString>

class QWidget;
class TRPCBroker;
class TZovDataControl;
class TZovFiler;
class TZovGets;
class TZovValidator;

// Where the editor is connected.
struct TConnectionValues
{
    QString server;
    QString port;
};

// The signed-on user, from the command line and the user-information call.
struct TUserValues
{
    QString DUZ;
    QString name;
    QString division;
    QString stationNumber;
    // Piece 1 of the sixth line of the user information; its meaning is the
    // server's: the transmission passes it on.
    QString valueForTransmission;
};

// The patient of the exam.
struct TPatientValues
{
    QString DFN;
    QString startDFN; // the DFN the program was started with
    QString name;
    QString dateOfBirth; // internal .03
    QString ssn;         // internal .09
    QString ssnShort;    // its last four digits
    // Internal .3611; its meaning is the server's: a new exam's .06 takes it.
    QString valueForNewExam;
};

// What the window has seen of the open exam.
struct TExamWindowState
{
    bool VisitTabVisited = false;
    bool AcousticLoaded = false;
    bool ExamOpened = false;
};

// Values held for the life of the process (text; empty means not set): the
// connection, the user, the patient, the exam and the window's state of it.
struct TExamValues
{
    TConnectionValues connection;
    TUserValues user;
    TPatientValues patient;

    QString IEN;
    QString IENS;
    bool newExamAnswer = false;
    int VisitTypeIndex = -1;
    QString VisitTypeText;

    TExamWindowState window;
};

// The item of rgTypeVis that a stored type of visit (.07, external) selects:
// 0 "C&&P", 1 "Audiological Evaluation" (also for "Audiological Assessment"),
// 2 any other text, -1 none.
int VisitTypeIndexOf(const QString &stored);
// Takes the type of visit that `gets` read (.07, external) into the values:
// its text and the item it selects.
void TakeVisitType(TExamValues &values, const TZovGets &gets);

// The record-access components of the exam form, by their component names.
struct TExamComponents
{
    TRPCBroker *RPCBroker1 = nullptr;

    TZovGets *ZovGets1 = nullptr;
    TZovFiler *ZovFiler1 = nullptr;
    TZovValidator *ZovValidator1 = nullptr;
    TZovGets *ZovGetsR = nullptr;
    TZovGets *ZovGetsL = nullptr;
    TZovGets *ZovGetsRB = nullptr;
    TZovGets *ZovGetsLB = nullptr;
    TZovGets *ZovGetsRW = nullptr;
    TZovGets *ZovGetsLW = nullptr;
    TZovGets *ZovGetsA = nullptr;
    TZovFiler *ZovFilerA = nullptr;
    TZovValidator *ZovValidatorA = nullptr;
    TZovFiler *ZovFilerR = nullptr;
    TZovFiler *ZovFilerL = nullptr;
    TZovValidator *ZovValidatorR = nullptr;
    TZovValidator *ZovValidatorL = nullptr;
    TZovFiler *ZovFilerPB = nullptr;
    TZovFiler *ZovFilerPBL = nullptr;
    TZovFiler *ZovFilerPTA4R = nullptr;
    TZovFiler *ZovFilerPTA4L = nullptr;
    TZovFiler *ZovFilerPTA2R = nullptr;
    TZovFiler *ZovFilerPTA2L = nullptr;

    // A writer by its component name ("ZovFilerPB"); nullptr when unknown.
    TZovFiler *filer(const QString &name) const;
};

// The form operations the sequences need.
class TExamView
{
public:
    virtual ~TExamView() = default;

    virtual QWidget *window() = 0;
    // A box by control name ("eR2000i", "ZoveDatSign"); nullptr when unknown.
    virtual TZovDataControl *control(const QString &name) = 0;
    virtual QString boxText(const QString &name) const = 0;
    // Sets a box's text by program: nothing is queued, Save is not enabled.
    virtual void setBoxText(const QString &name, const QString &text) = 0;

    virtual void LockRecord() = 0;
    virtual void UnlockRecord() = 0;
    virtual void FetchAllTabs() = 0;
    virtual void ShowLookupTexts() = 0;
    virtual void ApplyNoTestRules() = 0;
    virtual void EnableSave() = 0;
    virtual void DisableSave() = 0;
    virtual bool saveEnabled() const = 0;
    // Selects item `index` of rgTypeVis (-1: none) without queuing .07.
    virtual void selectVisitType(int index) = 0;
    virtual void setOtherTextEnabled(bool enabled) = 0;
    // Gives the focus to the active tab sheet, so the edited box's exit runs.
    virtual void focusActiveTab() = 0;
    // Shows the visit tab, makes it the active page and gives it the focus.
    virtual void showVisitTab() = 0;
    // Chooses and opens an exam again, as at start-up (after a deletion).
    virtual void SelectExam() = 0;
    // The text of ReTransLabel; by default the label of that object name
    // in window().
    virtual void setReTransLabel(const QString &text);
};
