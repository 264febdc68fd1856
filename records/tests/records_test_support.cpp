#include "records/tests/records_test_support.h"

#include "broker/settings.h"

#ifdef TOLVANE_RECORDS_WITH_SERVER
#include "server/data/data_routines.h"
#include "server/data/seed.h"
#include "server/testing/test_server.h"
#endif

namespace {

TSentParam copyParam(TParamRecord &record)
{
    TSentParam sent;
    sent.kind = record.Kind;
    sent.value = record.Value;
    for (int i = 0; i < record.Mult.Count(); ++i) {
        sent.entries.emplace_back(record.Mult.subscriptAt(i), record.Mult.valueAt(i));
    }
    return sent;
}

} // namespace

QString TSentCall::entry(int index, const QString &subscript) const
{
    if (index >= static_cast<int>(params.size())) {
        return QStringLiteral("<absent>");
    }
    for (const auto &[s, v] : params.at(index).entries) {
        if (s == subscript) {
            return v;
        }
    }
    return QStringLiteral("<absent>");
}

QStringList TSentCall::subscripts(int index) const
{
    QStringList list;
    if (index < static_cast<int>(params.size())) {
        for (const auto &entry : params.at(index).entries) {
            list << entry.first;
        }
    }
    return list;
}

TRecordedBroker::TRecordedBroker()
{
    setObjectName(QStringLiteral("RPCBroker1"));
}

void TRecordedBroker::failNextCall(const QString &message)
{
    m_failNext = true;
    m_failMessage = message;
}

QStringList TRecordedBroker::answer()
{
    TSentCall call{RemoteProcedure(), RpcVersion(), {}};
    for (int i = 0; i < Param().Count(); ++i) {
        call.params.push_back(copyParam(Param()[i]));
    }
    sent.push_back(call);
    if (ClearParameters()) {
        Param().Clear();
    }
    if (m_failNext) {
        m_failNext = false;
        throw EBrokerError(m_failMessage, QStringLiteral("connection lost"), 10054,
                           QStringLiteral("WSAECONNRESET"));
    }
    if (m_replies.empty()) {
        return {};
    }
    QStringList lines = m_replies.front();
    m_replies.pop_front();
    return lines;
}

void TRecordedBroker::Call()
{
    const QStringList lines = answer();
    setResults(ClearResults() ? lines : Results() + lines);
}

void TRecordedBroker::CallToList(QStringList &target)
{
    target = answer();
}

QString TRecordedBroker::CallToText()
{
    return answer().join(QStringLiteral("\r\n"));
}

RecordsTest::RecordsTest()
{
    qputenv(kSettingsDirVariable, m_settingsDir.path().toLocal8Bit());
}

RecordsTest::~RecordsTest()
{
    qunsetenv(kSettingsDirVariable);
}

#ifdef TOLVANE_RECORDS_WITH_SERVER

class TRecordsServer
{
public:
    server::testing::TestServer srv{
        server::testing::TestServer::Setup{server::dataRoutines(), {{"data", server::dataSchema()}}, {}}};
    std::int64_t division = srv.addDivision("TEST MEDICAL CENTER", "600");
    std::int64_t editor =
        srv.addUser("AUDIOLOGIST,ANNA", "EDITOR1", "EDITOR1!", {"ZEHLPILU3", "ZEHLPILU3E"}, {"600"});
};

RecordsServerTest::RecordsServerTest() : m_server(std::make_unique<TRecordsServer>())
{
    m_smith =
        addEntry(QStringLiteral("2"), {{".01", "SMITH,JOHN A"}, {".03", "1/1/1945"}, {".09", "666123456"}});
    m_sanchez = addEntry(QStringLiteral("2"), {{".01", "SANCHEZ,ROBERT"}, {".09", "666345678"}});
    m_editor = QString::number(m_server->editor);
    m_broker = std::make_unique<TRPCBroker>();
    m_broker->setObjectName(QStringLiteral("RPCBroker1"));
    m_broker->setServer(QString::fromStdString(m_server->srv.host()));
    m_broker->setListenerPort(m_server->srv.port());
    m_broker->setKernelLogIn(false);
    m_broker->LogIn()->setAccessCode(QStringLiteral("EDITOR1"));
    m_broker->LogIn()->setVerifyCode(QStringLiteral("EDITOR1!"));
    m_broker->setConnected(true);
    EXPECT_TRUE(m_broker->CreateContext(QStringLiteral("ZEHLPILU3E")));
}

RecordsServerTest::~RecordsServerTest()
{
    m_broker.reset();
}

QString RecordsServerTest::addEntry(const QString &file,
                                    const std::vector<std::pair<std::string, std::string>> &values)
{
    server::data::SampleValues sample;
    for (const auto &v : values) {
        sample.push_back(v);
    }
    return QString::number(server::data::addSampleEntry(m_server->srv.db(), file.toStdString(), sample));
}

#else

class TRecordsServer
{
};

RecordsServerTest::RecordsServerTest()
{
    ADD_FAILURE() << "built without the reference server";
}

RecordsServerTest::~RecordsServerTest() = default;

QString RecordsServerTest::addEntry(const QString &, const std::vector<std::pair<std::string, std::string>> &)
{
    return {};
}

#endif
