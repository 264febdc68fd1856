// The open exam without widgets: the values held for the life of the
// process, the record-access components with their queues, and the
// selection's readers and lookups. The window shows the boxes and forwards
// the user's acts; the sequences run over session().
#pragma once

#include "editor/exam/exam_session.h"

#include <QString>

#include <map>
#include <string>

class QObject;
class TZovLister;
class TZovLookUp;
struct TBoxDef;

// The components of the selection: the patient (file 2) and the exam
// lookups, and the listers of the visit tab's two lookup boxes.
struct TExamSelection
{
    TZovGets *ZovGetsDFN = nullptr;
    TZovGets *AudGets = nullptr;
    TZovLister *ZovListDFN = nullptr;
    TZovLookUp *ZovLookUpDFN = nullptr;
    TZovLister *AudLister = nullptr;
    TZovLookUp *AudLkUp = nullptr;
    TZovLister *LocLister = nullptr;
    TZovLister *ZovListerAud = nullptr;
};

class TExamController
{
public:
    // The broker and every component are children of `owner` (the window).
    explicit TExamController(QObject &owner);
    TExamController(const TExamController &) = delete;
    TExamController &operator=(const TExamController &) = delete;

    TExamValues &values() { return m_values; }
    const TExamValues &values() const { return m_values; }
    TExamComponents &components() { return m_components; }
    const TExamComponents &components() const { return m_components; }
    const TExamSelection &selection() const { return m_selection; }
    TExamSession session(TExamView &view) { return {m_values, m_components, view}; }

    // An exam reader by its component name ("ZovGetsR"); nullptr when unknown.
    TZovGets *reader(const QString &name) const;
    // Ties a box's records control to the field, reader, writer and
    // validator that its row of the control table names.
    void bindBox(const TBoxDef &def, TZovDataControl &control) const;

    // The visit tab's reader fetches the open exam; errors are shown.
    void fetchVisit();
    // Every other reader but the acoustic tab's fetches the open exam, in
    // the table's order, with the validators pointed at it; errors are shown.
    void fetchTabs();
    // The acoustic tab's reader and validator, once an opening.
    void fetchAcousticOnce();
    // Every writer's queue emptied: what was typed is dropped unsaved.
    void dropQueuedChanges();

private:
    void makeBroker(QObject &owner);
    void makeExamComponents(QObject &owner);
    void makeSelection(QObject &owner);

    TExamValues m_values;
    TExamComponents m_components;
    TExamSelection m_selection;
    std::map<std::string, TZovGets *> m_readers;
    std::map<std::string, TZovValidator *> m_validators;
};
