/*
 * Runs a test server inside the test and a broker signed in to it. The server's data routines are
 * wrapped so that a call is logged before it is answered, either by a scripted reply or by the
 * real routine. Sample entries and stored text go straight to the database and leave no trace in
 * that log, while storedValue reads through the broker and does. dropLink and restoreLink break
 * and reopen the connection under a running server.
 */
#include "records/tests/records_test_support.h"

#include "broker/settings.h"
#include "records/zov_gets.h"
#include "server/data/data_routines.h"
#include "server/data/seed.h"
#include "server/data/store.h"
#include "server/testing/test_server.h"

#include <sys/socket.h>

#include <deque>
#include <map>
#include <mutex>

namespace {

// The single byte 1 stands for an empty value on the wire. It is turned back here, so tests
// compare with the value meant and not with its wire form.
QString fromWire(const std::string &text)
{
    return text == "\x01" ? QString() : QString::fromStdString(text);
}

TReceivedParam received(const wire::Param &param)
{
    TReceivedParam copy;
    // The number is kept as it is, so TParamType and the wire's kinds have to be numbered alike.
    copy.kind = static_cast<TParamType>(param.kind);
    copy.value = fromWire(param.value);
    for (const auto &entry : param.list) {
        copy.entries.emplace_back(QString::fromStdString(entry.subscript), fromWire(entry.value));
    }
    return copy;
}

// The server's jobs run on threads of their own: the record is shared.
struct TCallLog
{
    mutable std::mutex mutex;
    std::vector<TReceivedCall> calls;
    // Replies waiting per routine name, each a list of lines; one is used up per call, the oldest
    // first.
    std::map<std::string, std::deque<std::vector<std::string>>> scripted;
};

std::vector<server::Routine> recorded(std::vector<server::Routine> routines,
                                      const std::shared_ptr<TCallLog> &log)
{
    for (server::Routine &routine : routines) {
        // The name is copied and the old handler moved into the wrapper before the wrapper takes
        // its place; the captured log stays alive as long as a handler holds it.
        routine.handler = [log, name = routine.name, real = std::move(routine.handler)](
                              server::JobContext &job, const std::vector<wire::Param> &params) {
            TReceivedCall call{QString::fromStdString(name), {}};
            for (const auto &param : params) {
                call.params.push_back(received(param));
            }
            {
                // Held for the log and the reply queue but released before the real routine runs,
                // so jobs do not wait here for each other's work.
                std::lock_guard lock(log->mutex);
                log->calls.push_back(std::move(call));
                auto &queue = log->scripted[name];
                if (!queue.empty()) {
                    server::RoutineResult scripted{queue.front(), std::nullopt};
                    queue.pop_front();
                    return scripted;
                }
            }
            return real(job, params);
        };
    }
    return routines;
}

} // namespace

// "<absent>" tells a parameter or subscript that was not sent from one sent empty.
QString TReceivedCall::entry(int index, const QString &subscript) const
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

QStringList TReceivedCall::subscripts(int index) const
{
    QStringList list;
    if (index < static_cast<int>(params.size())) {
        for (const auto &entry : params.at(index).entries) {
            list << entry.first;
        }
    }
    return list;
}

RecordsTest::RecordsTest()
{
    qputenv(kSettingsDirVariable, m_settingsDir.path().toLocal8Bit());
}

RecordsTest::~RecordsTest()
{
    qunsetenv(kSettingsDirVariable);
}

class TRecordsServer
{
public:
    // Declared before srv, whose initialiser passes log to the wrappers; members are initialised
    // in the order of declaration.
    std::shared_ptr<TCallLog> log = std::make_shared<TCallLog>();
    server::testing::TestServer srv{server::testing::TestServer::Setup{
        recorded(server::dataRoutines(), log), {{"data", server::dataSchema()}}, {}}};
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
    // Opens the link, so host, port and codes have to be set above.
    m_broker->setConnected(true);
    EXPECT_TRUE(m_broker->CreateContext(QStringLiteral("ZEHLPILU3E")));
}

