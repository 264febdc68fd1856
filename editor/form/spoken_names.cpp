#include "editor/form/spoken_names.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>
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

// Labels of one tab, gathered once: every box of the form asks.
const std::vector<const TFormLabel *> &labelsOf(TExamTab tab)
{
    static const std::map<TExamTab, std::vector<const TFormLabel *>> byTab = [] {
        std::map<TExamTab, std::vector<const TFormLabel *>> labels;
        for (const TFormLabel &label : ExamLabels()) {
            labels[label.tab].push_back(&label);
        }
        return labels;
    }();
    static const std::vector<const TFormLabel *> none;
    const auto found = byTab.find(tab);
    return found == byTab.end() ? none : found->second;
}

bool rowHasBox(TExamTab tab, int row)
{
    static const std::set<std::pair<TExamTab, int>> rows = [] {
        std::set<std::pair<TExamTab, int>> withBoxes;
        for (const TBoxDef &box : ExamBoxes()) {
            withBoxes.emplace(box.tab, box.row);
        }
        return withBoxes;
    }();
    return rows.count({tab, row}) > 0;
}

bool rowHasLabel(const std::vector<const TFormLabel *> &labels, int row)
{
    return std::any_of(labels.begin(), labels.end(), [row](const TFormLabel *l) { return l->row == row; });
}

// A row of column headings: texts over the boxes' columns and no box.
bool isHeadingRow(const std::vector<const TFormLabel *> &labels, TExamTab tab, int row)
{
    const bool overColumns = std::any_of(
        labels.begin(), labels.end(), [row](const TFormLabel *l) { return l->row == row && l->column > 0; });
    return overColumns && !rowHasBox(tab, row);
}

const TFormLabel *labelAt(const std::vector<const TFormLabel *> &labels, int row, int column)
{
    for (const TFormLabel *l : labels) {
        if (l->row == row && column >= l->column && column < l->column + l->columnSpan) {
            return l;
        }
    }
    return nullptr;
}

// The text left of the box on its row; on a row without one, the nearest
// row heading above (the comments box stands under its heading).
const TFormLabel *rowHeading(const std::vector<const TFormLabel *> &labels, const TBoxDef &box)
{
    const TFormLabel *nearest = nullptr;
    for (const TFormLabel *l : labels) {
        if (l->row == box.row && l->column < box.column && (!nearest || l->column > nearest->column)) {
            nearest = l;
        }
    }
    if (nearest) {
        return nearest;
    }
    for (int row = box.row - 1; row >= 0; --row) {
        if (const TFormLabel *above = labelAt(labels, row, 0); above && above->columnSpan == 1) {
            return above;
        }
    }
    return nullptr;
}

// The heading row over the box within its block of the form (a row with
// neither text nor box ends a block).
int headingRowAbove(const std::vector<const TFormLabel *> &labels, const TBoxDef &box)
{
    for (int row = box.row - 1; row >= 0; --row) {
        if (!rowHasLabel(labels, row) && !rowHasBox(box.tab, row)) {
            return -1;
        }
        if (isHeadingRow(labels, box.tab, row)) {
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
    std::istringstream words(text);
    std::string word;
    std::string spoken;
    while (words >> word) {
        if (!spoken.empty()) {
            spoken += ' ';
        }
        spoken += isAbbreviation(word) || hasLowerCase(word) ? word : lowered(word);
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
    const std::vector<const TFormLabel *> &labels = labelsOf(box.tab);
    std::vector<std::string> parts;
    const int headingRow = headingRowAbove(labels, box);
    // "RIGHT EAR" before the word rows' column headings names the ear of the rows below.
    if (headingRow >= 0) {
        if (const TFormLabel *block = labelAt(labels, headingRow, 0)) {
            parts.push_back(SpokenHeading(block->text));
        }
    }
    if (const TFormLabel *row = rowHeading(labels, box)) {
        parts.push_back(SpokenHeading(row->text));
    }
    if (headingRow >= 0) {
        if (const TFormLabel *column = labelAt(labels, headingRow, box.column)) {
            parts.push_back(isNumber(column->text) ? column->text + " Hz" : SpokenHeading(column->text));
        }
    }
    std::string name;
    for (const std::string &part : parts) {
        name += name.empty() ? part : ", " + continued(part);
    }
    return name.empty() ? box.name : name;
}
