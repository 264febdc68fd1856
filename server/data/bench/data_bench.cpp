// How one "LMK LISTER" page (MAX 100) and one "ZEHLAUD1" call cost as the
// exam file grows, next to the bare SQLite query behind the page.
//
//   server_data_bench [--folder DIR] [SIZE ...]     (default 1000 100000 1000000)
#include "server/core/database.h"
#include "server/data/data_routines.h"
#include "server/data/exam_routines.h"
#include "server/data/lmk_routines.h"
#include "server/data/seed.h"
#include "server/testing/wire_client.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// An odd count gives the sorted times one true middle: index 41 / 2 = 20, with 20 samples on
// either side.
constexpr int kRuns = 41;

// The median time of one run, in microseconds.
double median(const std::function<void()> &run)
{
    run(); // warm the caches once
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = Clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    // Sorting lets the middle sample stand for the run, so a few slow outliers do not shift the
    // result as they would a mean.
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// One line of the final table: the file size and the median microseconds of the lister page, the
// bare query and the exam call at that size.
struct Row
{
    long exams;
    double page;
    double bare;
    double result;
};

// Times three reads that share one starting entry, so their costs can be compared. The file must
// already hold `exams` entries, because the start is found by position in the index.
Row measure(server::Connection *db, long exams)
{
    // A page from the middle of the date index.
    server::Statement middle(db, "SELECT key, ien FROM data_index WHERE file = '509850.9' AND idx = 'B' "
                                 "ORDER BY key, ien LIMIT 1 OFFSET ?");
    // With 1000 exams the offset is 500; at one B entry per exam, 499 entries remain after it,
    // enough for a full page of 100. A size of 100 would leave 49 and trip the size check below.
    middle.bind(1, static_cast<std::int64_t>(exams / 2));
    middle.step();
    const std::string fromKey = middle.columnText(0);
    const std::int64_t fromIen = middle.columnInt(1);

    server::JobContext job;
    job.db = db;
    const std::vector<wire::Param> page = {
        server::testing::listOf({{"\"FILE\"", "509850.9"},
                                 {"\"FIELDS\"", ".01;.02;.03;.04;.05;.07;.08;.09;.1;.11;.12;.14;"},
                                 {"\"FLAGS\"", "P"},
                                 {"\"MAX\"", "100"},
                                 {"\"XREF\"", "B"},
                                 {"\"FROM\"", fromKey},
                                 {"\"FROM\",\"IEN\"", std::to_string(fromIen)},
                                 {"\"OPTIONS\"", ""}})};
    // The count lives outside the timed lambda so that the check at the end can tell whether a
    // full page was really produced.
    std::size_t pageLines = 0;
    const double pageTime = median([&] { pageLines = server::data::listEntries(job, page).lines.size(); });

    // The same 100 entries and their values in one statement.
    server::Statement bare(
        db, "WITH page AS (SELECT key, ien FROM data_index WHERE file = '509850.9' AND idx = 'B' "
            "AND (key, ien) > (?1, ?2) ORDER BY key, ien LIMIT 101) "
            "SELECT page.ien, v.field, v.value FROM page JOIN data_values v "
            "ON v.file = '509850.9' AND v.ien = page.ien ORDER BY page.key, page.ien");
    // Counts field values, not entries: the join yields one row for each stored field of an entry
    // on the page.
    std::size_t bareRows = 0;
    const double bareTime = median([&] {
        // The statement is prepared once and reused, so preparation stays out of the timing.
        // SQLite accepts new bindings on a stepped statement only after a reset.
        bare.reset();
        bare.bind(1, fromKey).bind(2, fromIen);
        // Zeroed in each run, otherwise the count would add up over the warm-up and all 41
        // samples.
        bareRows = 0;
        while (bare.step()) {
            ++bareRows;
        }
    });

    server::Statement patient(
        db, "SELECT value FROM data_values WHERE file = '509850.9' AND ien = ? AND field = '.02'");
    // The exam call takes a patient as well as an exam, so the patient is read from field .02 of
    // the same middle entry, outside the timing.
    patient.bind(1, fromIen);
    patient.step();
    const std::vector<wire::Param> exam = {server::testing::literal(patient.columnText(0)),
                                           server::testing::literal(std::to_string(fromIen))};
    std::size_t resultLines = 0;
    const double resultTime = median([&] { resultLines = server::data::examResult(job, exam).lines.size(); });
    // A mismatch is reported on stderr but the row is still returned, so read the table together
    // with these messages.
    if (pageLines < 100 || bareRows < 100 || resultLines != 34) {
        std::cerr << "unexpected sizes: page " << pageLines << " lines, bare " << bareRows << " rows, result "
                  << resultLines << " lines\n";
    }
    return {exams, pageTime, bareTime, resultTime};
}

} // namespace

int main(int argc, char **argv)
{
    std::string folder = std::filesystem::temp_directory_path() / "tolvane-data-bench";
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--folder" && i + 1 < argc) {
            folder = argv[++i];
        } else {
            sizes.push_back(std::stol(arg));
        }
    }
    if (sizes.empty()) {
        sizes = {1000, 100000, 1000000};
    }
    // Ascending order matters twice: seeding only adds exams, so each size must be at least the
    // one before, and the closing ratio takes the first and last rows as smallest and largest.
    std::sort(sizes.begin(), sizes.end());
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/bench.db";
    // A database left by an earlier run would make the real size differ from `seeded`, which
    // starts at 0.
    std::filesystem::remove(path);
    server::Database database = server::Database::open(path);
    server::migrate(database.handle(), server::coreSchema());
    server::migrate(database.handle(), {"data", server::dataSchema()});

    std::vector<Row> rows;
    long seeded = 0;
    for (const long size : sizes) {
        const auto start = Clock::now();
        // Only the difference is added: going from 1000 to 100000 seeds 99000 exams and 24750
        // patients. The size doubles as the random seed, so different sizes use different seeds,
        // and max keeps at least one patient when fewer than four exams are added.
        const long more = size - seeded;
        server::data::seedRandom(database.handle(),
                                 {static_cast<int>(std::max(1L, more / 4)), static_cast<int>(more),
                                  static_cast<std::uint64_t>(size), false});
        seeded = size;
        // Refreshes the statistics SQLite's planner uses to choose indexes, since those gathered
        // at the previous size no longer fit.
        database.exec("ANALYZE");
        std::cerr << "seeded " << size << " exams in "
                  << std::chrono::duration<double>(Clock::now() - start).count() << " s\n";
        rows.push_back(measure(database.handle(), size));
    }
    std::printf("%10s %14s %14s %10s %14s\n", "exams", "page (us)", "bare (us)", "page/bare",
                "ZEHLAUD1 (us)");
    for (const auto &row : rows) {
        std::printf("%10ld %14.1f %14.1f %10.2f %14.1f\n", row.exams, row.page, row.bare, row.page / row.bare,
                    row.result);
    }
    // A value near 1 means the page cost does not depend on the file size; a single size gives
    // exactly 1.00.
    std::printf("page cost at the largest size / at the smallest: %.2f\n",
                rows.back().page / rows.front().page);
    std::filesystem::remove_all(folder);
    return 0;
}
