/*
 * Turns a text file of key = value lines into a Site. The result starts with the default systems,
 * and each accepted line overwrites one of them through a table that ties a key to its string, so
 * a key left out keeps its default. The first bad line throws, so a caller gets a complete Site or
 * none.
 */
#include "server/fhir/site.h"

#include "server/data/data_text.h"

#include <array>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace server::fhir {

Site loadSite(const std::string &path)
{
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot read FHIR settings \"" + path + "\"");
    }
    Site site;
    const std::array<std::pair<const char *, std::string *>, 5> keys = {{
        {"ssn_system", &site.ssnSystem},
        {"patient_system", &site.patientSystem},
        {"exam_system", &site.examSystem},
        {"message_system", &site.messageSystem},
        {"local_code_system", &site.localCodeSystem},
    }};
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        // Counted before blank lines and comments are skipped, so the number in an error is the
        // line's place in the file.
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::string text = data::trimmed(line);
        if (text.empty() || text.front() == '#') {
            continue;
        }
        // The first "=" splits the line, so a value may hold more of them: "k = a=b" gives "a=b".
        const auto equals = text.find('=');
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (equals == std::string::npos) {
            throw std::runtime_error(where + "expected key = value");
        }
        const std::string key = data::trimmed(text.substr(0, equals));
        const std::string value = data::trimmed(text.substr(equals + 1));
        std::string *target = nullptr;
        for (const auto &[name, field] : keys) {
            target = key == name ? field : target;
        }
        if (!target) {
            throw std::runtime_error(where + "unknown key \"" + key + "\"");
        }
        // Systems are URIs: a space or "|" would break the search URLs built from them.
        if (value.empty() || value.find_first_of(" |") != std::string::npos) {
            throw std::runtime_error(where + key + " must be a URI without spaces or \"|\"");
        }
        *target = value;
    }
    return site;
}

} // namespace server::fhir
