// The exam form as data: one row per box of the four tabs, with its field,
// its place on the paper form, its family and its record-access components.
// The widgets, the readers' field lists, the tab order and the tests are all
// built from this table; nothing else lists the boxes.
#pragma once

#include "editor/rules/outcome.h"

#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kExamFileNumber = "509850.9";

enum class TExamTab
{
    Visit,
    Tone,
    Speech,
    Acoustic
};

// The groups of controls that the state routines switch together.
enum class TBoxGroup
{
    VisitEntry, // date signed, type of visit, lookups, transducer, claim number
    VisitOther, // the other type of visit's text
    Comments,   // memo and rating check box
    VisitFixed, // patient, age, date of visit
    PureTones,  // air and bone boxes, consistency
    Srt,
    Speech,     // comfort levels, material, presentation, word rows
    Immittance, // every box of the acoustic tab
    Computed,   // averages, PB max, rollover index
};

// The widget a row becomes.
enum class TBoxWidget
{
    Edit,        // TZovEdit
    LookupCombo, // TZovComboBoxLookUp
    RadioGroup,  // TZovRadioGroup
    Memo,        // TZovMemo
    Combo,       // plain combo box whose item stands for a stored code
    CheckBox,    // plain check box, no field
};

struct TBoxDef
{
    std::string name;  // control name, "eR2000i"
    std::string field; // canonical field number; empty for a box without one
    TExamTab tab = TExamTab::Visit;
    int row = 0; // row and column of the paper form on its tab
    int column = 0;
    int columnSpan = 1;
    BoxFamily family = BoxFamily::Visit;
    TBoxWidget widget = TBoxWidget::Edit;
    std::string reader;    // "ZovGetsR"; empty: not filled by a reader
    std::string writer;    // "ZovFilerR"
    std::string validator; // "ZovValidatorR"; empty: none
    std::string hint;
    int maxLength = 0;              // 0: no limit of the widget's own
    std::string twinOf;             // the box of the other tab that shows the same field
    std::vector<std::string> items; // combo and radio items
    std::vector<std::string> codes; // their stored codes, in the same order
    bool readOnly = false;          // never typed into (computed or set at creation)
    TBoxGroup group = TBoxGroup::VisitEntry;
    // The box whose no-test entry (CNT, DNT) switches this one off: the
    // initial box of a threshold row, the score of a word row, the initial
    // SRT of the ear, the middle ear pressure of the ear. Empty: none.
    std::string leader;
};

// Every box of the form, ordered by tab, then row, then column: the tab order.
const std::vector<TBoxDef> &ExamBoxes();
// The row of a control name; nullptr when there is none.
const TBoxDef *FindBox(std::string_view name);

// A label of the paper form: a row or column heading of a tab.
struct TFormLabel
{
    TExamTab tab;
    int row;
    int column;
    std::string text;
    int columnSpan = 1;
};
const std::vector<TFormLabel> &ExamLabels();

// Fields a reader returns that no box of its own shows, and which the form
// reads after each fetch.
std::vector<std::string> ExtraReaderFields(std::string_view reader);

// The readers in the order FetchAllTabs fetches them, and the writers in
// the order they are saved.
const std::vector<std::string> &ExamReaders();
const std::vector<std::string> &ExamWriters();
