/*
 * Fills a database with sample data in two ways: a fixed demo set and exams drawn from a seeded
 * generator. Both describe an entry as field number and typed text pairs and pass it to
 * addChecked, which checks, stores and indexes it through the Store, so the public functions open
 * a transaction around those calls. Order matters, since exams carry the entry numbers of patients
 * and, in the demo set, of locations and an examiner, which must be filed first. seedDemo also
 * creates divisions and users, writes their sign-on codes to a private file, and finally sends the
 * exam that has a .09 value.
 */
#include "server/data/seed.h"

#include "server/core/code_hash.h"
#include "server/core/database.h"
#include "server/core/users.h"
#include "server/data/data_text.h"
#include "server/data/exam_routines.h"
#include "server/data/field_values.h"
#include "server/data/store.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <ostream>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace server::data {

namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

// Files one entry, every value through the dictionary's rules, so sample data
// is always data the filer would accept.
std::int64_t addChecked(Store &store, std::string_view fileNumber, const Values &values, const CivilTime &now)
{
    const FileDef &file = *findFile(fileNumber);
    // 0 asks for the next free number. The entry has to exist before its values, because each
    // store call below is keyed by this number.
    const std::int64_t ien = store.addEntry(file, 0);
    for (const auto &[number, input] : values) {
        const FieldDef *field = findField(file, number);
        if (!field) {
            throw std::logic_error("sample data names unknown field " + number);
        }
        // Word-processing text skips checkValue and is stored as lines split at each newline.
        // "a\nb" gives "a" and "b"; an empty input gives one empty line, and a trailing newline
        // adds an empty last line.
        if (field->kind == FieldKind::WordProcessing) {
            std::vector<std::string> lines;
            std::size_t start = 0;
            while (start <= input.size()) {
                const auto end = input.find('\n', start);
                lines.push_back(
                    input.substr(start, end == std::string::npos ? std::string::npos : end - start));
                // Moving one past the end is what stops the loop. A start equal to the size still
                // counts, which is how the empty piece after a final newline gets stored.
                start = end == std::string::npos ? input.size() + 1 : end + 1;
            }
            store.setWordProcessing(file, ien, *field, lines);
            continue;
        }
        // The store is passed as the EntryLookup, so the rules can look at entries already filed.
        // What gets stored is the internal form that comes back, not the typed input.
        const CheckedValue checked = checkValue(*field, input, now, store);
        if (!checked.ok) {
            throw std::logic_error("sample value " + input + " for field " + number + ": " + checked.error);
        }
        store.setValue(file, ien, *field, checked.internal);
    }
    // Runs last because the index keys are computed from the stored values; a value set after this
    // call would not show in the indexes.
    store.reindex(file, ien);
    return ien;
}

// Draws each character independently with libsodium's uniform generator, which has no modulo bias.
// The alphabet must not be empty, and seedDemo initialises libsodium before the first call.
std::string randomCode(std::string_view alphabet, int length)
{
    std::string code;
    for (int i = 0; i < length; ++i) {
        code += alphabet[randombytes_uniform(static_cast<std::uint32_t>(alphabet.size()))];
    }
    return code;
}

// One row of the demo user table in addDemoUsers. The options list may be empty, which leaves a
// blank "options=" line in the codes file.
struct DemoUser
{
    const char *name;
    const char *initials;
    const char *title;
    std::vector<std::string> options;
    std::vector<std::string> divisions;
};

// A file only its owner may read, written in one go.
void writePrivateFile(const std::string &path, const std::string &text)
{
    // The mode given to open counts only when the file is created, so fchmod narrows a file that
    // was already there, and does so before any code is written to it. O_TRUNC drops the codes of
    // an earlier run. A short write is treated as a failure too.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::fchmod(fd, 0600) != 0 ||
        ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        // The descriptor is negative when open itself failed, and then there is nothing to close.
        if (fd >= 0) {
            ::close(fd);
        }
        throw std::runtime_error("cannot write " + path);
    }
    ::close(fd);
}

