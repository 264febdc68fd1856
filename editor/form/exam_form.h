// TfAdgrmEdtPrt, the editor's main window: it holds the widgets the builder
// made from the control table and forwards the user's acts (a box left, a
// tab shown, a menu command) to the exam controller and the sequences, which
// see the window through its view (exam_form_view.h). Its start-up chain
// (editor_start_up.h), visit tab rules and menu commands have files of
// their own.
#pragma once

#include "editor/exam/exam_controller.h"
#include "editor/form/editor_start_up.h"
#include "editor/form/exam_form_builder.h"
#include "editor/form/exam_form_view.h"
#include "editor/form/exam_menus.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <functional>

class QKeyEvent;
class QTabWidget;
class TChecksPanel;

class TfAdgrmEdtPrt : public QMainWindow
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
    // The window as the exam sequences see it.
    TExamFormView &view() { return m_view; }
    // The exam sequences on this window.
    TExamSession session() { return m_view.session(); }

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TExamValues &values() { return m_exam.values(); }
    TExamComponents &components() { return m_exam.components(); }

    // Building (exam_form.cpp, exam_menus.cpp).
    void wireBox(const TBoxDef &def, QWidget *widget);
    void buildMenus();
    void fitDefaultSize();

    // The visit tab's rules (visit_rules.cpp).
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

    // The other boxes and the tabs.
    void onBoxExit(const TBoxDef &def);
    void onComboActivated(const TBoxDef &def);
    void eBoxChange();
    void onCurrentTabChanged(int index);
    void onFocusChanged(QWidget *old, QWidget *now);
    void tsToneShow();
    void tsToneEnter();
    void tsSpeechShow();
    void tsSpeechEnter();
    void tsAcousticShow();
    void tsAcousticEnter();
    void pcVisitEnter();
    void FormShow();

    // Keys and focus.
    bool formKeyDown(QKeyEvent *event);
    void focusPrevious();
    bool inside(const QWidget *widget, const QWidget *area) const;
    // Whether the user put the focus on the widget now focused (a click), so
    // that a tab's enter handler leaves it there.
    bool focusChosenByUser(const QWidget *page) const;
    // Focus or keys of the user on a box of the visit tab count as a visit.
    void noteVisitTabUse(QObject *watched, QEvent *event);

    TExamController m_exam;
    // Boxes by QString: the rules and the checks look them up by name many times an opening.
    TExamFormWidgets m_widgets;
    TExamActions m_actions;
    TExamFormView m_view;
    TEditorStartUp m_startUp;
    TChecksPanel *m_checksPanel = nullptr;
    // The page control and the visit sheet.
    QTabWidget *pcVisit = nullptr;
    QWidget *tsVisit = nullptr;
    Qt::FocusReason m_focusReason = Qt::OtherFocusReason; // of the last focus entry in this window
    QPointer<QWidget> m_lastFocus;                        // the last box of this window with the focus
    bool m_formShown = false;
};

// Runs a handler of the window's own events: a failed server call is shown
// in the broker's error window and goes no further, since no exception may
// cross the event loop. The scripted end of the program of the tests passes.
void RunFormHandler(const std::function<void()> &handler);
