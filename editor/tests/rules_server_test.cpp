// Each level rule of the exam form against the server's own check of its
// field: whatever a rule lets through to the queue, the server files, so that
// no accepted entry can make the server refuse a whole save.
#include "editor/exam/exam_boxes.h"
#include "editor/rules/exit_rules.h"
#include "server/data/dictionary.h"
#include "server/data/field_values.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace server::data;

class NoEntries : public EntryLookup
{
public:
    bool entryExists(const FileDef &, std::int64_t) override { return false; }
    std::vector<std::int64_t> entriesNamed(const FileDef &, std::string_view) override { return {}; }
    std::string entryName(const FileDef &, std::int64_t) override { return {}; }
};

class NoTexts : public BoxTexts
{
public:
    std::string text(std::string_view) const override { return {}; }
    bool enabled(std::string_view) const override { return true; }
};

// What the server says of a value queued for a field.
bool serverFiles(const std::string &field, const std::string &value, std::string &why)
{
    if (isDeletion(value)) {
        return true;
    }
    const FileDef &file = *findFile("509850.9");
    const FieldDef *def = findField(file, field);
    if (!def) {
        why = "no field " + field;
        return false;
    }
    NoEntries lookup;
    const CheckedValue checked = checkValue(*def, value, CivilTime{2025, 1, 2, 10, 0, true}, lookup);
    why = checked.error;
    return checked.ok;
}

// The values an exit of `box` with `text` would send: queued, or checked by the server first.
std::map<std::string, std::string> sent(const TBoxDef &box, const std::string &text, bool &refused)
{
    BoxEntry entry;
    entry.control = box.name;
    entry.field = box.field;
    entry.text = text;
    entry.entryText = "#"; // the box held something else when it got the focus
    entry.storedText = "";
    entry.family = box.family;
    const Outcome outcome = ExitRuleFor(box.family)(entry, NoTexts());
    refused = outcome.refused();
    std::map<std::string, std::string> values;
    for (const BoxChange &change : outcome.boxes) {
        if (change.queue) {
            const TBoxDef *queued = FindBox(change.control);
            values[queued ? queued->field : change.control] = *change.queue;
        }
    }
    if (outcome.serverCheck) {
        values[outcome.serverCheck->field] = outcome.serverCheck->value;
    }
    return values;
}

TEST(RulesAndServer, WhatARuleAcceptsTheServerFiles)
{
    // One box of each level family; each input the rule must accept or refuse.
    struct Case
    {
        const char *box;
        std::vector<const char *> accepted;
        std::vector<const char *> refused;
    };
    const Case cases[] = {
        {"eR3000i",
         {"50", "-0", "+5", "5+", "105+", "-10", "dnt", "CNT", ""},
         {"5+5", "5++", "++5", "106", "-11", "+", "5-"}},
        {"eR2000bi", {"80", "80+", "-10"}, {"85", "8+0", "80++"}},
        {"eR4000r", {"+5", "5+", "75 NR", "75R", "-10"}, {"5+5", "5N5", "106", "-11", "+"}},
        {"eR4000bf", {"80+", "0"}, {"85nr", "8+0"}},
        {"eRmr4000", {"0", "cnm", "105", ""}, {"106", "5+", "x"}},
        {"eRSRTi", {"100", "-10", "5+", "dnt"}, {"101", "5+5", "++5"}},
        {"eRSRTf", {"100", "5+"}, {"cnt", "5+5"}},
        {"eCR1", {"0", "100", "88+", "cnt"}, {"05", "101", "8+8", "+"}},
        {"eLR1", {"0", "100"}, {"101", "5+"}},
        {"eMLR1", {"0", "105", "cnm"}, {"106", "5+"}},
        {"eListR1", {"10", "3b", "4F", "9"}, {"5", "8", "20", "5A", "1G"}},
        {"eMEPR", {"-600", "400", "+100", "cnt"}, {"401", "10+0", "5+"}},
        {"eIAR5R", {"50", "105+", "dnt"}, {"106", "5+5", "49"}},
    };
    for (const Case &c : cases) {
        const TBoxDef *box = FindBox(c.box);
        ASSERT_NE(box, nullptr) << c.box;
        for (const char *text : c.accepted) {
            bool refused = false;
            const auto values = sent(*box, text, refused);
            EXPECT_FALSE(refused) << c.box << " refused \"" << text << "\"";
            for (const auto &[field, value] : values) {
                std::string why;
                EXPECT_TRUE(serverFiles(field, value, why))
                    << c.box << " \"" << text << "\" queued \"" << value << "\" for " << field
                    << ", refused by the server: " << why;
            }
        }
        for (const char *text : c.refused) {
            bool refused = false;
            const auto values = sent(*box, text, refused);
            EXPECT_TRUE(refused) << c.box << " accepted \"" << text << "\"";
            EXPECT_TRUE(values.empty()) << c.box << " \"" << text << "\" queued a value";
        }
    }
}

} // namespace