// Adds the demo users with freshly drawn codes and returns the text of the codes file, one section
// per user. That text holds the codes in plain form, so the caller must keep it out of any output
// and hand it only to writePrivateFile.
std::string addDemoUsers(Connection *db, const server::CodeHasher &hasher)
{
    const std::vector<DemoUser> users = {
        {"AUDIOLOGIST,ANNA", "AA", "AUDIOLOGIST", {"ZEHLPILU3", "ZEHLPILU3E"}, {"500", "500A"}},
        {"HEARING,HENRY", "HH", "AUDIOLOGIST", {"ZEHLPILU3", "ZEHLPILU3E"}, {"500"}},
        {"VIEWER,VICTOR", "VV", "CLERK", {"ZEHLPILU3"}, {"500"}},
        {"NOACCESS,NORA", "NN", "VOLUNTEER", {}, {"500"}},
    };
    std::string ini = "# Demo sign-on codes, written by \"admin seed --demo\". Keep this file private.\n";
    for (const auto &u : users) {
        server::NewUser user;
        user.name = u.name;
        user.initials = u.initials;
        user.title = u.title;
        // The alphabets leave out I, O, 0 and 1, which are easily misread when codes are copied by
        // hand. That leaves 32 characters here, so eight of them give 2 to the power 40 possible
        // codes.
        user.access = randomCode("ABCDEFGHJKLMNPQRSTUVWXYZ23456789", 8);
        // Built in parts so that each verify code has letters, digits and a punctuation mark: five
        // letters, three digits, "#" and one letter, ten characters in all.
        user.verify = randomCode("ABCDEFGHJKLMNPQRSTUVWXYZ", 5) + randomCode("23456789", 3) + "#" +
                      randomCode("ABCDEFGHJKLMNPQRSTUVWXYZ", 1);
        user.options = u.options;
        user.divisions = u.divisions;
        const std::int64_t ien = server::addUser(db, hasher, user, std::chrono::system_clock::now());
        // Joins the option names with commas and no trailing comma, as in "ZEHLPILU3,ZEHLPILU3E".
        std::string options;
        for (const auto &o : u.options) {
            options += (options.empty() ? "" : ",") + o;
        }
        ini += "\n[" + std::string(u.name) + "]\nduz=" + std::to_string(ien) + "\noptions=" + options +
               "\naccess=" + user.access + "\nverify=" + user.verify + "\n";
    }
    return ini;
}

