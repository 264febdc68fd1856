/*
 * Runs the exam form against a real test server inside the test process and records what it asks
 * for. The constructor starts the server with wrapped routines and adds the division, user, clinic
 * and patient that an exam refers to; openExam() then stores an exam, scripts the sign-on and
 * opens the form on it. From there type() enters values as a user would, stored() reads the
 * database directly and filedFields() reads the recorded calls. Both stored() and the typing
 * helpers need openExam() to have run, since they use the exam number and the form it leaves
 * behind.
 */
#include "editor/tests/exam_test_support.h"
#include "editor/tests/form_parts.h"

#include "broker/rpc_broker.h"
#include "broker/settings.h"
#include "editor/exam/exam_boxes.h"
#include "editor/exam/save.h"
#include "records/testing/dialog_answers.h"
#include "records/zov_edit.h"
#include "server/data/data_routines.h"
#include "server/data/dictionary.h"
#include "server/data/seed.h"
#include "server/data/store.h"
#include "wire/text.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace {

// An empty value travels as the single character \x01. It is turned back here, so that tests can
// compare with an empty string.
std::string fromWire(const std::string &text)
{
    return text == "\x01" ? std::string() : text;
}

std::vector<server::Routine> routinesFor(const std::set<std::string> &missing,
                                         const std::shared_ptr<TExamCallLog> &log)
{
    std::vector<server::Routine> routines;
    for (server::Routine routine : server::dataRoutines()) {
        // A routine named in the set is not registered at all, which lets a test see how the form
        // copes with a server that lacks it.
        if (missing.count(routine.name)) {
            continue;
        }
        // The name is copied and the real handler is moved into the wrapper before the wrapper
        // takes its place, so the wrapper calls the original and not itself.
        routine.handler = [log, name = routine.name, real = std::move(routine.handler)](
                              server::JobContext &job, const std::vector<wire::Param> &params) {
            // The parameters are kept raw besides the readable copies, because ReplayCalls() sends
            // them again.
            TExamCall call{name, {}, {}, params};
            for (const wire::Param &param : params) {
                // Each parameter adds one literal, a list parameter too, so an index in literals
                // is the position of the parameter.
                call.literals.push_back(fromWire(param.value));
                // Once one list has given values, the lists of later parameters are not added, so
                // values of two lists are not mixed.
                if (call.listValues.empty()) {
                    for (const auto &entry : param.list) {
                        call.listValues.push_back(fromWire(entry.value));
                    }
                }
            }
            // Recorded before the real routine runs, so a call that fails in it is in the log as
            // well.
            log->add(std::move(call));
            return real(job, params);
        };
        routines.push_back(std::move(routine));
    }
    return routines;
}

} // namespace

void TExamCallLog::add(TExamCall call)
{
    // The server's handlers add to the log while a test may be reading it, so both sides take the
    // lock.
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
}

// An empty name selects every call. The result is a copy in order of arrival, which stays valid
// while further calls come in.
std::vector<TExamCall> TExamCallLog::calls(const std::string &rpc) const
{
    std::lock_guard lock(m_mutex);
    std::vector<TExamCall> found;
    for (const TExamCall &call : m_calls) {
        if (rpc.empty() || call.rpc == rpc) {
            found.push_back(call);
        }
    }
    return found;
}

void ReplayCalls(TRPCBroker &broker, const std::vector<TExamCall> &calls)
{
    for (const TExamCall &call : calls) {
        broker.setRemoteProcedure(QString::fromStdString(call.rpc));
        broker.setRpcVersion(QStringLiteral("1"));
        for (std::size_t i = 0; i < call.params.size(); ++i) {
            const wire::Param &param = call.params[i];
            TParamRecord &record = broker.Param()[static_cast<int>(i)];
            // The cast relies on both enumerations numbering the kinds of parameter alike; a
            // change to one of them has to be made in the other.
            record.Kind = static_cast<TParamType>(param.kind);
            // The recorded value is still in wire form, so its \x01 becomes an empty string again
            // before the broker gets it.
            record.Value = QString::fromStdString(param.value == "\x01" ? std::string() : param.value);
            for (const auto &entry : param.list) {
                record.Mult[QString::fromStdString(entry.subscript)] =
                    QString::fromStdString(entry.value == "\x01" ? std::string() : entry.value);
            }
        }
        broker.Call();
    }
}

