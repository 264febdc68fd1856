// Whole request streams into one job, cut anywhere: every reply the job gives
// must be complete and well-formed, and nothing may follow its last word.
#include "server/core/database.h"
#include "server/core/job.h"
#include "server/core/users.h"
#include "wire/fuzz/chunking.h"
#include "wire/reply_reader.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The services and the in-memory database that the job under test runs on. The constructor creates
// the schema before it adds rows, and adds both divisions before the user who is given them.
struct Fixture
{
    server::Services services;
    server::Database db = server::Database::memory();

    Fixture()
    {
        services.config.hashCost = server::HashCost::Test;
        services.config.maxRequestBytes = 1 << 16;
        services.cipher = wire::SharedCipherTable();
        services.hasher = std::make_unique<server::CodeHasher>(server::HashCost::Test, server::Secret{});
        server::registerCoreRoutines(services);
        server::migrate(db.handle(), server::coreSchema());
        server::addDivision(db.handle(), "NORTH", "501");
        server::addDivision(db.handle(), "SOUTH", "502");
        // The seeds sign on with these codes.
        server::NewUser user;
        user.name = "FUZZ,USER";
        user.access = "FUZZ01";
        user.verify = "FUZZPASS1!";
        user.options = {"ZEHLPILU3"};
        user.divisions = {"501", "502"};
        server::addUser(db.handle(), *services.hasher, user, services.clock());
    }

    // Every input starts from the same counts and codes.
    void reset() { db.exec("DELETE FROM lockouts; DELETE FROM audit; DELETE FROM verify_history;"); }
};

// Walks the joined replies with a new reader for each. If 30 bytes are left and the reader reports
// 12 trailing, 18 are dropped and the next reply starts there. The abort is what the fuzzer
// records as a failure.
void requireWellFormed(const std::string &replies)
{
    std::string_view rest(replies);
    while (!rest.empty()) {
        wire::ReplyReader reader;
        reader.feed(rest);
        if (!reader.complete()) {
            std::fprintf(stderr, "incomplete reply from the job\n");
            std::abort();
        }
        rest.remove_prefix(rest.size() - reader.trailingBytes());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Built once per process and kept between inputs; reset clears the rows that earlier inputs
    // may have left behind.
    static Fixture fixture;
    fixture.reset();
    const auto input = wire::fuzz::SplitFuzzInput(data, size);
    server::ConnectionPool pool(fixture.db.handle());
    server::Job job(fixture.services, pool, "127.0.0.1");
    std::string replies;
    for (const auto chunk : input.chunks) {
        // Taken before the feed, because the chunk that ends the link may still be answered. Only
        // replies to later chunks are an error.
        const bool wasFinished = job.finished();
        job.feed(chunk);
        std::string more;
        // One chunk can complete several requests, so the replies are drained until none is left.
        while (const auto reply = job.nextReply()) {
            more += *reply;
        }
        if (wasFinished && !more.empty()) {
            std::fprintf(stderr, "the job answered after its link ended\n");
            std::abort();
        }
        replies += more;
    }
    requireWellFormed(replies);
    return 0;
}
