// The relay against a scripted receiver on loopback: answers, faults, a
// refusal and a relay killed between sending and marking. Whatever happens,
// no message is lost, none overtakes another and nothing exists twice.
#include "demo_outbox.h"
#include "test_receiver.h"

#include "platform/platform.h"
#include "server/fhir/delivery.h"
#include "server/fhir/relay.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>

namespace server::fhir::testing {
namespace {

using Kind = Step::Kind;
using Order = std::vector<std::string>;

// Gives each test its own outbox and receiver. The relay runs as a separate process, so tests can
// check its real exit code and the receiver can kill it; what it recorded is then read through the
// fixture's own database connection.
class RelayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fill(outbox);
        tokenFile = outbox.folder() + "/token";
        std::ofstream(tokenFile) << "secret-token\n";
        // readTokenFile accepts only a file closed to everyone but its owner, and a newly created
        // file may be readable by others.
        chmod(tokenFile.c_str(), 0600);
    }

    // 1 EXAM of exam 1 (the demo's); 2 its re-transmission with a changed
    // and a removed threshold; 3 exam 2; 4 the deletion of exam 1.
    static void fill(DemoOutbox &target)
    {
        target.setExamValue(1, "20.02", "30");
        target.setExamValue(1, "10.11", "@");
        // Numbering starts at 2 because the demo set has already sent exam 1 as message 1.
        // Messages 1, 2 and 4 concern exam 1 and message 3 concerns exam 2, which the version
        // counts in the tests depend on.
        ASSERT_EQ(target.transmit(1), 2);
        ASSERT_EQ(target.transmit(2), 3);
        ASSERT_EQ(target.deleteAndTransmit(1), 4);
    }

    // Extra arguments go last and so replace the ones given here: "--backoff-ms 100" overrides the
    // 20. The callback tells the receiver the relay's process id, which a KillSender step needs.
    int relay(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"relay",      "--db",         outbox.path(),
                                         "--fhir-url", receiver.url(), "--token-file",
                                         tokenFile,    "--backoff-ms", "20"};
        args.insert(args.end(), extra.begin(), extra.end());
        return DemoOutbox::runServer(args, outbox.folder() + "/relay.log",
                                     [this](pid_t pid) { receiver.setSender(pid); });
    }

    std::string log() const { return readFile(outbox.folder() + "/relay.log"); }

    std::string state(std::int64_t message) { return deliverySummary(outbox.db(), message); }

    // Type and identifier of every resource with its status.
    static std::map<std::string, std::string> statuses(const TestReceiver &r)
    {
        std::map<std::string, std::string> out;
        for (const auto &[key, stored] : r.resources()) {
            // The receiver's keys read "type|system|value"; one containing "|#" stands for a
            // resource created without a condition, which a repeated message would create a second
            // time.
            EXPECT_EQ(key.find("|#"), std::string::npos) << key << " was created without a condition";
            // Resources without a status are kept with an empty one, so the comparison still
            // notices when one is missing or extra.
            out[key] = stored.resource.value("status", "");
        }
        return out;
    }

    // What the receiver holds after a run without faults.
    std::map<std::string, std::string> reference()
    {
        DemoOutbox clean;
        fill(clean);
        TestReceiver target;
        EXPECT_EQ(DemoOutbox::runServer({"relay", "--db", clean.path(), "--fhir-url", target.url()},
                                        clean.folder() + "/relay.log"),
                  kRelayDone);
        return statuses(target);
    }

    DemoOutbox outbox;
    TestReceiver receiver;
    std::string tokenFile;
};

// As for serve: the server's config names the database when --db does not.
TEST_F(RelayTest, TheServersConfigNamesTheDatabase)
{
    // This run has no --db at all, so it can find its messages only through the config file.
    const std::string config = outbox.folder() + "/server.conf";
    std::ofstream(config) << "database = " << outbox.path() << "\n";
    ASSERT_EQ(DemoOutbox::runServer(
                  {"relay", "--config", config, "--fhir-url", receiver.url(), "--backoff-ms", "20"},
                  outbox.folder() + "/relay.log", [this](pid_t pid) { receiver.setSender(pid); }),
              kRelayDone)
        << log();
    EXPECT_EQ(receiver.applied(), (Order{"1", "2", "3", "4"}));
}