ExamTest::ExamTest(std::set<std::string> missing)
{
    // Points the settings at a temporary folder before any form exists, so the user's own settings
    // are neither read nor changed.
    qputenv(kSettingsDirVariable, m_settings.path().toLocal8Bit());
    m_server = std::make_unique<server::testing::TestServer>(server::testing::TestServer::Setup{
        routinesFor(missing, m_log), {{"data", server::dataSchema()}}, {}});
    m_server->addDivision("TEST MEDICAL CENTER", "600");
    // The numbers of this user, the clinic and the patient are kept because addExam() stores them
    // as references in each exam.
    m_audiologist =
        m_server->addUser("AUDIOLOGIST,ANNA", kAccess, kVerify, {"ZEHLPILU3", "ZEHLPILU3E"}, {"600"});
    m_location = server::data::addSampleEntry(m_server->db(), "44",
                                              {{".01", "AUDIOLOGY CLINIC"}, {"1", "AUD"}, {"2", "C"}});
    m_patient = server::data::addSampleEntry(
        m_server->db(), "2",
        {{".01", "SMITH,JOHN A"}, {".03", "JAN 1, 1945"}, {".09", "666123456"}, {".3611", "SC"}});
}

ExamTest::~ExamTest()
{
    // The form goes first, while the server, its connection and the settings variable still exist.
    // Left to the members' own destruction, it would outlive the variable.
    form.reset();
    qunsetenv(kSettingsDirVariable);
}

// Gives one acceptable value for each stored box outside the visit tab. Boxes without a field and
// second displays of a field are skipped, so no field is filled twice by a twin.
std::vector<std::pair<std::string, std::string>> FullExamValues()
{
    std::vector<std::pair<std::string, std::string>> values;
    for (const TBoxDef &def : ExamBoxes()) {
        if (def.field.empty() || !def.twinOf.empty() || def.tab == TExamTab::Visit) {
            continue;
        }
        std::string value;
        switch (def.family) {
        case BoxFamily::Threshold:
            value = "30";
            break;
        case BoxFamily::RetestFinal:
            value = "35";
            break;
        case BoxFamily::Masking:
        case BoxFamily::SrtMasking:
            value = "50";
            break;
        case BoxFamily::Srt:
            value = "30";
            break;
        case BoxFamily::WordScore:
            value = "92";
            break;
        case BoxFamily::PresentationLevel:
            value = "60";
            break;
        case BoxFamily::WordMasking:
            value = "40";
            break;
        case BoxFamily::ListName:
            value = "1A";
            break;
        case BoxFamily::ComfortLevel:
            value = "80";
            break;
        case BoxFamily::Pressure:
            value = "-50";
            break;
        case BoxFamily::Admittance:
            value = "0.8";
            break;
        case BoxFamily::Volume:
            value = "1.2";
            break;
        case BoxFamily::Reflex:
            value = "85";
            break;
        // These hold a code and not the text the user sees, so 1 is stored.
        case BoxFamily::Decay:
        case BoxFamily::ComboCode:
            value = "1";
            break;
        case BoxFamily::HalfLife:
            value = "5";
            break;
        case BoxFamily::Weber:
            value = "L";
            break;
        case BoxFamily::SignTest:
            value = "+";
            break;
        case BoxFamily::OtherText:
            value = "SISI";
            break;
        case BoxFamily::Average:
            // Two of the averages get a small decimal; the others get 30, like the thresholds.
            value = def.field == "115.11" || def.field == "115.14" ? "0.17" : "30";
            break;
        case BoxFamily::Visit:
            break;
        }
        values.emplace_back(def.field, value);
    }
    return values;
}

