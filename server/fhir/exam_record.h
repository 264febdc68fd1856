// What the FHIR mapping needs of an exam, read from its 34-line result (the
// text every outbox message holds, so that a deleted exam maps as well as one
// on file). server/data/README.md gives the pieces.
#pragma once

#include <string>
#include <vector>

namespace server::fhir {

// One ear at one frequency: the best thresholds as stored ("45", "45+" no
// response, "CNT", "DNT", empty) and their masking levels ("CNM" kept).
struct ThresholdRow
{
    int hertz = 0;
    char ear = 'R';
    std::string air;
    std::string airMasking;
    std::string bone;
    std::string boneMasking;

    bool empty() const { return air.empty() && airMasking.empty() && bone.empty() && boneMasking.empty(); }
};

struct ExamRecord
{
    std::string ien;
    std::string patientName; // LAST,FIRST
    std::string visitDate;   // external, "AUG 03, 2005@10:45"
    std::string audiologist;
    bool isSigned = false;
    std::string ssn; // external
    std::string dfn;
    std::string transducer;         // code: E or I
    std::vector<ThresholdRow> rows; // right then left, 250 to 8000 Hz
    std::vector<std::string> lines; // the whole result
};

// Lines as the result or an outbox message holds them ("\r\n" between lines).
std::vector<std::string> splitResult(const std::string &text);

// Throws std::runtime_error when the lines are not an exam result.
ExamRecord readExamResult(const std::vector<std::string> &lines);

} // namespace server::fhir