TEST_F(RelayTest, EveryMessageArrivesOnceInOrderWhateverTheReceiverDoesFirst)
{
    struct Case
    {
        const char *name;
        std::vector<Step> script;
        // The summary expected for message 1, the first to meet the script. Messages 2 to 4 come
        // after the scripted steps and get a plain 200.
        const char *firstState;
    };
    // Script steps are used up one per request. In the third case message 1 meets 503, then 502,
    // and is accepted at its third attempt, still well within the default eight.
    const std::vector<Case> cases = {
        {"answered", {}, "delivered 200"},
        {"created", {{Kind::Answer, 201}}, "delivered 201"},
        {"5xx then 2xx", {{Kind::Answer, 503}, {Kind::Answer, 502}}, "delivered 200"},
        {"dropped mid-request", {{Kind::DropMidRequest}}, "delivered 200"},
    };
    const auto expected = reference();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case needs a new outbox, since delivery is recorded in the database and a used one
        // would have nothing left to send.
        DemoOutbox fresh;
        fill(fresh);
        TestReceiver target;
        target.script(c.script);
        ASSERT_EQ(DemoOutbox::runServer(
                      {"relay", "--db", fresh.path(), "--fhir-url", target.url(), "--backoff-ms", "20"},
                      fresh.folder() + "/relay.log"),
                  kRelayDone)
            << readFile(fresh.folder() + "/relay.log");
        EXPECT_EQ(target.applied(), (Order{"1", "2", "3", "4"}));
        EXPECT_EQ(statuses(target), expected);
        EXPECT_EQ(deliverySummary(fresh.db(), 1), c.firstState);
        for (int message = 2; message <= 4; ++message) {
            EXPECT_EQ(deliverySummary(fresh.db(), message), "delivered 200");
        }
    }
}

// Runs all four messages and looks at what the receiver ends up with. Exam 1 has been sent,
// changed and deleted, while exam 2 was sent once and must keep its normal statuses.
TEST_F(RelayTest, ReTransmissionUpdatesTheSameResourcesAndDeletionMarksThemEnteredInError)
{
    ASSERT_EQ(relay(), kRelayDone) << log();
    EXPECT_EQ(receiver.lastAuthorization(), "Bearer secret-token");
    const auto resources = receiver.resources();
    // Returns a reference into the local copy of the resources, which must therefore outlive its
    // results. A missing key throws with its name, so the failure says which resource was absent.
    const auto at = [&](const std::string &key) -> const StoredResource & {
        const auto it = resources.find(key);
        if (it == resources.end()) {
            throw std::runtime_error("the receiver has no " + key);
        }
        return it->second;
    };
    const auto &panel = at("Observation|urn:tolvane:exam|1");
    // Messages 1, 2 and 4 each wrote this one resource; message 3 belongs to exam 2 and does not
    // count.
    EXPECT_EQ(panel.version, 3); // exam, re-transmission, deletion
    EXPECT_EQ(panel.resource["status"], "entered-in-error");
    const auto &changed = at("Observation|urn:tolvane:exam|1-R-250");
    // The value 30 set in fill() arrived with message 2 and is still there after the deletion,
    // which changes the status but keeps the measurement.
    EXPECT_EQ(changed.resource["valueQuantity"]["value"], 30);
    EXPECT_EQ(changed.resource["status"], "entered-in-error");
    EXPECT_EQ(at("Observation|urn:tolvane:exam|1-R-8000").resource["status"], "entered-in-error");
    EXPECT_EQ(at("DocumentReference|urn:tolvane:exam|1").resource["status"], "entered-in-error");
    EXPECT_EQ(at("Observation|urn:tolvane:exam|2").resource["status"], "final");
    EXPECT_EQ(at("DocumentReference|urn:tolvane:exam|2").resource["status"], "current");
    std::map<std::string, int> types;
    for (const auto &[key, stored] : resources) {
        EXPECT_EQ(key.find("|#"), std::string::npos) << key << " was created without a condition";
        ++types[stored.type];
    }
    EXPECT_EQ(types["Patient"], 1); // both exams are of patient 1
    EXPECT_EQ(types["DocumentReference"], 2);
    EXPECT_EQ(types["Communication"], 4); // one per message
    EXPECT_EQ(at("Communication|urn:tolvane:message|4").version, 1);
    // Message 2 only updates resources that exist already, and their locations must be recorded
    // all the same.
    Statement locations(outbox.db(), "SELECT locations FROM fhir_delivery WHERE message = 2");
    ASSERT_TRUE(locations.step());
    EXPECT_NE(locations.columnText(0).find("Observation/"), std::string::npos);
    EXPECT_NE(locations.columnText(0).find("DocumentReference/"), std::string::npos);
}