std::int64_t ExamTest::addExam(const std::vector<std::pair<std::string, std::string>> &values)
{
    server::data::SampleValues all = {{".01", "AUG 03, 2005@10:45"},
                                      {".02", std::to_string(m_patient)},
                                      {".03", std::to_string(m_audiologist)},
                                      {".04", std::to_string(m_location)}};
    // The exam's date and its three references come first, so a caller lists just the fields its
    // test is about.
    all.insert(all.end(), values.begin(), values.end());
    return server::data::addSampleEntry(m_server->db(), "509850.9", all);
}

void ExamTest::openExam(const std::vector<std::pair<std::string, std::string>> &values, int port)
{
    m_exam = addExam(values);
    // The form signs on inside its constructor, so the answers have to be scripted before it is
    // created.
    signOnThroughTheWindow();
    try {
        form = std::make_unique<TfAdgrmEdtPrt>(
            QStringList{QStringLiteral("S=%1").arg(QString::fromStdString(m_server->host())),
                        QStringLiteral("P=%1").arg(port ? port : m_server->port()),
                        QStringLiteral("IEN=%1").arg(m_exam)});
    } catch (const TProgramEnded &ended) {
        FAIL() << ended.message.toStdString() << " | " << m_dialogs->messageTexts().join(" | ").toStdString();
    }
    // The constructor can return without an opened exam, so this is checked separately, with the
    // messages shown as the reason.
    ASSERT_TRUE(form->exam().values().window.ExamOpened)
        << m_dialogs->messageTexts().join(" | ").toStdString();
    form->show();
    form->activateWindow();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // Marks the visit tab as visited, so tests can go straight to the boxes of the other tabs.
    form->exam().values().window.VisitTabVisited = true;
    m_dialogs->clear();
}

void ExamTest::focusBox(const QString &box)
{
    TZovEdit *edit = form->view().edit(box);
    ASSERT_NE(edit, nullptr) << box.toStdString();
    for (int page = 0; page < ExamPages(*form)->count(); ++page) {
        if (ExamPages(*form)->widget(page)->isAncestorOf(edit)) {
            ExamPages(*form)->setCurrentIndex(page);
        }
    }
    QTest::qWait(10);
    // A disabled box cannot take the focus. Checking this first tells a closed box from a focus
    // that went elsewhere.
    ASSERT_TRUE(edit->isEnabled()) << box.toStdString();
    // Entering a tab may move the focus to the tab's first box: focus again.
    for (int attempt = 0; attempt < 3 && QApplication::focusWidget() != edit; ++attempt) {
        edit->setFocus(Qt::TabFocusReason);
        QTest::qWait(10);
    }
    ASSERT_EQ(QApplication::focusWidget(), edit) << box.toStdString();
}

void ExamTest::type(const QString &box, const QString &text)
{
    ASSERT_NO_FATAL_FAILURE(focusBox(box));
    TZovEdit *edit = form->view().edit(box);
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Tab);
    QTest::qWait(10);
}

void ExamTest::signOnThroughTheWindow()
{
    AnswerSignOn(*m_dialogs, QString::fromLatin1(kAccess), QString::fromLatin1(kVerify));
}

// Reads the exam last opened from the database and not from the form, so a value counts only once
// it was really filed. The field must exist in the dictionary, as the lookup's result is used
// unchecked.
std::string ExamTest::stored(const std::string &field) const
{
    using namespace server::data;
    const FileDef &file = *findFile("509850.9");
    Store store(m_server->db());
    return store.value(file, m_exam, *findField(file, field));
}

std::vector<std::vector<std::string>> ExamTest::filedFields() const
{
    std::vector<std::vector<std::string>> filings;
    for (const TExamCall &call : m_log->calls("LMK FILER")) {
        std::vector<std::string> fields;
        for (const std::string &value : call.listValues) {
            // The second ^ piece of a list entry is the field number: an entry "x^10.02^30" gives
            // 10.02. There is one inner list for each filing, in the order in which they were
            // sent.
            fields.push_back(wire::Piece(value, "^", 2));
        }
        filings.push_back(std::move(fields));
    }
    return filings;
}