// The fixed demo exams. Between them: masked and unmasked air and bone, no
// responses, both reflexes, CNT and DNT, speech rows, immittance, comments,
// one signed and sent, others unsigned.
Values demoExamSigned(std::int64_t patient, std::int64_t audiologist, std::int64_t location)
{
    // The averages are typed in, not computed here, so changing a threshold means changing them
    // too. They use the final values, 25 (15.05) and 35 (20.07), instead of the first ones. 1.01
    // is (25+35+50+60)/4 = 42.5, stored as 42; 1.03 is (20+25+35)/3, stored as 27; 1.05 is the two
    // lowest of those three, 22.5, stored as 22. The left ear's 1.06 is 17.5, stored as 18, so
    // halves go to the even number.
    return {
        {".01", "AUG 03, 2005@10:45"},
        {".02", std::to_string(patient)},
        {".03", std::to_string(audiologist)},
        {".04", std::to_string(location)},
        {".05", "60"},
        {".07", "Audiological Evaluation"},
        {".08", "E"},
        {".1", "TOLVANE MEDICAL CENTER"},
        {".14", "C-12 345 678"},
        // right air: unmasked, a retest and a final, no response at 8000
        {"10.02", "15"},
        {"10.03", "20"},
        {"10.04", "25"},
        {"10.05", "30"},
        {"15.05", "25"},
        {"10.06", "35"},
        {"10.07", "40"},
        {"20.07", "35"},
        {"10.08", "50"},
        {"10.09", "60"},
        {"10.1", "75"},
        {"10.11", "105+"},
        // left air: masked from 2000 up
        {"30.02", "10"},
        {"30.03", "15"},
        {"30.04", "20"},
        {"30.05", "20"},
        {"30.06", "30"},
        {"30.07", "55"},
        {"30.08", "65"},
        {"30.09", "70"},
        {"30.1", "80"},
        {"30.11", "90"},
        {"61.07", "75"},
        {"61.08", "85"},
        {"61.09", "90"},
        {"61.1", "100"},
        {"61.11", "CNM"},
        // bone: right unmasked, left masked, a no response
        {"70.02", "15"},
        {"70.04", "25"},
        {"70.06", "35"},
        {"70.07", "45"},
        {"70.08", "80+"},
        {"80.02", "10"},
        {"80.04", "15"},
        {"80.06", "50"},
        {"91.06", "CNM"},
        {"101.06", "70"},
        {"101.04", "55"},
        // averages as the editor computes them, comfort levels, tympanograms
        {"1.01", "42"},
        {"1.02", "52"},
        {"1.03", "27"},
        {"1.04", "30"},
        {"1.05", "22"},
        {"1.06", "18"},
        {"1.07", "70"},
        {"1.08", "100"},
        {"1.09", "75"},
        {"1.1", "105"},
        {"1.11", "3"},
        {"1.12", "1"},
        // speech
        {"110.03", "3"},
        {"110.05", "1"},
        {"110.04", "88"},
        {"110.06", "40"},
        {"110.28", "1A"},
        {"110.09", "92"},
        {"110.11", "50"},
        {"110.12", "30"},
        {"110.29", "2B"},
        {"110.14", "76"},
        {"110.16", "60"},
        {"110.3", "3"},
        {"111.04", "96"},
        {"111.06", "45"},
        {"111.07", "CNM"},
        {"111.28", "4F"},
        {"111.09", "CNT"},
        {"115.01", "30"},
        {"115.02", "25+"},
        {"115.03", "50"},
        {"115.05", "20"},
        {"115.06", "20"},
        {"115.08", "CNM"},
        {"115.09", "92"},
        {"115.1", "76"},
        {"115.11", "0.17"},
        {"115.12", "96"},
        // immittance and tuning forks
        {"120.01", "-150"},
        {"120.02", "0.8"},
        {"120.03", "1.2"},
        {"120.04", "85"},
        {"120.05", "90"},
        {"120.06", "95+"},
        {"120.07", "CNT"},
        {"120.08", "95"},
        {"120.09", "100"},
        {"120.1", "105+"},
        {"120.11", "DNT"},
        {"120.12", "0"},
        {"120.13", "1"},
        {"120.14", "5"},
        {"120.15", "CNT"},
        {"120.16", "1"},
        {"120.17", "75"},
        {"120.18", "80+"},
        {"120.19", "1.1"},
        {"120.2", "L"},
        {"120.21", "-"},
        {"120.22", "+"},
        {"120.23", "SISI 80"},
        {"121.01", "+20"},
        {"121.02", "1.5"},
        {"121.03", "1.4"},
        {"121.04", "80"},
        {"121.05", "85"},
        {"121.08", "90"},
        {"121.12", "2"},
        {"121.13", "3"},
        {"121.16", "3"},
        {"121.19", "2.2"},
        {"121.2", "ML"},
        {"121.21", "CNT"},
        {"121.22", "DNT"},
        {"122", "NOT ADEQUATE FOR RATING PURPOSES.\nHigh-frequency loss on the right.\nRecheck in one year."},
        {".09", "AUG 04, 2005"},
    };
}

// Has no .09 value, so the sending step in seedDemo passes it over. Its averages carry the "+" of
// a threshold without a response: 1.05 is "40+" from "35+" and 45, and 1.06 is "28+" from 25 and
// the final "30+" in 40.07.
Values demoExamUnsigned(std::int64_t patient, std::int64_t audiologist, std::int64_t location)
{
    return {
        {".01", "MAR 14, 2007@09:30"},
        {".02", std::to_string(patient)},
        {".03", std::to_string(audiologist)},
        {".04", std::to_string(location)},
        {".05", "62"},
        {".07", "Hearing aid check"},
        {".08", "I"},
        {".1", "TOLVANE EAST CLINIC"},
        {"10.02", "DNT"},
        {"10.03", "CNT"},
        {"10.05", "35+"},
        {"10.07", "45"},
        {"51.07", "60"},
        {"30.05", "25"},
        {"30.07", "30"},
        {"35.07", "25"},
        {"40.07", "30+"},
        {"70.04", "CNT"},
        {"80.04", "DNT"},
        {"72.06", "40"},
        {"1.05", "40+"},
        {"1.06", "28+"},
        {"115.01", "CNT"},
        {"115.05", "25"},
        {"115.07", "45"},
        {"120.01", "DNT"},
        {"121.01", "-50"},
        {"1.12", "4"},
        {"122", "Patient could not sit for the whole test."},
    };
}

