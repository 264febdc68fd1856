// The data dictionary: every file the programs use, its fields with their
// type, limits, codes, pointers and help, its indexes and write identifiers.
// Everything the record-access routines do is driven by these tables.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace server::data {

enum class FieldKind
{
    FreeText,       // minLength..maxLength characters, no "^"
    Integer,        // whole number minValue..maxValue
    Decimal,        // number minValue..maxValue with at most `decimals` places
    Level,          // an audiometric level, see LevelRule
    Date,           // internal date, see DateRule
    Set,            // one of `codes`
    Pointer,        // an entry of `pointerFile`
    Ssn,            // nine digits; external 123-45-6789
    ListName,       // word list: 1 to 10, or 1 to 4 followed by A to F
    WordProcessing, // lines of text, at most maxLength characters in all
};

// A level in dB (or daPa, seconds): minValue..maxValue, with the marks the
// exam uses.
struct LevelRule
{
    bool noResponse = false;  // a trailing "+" marks no response
    bool noTest = false;      // "CNT" and "DNT" are accepted
    bool noMask = false;      // "CNM" is accepted
    bool leadingSign = false; // "+150" keeps its sign (pressure)
};

enum class TimeRule
{
    None,     // a date only
    Optional, // a time may follow
    Required, // a time must follow
};

struct DateRule
{
    TimeRule time = TimeRule::Optional;
    bool notFuture = false;
};

struct SetCode
{
    std::string code;
    std::string external;
};

struct FieldDef
{
    std::string number; // canonical: ".01", "10.1", "122"
    std::string label;
    FieldKind kind = FieldKind::FreeText;
    int minLength = 1;
    int maxLength = 30;
    double minValue = 0;
    double maxValue = 0;
    int decimals = 0;
    LevelRule level;
    DateRule date;
    std::vector<SetCode> codes;
    std::string pointerFile;
    bool required = false; // may not be deleted, and a new entry must have it
    bool editable = true;  // false: set by the server only
    std::vector<std::string> help;
};

// How an index key is made from an entry.
enum class KeyRule
{
    UpperText,       // the field's internal value in capitals
    RawText,         // the field's internal value as stored
    Number,          // the field's internal value as an integer
    InitialLastFour, // first letter of the name field, last four digits of `extraField`
    PointedName,     // .01 of the entry the pointer field names, in capitals
};

struct IndexDef
{
    std::string name;
    std::string field;
    KeyRule rule = KeyRule::UpperText;
    std::string extraField;
    bool maintainedBySql = false; // kept by triggers on a table owned elsewhere
};

// Where a file's entries live: the generic store, or a table of its own
// (users and divisions belong to the core) with one column per field.
struct TableStorage
{
    std::string table;
    std::map<std::string, std::string> columns; // field number -> column
};

struct FileDef
{
    std::string number;
    std::string name;
    bool writable = false;                 // through the record-access filer
    std::string root;                      // the global-style root screens name, e.g. "^QOB(509850.9,"
    std::map<int, std::string> rootPieces; // piece of node 0 -> field (for screens)
    TableStorage table;                    // empty table: the generic store
    std::vector<FieldDef> fields;
    std::vector<IndexDef> indexes;
    std::vector<std::string> writeIdFields; // shown as the write identifier, in order

    bool generic() const { return table.table.empty(); }
};

const std::vector<FileDef> &dictionary();
const FileDef *findFile(std::string_view number);
const FieldDef *findField(const FileDef &file, std::string_view number);
const IndexDef *findIndex(const FileDef &file, std::string_view name);

// ".01" for "0.01", "10.1" for "10.10"; other text stays as it is.
std::string canonicalFieldNumber(std::string_view number);

inline constexpr std::string_view kPatientFile = "2";
inline constexpr std::string_view kDivisionFile = "4";
inline constexpr std::string_view kLocationFile = "44";
inline constexpr std::string_view kUserFile = "200";
inline constexpr std::string_view kExamFile = "509850.9";

} // namespace server::data
