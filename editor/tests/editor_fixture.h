// The editor against the reference server on loopback: a user with the
// editor's option, a patient with exams, every modal moment answered by
// script.
#pragma once

#include "broker/windows/login_form.h"
#include "broker/windows/scripted_dialogs.h"
#include "editor/form/exam_form.h"
#include "records/testing/dialog_answers.h"
#include "records/zov_filer.h"
#include "server/core/database.h"
#include "server/data/data_routines.h"
#include "server/data/seed.h"
#include "server/testing/test_server.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

// How often the server ran each data routine (on its own threads).
class TRoutineCalls
{
public:
    void add(const std::string &name)
    {
        const std::lock_guard lock(m_mutex);
        ++m_counts[name];
    }
    int total() const
    {
        // One lock is held for the whole sum, so the total is a single moment's count even while
        // routines run.
        const std::lock_guard lock(m_mutex);
        int sum = 0;
        for (const auto &[name, count] : m_counts) {
            sum += count;
        }
        return sum;
    }
    int of(const std::string &name) const
    {
        const std::lock_guard lock(m_mutex);
        // find() leaves the map unchanged, which a const method needs; a routine that has not run
        // gives 0.
        const auto found = m_counts.find(name);
        return found == m_counts.end() ? 0 : found->second;
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex m_mutex;
    std::map<std::string, int> m_counts;
};

// The routines, each counting its calls first.
inline std::vector<server::Routine> Counted(std::vector<server::Routine> routines,
                                            const std::shared_ptr<TRoutineCalls> &calls)
{
    for (server::Routine &routine : routines) {
        // The old handler is moved into the lambda before the lambda takes its place. The name is
        // copied, as the routine still needs its own, and the shared pointer keeps the counter
        // alive as long as the handler.
        routine.handler = [calls, name = routine.name, handler = std::move(routine.handler)](
                              server::JobContext &job, const std::vector<wire::Param> &params) {
            // Counted before the handler runs, so a call that fails is counted too.
            calls->add(name);
            return handler(job, params);
        };
    }
    return routines;
}

// The members are built in the order they are declared, and later ones use earlier ones: the
// server needs the counter, the users and entries need the server. Destruction runs the other way,
// so keep the order when adding a member.
class EditorFixture : public testing::Test
{
protected:
    using TestServer = server::testing::TestServer;

    EditorFixture() { qputenv("TOLVANE_SETTINGS_DIR", settings.path().toLocal8Bit()); }
    ~EditorFixture() override
    {
        // The window is closed by hand here because the members are destroyed only after this
        // body; otherwise it would still be open when the settings variable is removed.
        form.reset();
        qunsetenv("TOLVANE_SETTINGS_DIR");
    }

    void signOnAsAudiologist()
    {
        // The codes must match those given to addUser for the audiologist below. open() calls this
        // before start(), so the answers are ready when the sign-on asks.
        AnswerSignOn(*dialogs, QStringLiteral("EDITOR1"), QStringLiteral("EDITOR1!"));
    }

    QStringList arguments(const QStringList &more) const { return LoopbackArguments(srv->port(), more); }

    // Creates the main window; the text of the ending message, or empty when it opened.
    QString start(const QStringList &args) { return StartWindow(form, args); }

    // Opens an exam by its IEN as the audiologist; fails the test when it did not open.
    void open(std::int64_t ien)
    {
        signOnAsAudiologist();
        const QString ended = start(arguments({QStringLiteral("IEN=%1").arg(ien)}));
        // A failing ASSERT leaves only this method, not the test that called it; a test that must
        // not go on has to check for the failure itself.
        ASSERT_TRUE(ended.isEmpty()) << ended.toStdString() << " | "
                                     << dialogs->messageTexts().join(" | ").toStdString();
        ASSERT_TRUE(form->exam().values().window.ExamOpened);
    }

    std::int64_t addExam(const server::data::SampleValues &more)
    {
        server::data::SampleValues values = {{".01", "AUG 03, 2005@10:45"},
                                             {".02", std::to_string(patient)},
                                             {".03", std::to_string(audiologist)},
                                             {".04", std::to_string(location)}};
        // The caller's values follow the four basic ones, so {{".09", "3050901"}} makes an entry
        // of five values.
        values.insert(values.end(), more.begin(), more.end());
        return server::data::addSampleEntry(srv->db(), "509850.9", values);
    }

    // A value the server sets by itself (transmission markers), written directly.
    void setStored(std::int64_t ien, const std::string &field, const std::string &value)
    {
        // Goes past the routines and the sample-entry helper straight to the table; a row that
        // collides on a unique key is replaced.
        server::Statement upsert(srv->db(), "INSERT OR REPLACE INTO data_values(file, ien, field, value) "
                                            "VALUES('509850.9', ?, ?, ?)");
        ASSERT_NO_THROW(upsert.bindAll(ien, field, value).run());
    }

    // Every writer of the exam is empty.
    bool nothingQueued() const
    {
        for (const std::string &name : ExamWriters()) {
            const TZovFiler *filer = form->exam().components().filer(QString::fromStdString(name));
            // Both lists have to be empty, as a writer can hold either. The form must already be
            // open, since its components are read through it.
            if (!filer->Changes().empty() || !filer->ChangedControls().isEmpty()) {
                return false;
            }
        }
        return true;
    }

    // Declared first, so the folder exists before the constructor names it in the environment and
    // is removed last.
    QTemporaryDir settings;
    std::shared_ptr<TRoutineCalls> routineCalls = std::make_shared<TRoutineCalls>();
    // Each data routine is wrapped to count its calls, so a test can tell from routineCalls
    // whether an action reached the server.
    std::unique_ptr<TestServer> srv = std::make_unique<TestServer>(TestServer::Setup{
        Counted(server::dataRoutines(), routineCalls), {{"data", server::dataSchema()}}, {}});
    std::int64_t division = srv->addDivision("TEST MEDICAL CENTER", "600");
    // The two users differ in their keys: the viewer lacks ZEHLPILU3E. Both belong to division
    // 600, which is added before them.
    std::int64_t audiologist =
        srv->addUser("AUDIOLOGIST,ANNA", "EDITOR1", "EDITOR1!", {"ZEHLPILU3", "ZEHLPILU3E"}, {"600"});
    std::int64_t viewer = srv->addUser("VIEWER,VICTOR", "VIEWER1", "VIEWER1!", {"ZEHLPILU3"}, {"600"});
    std::int64_t location = server::data::addSampleEntry(
        srv->db(), "44", {{".01", "AUDIOLOGY CLINIC"}, {"1", "AUD"}, {"2", "C"}});
    std::int64_t patient = server::data::addSampleEntry(
        srv->db(), "2",
        {{".01", "SMITH,JOHN A"}, {".03", "JAN 1, 1945"}, {".09", "666123456"}, {".3611", "SC"}});
    // Declared before the form so that it outlives the window.
    TScriptedDialogsGuard dialogs;
    std::unique_ptr<TfAdgrmEdtPrt> form;
};