// A nearly normal exam for another patient, also without .09. Its averages follow the same
// arithmetic: 1.03 is (10+10+15)/3, stored as 12, and 1.06 is (10+15)/2 = 12.5, stored as 12.
Values demoExamOther(std::int64_t patient, std::int64_t audiologist, std::int64_t location)
{
    return {
        {".01", "JAN 10, 2012@14:15"},
        {".02", std::to_string(patient)},
        {".03", std::to_string(audiologist)},
        {".04", std::to_string(location)},
        {".05", "59"},
        {".07", "C&&P"},
        {".08", "E"},
        {".1", "TOLVANE MEDICAL CENTER"},
        {"10.03", "10"},
        {"10.05", "10"},
        {"10.07", "15"},
        {"10.09", "20"},
        {"30.03", "10"},
        {"30.05", "15"},
        {"30.07", "15"},
        {"30.09", "25"},
        {"1.03", "12"},
        {"1.04", "13"},
        {"1.05", "10"},
        {"1.06", "12"},
        {"110.04", "100"},
        {"110.06", "45"},
        {"111.04", "DNT"},
        {"1.11", "6"},
        {"1.12", "5"},
        {"121.2", "R"},
    };
}

// The signed exam's patient a year later: a loss that has moved on, so that
// comparing the two fires every monitoring flag (20 dB at 4000 Hz, 10 dB at
// adjacent frequencies, responses lost at 4000-8000 Hz on the left, and the
// average shift at 2000-4000 Hz in both ears). Its averages are those the
// editor computes from these thresholds.
Values demoExamYearLater(std::int64_t patient, std::int64_t audiologist, std::int64_t location)
{
    // These values only work against those in demoExamSigned, so edit the two together. On the
    // right 4000 Hz goes from 60 to 80, with 10 dB more at 3000 and 6000. On the left 70, 80 and
    // 90 become "95+", "100+" and "105+". The 2000-4000 Hz shift averages (10+10+20)/3 on the
    // right and (5+5+25)/3 on the left, both above 10 dB. 1.02 keeps the "+" of the left 4000 Hz
    // value: (25+60+70+95)/4 = 62.5, stored as "62+".
    return {
        {".01", "AUG 08, 2006@10:30"},
        {".02", std::to_string(patient)},
        {".03", std::to_string(audiologist)},
        {".04", std::to_string(location)},
        {".05", "61"},
        {".07", "Audiological Evaluation"},
        {".08", "E"},
        {".1", "TOLVANE MEDICAL CENTER"},
        {"10.02", "15"},
        {"10.03", "25"},
        {"10.04", "25"},
        {"10.05", "30"},
        {"10.06", "40"},
        {"10.07", "45"},
        {"10.08", "60"},
        {"10.09", "80"},
        {"10.1", "85"},
        {"10.11", "105+"},
        {"30.02", "10"},
        {"30.03", "25"},
        {"30.04", "30"},
        {"30.05", "25"},
        {"30.06", "35"},
        {"30.07", "60"},
        {"30.08", "70"},
        {"30.09", "95+"},
        {"30.1", "100+"},
        {"30.11", "105+"},
        {"61.07", "80"},
        {"61.08", "90"},
        {"61.09", "100"},
        {"61.1", "100"},
        {"70.02", "20"},
        {"70.04", "30"},
        {"1.01", "54"},
        {"1.02", "62+"},
        {"1.03", "33"},
        {"1.04", "37"},
        {"1.05", "28"},
        {"1.06", "25"},
        {"122", "Marked progression since last year, compare with the exam of AUG 2005."},
    };
}

