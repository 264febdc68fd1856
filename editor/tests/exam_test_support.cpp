#include "editor/tests/exam_test_support.h"

#include "broker/login_form.h"
#include "broker/settings.h"
#include "records/zov_edit.h"
#include "records/zov_filer.h"
#include "records/zov_gets.h"
#include "records/zov_validator.h"
#include "server/data/data_routines.h"
#include "server/data/dictionary.h"
#include "server/data/seed.h"
#include "server/data/store.h"
#include "wire/text.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTest>
#include <QVBoxLayout>

namespace {

const char *const kAccess = "EDITOR1";
const char *const kVerify = "EDITOR1!";

std::string fromWire(const std::string &text)
{
    return text == "\x01" ? std::string() : text;
}

std::vector<server::Routine> routinesFor(const std::set<std::string> &missing,
                                         const std::shared_ptr<TExamCallLog> &log)
{
    std::vector<server::Routine> routines;
    for (server::Routine routine : server::dataRoutines()) {
        if (missing.count(routine.name)) {
            continue;
        }
        routine.handler = [log, name = routine.name, real = std::move(routine.handler)](
                              server::JobContext &job, const std::vector<wire::Param> &params) {
            TExamCall call{name, {}, {}, params};
            for (const wire::Param &param : params) {
                call.literals.push_back(fromWire(param.value));
                if (call.listValues.empty()) {
                    for (const auto &entry : param.list) {
                        call.listValues.push_back(fromWire(entry.value));
                    }
                }
            }
            log->add(std::move(call));
            return real(job, params);
        };
        routines.push_back(std::move(routine));
    }
    return routines;
}

// The boxes of the stand-in form: air rows of the averages, the averages,
// the SRT finals, the pressures and the visit boxes.
struct TBoxGroup
{
    const char *ear;
    int initial, retest, final;
};
constexpr TBoxGroup kAirGroups[] = {{"R", 10, 15, 20}, {"L", 30, 35, 40}};
constexpr std::pair<int, const char *> kAverageRows[] = {
    {500, ".03"}, {1000, ".05"}, {2000, ".07"}, {3000, ".08"}, {4000, ".09"}};

} // namespace

void TExamCallLog::add(TExamCall call)
{
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
}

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

