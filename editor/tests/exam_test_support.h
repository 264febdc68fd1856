// The exam sequences against the reference server on loopback: a broker
// signed on through the sign-on window in the editor's context, the
// readers, writers and validators of the exam form, and a small stand-in
// form of real data-aware boxes until the exam form itself is used.
#pragma once

#include "broker/rpc_broker.h"
#include "broker/scripted_dialogs.h"
#include "editor/exam/exam_session.h"
#include "server/testing/test_server.h"
#include "wire/framing.h"

#include <QHash>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <set>
#include <vector>

class TZovEdit;

// One data-routine call as the server received it: the routine and the
// values of its first list parameter (a filing's "file^field^iens^value").
struct TExamCall
{
    std::string rpc;
    std::vector<std::string> literals;
    std::vector<std::string> listValues;
    std::vector<wire::Param> params; // as received, for a replay
};

class TExamCallLog
{
public:
    void add(TExamCall call);
    std::vector<TExamCall> calls(const std::string &rpc = {}) const;

private:
    mutable std::mutex m_mutex;
    std::vector<TExamCall> m_calls;
};

// A form of real data-aware boxes, bound to the exam's fields, standing in
// for the exam form's view.
class TTestExamView : public QWidget, public TExamView
{
public:
    TTestExamView(TExamComponents &components, TRPCBroker *broker);

    QWidget *window() override { return this; }
    TZovDataControl *control(const QString &name) override;
    QString boxText(const QString &name) const override;
    void setBoxText(const QString &name, const QString &text) override;
    void LockRecord() override;
    void UnlockRecord() override;
    void FetchAllTabs() override;
    void ShowLookupTexts() override { ++lookupTextsShown; }
    void ApplyNoTestRules() override { ++noTestRulesApplied; }
    void EnableSave() override { m_save = true; }
    void DisableSave() override { m_save = false; }
    bool saveEnabled() const override { return m_save; }
    void selectVisitType(int index) override { visitTypeSelected = index; }
    void setOtherTextEnabled(bool enabled) override { otherTextEnabled = enabled; }
    void focusActiveTab() override;
    void showVisitTab() override {}
    void SelectExam() override { ++examsSelected; }
    void setReTransLabel(const QString &text) override { reTransLabel = text; }

    TZovEdit *box(const QString &name) const { return m_boxes.value(name); }
    void setExam(const QString &iens);

    bool locked = false;
    int lookupTextsShown = 0;
    int noTestRulesApplied = 0;
    int visitTypeSelected = -2;
    bool otherTextEnabled = false;
    int examsSelected = 0;
    QString reTransLabel;

private:
    void addBox(const QString &name, const QString &field, TZovGets *gets, TZovFiler *filer,
                TZovValidator *validator);

    TExamComponents &m_components;
    QWidget *m_tab; // the active tab sheet
    QHash<QString, TZovEdit *> m_boxes;
    bool m_save = false;
};

class ExamTest : public ::testing::Test
{
protected:
    // The server's data routines without those named.
    explicit ExamTest(std::set<std::string> missing = {});
    ~ExamTest() override;

    TExamSession session() { return {m_values, m_components, *m_view}; }
    // An exam of the patient with the given stored values; opens it in the view.
    QString openExam(const std::vector<std::pair<std::string, std::string>> &values = {});
    void showForm();
    // Types into a box and leaves it with Tab.
    void type(const QString &box, const QString &text);
    // The sign-on window answered with the editor's codes.
    void signOnThroughTheWindow();
    // The stored internal value of an exam field, read straight from the server's store.
    std::string stored(const std::string &field) const;
    // The field numbers filed by each "LMK FILER" call, in order.
    std::vector<std::vector<std::string>> filedFields() const;

    QTemporaryDir m_settings;
    TScriptedDialogsGuard m_dialogs;
    std::shared_ptr<TExamCallLog> m_log = std::make_shared<TExamCallLog>();
    std::unique_ptr<server::testing::TestServer> m_server;
    std::int64_t m_patient = 0;
    TExamValues m_values;
    TExamComponents m_components;
    std::unique_ptr<TTestExamView> m_view;
    std::unique_ptr<TRPCBroker> m_broker;
};
