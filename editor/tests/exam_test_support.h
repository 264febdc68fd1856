// The exam sequences on the exam form against the reference server on
// loopback: the form started as the audiologist on an exam of the patient,
// the server's routines recorded as they are called (some left out when a
// test asks), every modal moment answered by script.
#pragma once

#include "broker/windows/scripted_dialogs.h"
#include "editor/exam/exam_session.h"
#include "editor/form/exam_form.h"
#include "server/testing/test_server.h"
#include "wire/framing.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// One data-routine call as the server received it.
struct TExamCall
{
    std::string rpc;
    std::vector<std::string> literals;   // the value of each parameter
    std::vector<std::string> listValues; // the entries of the first list (a filing's "file^field^iens^value")
    std::vector<wire::Param> params;     // as received, for a replay
};

class TRPCBroker;

// A stored value for every box of the four tabs, valid for its field.
std::vector<std::pair<std::string, std::string>> FullExamValues();

// Makes the calls again, alone through the broker, as they were received.
void ReplayCalls(TRPCBroker &broker, const std::vector<TExamCall> &calls);

class TExamCallLog
{
public:
    void add(TExamCall call);
    std::vector<TExamCall> calls(const std::string &rpc = {}) const;

private:
    mutable std::mutex m_mutex;
    std::vector<TExamCall> m_calls;
};

class ExamTest : public ::testing::Test
{
protected:
    // The audiologist's codes.
    static constexpr const char *kAccess = "EDITOR1";
    static constexpr const char *kVerify = "EDITOR1!";

    // The server's data routines without those named.
    explicit ExamTest(std::set<std::string> missing = {});
    ~ExamTest() override;

    TExamSession session() { return form->session(); }
    // Adds an exam of the patient with the given stored values.
    std::int64_t addExam(const std::vector<std::pair<std::string, std::string>> &values = {});
    // Adds an exam and opens it in a new form, shown, with the visit tab
    // visited and the averages wired to the threshold boxes; on the server's
    // port, or on another that leads there.
    void openExam(const std::vector<std::pair<std::string, std::string>> &values = {}, int port = 0);
    // Shows the tab of a box and gives the box the keyboard focus.
    void focusBox(const QString &box);
    // Types into a box on its tab and leaves it with Tab.
    void type(const QString &box, const QString &text);
    // The sign-on window answered with the audiologist's codes.
    void signOnThroughTheWindow();
    // The internal value of a field of the open exam, read from the server's store.
    std::string stored(const std::string &field) const;
    bool locked() const;
    // The field numbers filed by each "LMK FILER" call, in order.
    std::vector<std::vector<std::string>> filedFields() const;

    QTemporaryDir m_settings;
    TScriptedDialogsGuard m_dialogs;
    std::shared_ptr<TExamCallLog> m_log = std::make_shared<TExamCallLog>();
    std::unique_ptr<server::testing::TestServer> m_server;
    std::int64_t m_audiologist = 0;
    std::int64_t m_location = 0;
    std::int64_t m_patient = 0;
    std::int64_t m_exam = 0; // the exam opened last
    std::unique_ptr<TfAdgrmEdtPrt> form;
};
