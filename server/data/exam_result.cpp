/*
 * Turns one stored exam into a list of text lines made of "^"-separated pieces, and saves that
 * text for a deleted exam. buildExamResult() wraps the values in an Exam, hands it to one function
 * per kind of line and puts each result at a set index. Those functions read by field number and
 * write by piece number through Pieces, so the result is understood by position alone and a
 * shifted line or piece changes its meaning. The computed field numbers must agree with
 * dictionary.cpp. rememberDeletedExam() uses the same builder and writes its lines to the database
 * as one text.
 */
#include "server/data/exam_result.h"

#include "server/core/database.h"
#include "server/data/data_text.h"
#include "server/data/field_values.h"

#include <algorithm>
#include <array>
#include <map>

namespace server::data {

namespace {

// One exam with its values at hand, internal and external.
class Exam
{
public:
    // Keeps a reference to the store, which must outlive the Exam. The values are moved in, so one
    // read of the fields serves all lines; only the comment is fetched separately, by lines().
    Exam(Store &store, std::int64_t ien, std::map<std::string, std::string> values)
        : m_store(store), m_file(*findFile(kExamFile)), m_ien(ien), m_values(std::move(values))
    {}

    // A field without a value gives an empty string, so callers can pass the result on without a
    // test.
    std::string internal(const std::string &field) const
    {
        const auto it = m_values.find(field);
        return it == m_values.end() ? std::string() : it->second;
    }
    // The result of findField() is dereferenced unchecked, so the number has to exist in the
    // dictionary.
    std::string external(const std::string &field) const
    {
        return externalValue(*findField(m_file, field), internal(field), m_store);
    }
    std::vector<std::string> lines(const std::string &field) const
    {
        return m_store.wordProcessing(m_file, m_ien, *findField(m_file, field));
    }
    std::int64_t ien() const { return m_ien; }
    Store &store() const { return m_store; }

private:
    Store &m_store;
    const FileDef &m_file;
    std::int64_t m_ien;
    std::map<std::string, std::string> m_values;
};

// A line of "^"-pieces, numbered from 1.
class Pieces
{
public:
    // `piece` must be at least 1. Setting one past the end fills the gap with empty pieces, and an
    // empty value still counts: set(1, "500") and set(3, "") give "500^^". The highest piece set
    // thus fixes the length of the line.
    void set(int piece, std::string value)
    {
        if (static_cast<int>(m_pieces.size()) < piece) {
            m_pieces.resize(piece);
        }
        m_pieces[piece - 1] = std::move(value);
    }
    std::string text() const
    {
        std::string line;
        for (std::size_t i = 0; i < m_pieces.size(); ++i) {
            line += (i ? "^" : "") + m_pieces[i];
        }
        return line;
    }

private:
    std::vector<std::string> m_pieces;
};

// field(110, 6) is "110.06" and field(120, 10) is "120.1", the form the dictionary uses.
std::string field(int group, int hundredths)
{
    return std::to_string(group) + fieldFraction(hundredths);
}

bool noResponse(const std::string &value)
{
    return value.find('+') != std::string::npos;
}

std::string withoutPlus(std::string value)
{
    std::erase(value, '+');
    return value;
}

// std::stoi throws on empty text and on CNT, so callers must pass a number, with or without its
// plus: "105+" gives 105.
int levelOf(const std::string &value)
{
    return std::stoi(withoutPlus(value));
}

// The value that counts for a row: the final one, else the lower of initial
// and retest (the one without a no-response mark when only one has it).
std::string bestThreshold(const std::string &initial, const std::string &retest, const std::string &final)
{
    // An initial CNT or DNT decides the row, even when a retest or final value exists.
    if (initial == "CNT" || initial == "DNT") {
        return initial;
    }
    if (!final.empty()) {
        return final;
    }
    if (!initial.empty() && !retest.empty()) {
        if (noResponse(initial) != noResponse(retest)) {
            return noResponse(initial) ? initial : retest;
        }
        // Both or neither carry the plus here, so the bare numbers decide: 40 and 35 give 35,
        // "100+" and "95+" give "95+".
        return levelOf(retest) <= levelOf(initial) ? retest : initial;
    }
    // At most one of the two is filled at this point; with neither, the result is empty.
    return initial.empty() ? retest : initial;
}

// The air and bone groups of one ear.
struct EarGroups
{
    const char *ear;
    int airInitial, airRetest, airFinal, airMasking;
    int boneInitial, boneRetest, boneFinal, boneMasking;
    int immittance;
};

// These are plain ints in the order of EarGroups, so a swapped pair would compile and read the
// wrong fields. They must match kToneGroups in dictionary.cpp.
constexpr EarGroups kRight{"R", 10, 15, 20, 51, 70, 72, 75, 91, 120};
constexpr EarGroups kLeft{"L", 30, 35, 40, 61, 80, 82, 85, 101, 121};

struct FrequencyRow
{
    int hertz;
    int air;    // air field fraction
    int bone;   // bone field fraction, 0 when not measured
    int reflex; // ipsilateral reflex fraction (contralateral is 4 more), 0 when none
};

constexpr std::array<FrequencyRow, 10> kFrequencies = {{{250, 2, 1, 0},
                                                        {500, 3, 2, 4},
                                                        {750, 4, 3, 0},
                                                        {1000, 5, 4, 5},
                                                        {1500, 6, 0, 0},
                                                        {2000, 7, 6, 6},
                                                        {3000, 8, 7, 0},
                                                        {4000, 9, 8, 7},
                                                        {6000, 10, 0, 0},
                                                        {8000, 11, 0, 0}}};

// The length depends on the frequency: 6 pieces with air alone, 9 with bone, 11 with reflexes.
// Pieces 2, 5 and 8 are never set. A right ear at 500 Hz with only an initial air value of 40
// gives "500^^R^40^^^^^^^".
std::string frequencyLine(const Exam &exam, const EarGroups &g, const FrequencyRow &f)
{
    Pieces line;
    line.set(1, std::to_string(f.hertz));
    line.set(3, g.ear);
    line.set(4, bestThreshold(exam.internal(field(g.airInitial, f.air)),
                              exam.internal(field(g.airRetest, f.air)),
                              exam.internal(field(g.airFinal, f.air))));
    line.set(6, exam.internal(field(g.airMasking, f.air)));
    if (f.bone) {
        line.set(7, bestThreshold(exam.internal(field(g.boneInitial, f.bone)),
                                  exam.internal(field(g.boneRetest, f.bone)),
                                  exam.internal(field(g.boneFinal, f.bone))));
        line.set(9, exam.internal(field(g.boneMasking, f.bone)));
    }
    if (f.reflex) {
        line.set(10, exam.internal(field(g.immittance, f.reflex)));
        line.set(11, exam.internal(field(g.immittance, f.reflex + 4)));
    }
    return line.text();
}

// A threshold cell of the table: the level and its response code.
struct Cell
{
    std::string value;
    std::string code;
};

// The codes are 1 for a plain level, 2 for no response, 3 for no response with masking, 5 for DNT
// and 6 for CNT. "105+" with masking 60 gives 105 and 3, with CNM 105 and 2. Without a plus the
// masking plays no part.
Cell cellOf(const std::string &stored, const std::string &masking)
{
    if (stored.empty()) {
        return {};
    }
    if (stored == "CNT") {
        return {"", "6"};
    }
    if (stored == "DNT") {
        return {"", "5"};
    }
    if (noResponse(stored)) {
        const bool masked = !masking.empty() && masking != "CNM";
        return {withoutPlus(stored), masked ? "3" : "2"};
    }
    return {stored, "1"};
}

// The row lines' 32 cells in their fixed order: right air, right bone, left
// air, left bone.
constexpr std::array<int, 9> kRowAir = {2, 3, 5, 6, 7, 8, 9, 10, 11}; // 250..8000 without 750
// The dictionary has no bone field with fraction 5, so that lookup yields an empty cell that still
// holds its place. Dropping it would shift the later cells and break the count of 7 in rowLines().
constexpr std::array<int, 7> kRowBone = {1, 2, 4, 5, 6, 7, 8};        // 250..4000; 1500 (.05) is not kept

// Piece n of a code line belongs to piece n of its value line, so all four must be filled at the
// same position.
struct RowLines
{
    Pieces first, second, firstCodes, secondCodes;
};

// `fractions` is a bare pointer, so `count` must not exceed the length of its array.
void addRowCells(const Exam &exam, int firstPiece, int initialGroup, int retestGroup, int finalGroup,
                 int maskingGroup, const int *fractions, int count, RowLines &rows)
{
    for (int i = 0; i < count; ++i) {
        const int f = fractions[i];
        const std::string masking = exam.internal(field(maskingGroup, f));
        const Cell first = cellOf(exam.internal(field(initialGroup, f)), masking);
        // The second row takes the final value, or the retest when there is none; it is not
        // compared with the initial value as in bestThreshold().
        const std::string later = exam.internal(field(finalGroup, f)).empty()
                                      ? exam.internal(field(retestGroup, f))
                                      : exam.internal(field(finalGroup, f));
        const Cell second = cellOf(later, masking);
        rows.first.set(firstPiece + i, first.value);
        rows.firstCodes.set(firstPiece + i, first.code);
        rows.second.set(firstPiece + i, second.value);
        rows.secondCodes.set(firstPiece + i, second.code);
    }
}

RowLines rowLines(const Exam &exam)
{
    RowLines rows;
    // Each ear takes 16 pieces, 9 air then 7 bone: right 1 to 9 and 10 to 16, left 17 to 25 and 26
    // to 32.
    for (const auto &[g, first] : {std::pair(kRight, 1), std::pair(kLeft, 17)}) {
        addRowCells(exam, first, g.airInitial, g.airRetest, g.airFinal, g.airMasking, kRowAir.data(), 9,
                    rows);
        addRowCells(exam, first + 9, g.boneInitial, g.boneRetest, g.boneFinal, g.boneMasking, kRowBone.data(),
                    7, rows);
    }
    return rows;
}

// A speech threshold: the level without its mark, and its code.
Cell srtCell(const std::string &stored)
{
    // cellOf() would blank the value; here CNT or DNT stays as text beside its code.
    if (stored == "CNT" || stored == "DNT") {
        return {stored, stored == "CNT" ? "6" : "5"};
    }
    // With no masking passed, a plus gives code 2 and never 3. The masking goes out in a piece of
    // its own.
    return cellOf(stored, "");
}

std::string visitLine(const Exam &exam)
{
    Pieces line;
    line.set(1, exam.external(".07"));
    line.set(2, exam.external(".04"));
    line.set(3, exam.internal(".08"));
    // Level and masking alternate, ten pieces per ear: right 5 to 14, left 15 to 24. Left test 2
    // puts 111.11 in piece 17 and 111.12 in piece 18.
    for (int side = 0; side < 2; ++side) {
        const int group = side ? 111 : 110;
        for (int n = 1; n <= 5; ++n) {
            line.set(5 + side * 10 + 2 * (n - 1), exam.internal(field(group, 5 * n + 1)));
            line.set(6 + side * 10 + 2 * (n - 1), exam.internal(field(group, 5 * n + 2)));
        }
    }
    const std::array<std::pair<int, const char *>, 6> averages = {
        {{25, "1.05"}, {26, "1.03"}, {27, "1.01"}, {28, "1.06"}, {29, "1.04"}, {30, "1.02"}}};
    for (const auto &[piece, number] : averages) {
        line.set(piece, exam.internal(number));
    }
    // Speech thresholds: value, masking and code per ear and test.
    const std::array<std::array<int, 4>, 4> srt = {
        {{31, 35, 39, 1}, {32, 36, 41, 2}, {33, 37, 40, 5}, {34, 38, 42, 6}}};
    // Value pieces run by ear, then test, but code pieces by test, then ear: the right final value
    // is in 32 with its code in 41, the left initial value in 33 with its code in 40. Masking is
    // read two fractions after the value, so 115.01 goes with 115.03.
    for (const auto &[valuePiece, maskPiece, codePiece, fractionOfValue] : srt) {
        const Cell cell = srtCell(exam.internal(field(115, fractionOfValue)));
        line.set(valuePiece, cell.value);
        line.set(codePiece, cell.code);
        line.set(maskPiece, exam.internal(field(115, fractionOfValue + 2)));
    }
    return line.text();
}

// Material codes 1-7 as the form's categories.
std::string materialCategory(const std::string &code)
{
    // The 25 and 50 variants of a material fall together: 1 and 4 both give NU. An empty or
    // unknown code gives empty text.
    static const std::map<std::string, std::string> categories = {
        {"1", "NU"}, {"2", "CIDW"}, {"3", "CNC"}, {"4", "NU"}, {"5", "CIDW"}, {"6", "CNC"}, {"7", "OTHER"}};
    const auto it = categories.find(code);
    return it == categories.end() ? std::string() : it->second;
}

std::string presentationCategory(const std::string &code)
{
    return code == "1" ? "REC" : code == "3" ? "MLV" : std::string();
}

std::string wordLine(const Exam &exam)
{
    Pieces line;
    for (int side = 0; side < 2; ++side) {
        const int group = side ? 111 : 110;
        // Scores fill pieces 1 to 5 and 6 to 10, list names 21 to 25 and 26 to 30, right ear
        // first.
        for (int n = 1; n <= 5; ++n) {
            line.set(n + side * 5, exam.internal(field(group, 5 * n - 1)));
            line.set(20 + n + side * 5, exam.internal(field(group, 27 + n)));
        }
        // Fractions 3 and 5 belong to test 1, so this line carries the material and presentation
        // of that test only.
        line.set(17 + side * 2, materialCategory(exam.internal(field(group, 3))));
        line.set(18 + side * 2, presentationCategory(exam.internal(field(group, 5))));
    }
    line.set(11, exam.internal("115.09"));
    line.set(12, exam.internal("115.11"));
    // Consistency is stored as a digit, so its external word is sent, while the scores around it
    // go out as stored.
    line.set(13, exam.external("120.16"));
    line.set(14, exam.internal("115.12"));
    line.set(15, exam.internal("115.14"));
    line.set(16, exam.external("121.16"));
    return line.text();
}

std::string immittanceLine(const Exam &exam)
{
    // piece -> field, both probes.
    static const std::array<std::pair<int, const char *>, 36> map = {{
        {1, "120.01"},  {2, "120.02"},  {3, "120.03"},  {4, "120.04"},  {5, "120.05"},  {6, "120.06"},
        {7, "120.07"},  {8, "120.08"},  {9, "120.09"},  {10, "120.1"},  {11, "120.11"}, {12, "121.12"},
        {13, "121.13"}, {14, "120.14"}, {15, "120.15"}, {16, "121.01"}, {17, "121.02"}, {18, "121.03"},
        {19, "121.04"}, {20, "121.05"}, {21, "121.06"}, {22, "121.07"}, {23, "121.08"}, {24, "121.09"},
        {25, "121.1"},  {26, "121.11"}, {27, "120.12"}, {28, "120.13"}, {29, "121.14"}, {30, "121.15"},
        {31, "120.17"}, {32, "120.18"}, {33, "120.19"}, {34, "121.17"}, {35, "121.18"}, {36, "121.19"},
    }};
    Pieces line;
    for (const auto &[piece, number] : map) {
        // Values go out as stored, so a reflex keeps its plus and CNT stays text, without the
        // codes of the threshold rows. Piece 36 is set even when empty, which keeps the line at 36
        // pieces.
        line.set(piece, exam.internal(number));
    }
    return line.text();
}

std::string otherTestsLine(const Exam &exam)
{
    Pieces line;
    // Fractions 20 to 23 are Weber, Stenger, Rinne and the other test; 20 becomes ".2" in the
    // field number.
    for (int i = 0; i < 4; ++i) {
        line.set(1 + i, exam.internal(field(120, 20 + i)));
        line.set(5 + i, exam.internal(field(121, 20 + i)));
    }
    line.set(9, exam.internal("1.11"));
    line.set(10, exam.internal("1.12"));
    line.set(11, exam.internal(".14"));
    line.set(12, exam.external(".1"));
    return line.text();
}

std::string headerLine(const Exam &exam)
{
    const FileDef &patients = *findFile(kPatientFile);
    const std::string dfn = exam.internal(".02");
    std::string name;
    std::string ssn;
    // std::stoll throws on empty text, so an exam without a patient skips the lookup and keeps an
    // empty name and SSN.
    if (!dfn.empty()) {
        // The patient's values in one look: the name and the SSN from them.
        const auto values = exam.store().values(patients, std::stoll(dfn));
        const auto shown = [&](const char *number) {
            const auto it = values.find(number);
            return externalValue(*findField(patients, number),
                                 it == values.end() ? std::string() : it->second, exam.store());
        };
        name = shown(".01");
        ssn = shown(".09");
    }
    const std::string signedOn = exam.external(".09");
    Pieces line;
    line.set(1, std::to_string(exam.ien()));
    line.set(2, name);
    line.set(3, exam.external(".01"));
    line.set(4, exam.external(".03"));
    line.set(5, exam.internal(".05"));
    line.set(6, signedOn.empty() ? "Not signed" : "Signed " + signedOn);
    line.set(7, ssn);
    line.set(8, dfn);
    return line.text();
}

// The comment in three lines: the first two stored lines, then the rest.
std::array<std::string, 3> commentLines(const Exam &exam)
{
    const auto stored = exam.lines("122");
    std::array<std::string, 3> lines;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        // Five stored lines give the first, the second, and the third to fifth joined by blanks.
        // With fewer than three, the remaining results stay empty.
        std::string &target = lines[std::min<std::size_t>(i, 2)];
        target += (i > 2 && !target.empty() ? " " : "") + stored[i];
    }
    return lines;
}

} // namespace