// Files locations and patients first and keeps their new entry numbers in list order, because the
// exams refer to them by number. The caller holds the transaction.
void addDemoFiles(Store &store, std::int64_t audiologist, std::ostream &out)
{
    const CivilTime now = civilFromClock(std::chrono::system_clock::now());
    const std::vector<Values> locations = {{{".01", "AUDIOLOGY CLINIC"}, {"1", "AUD"}, {"2", "C"}},
                                           {{".01", "ENT CLINIC"}, {"1", "ENT"}, {"2", "C"}},
                                           {{".01", "PRIMARY CARE"}, {"1", "PC"}, {"2", "C"}},
                                           {{".01", "WARD 3B"}, {"1", "3B"}, {"2", "W"}},
                                           {{".01", "EMERGENCY DEPARTMENT"}, {"1", "ED"}, {"2", "Z"}}};
    std::vector<std::int64_t> locationIens;
    for (const auto &location : locations) {
        locationIens.push_back(addChecked(store, kLocationFile, location, now));
    }
    // One .09 value is typed with dashes and the others without, so both input forms pass through
    // the field's rule. One patient has no .3611 value.
    const std::vector<Values> patients = {
        {{".01", "SMITH,JOHN A"},
         {".02", "M"},
         {".03", "1/1/1945"},
         {".09", "666-12-3456"},
         {".3611", "CATEGORY 1"}},
        {{".01", "JONES,MARY"},
         {".02", "F"},
         {".03", "6/15/1952"},
         {".09", "666234567"},
         {".3611", "CATEGORY 2"}},
        {{".01", "SANCHEZ,ROBERT"}, {".02", "M"}, {".03", "11/30/1952"}, {".09", "666345678"}},
        {{".01", "NGUYEN,LINDA"},
         {".02", "F"},
         {".03", "3/8/1960"},
         {".09", "666456789"},
         {".3611", "CATEGORY 1"}}};
    std::vector<std::int64_t> patientIens;
    for (const auto &patient : patients) {
        patientIens.push_back(addChecked(store, kPatientFile, patient, now));
    }
    // The first patient gets the signed exam, the unsigned one and the year-later one, so there is
    // a series to compare. The third gets one exam, and the second and fourth have none. The
    // positions refer to the lists above, so reordering those moves the exams.
    const std::int64_t signedExam =
        addChecked(store, kExamFile, demoExamSigned(patientIens[0], audiologist, locationIens[0]), now);
    addChecked(store, kExamFile, demoExamUnsigned(patientIens[0], audiologist, locationIens[1]), now);
    addChecked(store, kExamFile, demoExamOther(patientIens[2], audiologist, locationIens[2]), now);
    addChecked(store, kExamFile, demoExamYearLater(patientIens[0], audiologist, locationIens[0]), now);
    // The patient and location counts follow the lists, but the 4 is fixed text and must be
    // changed along with the exam calls above.
    out << "demo: " << patients.size() << " patients, " << locations.size() << " locations, 4 exams (exam "
        << signedExam << " signed)\n";
}

// ---- random exams ------------------------------------------------------------

constexpr std::array<const char *, 20> kLastNames = {
    "ADAMS", "BAKER", "CLARK",  "DAVIS",  "EVANS", "FOSTER", "GARCIA", "HUGHES", "IRWIN",   "JOHNSON",
    "KELLY", "LOPEZ", "MILLER", "NELSON", "OWENS", "PARKER", "QUINN",  "REED",   "STEWART", "TURNER"};
constexpr std::array<const char *, 12> kFirstNames = {"ALAN",   "BETTY", "CARL", "DIANA", "EDWARD", "FRANCES",
                                                      "GEORGE", "HELEN", "IVAN", "JUDY",  "KEITH",  "LAURA"};
// The decimal parts of the air conduction fields, from .02 to .11, lowest frequency first. The
// demo exams show the form: the one after .09 is written .1.
constexpr std::array<int, 10> kAirFractions = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// Octaves above the lowest test frequency, position by position with kAirFractions. With 8000 Hz
// at 5 the first is 250 Hz, and 1.58 is 750 Hz, the base 2 logarithm of 3. Both arrays must keep
// the same length and order.
constexpr std::array<double, 10> kOctaves = {0, 1, 1.58, 2, 2.58, 3, 3.58, 4, 4.58, 5};

int roundToFive(double value)
{
    return static_cast<int>(std::lround(value / 5.0)) * 5;
}

