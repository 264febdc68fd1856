#include "editor/form/spoken_names.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <vector>

namespace {

// Said letter by letter, so kept in capitals.
bool isAbbreviation(const std::string &word)
{
    static const std::set<std::string> abbreviations = {"SRT", "PTA", "MCL", "UCL", "PB",
                                                        "BBN", "HL",  "EM",  "JPT"};
    return abbreviations.count(word) > 0;
}

bool hasLowerCase(const std::string &word)
{
    return std::any_of(word.begin(), word.end(), [](unsigned char c) { return std::islower(c); });
}

std::string lowered(std::string word)
{
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return word;
}

bool isNumber(const std::string &text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A heading said after another: its first word in lower case too.
std::string continued(std::string spoken)
{
    const std::string first = spoken.substr(0, spoken.find(' '));
    if (!isAbbreviation(first) && !spoken.empty()) {
        spoken[0] = char(std::tolower(static_cast<unsigned char>(spoken[0])));
    }
    return spoken;
}

// A tab's texts by row and the rows holding boxes, gathered once: every box
// of the form asks, and walks the rows above it.
struct TTabRows
{
    std::map<int, std::vector<const TFormLabel *>> labels; // in the table's order
    std::set<int> withBoxes;

    const std::vector<const TFormLabel *> &labelsOn(int row) const
    {
        static const std::vector<const TFormLabel *> none;
        const auto found = labels.find(row);
        return found == labels.end() ? none : found->second;
    }
    bool hasLabel(int row) const { return labels.count(row) > 0; }
    bool hasBox(int row) const { return withBoxes.count(row) > 0; }
};

const TTabRows &rowsOf(TExamTab tab)
{
    static const std::map<TExamTab, TTabRows> byTab = [] {
        std::map<TExamTab, TTabRows> rows;
        for (const TFormLabel &label : ExamLabels()) {
            rows[label.tab].labels[label.row].push_back(&label);
        }
        for (const TBoxDef &box : ExamBoxes()) {
            rows[box.tab].withBoxes.insert(box.row);
        }
        return rows;
    }();
    static const TTabRows none;
    const auto found = byTab.find(tab);
    return found == byTab.end() ? none : found->second;
}

// A row of column headings: texts over the boxes' columns and no box.
bool isHeadingRow(const TTabRows &rows, int row)
{
    const std::vector<const TFormLabel *> &labels = rows.labelsOn(row);
    const bool overColumns =
        std::any_of(labels.begin(), labels.end(), [](const TFormLabel *l) { return l->column > 0; });
    return overColumns && !rows.hasBox(row);
}

const TFormLabel *labelAt(const TTabRows &rows, int row, int column)
{
    for (const TFormLabel *l : rows.labelsOn(row)) {
        if (column >= l->column && column < l->column + l->columnSpan) {
            return l;
        }
    }
    return nullptr;
}

// The text left of the box on its row; on a row without one, the nearest
// row heading above (the comments box stands under its heading).
const TFormLabel *rowHeading(const TTabRows &rows, const TBoxDef &box)
{
    const TFormLabel *nearest = nullptr;
    for (const TFormLabel *l : rows.labelsOn(box.row)) {
        if (l->column < box.column && (!nearest || l->column > nearest->column)) {
            nearest = l;
        }
    }
    if (nearest) {
        return nearest;
    }
    for (int row = box.row - 1; row >= 0; --row) {
        if (const TFormLabel *above = labelAt(rows, row, 0); above && above->columnSpan == 1) {
            return above;
        }
    }
    return nullptr;
}

// The heading row over the box within its block of the form (a row with
// neither text nor box ends a block).
int headingRowAbove(const TTabRows &rows, const TBoxDef &box)
{
    for (int row = box.row - 1; row >= 0; --row) {
        if (!rows.hasLabel(row) && !rows.hasBox(row)) {
            return -1;
        }
        if (isHeadingRow(rows, row)) {
            return row;
        }
    }
    return -1;
}

// Boxes the form's texts do not name on their own.
std::string ownName(const std::string &control)
{
    if (control == "eZovOther") {
        return "Other type of visit";
    }
    return {};
}

} // namespace

std::string SpokenHeading(const std::string &heading)
{
    std::string text = heading;
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && (text.back() == ':' || text.back() == ' ')) {
        text.pop_back();
    }
    std::string spoken;
    const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    for (auto at = std::find_if_not(text.begin(), text.end(), isSpace); at != text.end();
         at = std::find_if_not(at, text.end(), isSpace)) {
        const auto end = std::find_if(at, text.end(), isSpace);
        const std::string word(at, end);
        if (!spoken.empty()) {
            spoken += ' ';
        }
        spoken += isAbbreviation(word) || hasLowerCase(word) ? word : lowered(word);
        at = end;
    }
    if (!spoken.empty()) {
        spoken[0] = char(std::toupper(static_cast<unsigned char>(spoken[0])));
    }
    return spoken;
}

std::string SpokenBoxName(const TBoxDef &box)
{
    if (std::string own = ownName(box.name); !own.empty()) {
        return own;
    }
    const TTabRows &rows = rowsOf(box.tab);
    std::vector<std::string> parts;
    const int headingRow = headingRowAbove(rows, box);
    // "RIGHT EAR" before the word rows' column headings names the ear of the rows below.
    if (headingRow >= 0) {
        if (const TFormLabel *block = labelAt(rows, headingRow, 0)) {
            parts.push_back(SpokenHeading(block->text));
        }
    }
    if (const TFormLabel *row = rowHeading(rows, box)) {
        parts.push_back(SpokenHeading(row->text));
    }
    if (headingRow >= 0) {
        if (const TFormLabel *column = labelAt(rows, headingRow, box.column)) {
            parts.push_back(isNumber(column->text) ? column->text + " Hz" : SpokenHeading(column->text));
        }
    }
    std::string name;
    for (const std::string &part : parts) {
        name += name.empty() ? part : ", " + continued(part);
    }
    return name.empty() ? box.name : name;
}