RecordsServerTest::~RecordsServerTest()
{
    // Destroys the broker while the server still exists, whatever order the members are declared
    // in.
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

QString RecordsServerTest::addExam(const std::vector<std::pair<std::string, std::string>> &values)
{
    std::vector<std::pair<std::string, std::string>> all = {{".01", "AUG 03, 2005@10:45"},
                                                            {".02", m_smith.toStdString()}};
    all.insert(all.end(), values.begin(), values.end());
    return addEntry(QStringLiteral("509850.9"), all);
}

std::pair<QString, QString> RecordsServerTest::storedValue(const QString &file, const QString &iens,
                                                           const QString &field)
{
    TZovGets gets;
    gets.setRPCBroker(m_broker.get());
    gets.setFileNumber(file);
    gets.setIENS(iens);
    gets.setFieldNumbers({field});
    gets.GetAndFill();
    const TZovFieldObj *value = gets.GetField(field);
    return value ? std::pair{value->External, value->Internal}
                 : std::pair{QStringLiteral("<none>"), QString()};
}

void RecordsServerTest::setStoredText(const QString &file, const QString &ien, const QString &field,
                                      const QStringList &lines)
{
    using namespace server::data;
    // ien is the bare number: with the trailing comma of an IENS, toLongLong would give 0. File
    // and field have to exist, since both look-up results are dereferenced at once.
    const FileDef &def = *findFile(file.toStdString());
    std::vector<std::string> text;
    for (const QString &line : lines) {
        text.push_back(line.toStdString());
    }
    Store store(m_server->srv.db());
    server::Transaction transaction(store.db());
    store.setWordProcessing(def, ien.toLongLong(), *findField(def, field.toStdString()), text);
    transaction.commit();
}

QStringList RecordsServerTest::storedText(const QString &file, const QString &ien, const QString &field) const
{
    using namespace server::data;
    const FileDef &def = *findFile(file.toStdString());
    Store store(m_server->srv.db());
    QStringList lines;
    for (const std::string &line :
         store.wordProcessing(def, ien.toLongLong(), *findField(def, field.toStdString()))) {
        lines << QString::fromStdString(line);
    }
    return lines;
}

std::vector<TReceivedCall> RecordsServerTest::received() const
{
    std::lock_guard lock(m_server->log->mutex);
    return m_server->log->calls;
}

std::vector<TReceivedCall> RecordsServerTest::received(const QString &rpc) const
{
    std::vector<TReceivedCall> calls;
    // The loop runs over a copy made under the lock, so moving calls out of it leaves the log
    // whole.
    for (TReceivedCall &call : received()) {
        if (call.rpc == rpc) {
            calls.push_back(std::move(call));
        }
    }
    return calls;
}

void RecordsServerTest::scriptNextReply(const QString &rpc, const QStringList &lines)
{
    std::vector<std::string> reply;
    for (const QString &line : lines) {
        reply.push_back(line.toStdString());
    }
    std::lock_guard lock(m_server->log->mutex);
    // Joins the end of the queue for rpc, behind replies scripted earlier. The call that takes it
    // skips the real routine, so that call changes no data.
    m_server->log->scripted[rpc.toStdString()].push_back(std::move(reply));
}

void RecordsServerTest::stopServer()
{
    m_server->srv.server().stop();
}

void RecordsServerTest::dropLink()
{
    // There has to be an open socket to break. shutdown leaves the handle with the broker, which
    // learns of the loss when it next uses the link.
    ASSERT_NE(m_broker->SocketHandle(), 0);
    ::shutdown(m_broker->SocketHandle(), SHUT_RDWR);
}

void RecordsServerTest::restoreLink()
{
    // The broker does not count every broken send as a lost link: the link
    // is opened anew as a program does after such a failure.
    m_broker->setConnected(false);
    ASSERT_TRUE(m_broker->CreateContext(QStringLiteral("ZEHLPILU3E")));
}
