// The site's own settings for the FHIR mapping: the identifier systems under
// which its patients, exams and messages are known, and the code system of
// the values that have no LOINC code.
#pragma once

#include <string>

namespace server::fhir {

struct Site
{
    std::string ssnSystem = "http://hl7.org/fhir/sid/us-ssn";
    std::string patientSystem = "urn:tolvane:patient";
    std::string examSystem = "urn:tolvane:exam";
    std::string messageSystem = "urn:tolvane:message";
    std::string localCodeSystem = "urn:tolvane:audiometry";
};

// Reads "key = value" lines ("#" starts a comment) over the defaults; keys
// as in server/README.md. Throws std::runtime_error naming the file, the line
// and the fault.
Site loadSite(const std::string &path);

} // namespace server::fhir
