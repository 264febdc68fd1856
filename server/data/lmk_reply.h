// The pieces every record-access reply is made of: the error section, the
// help section, and reading the request's list parameter.
#pragma once

#include "server/data/dictionary.h"
#include "wire/framing.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server::data {

// The error numbers this server answers with.
enum class ErrorCode : int
{
    MissingParameter = 301,
    BadParameter = 302,
    UnknownFile = 310,
    UnknownField = 311,
    UnknownIndex = 312,
    ReadOnlyFile = 313,
    NotEditable = 314,
    MissingEntry = 320,
    BadIens = 321,
    NumberTaken = 322,
    InvalidValue = 330,
    RequiredValue = 331,
    Transmitted = 340,
    UnknownScreen = 350,
    UnsupportedCode = 351,
};

struct DataError
{
    ErrorCode code;
    std::string file;
    std::string iens;
    std::string field;
    std::string text;
    std::vector<std::string> params;
};

struct HelpBlock
{
    std::string file;
    std::string field;
    std::vector<std::string> lines;
};

HelpBlock fieldHelp(const FileDef &file, const FieldDef &field);

// "[BEGIN_qyERRORS]", one block per error (header, parameter lines, text
// lines), "[END_qyERRORS]"; nothing when there are no errors.
void appendErrors(std::vector<std::string> &lines, const std::vector<DataError> &errors);
// "[BEGIN_qyHELP]", "file^field^?^count" and the text, "[END_qyHELP]".
void appendHelp(std::vector<std::string> &lines, const std::vector<HelpBlock> &help);

// A list parameter as the record-access components send it: subscripts are
// M string literals ("FILE", "FROM","IEN") or numbers (1, 1,2).
class ListParam
{
public:
    struct Entry
    {
        std::vector<std::string> subscripts;
        std::string value;
    };

    ListParam() = default;
    explicit ListParam(const wire::Param &param);
    // The first list parameter of a call; empty when there is none.
    static ListParam firstOf(const std::vector<wire::Param> &params);

    // The value of a one-word subscript, matched without regard to case.
    std::optional<std::string> get(std::string_view word) const;
    std::optional<std::string> get(std::string_view first, std::string_view second) const;
    std::string value(std::string_view word) const { return get(word).value_or(std::string()); }
    const std::vector<Entry> &entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};

// Splits a subscript at commas outside quotes and unquotes each part.
std::vector<std::string> splitSubscript(std::string_view subscript);

// A literal parameter's value; empty when absent.
std::string literal(const std::vector<wire::Param> &params, std::size_t index);

} // namespace server::data