TEST_F(RelayTest, ARefusedMessageStopsTheRelayWithItsAnswerKeptAndGoesFirstNextTime)
{
    // The 422 falls on message 2. The script is then used up, so the second run below finds a
    // receiver that accepts everything.
    receiver.script({{Kind::Answer, 200}, {Kind::Answer, 422}});
    EXPECT_EQ(relay(), kRelayRefused);
    EXPECT_EQ(receiver.applied(), (Order{"1"}));
    EXPECT_EQ(receiver.requests(), 2); // message 3 never overtook message 2
    EXPECT_TRUE(state(2).starts_with("refused 422")) << state(2);
    // An empty summary means the relay has not tried message 3 at all.
    EXPECT_EQ(state(3), "");
    const std::string shown = outbox.folder() + "/outbox.log";
    ASSERT_EQ(outbox.admin({"outbox", "2"}, shown), 0);
    EXPECT_NE(readFile(shown).find("scripted answer 422"), std::string::npos) << readFile(shown);
    ASSERT_EQ(outbox.admin({"outbox"}, shown), 0);
    // The line break straight after the heading shows that the delivery is the last column of the
    // list.
    EXPECT_NE(readFile(shown).find("^DELIVERY\n"), std::string::npos);
    EXPECT_NE(readFile(shown).find("^delivered 200\n"), std::string::npos);
    // No line break is expected here because the reason for the refusal follows the count.
    EXPECT_NE(readFile(shown).find("^refused 422 (1 attempt)"), std::string::npos);

    EXPECT_EQ(relay(), kRelayDone) << log();
    EXPECT_EQ(receiver.applied(), (Order{"1", "2", "3", "4"}));
}

// A receiver's answer in another encoding is kept escaped, so that both
// engines store it and the database still copies.
TEST_F(RelayTest, AnAnswerThatIsNotUtf8IsKeptEscaped)
{
    // Neither byte is valid here: E9 would need continuation bytes after it but a space follows,
    // and FF does not occur in UTF-8. Each must be stored as a backslash, an x and two lower-case
    // hex digits, with the rest unchanged.
    receiver.script({{Kind::Answer, 422, "{\"text\": \"refus\xE9 \xFF\"}"}});
    EXPECT_EQ(relay(), kRelayRefused) << log();
    Statement answer(outbox.db(), "SELECT answer FROM fhir_delivery WHERE message = 1");
    ASSERT_TRUE(answer.step());
    EXPECT_EQ(answer.columnText(0), "{\"text\": \"refus\\xe9 \\xff\"}");
}

// Uses up the attempts on a mix of server errors and a dropped connection, then runs the relay
// again with nobody listening. Both runs must end with the network exit code and leave message 1
// undelivered.
TEST_F(RelayTest, NetworkFaultsAreRetriedWithGrowingPausesUntilTheAttemptsAreUsedUp)
{
    receiver.script({{Kind::Answer, 500}, {Kind::DropMidRequest}, {Kind::Answer, 503}});
    const auto start = std::chrono::steady_clock::now();
    // Three attempts have two pauses between them, since the relay does not sleep after the last
    // one. Only a lower bound is checked, so a slow machine cannot fail the test.
    EXPECT_EQ(relay({"--attempts", "3", "--backoff-ms", "100"}), kRelayNetwork);
    // Pauses of 100 and 200 ms between the three attempts.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(receiver.requests(), 3);
    EXPECT_TRUE(receiver.applied().empty());
    EXPECT_TRUE(state(1).starts_with("failed 503 (3 attempts)")) << state(1);

    // Nothing listening at all: a connection fault, also retried.
    EXPECT_EQ(DemoOutbox::runServer({"relay", "--db", outbox.path(), "--fhir-url", "http://127.0.0.1:1/fhir",
                                     "--attempts", "2", "--backoff-ms", "10"},
                                    outbox.folder() + "/relay.log"),
              kRelayNetwork);
    // The count carries on over runs: three attempts before and two now make five. No status is
    // shown because the last attempt had no answer.
    EXPECT_TRUE(state(1).starts_with("failed (5 attempts): ")) << state(1);
}

