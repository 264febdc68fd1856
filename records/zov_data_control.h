// TZovDataControl, what every data-aware control shares: its links to a
// reader, writer, validator, help component and lister, its field and
// values, and the focus entry and exit processing.
//
// Exit processing runs once per real exit. Qt reports as focus changes what
// is not a move between controls (the window losing activation, a popup,
// the message box that an exit shows); those never count. A control that
// refuses a value takes the focus back once its box has closed, and the
// control the user was moving to is then neither entered nor left; when the
// move was to another page of a tab widget, that page is left again.
//
// No exception leaves a control's event handling: a server call that fails
// there is shown in the broker's error window, the control keeps what the
// user typed and takes the focus back, and nothing is queued or lost.
#pragma once

#include "records/zov_filer.h"
#include "records/zov_gets.h"
#include "records/zov_help.h"
#include "records/zov_lister.h"
#include "records/zov_types.h"
#include "records/zov_validator.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;
class TZovFieldObj;
class TZovHelpObj;

class TZovDataControl
{
public:
    static constexpr int kMaxDisplayName = 50;

    TZovDataControl() = default;
    TZovDataControl(const TZovDataControl &) = delete;
    TZovDataControl &operator=(const TZovDataControl &) = delete;
    virtual ~TZovDataControl();

    virtual QWidget *widget() = 0;
    const QWidget *widget() const { return const_cast<TZovDataControl *>(this)->widget(); }

    QString ZovFile() const { return m_zovFile; }
    void setZovFile(const QString &value) { m_zovFile = value; }
    QString ZovField() const { return m_zovField; }
    // A linked reader asks for the new field instead of the old one.
    void setZovField(const QString &value);
    TZovGets *ZovGets() const { return m_gets; }
    // Links to the reader (AddControl) and takes its file number.
    virtual void setZovGets(TZovGets *gets);
    TZovFiler *ZovFiler() const { return m_filer; }
    virtual void setZovFiler(TZovFiler *filer);
    TZovValidator *ZovValidator() const { return m_validator; }
    void setZovValidator(TZovValidator *validator) { m_validator = validator; }
    TZovHelp *ZovHelp() const { return m_help; }
    void setZovHelp(TZovHelp *help) { m_help = help; }
    TZovLister *ZovLister() const { return m_lister; }
    void setZovLister(TZovLister *lister) { m_lister = lister; }
    bool ZovRequired() const { return m_required; }
    void setZovRequired(bool value) { m_required = value; }
    QString ZovDisplayName() const { return m_displayName; }
    // At most 50 characters, as the stored name allows.
    void setZovDisplayName(const QString &value) { m_displayName = value.left(kMaxDisplayName); }
    TCntrlOptions ZovCtrlOptions() const { return m_options; }
    void setZovCtrlOptions(TCntrlOptions value) { m_options = value; }

    QString IENS() const { return m_iens; }
    virtual void SetIENS(const QString &iens);
    QString InternalValue() const { return m_internal; }
    void setInternalValue(const QString &value) { m_internal = value; }
    QString ExternalValue() const { return m_external; }
    void setExternalValue(const QString &value) { m_external = value; }
    QString FilledInternal() const { return m_filledInternal; }
    QString FilledExternal() const { return m_filledExternal; }
    bool Modified() const { return m_modified; }
    void setModified(bool value) { m_modified = value; }

    TZovHelpObj *FieldHelp() const { return m_fieldHelp.get(); }
    void setFieldHelp(std::unique_ptr<TZovHelpObj> help);

    // Filled by the reader from the field object of its field.
    virtual void fillFrom(const TZovFieldObj &field) = 0;
    virtual bool HasRequiredValue() const;
    // A word-processing field sends its lines instead of an internal value.
    virtual bool isWordProcessing() const { return false; }
    virtual QStringList wordProcessingLines() const { return {}; }
    // Gives the focus to the control as the data problem window does;
    // false when it cannot take it.
    virtual bool focusForCorrection();