// Builds one exam as field and text pairs. Every choice draws from the caller's generator, so
// adding or removing a draw changes all that follows for the same seed.
Values randomExam(std::mt19937_64 &random, std::int64_t patient, int year, bool full)
{
    // Days stop at 28 so that any month and year make a real date. percent runs from 0 to 9 and so
    // counts in tenths: "< 3" is true three times in ten.
    std::uniform_int_distribution<int> month(1, 12), day(1, 28), hour(8, 16), minute(0, 59), loss(-5, 45),
        slope(0, 9), noise(-1, 1), percent(0, 9);
    // Drawn ahead because the value is used twice, for the leading zero and for the number itself:
    // 7 must come out as ":07".
    const int atMinute = minute(random);
    Values v = {{".01", std::to_string(month(random)) + "/" + std::to_string(day(random)) + "/" +
                            std::to_string(year) + "@" + std::to_string(hour(random)) + ":" +
                            (atMinute < 10 ? "0" : "") + std::to_string(atMinute)},
                {".02", std::to_string(patient)},
                {".07", percent(random) < 3 ? "C&&P" : "Audiological Evaluation"},
                {".08", percent(random) < 7 ? "E" : "I"}};
    // One pass per ear, the right and then the left, each with its field groups for air
    // thresholds, masking levels and bone thresholds.
    for (const auto &[airGroup, maskGroup, boneGroup] : {std::tuple(10, 51, 70), std::tuple(30, 61, 80)}) {
        const int base = loss(random);
        const int perOctave = slope(random);
        // The short form keeps only the four lowest frequencies, 250 to 1000 Hz, and the blocks
        // guarded by full add nothing to it.
        const int fractions = full ? 10 : 4;
        for (int i = 0; i < fractions; ++i) {
            // A straight slope over the octaves with up to one 5 dB step of noise. Base 20, slope
            // 5 and noise 1 at 4000 Hz (i = 7, four octaves) give 20 + 20 + 5 = 45.
            const int level =
                std::clamp(roundToFive(base + perOctave * kOctaves[i] + 5 * noise(random)), -10, 110);
            const std::string threshold = level > 105 ? "105+" : std::to_string(level);
            v.push_back({std::to_string(airGroup) + fieldFraction(kAirFractions[i]), threshold});
            // From 45 dB up a masking level 20 dB above the threshold is added, at most 105: 45 is
            // masked with 65, and both 85 and 95 with 105.
            if (full && level >= 45) {
                v.push_back({std::to_string(maskGroup) + fieldFraction(kAirFractions[i]),
                             std::to_string(std::min(105, level + 20))});
            }
            // Picks i = 1, 3, 5 and 7, which are 500, 1000, 2000 and 4000 Hz. The bone field's
            // decimal part is one below the air field's, hence the - 1: at 2000 Hz air 10.07 goes
            // with bone 70.06.
            if (full && i % 2 == 1 && i < 8) {
                // Bone lies 0, 5 or 10 dB below air, never above it, and is limited to the range
                // -10 to 80.
                const int bone = std::clamp(level - 5 * (percent(random) % 3), -10, 80);
                v.push_back(
                    {std::to_string(boneGroup) + fieldFraction(kAirFractions[i] - 1), std::to_string(bone)});
            }
        }
        if (full) {
            const std::string g = airGroup == 10 ? "110" : "111";
            // The speech values follow the same base loss, so they agree with the thresholds. Base
            // 30 gives a score of 70, a level of 70 and a 115 value of 30; a negative base still
            // scores 100.
            const int score = std::clamp(100 - std::max(0, base), 0, 100);
            v.push_back({g + ".04", std::to_string(score)});
            v.push_back({g + ".06", std::to_string(std::clamp(base + 40, 0, 100))});
            v.push_back({airGroup == 10 ? "115.01" : "115.05", std::to_string(std::clamp(base, -10, 100))});
        }
    }
    if (full) {
        v.push_back({"120.01", std::to_string(-10 * percent(random))});
        v.push_back({"121.01", std::to_string(-10 * percent(random))});
        v.push_back({"1.11", "3"});
        v.push_back({"1.12", "3"});
    }
    return v;
}

} // namespace

// Runs addChecked inside its own transaction, so it must not be called by code that already holds
// one. A refused value throws before the commit is reached.
std::int64_t addSampleEntry(Connection *db, std::string_view file, const SampleValues &values)
{
    Store store(db);
    server::Transaction transaction(db);
    const std::int64_t ien =
        addChecked(store, file, values, civilFromClock(std::chrono::system_clock::now()));
    transaction.commit();
    return ien;
}