// The receiver applies message 2 and then kills the relay before it can record the answer. The
// next run has to send message 2 again, and the receiver must end up as if nothing had happened.
TEST_F(RelayTest, ARelayKilledBetweenSendingAndMarkingSendsThatMessageAgainAndCreatesNothingTwice)
{
    receiver.script({{Kind::Answer, 200}, {Kind::KillSender}});
    // runServer reports a process ended by a signal as 128 plus its number, so SIGKILL, which is
    // 9, gives 137.
    EXPECT_EQ(relay(), 128 + SIGKILL);
    EXPECT_EQ(receiver.applied(), (Order{"1", "2"}));
    EXPECT_EQ(state(1), "delivered 200");
    EXPECT_EQ(state(2), ""); // sent, applied, never marked

    ASSERT_EQ(relay(), kRelayDone) << log();
    // Message 2 is applied twice, which is expected; the checks below show that the repeat added
    // no resource and changed no status.
    EXPECT_EQ(receiver.applied(), (Order{"1", "2", "2", "3", "4"}));
    EXPECT_EQ(statuses(receiver), reference());
    EXPECT_EQ(receiver.resources().at("Communication|urn:tolvane:message|2").version, 1); // not sent twice
}

// Each case must end in the usage exit code with its own message, without one request to the
// receiver or one recorded attempt.
TEST_F(RelayTest, UnsafeOrIncompleteSettingsAreRefusedBeforeAnythingIsSent)
{
    const std::string open = outbox.folder() + "/open-token";
    std::ofstream(open) << "secret-token\n";
    // Mode 0644 lets group and others read the file, which is enough for the token to be refused.
    chmod(open.c_str(), 0644);
    struct Case
    {
        std::vector<std::string> args;
        const char *message;
    };
    const std::vector<Case> cases = {
        {{"--fhir-url", receiver.url(), "--token-file", open}, "may be read by others"},
        {{"--fhir-url", "http://192.0.2.1/fhir"}, "must be https"},
        {{"--fhir-url", "ftp://127.0.0.1/fhir"}, "must be https"},
        {{"--token-file", tokenFile}, "--fhir-url URL are required"},
        {{"--fhir-url", receiver.url(), "--attempts", "0"}, "positive number"},
    };
    for (const auto &c : cases) {
        // The arguments are built here and not by relay(), which would supply the URL that one of
        // the cases has to leave out.
        std::vector<std::string> args = {"relay", "--db", outbox.path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(DemoOutbox::runServer(args, outbox.folder() + "/relay.log"), kRelayUsage) << c.message;
        EXPECT_NE(log().find(c.message), std::string::npos) << log();
    }
    EXPECT_EQ(receiver.requests(), 0);
    EXPECT_EQ(state(1), "");
}

TEST_F(RelayTest, TheProgramsUsageNamesTheRelayAndItsHelpListsTheOptions)
{
    const std::string shown = outbox.folder() + "/usage.log";
    EXPECT_EQ(DemoOutbox::runServer({"--help"}, shown), 0);
    EXPECT_NE(readFile(shown).find("tolvane-server relay --db"), std::string::npos) << readFile(shown);
    EXPECT_EQ(DemoOutbox::runServer({"relay", "--help"}, shown), kRelayDone);
    EXPECT_NE(readFile(shown).find("--backoff-ms N"), std::string::npos) << readFile(shown);
}

// A TLS server with a certificate nobody trusts, from the openssl tool.
class UntrustedServer
{
public:
    // Makes a self-signed certificate and starts the server with it. The address is also given as
    // a subject alternative name, so that the certificate matches the URL once a test trusts it.
    // If the tool fails, m_pid stays -1 and ready() returns false.
    explicit UntrustedServer(const std::string &folder) : m_cert(folder + "/cert.pem")
    {
        const std::string key = folder + "/key.pem";
        const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                                 "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                 key + "' -out '" + m_cert + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) {
            return;
        }
        m_port = freePort();
        m_pid = fork();
        if (m_pid == 0) {
            const std::string accept = "127.0.0.1:" + std::to_string(m_port);
            execlp("openssl", "openssl", "s_server", "-quiet", "-www", "-accept", accept.c_str(), "-cert",
                   m_cert.c_str(), "-key", key.c_str(), static_cast<char *>(nullptr));
            // Reached only when execlp fails. _exit ends the child without running the exit
            // handlers it inherited from the test program.
            _exit(127);
        }
        // Waits until the server takes connections, looking up to 100 times with 50 ms between, so
        // about 5 seconds when connections are refused at once.
        for (int i = 0; i < 100 && !listening(); ++i) {
            usleep(50000);
        }
    }
    ~UntrustedServer()
    {
        // The check matters because kill() with -1 would signal every process this user may
        // signal. Waiting afterwards keeps the ended child from staying behind as a zombie.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool ready() const { return m_pid > 0 && listening(); }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(m_port) + "/fhir"; }
    const std::string &certificate() const { return m_cert; }

private:
    static platform::SocketAddress loopback(int port)
    {
        std::vector<platform::SocketAddress> found;
        return platform::resolve("127.0.0.1", port, found) == 0 ? found.front() : platform::SocketAddress();
    }
    // Binding to port 0 lets the system choose an unused port, which is then read back from the
    // socket.
    static int freePort()
    {
        platform::Socket listener;
        platform::SocketAddress bound;
        platform::listenOn(loopback(0), listener);
        platform::localAddress(listener.get(), bound);
        return bound.port();
    }
    // Tests with a bare TCP connection and no TLS handshake, so the untrusted certificate plays no
    // part in it.
    bool listening() const
    {
        platform::Socket caller;
        return platform::connectStream(loopback(m_port), platform::Clock::now() + std::chrono::seconds(2),
                                       caller) == 0;
    }

    std::string m_cert;
    int m_port = 0;
    pid_t m_pid = -1;
};

// Runs the relay twice against the same server, first without and then with its certificate as the
// trusted one, to show that trust alone decides whether the handshake passes.
TEST_F(RelayTest, AnHttpsReceiverWithAnUntrustedCertificateIsRefusedAtOnce)
{
    if (std::system("openssl version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "the openssl tool is not installed";
    }
    UntrustedServer server(outbox.folder());
    ASSERT_TRUE(server.ready());
    const std::vector<std::string> args = {"relay",      "--db", outbox.path(),  "--fhir-url", server.url(),
                                           "--attempts", "3",    "--backoff-ms", "10"};
    EXPECT_EQ(DemoOutbox::runServer(args, outbox.folder() + "/relay.log"), kRelayNetwork);
    // Three attempts were allowed but only one is counted, because a TLS fault is not retried.
    EXPECT_TRUE(state(1).starts_with("failed (1 attempt): SSL certificate problem")) << state(1);

    // Trusted, the same server gets past the handshake (and then has no FHIR to answer with).
    auto trusted = args;
    // These come after the first set and replace "--attempts 3" with 1; the short timeout keeps
    // the test from waiting long for an answer.
    trusted.insert(trusted.end(), {"--ca-file", server.certificate(), "--attempts", "1", "--timeout", "2"});
    EXPECT_EQ(DemoOutbox::runServer(trusted, outbox.folder() + "/relay.log"), kRelayNetwork);
    // The run still fails, but the recorded fault must no longer be about the certificate.
    EXPECT_EQ(state(1).find("certificate"), std::string::npos) << state(1);
}

} // namespace
} // namespace server::fhir::testing
