// The mapping of one exam to a FHIR R4 transaction Bundle: a pure function of
// the exam's result, the message that carries it and the site's settings.
// server/README.md describes the resources and their codes.
#pragma once

#include "server/data/date_time.h"
#include "server/fhir/exam_record.h"
#include "server/fhir/site.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>

namespace server::fhir {

using Json = nlohmann::ordered_json;

enum class MessageKind
{
    None, // exported by hand, not a message
    Exam,
    Retransmission,
    Deletion,
};

// "EXAM", "RETRANSMISSION", "DELETION" as the outbox names them.
MessageKind messageKindOf(const std::string &kind);

// Minutes east of UTC of a local civil time on this machine.
int localUtcOffsetMinutes(const data::CivilTime &local);

struct BundleInput
{
    ExamRecord exam;
    MessageKind kind = MessageKind::None;
    std::int64_t message = 0;
    // The exam as the last earlier message of it held it: thresholds it had
    // that this one lacks are marked entered-in-error.
    std::optional<ExamRecord> previous;
    // The stored times are local; their offset from UTC.
    std::function<int(const data::CivilTime &)> utcOffsetMinutes = localUtcOffsetMinutes;
};

// The LOINC code of the air-conduction threshold of one ear at one
// frequency; empty when the published value sets have none.
std::string thresholdLoinc(int hertz, char ear);

inline constexpr const char *kPanelLoinc = "89015-2";

Json transactionBundle(const BundleInput &input, const Site &site);

// The Bundle as JSON text; bytes of stored text that are not UTF-8 become
// U+FFFD (the DocumentReference keeps the result's own bytes).
std::string bundleText(const Json &bundle, int indent = -1);

} // namespace server::fhir