void seedDemo(Connection *db, const server::CodeHasher &hasher, const std::string &codesFile, std::ostream &out)
{
    // Must come before addDemoUsers, whose codes use libsodium's random numbers. It returns 1 when
    // the library is already initialised, so only a negative result is an error.
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium could not be initialised");
    }
    // Added ahead of the users, whose division lists name 500 and 500A.
    server::addDivision(db, "TOLVANE MEDICAL CENTER", "500");
    server::addDivision(db, "TOLVANE EAST CLINIC", "500A");
    const std::string codes = addDemoUsers(db, hasher);
    writePrivateFile(codesFile, codes);
    // Looks the number up by name instead of assuming one; the name must match the first row in
    // addDemoUsers.
    server::Statement first(db, "SELECT ien FROM users WHERE name = 'AUDIOLOGIST,ANNA'");
    first.step();
    const std::int64_t audiologist = first.columnInt(0);
    {
        // The inner block ends the transaction and the store, with its kept statements, before the
        // exam is sent on the same connection.
        Store store(db);
        server::Transaction transaction(db);
        addDemoFiles(store, audiologist, out);
        transaction.commit();
    }
    // The signed exam goes out the way the editor sends it.
    server::JobContext job;
    // transmitExam is called directly, so the job is filled in by hand with the connection and the
    // examiner as user.
    job.db = db;
    job.duz = audiologist;
    auto literal = [](std::string value) {
        wire::Param p;
        p.kind = wire::ParamKind::Literal;
        p.value = std::move(value);
        return p;
    };
    // Having a .09 value is what marks an exam for sending. Of the four demo exams only
    // demoExamSigned sets it.
    server::Statement signedExam(
        db, "SELECT ien, value FROM data_values WHERE file = '509850.9' AND field = '.09'");
    while (signedExam.step()) {
        server::Statement patient(
            db, "SELECT value FROM data_values WHERE file = '509850.9' AND ien = ? AND field = '.02'");
        patient.bind(1, signedExam.columnInt(0));
        patient.step();
        // The parameters go by position: patient number, exam number, division, examiner's name
        // and service. The patient number is the stored internal value of the exam's .02 field.
        const auto reply = transmitExam(
            job, {literal(patient.columnText(0)), literal(std::to_string(signedExam.columnInt(0))),
                  literal("500"), literal("AUDIOLOGIST,ANNA"), literal("AUDIOLOGY")});
        out << "demo: exam " << signedExam.columnInt(0) << " sent, message " << reply.lines.front() << "\n";
    }
    out << "demo: sign-on codes written to " << codesFile << "\n";
}

int seedRandom(Connection *db, const RandomSeed &options)
{
    std::mt19937_64 random(options.seed);
    Store store(db);
    const CivilTime now = civilFromClock(std::chrono::system_clock::now());
    std::vector<std::int64_t> patients;
    // A single transaction covers all patients and exams, which spares SQLite a commit for each
    // entry. They become visible together.
    server::Transaction transaction(db);
    std::uniform_int_distribution<int> birthYear(1930, 1990), age(20, 40);
    for (int i = 0; i < options.patients; ++i) {
        // The last name changes with every patient and the first name after every 20, so i = 25
        // takes last name 5 and first name 1. The pairs repeat after 240, and the seed and index
        // at the end keep the names apart.
        const std::string name = std::string(kLastNames[i % kLastNames.size()]) + "," +
                                 kFirstNames[(i / kLastNames.size()) % kFirstNames.size()] + " " +
                                 std::to_string(options.seed % 1000) + "-" + std::to_string(i);
        char ssn[16];
        // Always nine digits: 6669 and a five-digit number that goes up by one per patient, so
        // numbers stay distinct for up to 100000 patients in a run. Seed 1 starts at 666907919.
        std::snprintf(ssn, sizeof ssn, "6669%05d", static_cast<int>((options.seed * 7919 + i) % 100000));
        patients.push_back(addChecked(
            store, kPatientFile,
            {{".01", name.substr(0, 30)}, {".03", "1/1/" + std::to_string(birthYear(random))}, {".09", ssn}},
            now));
    }
    // Without patients there is nothing for an exam to refer to, and the size - 1 below would wrap
    // round to a huge upper bound.
    if (patients.empty()) {
        transaction.commit();
        return 0;
    }
    std::uniform_int_distribution<std::size_t> pick(0, patients.size() - 1);
    std::uniform_int_distribution<int> year(2005, 2024); // fixed, so a seed gives the same data in any year
    // Patients are picked at random, so one may get several exams and another none.
    for (int i = 0; i < options.exams; ++i) {
        addChecked(store, kExamFile,
                   randomExam(random, patients[pick(random)], year(random), options.fullExams), now);
    }
    transaction.commit();
    return options.exams;
}

} // namespace server::data
