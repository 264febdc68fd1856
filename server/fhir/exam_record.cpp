/*
 * Turns the text of an exam result into an ExamRecord. splitResult cuts the text into lines, and
 * readExamResult checks their number before it reads fixed lines and their "^" pieces. A result
 * that fails a check throws, so a caller gets a whole record or none.
 */
#include "server/fhir/exam_record.h"

#include "server/data/exam_result.h"
#include "wire/text.h"

#include <stdexcept>

namespace server::fhir {

namespace {

std::string piece(const std::string &line, int n)
{
    return wire::Piece(line, "^", n);
}

// The frequency must be all digits and the ear exactly "R" or "L"; the thresholds are kept as
// text, because values such as "45+" and "CNT" are not numbers.
ThresholdRow rowOf(const std::string &line)
{
    ThresholdRow row;
    const std::string hertz = piece(line, 1);
    const std::string ear = piece(line, 3);
    if (hertz.empty() || hertz.find_first_not_of("0123456789") != std::string::npos ||
        (ear != "R" && ear != "L")) {
        throw std::runtime_error("frequency line \"" + line + "\" has no frequency and ear");
    }
    row.hertz = std::stoi(hertz);
    row.ear = ear.front();
    row.air = piece(line, 4);
    row.airMasking = piece(line, 6);
    row.bone = piece(line, 7);
    row.boneMasking = piece(line, 9);
    return row;
}

} // namespace

// Empty text gives no lines, and a final "\r\n" adds no empty one: "a\r\nb" and "a\r\nb\r\n" both
// give two lines. Empty lines in between are kept, since readExamResult finds lines by position.
std::vector<std::string> splitResult(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 2;
    }
    return lines;
}

ExamRecord readExamResult(const std::vector<std::string> &lines)
{
    if (lines.size() != static_cast<std::size_t>(data::kExamResultLines)) {
        throw std::runtime_error("an exam result has " + std::to_string(data::kExamResultLines) +
                                 " lines, not " + std::to_string(lines.size()));
    }
    ExamRecord exam;
    const std::string &header = lines[0];
    exam.ien = piece(header, 1);
    exam.patientName = piece(header, 2);
    exam.visitDate = piece(header, 3);
    exam.audiologist = piece(header, 4);
    exam.isSigned = piece(header, 6).starts_with("Signed ");
    exam.ssn = piece(header, 7);
    exam.dfn = piece(header, 8);
    exam.transducer = piece(lines[24], 3);
    if (exam.ien.empty() || exam.dfn.empty()) {
        throw std::runtime_error("the exam result names no exam or patient");
    }
    for (int first : {2, 14}) {
        for (int i = 0; i < 10; ++i) {
            exam.rows.push_back(rowOf(lines[static_cast<std::size_t>(first + i)]));
        }
    }
    exam.lines = lines;
    return exam;
}

} // namespace server::fhir
