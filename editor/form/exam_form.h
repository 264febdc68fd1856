// TfAdgrmEdtPrt, the editor's main window: it holds the widgets the builder
// made from the control table and forwards the user's acts (a box left, a
// tab shown, a menu command) to the exam controller and the sequences. Its
// start-up chain, visit tab rules and menu commands have files of their own.
#pragma once

#include "editor/exam/exam_boxes.h"
#include "editor/exam/exam_controller.h"
#include "editor/exam/exam_session.h"
#include "editor/form/box_exit.h"
#include "editor/form/exam_form_builder.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QTabWidget;
class TChecksPanel;
class TRPCBroker;
class TZovComboBoxLookUp;
class TZovEdit;
class TZovLister;
class TZovLookUp;
class TZovMemo;
class TZovRadioGroup;

class TfAdgrmEdtPrt : public QMainWindow, public TExamView
{
    Q_OBJECT

public:
    // Creation runs the start-up chain on the arguments (program name not
    // included) unless `startUp` is false (a form for tests of its own).
    // A failure of the chain shows its message and ends the program through
    // the dialog seam.
    explicit TfAdgrmEdtPrt(const QStringList &arguments, bool startUp = true, QWidget *parent = nullptr);
    ~TfAdgrmEdtPrt() override;

    // The open exam: its values, record components and queues.
    TExamController &exam() { return m_exam; }

    // Page control and tab sheets.
    QTabWidget *pcVisit = nullptr;
    QWidget *tsVisit = nullptr, *tsTone = nullptr, *tsSpeech = nullptr, *tsAcoustic = nullptr;
    QLabel *ReTransLabel = nullptr;
    QCheckBox *CkBx1 = nullptr;
    // The clinical checks, docked below the pages.
    TChecksPanel *checksPanel = nullptr;

    // Menu items.
    QAction *mNew = nullptr, *mSave = nullptr, *mDelete = nullptr, *mRetransmit = nullptr, *mView = nullptr,
            *mPrint = nullptr, *mTabLoc = nullptr, *mNoHint = nullptr, *mYesHint = nullptr, *mExit = nullptr,
            *Help1 = nullptr, *mAbout = nullptr;

    // A box's widget by control name; nullptr when unknown.
    QWidget *box(const QString &name) const;
    TZovEdit *edit(const QString &name) const;
    TZovRadioGroup *radio(const QString &name) const;
    TZovComboBoxLookUp *lookupCombo(const QString &name) const;
    QComboBox *combo(const QString &name) const;
    TZovMemo *memo() const;
    TZovGets *reader(const QString &name) const;
    QWidget *tab(TExamTab tab) const;

    // TExamView.
    QWidget *window() override { return this; }
    TZovDataControl *control(const QString &name) override;
    QString boxText(const QString &name) const override;
    void setBoxText(const QString &name, const QString &text) override;
    void LockRecord() override;
    void UnlockRecord() override;
    void FetchAllTabs() override;
    void ShowLookupTexts() override;
    void ApplyNoTestRules() override;
    void EnableSave() override;
    void DisableSave() override;
    bool saveEnabled() const override;
    void selectVisitType(int index) override;
    void setOtherTextEnabled(bool enabled) override;
    void focusActiveTab() override;
    void showVisitTab() override;
    void SelectExam() override;
    void setReTransLabel(const QString &text) override;

    // The exam sequences on this form.
    TExamSession session() { return m_exam.session(*this); }
    void mSaveClick();
    void mDeleteClick();
    void mRetransmitClick();
    void mExitClick();

    // Start-up and selection.
    QString PickPatientOrExam(bool isNew, const QString &dfn);
    QString CreateNewExam(const QString &dateOfBirth, const QString &value3611);
    void mNewClick();
    void pcVisitEnter();

    // Loading and states.
    void LoadExam(bool isNew, const QString &ien);
    // The combo boxes from the word readers as FetchAllTabs left them.
    void LoadCombos();
    void HintsOff();
    void HintsOn();
    void mTabLocClick();
    void mPrintClick();
    void mViewClick();
    void mHelpClick();
    void mAboutClick();
    void FormShow();

    // Visit tab rules.
    void rgTypeVisClick();
    void queueVisitType();
    void eZovOtherExit();
    void lookupBoxExit(const QString &name, const QString &field);
    void rgTransTypExit();
    void eClaimNoEnter();
    void ZovMemo1Exit();
    void CkBx1Click();
    void ZoveDatSignExit();
    void tsVisitExit();

    // Tab handlers.
    void tsToneShow();
    void tsToneEnter();
    void tsSpeechShow();
    void tsSpeechEnter();
    void tsAcousticShow();
    void tsAcousticEnter();

    // The averages of an ear ("R" or "L") that a threshold outcome names.
    TAveragesHook recomputeAverages;

    // Whether loading is filling boxes (no change enables Save then).
    bool loading() const { return m_loading > 0; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TExamValues &values() { return m_exam.values(); }
    TExamComponents &components() { return m_exam.components(); }
    void wireBox(const TBoxDef &def, QWidget *widget);
    void useLegibleDisabledText();
    void fitDefaultSize();
    void FormCreate(const QStringList &arguments);
    void runStartUp(const QStringList &arguments);
    void connectToServer(const QString &server, const QString &port);
    void readUserInfo();
    void checkOption();
    bool readPatient(const QString &dfn);
    void showFindWindow();
    void resetForSelection();
    void fetchVisit();
    // VisitTypeIndex and VisitTypeText from the stored .07; other text is shown.
    void showReTransmitted();
    void onCurrentTabChanged(int index);
    void onFocusChanged(QWidget *old, QWidget *now);
    void onBoxExit(const TBoxDef &def);
    TOutcomeTarget outcomeTarget();
    // An outcome of the form's own (a tab shown, a combo box changed).
    void applyFormOutcome(const Outcome &outcome);
    void onComboActivated(const TBoxDef &def);
    void eBoxChange();
    void setGroupEnabled(const std::function<bool(const TBoxDef &)> &inGroup, bool enabled);
    void setHints(bool on);
    bool formKeyDown(QKeyEvent *event);
    void focusPrevious();
    void disableSrtEarOnNoTest(char ear);
    bool inside(const QWidget *widget, const QWidget *area) const;
    // Whether the user put the focus on the widget now focused (a click), so
    // that a tab's enter handler leaves it there.
    bool focusChosenByUser(const QWidget *page) const;
    // Focus or keys of the user on a box of the visit tab count as a visit.
    void noteVisitTabUse(QObject *watched, QEvent *event);

    TExamController m_exam;
    // Boxes by QString: the rules and the checks look them up by name many times an opening.
    TExamFormWidgets m_widgets;
    int m_loading = 0;
    int m_settingText = 0;
    int m_previousTab = 0;
    bool m_focusInVisit = false;
    Qt::FocusReason m_focusReason = Qt::OtherFocusReason; // of the last focus entry in this window
    QPointer<QWidget> m_lastFocus;                        // the last box of this window with the focus
    bool m_formShown = false;
};

// Values held while the form fills boxes: no change enables Save.
class TLoadingScope
{
public:
    explicit TLoadingScope(int &depth) : m_depth(depth) { ++m_depth; }
    ~TLoadingScope() { --m_depth; }
    TLoadingScope(const TLoadingScope &) = delete;
    TLoadingScope &operator=(const TLoadingScope &) = delete;

private:
    int &m_depth;
};

// Runs a handler of the window's own events: a failed server call is shown
// in the broker's error window and goes no further, since no exception may
// cross the event loop. The scripted end of the program of the tests passes.
void RunFormHandler(const std::function<void()> &handler);
