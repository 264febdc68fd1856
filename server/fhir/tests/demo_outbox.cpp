/*
 * Builds a temporary folder with a demo database seeded by the real server binary, then works on
 * it in two ways: through child processes that run the binary, and through data routines called in
 * this process on its own connection. Construction runs in a fixed order, since seeding needs the
 * database name and the settings file. Failed seeding or a refused transmission throws, so a test
 * does not go on with a half-made outbox.
 */
#include "demo_outbox.h"

#include "server/data/data_routines.h"
#include "server/data/exam_result.h"
#include "server/data/exam_routines.h"
#include "server/data/store.h"
#include "server/fhir/delivery.h"
#include "server/testing/wire_client.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace server::fhir::testing {

namespace {

using server::testing::literal;

std::string newFolder()
{
    // mkdtemp replaces the X's in place, so the pattern must be a writable string; it then holds
    // the name of the new folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "fhir-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("no temporary folder");
    }
    return pattern;
}

std::string siteConfig(const std::string &folder)
{
    const std::string path = folder + "/site.conf";
    std::ofstream(path) << "secret_file = " << folder << "/secret\n";
    return path;
}

std::int64_t sent(const RoutineResult &result)
{
    const std::string line = result.lines.empty() ? std::string() : result.lines.front();
    // The number stands before the first "^": "2^text" gives 2. With no lines the string is empty
    // and stoll itself throws.
    const std::int64_t number = std::stoll(line.substr(0, line.find('^')));
    if (number < 1) {
        throw std::runtime_error("not sent: " + line);
    }
    return number;
}

} // namespace

// Members are initialised in the order the class declares them. m_db must stay last, because
// seeded() already uses m_folder, m_path and m_config.
DemoOutbox::DemoOutbox()
    : m_folder(newFolder()),
      m_database(std::make_unique<server::testing::TestDatabase>(m_folder + "/demo.db")),
      m_path(m_database->name()), m_config(siteConfig(m_folder)), m_db(seeded())
{}

Database DemoOutbox::seeded() const
{
    const std::string log = m_folder + "/seed.log";
    if (admin({"seed", "--demo"}, log) != 0) {
        throw std::runtime_error("seeding failed: " + readFile(log));
    }
    return Database::open(m_path, Database::Mode::ReadWrite);
}

int DemoOutbox::admin(const std::vector<std::string> &command, const std::string &log) const
{
    std::vector<std::string> args = {"admin", "--db", m_path, "--config", m_config};
    args.insert(args.end(), command.begin(), command.end());
    return runServer(args, log);
}

DemoOutbox::~DemoOutbox()
{
    // With an error code, remove_all reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

void DemoOutbox::setExamValue(std::int64_t exam, const std::string &field, const std::string &value)
{
    data::Store store(db());
    const data::FileDef &file = *data::findFile(data::kExamFile);
    store.setValue(file, exam, *data::findField(file, field), value == "@" ? std::string() : value);
}

std::int64_t DemoOutbox::transmit(std::int64_t exam)
{
    data::Store store(db());
    const data::FileDef &file = *data::findFile(data::kExamFile);
    if (store.value(file, exam, *data::findField(file, ".09")).empty()) {
        setExamValue(exam, ".09", "3050804");
    }
    JobContext job;
    job.db = db();
    job.duz = 1;
    const std::string patient = store.value(file, exam, *data::findField(file, ".02"));
    return sent(data::transmitExam(job, {literal(patient), literal(std::to_string(exam)), literal("500"),
                                         literal("AUDIOLOGIST,ANNA"), literal("AUDIOLOGY")}));
}

std::int64_t DemoOutbox::deleteAndTransmit(std::int64_t exam)
{
    data::Store store(db());
    const data::FileDef &file = *data::findFile(data::kExamFile);
    // Read before deleteEntry, since the deletion message still needs the patient once the exam's
    // entry is gone.
    const std::string patient = store.value(file, exam, *data::findField(file, ".02"));
    data::rememberDeletedExam(store, exam, "3261220.1200");
    store.deleteEntry(file, exam);
    JobContext job;
    job.db = db();
    job.duz = 1;
    return sent(data::transmitDeletion(job, {literal(patient), literal(std::to_string(exam)), literal("500"),
                                             literal("AUDIOLOGIST,ANNA"), literal("AUDIOLOGY")}));
}

int DemoOutbox::runServer(const std::vector<std::string> &args, const std::string &log,
                          const std::function<void(pid_t)> &started)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char *> argv{const_cast<char *>(TOLVANE_SERVER_BINARY)};
        for (const auto &arg : args) {
            argv.push_back(const_cast<char *>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(TOLVANE_SERVER_BINARY, argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
        // from the parent test process.
        _exit(127);
    }
    if (started) {
        // Runs before the wait, so the callback learns the pid while the child may still be
        // running.
        started(pid);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by SIGKILL, signal 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace server::fhir::testing
