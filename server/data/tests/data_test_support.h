// The reference server with the data routines on loopback, a signed-on
// editor link, and small builders for the record-access requests.
#pragma once

#include "server/data/data_routines.h"
#include "server/data/seed.h"
#include "server/testing/test_server.h"
#include "server/testing/wire_client.h"
#include "wire/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace server::data::testing {

using server::testing::literal;
using server::testing::TestServer;
using server::testing::WireClient;
using server::testing::WireReply;

// A list parameter whose subscripts are words, sent quoted as the components
// send them, unless they are numbers (the filer's 1, 1,2).
inline wire::Param request(const std::vector<std::pair<std::string, std::string>> &entries)
{
    wire::Param param;
    param.kind = wire::ParamKind::List;
    for (const auto &[subscript, value] : entries) {
        const bool plain =
            subscript.find_first_not_of("0123456789,") == std::string::npos || subscript.front() == '"';
        param.list.push_back({plain ? subscript : "\"" + subscript + "\"", value});
    }
    return param;
}

inline bool contains(const std::vector<std::string> &lines, const std::string &line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The lines between two markers (exclusive); empty when the first is missing.
inline std::vector<std::string> section(const std::vector<std::string> &lines, const std::string &begin,
                                        const std::string &end)
{
    const auto first = std::find(lines.begin(), lines.end(), begin);
    if (first == lines.end()) {
        return {};
    }
    return {first + 1, std::find(first + 1, lines.end(), end)};
}

// The error numbers of a reply's error section, in order.
inline std::vector<std::string> errorNumbers(const std::vector<std::string> &lines)
{
    std::vector<std::string> numbers;
    const auto errors = section(lines, "[BEGIN_qyERRORS]", "[END_qyERRORS]");
    for (std::size_t i = 0; i < errors.size();) {
        numbers.push_back(wire::Piece(errors[i], "^", 1));
        const int text = std::stoi("0" + wire::Piece(errors[i], "^", 2));
        const int params = std::stoi("0" + wire::Piece(errors[i], "^", 6));
        i += 1 + text + params;
    }
    return numbers;
}

class DataServerTest : public ::testing::Test
{
protected:
    TestServer srv{TestServer::Setup{dataRoutines(), {{"data", dataSchema()}}, {}}};
    std::int64_t division = srv.addDivision("TEST MEDICAL CENTER", "600");
    std::int64_t editor =
        srv.addUser("AUDIOLOGIST,ANNA", "EDITOR1", "EDITOR1!", {"ZEHLPILU3", "ZEHLPILU3E"}, {"600"});
    std::int64_t viewer = srv.addUser("VIEWER,VICTOR", "VIEWER1", "VIEWER1!", {"ZEHLPILU3"}, {"600"});
    std::int64_t smith = addSampleEntry(
        srv.db(), "2",
        {{".01", "SMITH,JOHN A"}, {".03", "1/1/1945"}, {".09", "666123456"}, {".3611", "CATEGORY 1"}});
    std::int64_t sanchez = addSampleEntry(srv.db(), "2", {{".01", "SANCHEZ,ROBERT"}, {".09", "666345678"}});
    std::int64_t clinic = addSampleEntry(srv.db(), "44", {{".01", "AUDIOLOGY CLINIC"}, {"1", "AUD"}});

    WireClient link = editorLink();

    WireClient editorLink()
    {
        WireClient client = WireClient::connect(srv.host(), srv.port());
        client.signOnWithContext("EDITOR1", "EDITOR1!", "ZEHLPILU3E");
        return client;
    }

    WireReply call(const std::string &routine,
                   const std::vector<std::pair<std::string, std::string>> &entries)
    {
        return link.call(routine, {request(entries)});
    }

    // "LMK FILER" as the writer sends it: mode, the numbered changes, flags.
    WireReply file(const std::string &mode, const std::vector<std::pair<std::string, std::string>> &changes,
                   const std::string &flags = "")
    {
        return link.call("LMK FILER", {literal(mode), request(changes), literal(flags)});
    }

    // A new exam of a patient with a visit date, filed as the editor creates it.
    std::string newExam(std::int64_t patient, const std::string &when = "AUG 03, 2005@10:45")
    {
        const WireReply reply = file("ADD", {{"1", "509850.9^.01^+1,^" + when},
                                             {"2", "509850.9^.02^+1,^" + std::to_string(patient)},
                                             {"3", "509850.9^.03^+1,^" + std::to_string(editor)}});
        EXPECT_EQ(reply.line(0), "[Data]") << reply.data;
        return wire::Piece(reply.line(1), "^", 2);
    }

    // The value lines of one field in a GETS reply: external, internal.
    std::pair<std::string, std::string> gets(const std::string &file, const std::string &iens,
                                             const std::string &field)
    {
        const WireReply reply = call(
            "LMK GETS ENTRY DATA",
            {{"FILE", file}, {"FIELDS", field + ";"}, {"IENS", iens}, {"FLAGS", "IE"}, {"OPTIONS", "U"}});
        return {reply.line(2), reply.line(3)};
    }
};

} // namespace server::data::testing