    // The server's check of the control's value (false without a validator).
    virtual bool ValidateValue() { return false; }
    virtual TZovHelpObj *GetHelpObj();
    virtual void ShowFieldHelp();

    // Whether the control has an exit processing at all (labels have none).
    virtual bool hasExitProcessing() const { return true; }
    // The exit processing now, as when the writer finishes the focused
    // control. Once it has run, a later finish or the real exit does nothing
    // until the value changes again. A failed server call is raised to the
    // writer's caller; the text stays as typed.
    void finishExit();

    // Refuses the value from a handler of the form that runs during this
    // control's exit processing (its exited signal): the focus comes back
    // here once the handler's box has closed. Outside an exit the focus
    // simply moves here.
    void refuseAndFocusBack();

protected:
    // The control's own rule when it is left.
    virtual void ExitCheck() {}
    // What focus entry remembers: text or selected position.
    virtual void rememberFocusEntry() = 0;
    // The form's own handlers: they run after focus entry and after ExitCheck.
    virtual void emitEntered() = 0;
    virtual void emitExited() = 0;

    // Called by the widget's focus event handlers.
    void handleFocusIn(Qt::FocusReason reason);
    void handleFocusOut(Qt::FocusReason reason);
    // Runs the exit processing of a real exit (the radio group's buttons
    // decide themselves what a real exit is).
    void leave();
    void enter();
    bool isEntered() const { return m_entered; }

    // The refused value's control takes the focus back after its box.
    void requestFocusBack() { m_focusBack = true; }
    // Runs a step of an event handler that calls the server; a failure is
    // shown in the broker's error window and the text the user typed is
    // put back. False when it failed.
    bool runServerStep(const std::function<void()> &step);
    // What the user typed, kept across a failed server step.
    virtual QString typedText() const { return {}; }
    virtual void restoreTypedText(const QString &) {}
    // ExitCheck outside a focus change (after a text set by program).
    void runExitCheckNow();
    bool isExitRunning() const { return m_exitRunning; }

    // Validator round trip for `value`; on success InternalValue and
    // ExternalValue hold the server's forms.
    bool validateText(const QString &value);
    // Shows the warning box that has only a Cancel button.
    static void warnCancelOnly(const QString &text);
    // " for " + the display name, or nothing without one.
    QString forDisplayName() const;
    void setFilledValues(const QString &internal, const QString &external);
    void queueOnFiler();
    // The lister's first or next page as items; false, with nothing asked,
    // without a lister.
    bool readListerPage(bool more, TZovItemList &items);
    // Position of a record among the lister's records; -1 without a lister.
    int listerRow(const QString &ien) const;

private:
    // False when a server call failed; `guarded` shows such a failure
    // instead of raising it.
    bool runExitProcessing(bool guarded);
    void takeFocusBackIfRequested();
    // The focus, and the activation of the control's window with it.
    void takeFocus();
    // The writer has finished the value as it stands.
    bool isFinished() const;
    // Selects the pages of the tab widgets and stacks the control sits in.
    void showOwnPages();

    QString m_zovFile;
    QString m_zovField;
    QPointer<TZovGets> m_gets;
    QPointer<TZovFiler> m_filer;
    QPointer<TZovValidator> m_validator;
    QPointer<TZovHelp> m_help;
    QPointer<TZovLister> m_lister;
    bool m_required = false;
    QString m_displayName;
    TCntrlOptions m_options;

    QString m_iens;
    QString m_internal;
    QString m_external;
    QString m_filledInternal;
    QString m_filledExternal;
    bool m_modified = false;
    std::unique_ptr<TZovHelpObj> m_fieldHelp;

    bool m_entered = false;
    bool m_exitRunning = false;
    bool m_focusBack = false;
    // The writer's last finish dealt with the current value, then shown as
    // m_finishedText.
    bool m_finished = false;
    QString m_finishedText;
};

// The data-aware control behind a widget, or nothing.
TZovDataControl *zovControlOf(QWidget *widget);