// Reads the values itself; the other overload spares that read for a caller who already holds
// them.
std::vector<std::string> buildExamResult(Store &store, std::int64_t ien)
{
    return buildExamResult(store, ien, store.values(*findFile(kExamFile), ien));
}

std::vector<std::string> buildExamResult(Store &store, std::int64_t ien,
                                         std::map<std::string, std::string> values)
{
    const Exam exam(store, ien, std::move(values));
    // Lines start empty and are filled by index, so the order of the assignments is free but the
    // indexes are not. Index 13 is never filled, and the highest one used is 33, so
    // kExamResultLines must be at least 34.
    std::vector<std::string> lines(kExamResultLines);
    lines[0] = headerLine(exam);
    lines[1] = exam.external(".12") + "^" + exam.external(".15");
    for (std::size_t i = 0; i < kFrequencies.size(); ++i) {
        lines[2 + i] = frequencyLine(exam, kRight, kFrequencies[i]);
        lines[14 + i] = frequencyLine(exam, kLeft, kFrequencies[i]);
    }
    const RowLines rows = rowLines(exam);
    // The first row and both code rows stand together at 27 to 29, but the second row is at 12,
    // directly after the right ear's frequencies.
    lines[27] = rows.first.text();
    lines[12] = rows.second.text();
    lines[28] = rows.firstCodes.text();
    lines[29] = rows.secondCodes.text();
    lines[24] = visitLine(exam);
    lines[25] = wordLine(exam);
    lines[26] = immittanceLine(exam);
    const auto comments = commentLines(exam);
    std::copy(comments.begin(), comments.end(), lines.begin() + 30);
    lines[33] = otherTestsLine(exam);
    return lines;
}

// Reads the exam from the store, so it has to run before the entry is removed.
void rememberDeletedExam(Store &store, std::int64_t ien, const std::string &when)
{
    const FileDef &file = *findFile(kExamFile);
    const std::string patient = store.value(file, ien, *findField(file, ".02"));
    std::string joined;
    for (const auto &line : buildExamResult(store, ien)) {
        joined += line + "\r\n";
    }
    // One row is kept per exam number: if the number is already there, the conflict clause
    // replaces its values with the new ones. A missing patient is saved as 0, which also keeps
    // std::stoll away from empty text.
    server::Statement(
        store.db(),
        "INSERT INTO data_deleted_exams(ien, patient, transmitted, deleted, result) VALUES(?, ?, ?, ?, ?) "
        "ON CONFLICT(ien) DO UPDATE SET patient = excluded.patient, transmitted = excluded.transmitted, "
        "deleted = excluded.deleted, result = excluded.result")
        .bindAll(ien, static_cast<std::int64_t>(patient.empty() ? 0 : std::stoll(patient)),
                 store.value(file, ien, *findField(file, ".12")), when, joined)
        .run();
}

} // namespace server::data