TTestExamView::TTestExamView(TExamComponents &components, TRPCBroker *broker) : m_components(components)
{
    TExamComponents &c = components;
    c.RPCBroker1 = broker;
    // The form owns its components; the writers finish the form's focused box.
    for (TZovGets **gets : {&c.ZovGets1, &c.ZovGetsR, &c.ZovGetsL, &c.ZovGetsRB, &c.ZovGetsLB, &c.ZovGetsRW,
                            &c.ZovGetsLW, &c.ZovGetsA}) {
        *gets = new TZovGets(this);
        (*gets)->setRPCBroker(broker);
        (*gets)->setFileNumber(kExamFile);
    }
    for (const char *field : {".07", ".12", ".15"}) {
        c.ZovGets1->AddField(QLatin1String(field));
    }
    for (TZovFiler **filer :
         {&c.ZovFiler1, &c.ZovFilerA, &c.ZovFilerR, &c.ZovFilerL, &c.ZovFilerPB, &c.ZovFilerPBL,
          &c.ZovFilerPTA4R, &c.ZovFilerPTA4L, &c.ZovFilerPTA2R, &c.ZovFilerPTA2L}) {
        *filer = new TZovFiler(this);
        (*filer)->setRPCBroker(broker);
    }
    for (TZovValidator **validator :
         {&c.ZovValidator1, &c.ZovValidatorR, &c.ZovValidatorL, &c.ZovValidatorA}) {
        *validator = new TZovValidator(this);
        (*validator)->setRPCBroker(broker);
        (*validator)->setFileNumber(kExamFile);
    }

    auto *layout = new QVBoxLayout(this);
    m_tab = new QWidget(this);
    m_tab->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(m_tab);
    addBox(QStringLiteral("ZoveDFN"), QStringLiteral(".02"), c.ZovGets1, nullptr, nullptr);
    addBox(QStringLiteral("ZoveDatSign"), QStringLiteral(".09"), c.ZovGets1, c.ZovFiler1, c.ZovValidator1);
    addBox(QStringLiteral("eClaimNo"), QStringLiteral(".14"), c.ZovGets1, c.ZovFiler1, c.ZovValidator1);
    for (const TBoxGroup &group : kAirGroups) {
        const bool right = QLatin1String(group.ear) == QLatin1String("R");
        TZovGets *gets = right ? c.ZovGetsR : c.ZovGetsL;
        TZovFiler *filer = right ? c.ZovFilerR : c.ZovFilerL;
        TZovValidator *validator = right ? c.ZovValidatorR : c.ZovValidatorL;
        for (const auto &[frequency, fraction] : kAverageRows) {
            const QString row = QStringLiteral("e%1%2").arg(QLatin1String(group.ear)).arg(frequency);
            const std::pair<const char *, int> kinds[] = {
                {"i", group.initial}, {"r", group.retest}, {"f", group.final}};
            for (const auto &[suffix, number] : kinds) {
                addBox(row + QLatin1String(suffix), QString::number(number) + QLatin1String(fraction), gets,
                       filer, validator);
            }
        }
        const QString averages[][2] = {
            {QStringLiteral("ePTA4"), right ? QStringLiteral("1.01") : QStringLiteral("1.02")},
            {QStringLiteral("ePTA3"), right ? QStringLiteral("1.03") : QStringLiteral("1.04")},
            {QStringLiteral("ePTA2"), right ? QStringLiteral("1.05") : QStringLiteral("1.06")}};
        TZovGets *words = right ? c.ZovGetsRW : c.ZovGetsLW;
        for (const auto &[prefix, field] : averages) {
            addBox(prefix + QLatin1String(group.ear), field, words, nullptr, nullptr);
            addBox(prefix + QLatin1String(group.ear) + QLatin1Char('2'), field, words, nullptr, nullptr);
        }
        const QString srt = right ? QStringLiteral("115.02") : QStringLiteral("115.06");
        TZovGets *bone = right ? c.ZovGetsRB : c.ZovGetsLB;
        addBox(QStringLiteral("e%1SRTf").arg(QLatin1String(group.ear)), srt, bone, filer, validator);
        addBox(QStringLiteral("e%1SRTf2").arg(QLatin1String(group.ear)), srt, bone, filer, validator);
        addBox(QStringLiteral("eMEP%1").arg(QLatin1String(group.ear)),
               right ? QStringLiteral("120.01") : QStringLiteral("121.01"), c.ZovGetsA, c.ZovFilerA,
               c.ZovValidatorA);
    }
}

void TTestExamView::addBox(const QString &name, const QString &field, TZovGets *gets, TZovFiler *filer,
                           TZovValidator *validator)
{
    auto *edit = new TZovEdit(this);
    edit->setObjectName(name);
    edit->setZovField(field);
    edit->setZovGets(gets);
    edit->setZovFiler(filer);
    edit->setZovValidator(validator);
    edit->setZovCtrlOptions(coValOnExit);
    layout()->addWidget(edit);
    m_boxes.insert(name, edit);
}

TZovDataControl *TTestExamView::control(const QString &name)
{
    return m_boxes.value(name);
}

QString TTestExamView::boxText(const QString &name) const
{
    const TZovEdit *edit = m_boxes.value(name);
    return edit ? edit->text() : QString();
}

void TTestExamView::setBoxText(const QString &name, const QString &text)
{
    if (TZovEdit *edit = m_boxes.value(name)) {
        const QSignalBlocker quiet(edit);
        edit->setText(text);
    }
}

void TTestExamView::LockRecord()
{
    locked = true;
    for (TZovEdit *edit : std::as_const(m_boxes)) {
        edit->setEnabled(false);
    }
}

void TTestExamView::UnlockRecord()
{
    locked = false;
}

void TTestExamView::FetchAllTabs()
{
    TExamComponents &c = m_components;
    for (TZovGets *gets :
         {c.ZovGetsL, c.ZovGetsR, c.ZovGetsLW, c.ZovGetsRW, c.ZovGetsLB, c.ZovGetsRB, c.ZovGetsA}) {
        gets->GetAndFillControls();
    }
    DisableSave();
}

void TTestExamView::focusActiveTab()
{
    m_tab->setFocus(Qt::OtherFocusReason);
}

