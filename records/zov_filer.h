// TZovFiler, the writer: collects changed controls and explicit values and
// sends them together with "LMK FILER"; and DeleteEntry ("LMK DELETE ENTRY").
#pragma once

#include "records/frm_data_problem_list.h"
#include "records/zov_access.h"
#include "records/zov_types.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QStringList>

class TRPCBroker;
class TZovDataControl;

class TZovFiler : public TZovAccess
{
    Q_OBJECT
    Q_PROPERTY(Zov::TFilerFlags FilerFlags READ FilerFlags WRITE setFilerFlags)
    Q_PROPERTY(Zov::TFilerOptions FilerOptions READ FilerOptions WRITE setFilerOptions)

public:
    using TProblem = QPair<QString, TZovDataControl *>;

    // The owner, when it is a widget, is the form whose focused control
    // Update finishes and which owns the problem window.
    explicit TZovFiler(QObject *parent = nullptr);
    ~TZovFiler() override;

    TFilerFlags FilerFlags() const { return m_flags; }
    void setFilerFlags(TFilerFlags value) { m_flags = value; }
    TFilerOptions FilerOptions() const { return m_options; }
    void setFilerOptions(TFilerOptions value) { m_options = value; }

    const QList<TZovDataControl *> &ChangedControls() const { return m_changed; }
    const QList<TZovDataControl *> &AttachedControls() const { return m_attached; }
    const std::vector<std::unique_ptr<TZovFDAObj>> &Changes() const { return m_changes; }
    const QStringList &NewIENs() const { return m_newIENs; }
    const QList<TProblem> &ProblemList() const { return m_problems; }
    TfrmDataProblemList *ProblemWindow() const { return m_problemWindow; }
    QString Mode() const { return m_mode; }
    const QStringList &resultLines() const { return m_resultLines; }
    const QStringList &resultKeys() const { return m_resultKeys; }

    virtual void DetectMode(const QString &iens);
    virtual void AddProblem(TZovDataControl *control);
    virtual void ClearChanges();
    virtual void AddChange(const QString &file, const QString &iens, const QString &field,
                           const QString &value);
    virtual void AddChangedControl(TZovDataControl *control);
    // Takes the explicit changes of one field of one entry out of the queue.
    void RemoveChanges(const QString &iens, const QString &field);
    virtual void RemoveChangedControl(TZovDataControl *control);
    virtual void DetachControl(TZovDataControl *control);
    virtual void AttachControl(TZovDataControl *control);
    // True when a required value is missing.
    virtual bool FindProblems();
    // Sends the queue; true when the server reported no error. The queue is
    // emptied once the call returned, kept when the broker raised.
    virtual bool Update();
    // The IEN the server gave the new entry of `key` ("+1,"); empty when absent.
    virtual void GetNewIEN(const QString &key, QString &ien) const;
    // Finishes the focused control, then tells whether anything is queued.
    virtual bool HasChanges();
    virtual void ShowProblems();
    virtual void SpecifyIEN(const QString &iens, const QString &ien);

    // The focused data-aware control of the owner form runs its exit processing.
    void finishFocusedControl();

private:
    bool hasQueued() const { return !m_changes.empty() || !m_changed.isEmpty(); }
    void buildChanges(TParamRecord &param);

    TFilerFlags m_flags;
    TFilerOptions m_options;
    QList<TZovDataControl *> m_changed;
    QList<TZovDataControl *> m_attached;
    std::vector<std::unique_ptr<TZovFDAObj>> m_changes;
    QStringList m_newIENs;
    QList<TProblem> m_problems;
    QPointer<TfrmDataProblemList> m_problemWindow;
    QString m_mode;
    QString m_lockText;
    QStringList m_resultLines;
    QStringList m_resultKeys;
};

// Deletes one entry; true when the server answered "1".
bool DeleteEntry(TRPCBroker *broker, const QString &fileNumber, const QString &iens);