void TTestExamView::setExam(const QString &iens)
{
    TExamComponents &c = m_components;
    for (TZovGets *gets : {c.ZovGets1, c.ZovGetsL, c.ZovGetsR, c.ZovGetsLW, c.ZovGetsRW, c.ZovGetsLB,
                           c.ZovGetsRB, c.ZovGetsA}) {
        gets->setIENS(iens);
    }
    for (TZovValidator *validator : {c.ZovValidator1, c.ZovValidatorR, c.ZovValidatorL, c.ZovValidatorA}) {
        validator->setIENS(iens);
    }
    c.ZovGets1->GetAndFillControls();
    FetchAllTabs();
}

ExamTest::ExamTest(std::set<std::string> missing)
{
    qputenv(kSettingsDirVariable, m_settings.path().toLocal8Bit());
    m_server = std::make_unique<server::testing::TestServer>(server::testing::TestServer::Setup{
        routinesFor(missing, m_log), {{"data", server::dataSchema()}}, {}});
    m_server->addDivision("TEST MEDICAL CENTER", "600");
    const std::int64_t editor =
        m_server->addUser("AUDIOLOGIST,ANNA", kAccess, kVerify, {"ZEHLPILU3", "ZEHLPILU3E"}, {"600"});
    m_patient = server::data::addSampleEntry(
        m_server->db(), "2", {{".01", "SMITH,JOHN A"}, {".03", "1/1/1945"}, {".09", "666123456"}});

    m_broker = std::make_unique<TRPCBroker>();
    m_broker->setObjectName(QStringLiteral("RPCBroker1"));
    m_broker->setServer(QString::fromStdString(m_server->host()));
    m_broker->setListenerPort(m_server->port());
    signOnThroughTheWindow();
    m_broker->setConnected(true);
    EXPECT_TRUE(m_broker->CreateContext(QStringLiteral("ZEHLPILU3E")));

    m_values.DUZ = QString::number(editor);
    m_values.UserName = QStringLiteral("AUDIOLOGIST,ANNA");
    m_values.UserStationNumber = QStringLiteral("600");
    m_values.UserInfo6 = QStringLiteral("600");
    m_values.DFN = QString::number(m_patient);
    m_view = std::make_unique<TTestExamView>(m_components, m_broker.get());
    m_dialogs->clear();
}

ExamTest::~ExamTest()
{
    m_view.reset();
    m_broker.reset();
    qunsetenv(kSettingsDirVariable);
}

QString ExamTest::openExam(const std::vector<std::pair<std::string, std::string>> &values)
{
    server::data::SampleValues all = {{".01", "AUG 03, 2005@10:45"}, {".02", std::to_string(m_patient)}};
    all.insert(all.end(), values.begin(), values.end());
    const std::int64_t exam = server::data::addSampleEntry(m_server->db(), "509850.9", all);
    m_values.IEN = QString::number(exam);
    m_values.IENS = m_values.IEN + QLatin1Char(',');
    m_view->setExam(m_values.IENS);
    return m_values.IEN;
}

void ExamTest::showForm()
{
    m_view->show();
    m_view->activateWindow();
    QApplication::setActiveWindow(m_view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_view.get()));
}

void ExamTest::type(const QString &box, const QString &text)
{
    TZovEdit *edit = m_view->box(box);
    ASSERT_NE(edit, nullptr) << box.toStdString();
    edit->setFocus(Qt::TabFocusReason);
    QTest::qWait(10);
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Tab);
    QTest::qWait(10);
}

void ExamTest::signOnThroughTheWindow()
{
    m_dialogs->onModal([](QDialog &dialog) {
        auto *window = qobject_cast<TfrmSignon *>(&dialog);
        EXPECT_NE(window, nullptr) << dialog.metaObject()->className();
        if (!window) {
            return int(QDialog::Rejected);
        }
        QTest::keyClicks(window->accessCode, QString::fromLatin1(kAccess));
        QTest::keyClicks(window->verifyCode, QString::fromLatin1(kVerify));
        window->btnOk->click();
        return window->result();
    });
}

std::string ExamTest::stored(const std::string &field) const
{
    using namespace server::data;
    const FileDef &file = *findFile("509850.9");
    Store store(m_server->db());
    return store.value(file, m_values.IEN.toLongLong(), *findField(file, field));
}

std::vector<std::vector<std::string>> ExamTest::filedFields() const
{
    std::vector<std::vector<std::string>> filings;
    for (const TExamCall &call : m_log->calls("LMK FILER")) {
        std::vector<std::string> fields;
        for (const std::string &value : call.listValues) {
            fields.push_back(wire::Piece(value, "^", 2));
        }
        filings.push_back(std::move(fields));
    }
    return filings;
}
