// The control table against the server's dictionary of the exam file and the
// field map: every field with a box bound exactly once, to a box of its
// family, on its tab, queued on its writer.
#include "editor/exam/exam_boxes.h"
#include "server/data/dictionary.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

namespace {

// Checks the box table of ExamBoxes() against a second statement of the same mapping, written out
// by hand. expectedFor turns a field number into an Expected, or into nothing where the field has
// no box, and the first test walks the dictionary's exam file and compares each field's primary
// box with that answer. The second test walks the other way, from the boxes to the dictionary, and
// follows the links from twins and led boxes. The last two tests pin single box names to their
// field and their reader. The tests only read the table and the dictionary, so their order does
// not matter.
struct Expected
{
    BoxFamily family;
    TExamTab tab;
    std::string writer;
};

// The field map, written out by group and fraction independently of the
// table's generators.
std::optional<Expected> expectedFor(const std::string &field)
{
    const std::size_t point = field.find('.');
    const std::string groupText = point == std::string::npos ? field : field.substr(0, point);
    // Fields such as .08 have nothing before the point and count as group 0; std::stoi would throw
    // on the empty text.
    const int group = groupText.empty() ? 0 : std::stoi(groupText);
    std::string fraction = point == std::string::npos ? std::string() : field.substr(point + 1);
    // Field numbers drop a trailing zero, so a single digit means tens: 10.1 is fraction 10, while
    // 10.01 is fraction 1. Without this, .1 would be taken for .01 and be expected to have a box.
    if (fraction.size() == 1) {
        fraction += '0';
    }
    const int f = fraction.empty() ? 0 : std::stoi(fraction);
    auto ear = [](bool isRight, const char *base) { return std::string(base) + (isRight ? "R" : "L"); };
    switch (group) {
    case 0: {
        static const std::set<int> boxes = {1, 2, 3, 4, 5, 7, 8, 9, 14};
        if (!boxes.count(f)) {
            return std::nullopt; // .06, .1, .11, .12, .15 have no box
        }
        return Expected{BoxFamily::Visit, TExamTab::Visit, "ZovFiler1"};
    }
    case 122:
        return Expected{BoxFamily::Visit, TExamTab::Visit, "ZovFiler1"};
    case 10:
    case 30:
    case 70:
    case 80:
        // Groups 10 and 70 are the right ear, 30 and 80 the left: 80.06 is expected on ZovFilerL.
        return Expected{BoxFamily::Threshold, TExamTab::Tone, ear(group == 10 || group == 70, "ZovFiler")};
    case 15:
    case 20:
    case 35:
    case 40:
    case 72:
    case 75:
    case 82:
    case 85:
        return Expected{BoxFamily::RetestFinal, TExamTab::Tone,
                        ear(group == 15 || group == 20 || group == 72 || group == 75, "ZovFiler")};
    case 51:
    case 61:
    case 91:
    case 101:
        return Expected{BoxFamily::Masking, TExamTab::Tone, ear(group == 51 || group == 91, "ZovFiler")};
    case 1:
        if (f <= 6) {
            // The index f - 1 needs fractions that start at 1. Fractions 3 and 5 share a writer,
            // as do 4 and 6: 1.05 takes writers[4], ZovFilerPTA2R.
            static const char *writers[] = {"ZovFilerPTA4R", "ZovFilerPTA4L", "ZovFilerPTA2R",
                                            "ZovFilerPTA2L", "ZovFilerPTA2R", "ZovFilerPTA2L"};
            return Expected{BoxFamily::Average, TExamTab::Tone, writers[f - 1]};
        }
        // Fractions 7 and 8 are the right ear, 9 and 10 the left; 1.1 arrives here as 10.
        if (f <= 10) {
            return Expected{BoxFamily::ComfortLevel, TExamTab::Speech, ear(f <= 8, "ZovFiler")};
        }
        return Expected{BoxFamily::ComboCode, TExamTab::Acoustic, ear(f == 11, "ZovFiler")};
    case 110:
    case 111: {
        const std::string writer = ear(group == 110, "ZovFiler");
        // Has to come before the cycle of five below, which would take fraction 28 for a material,
        // as (28 + 2) % 5 is 0.
        if (f >= 28) {
            return Expected{BoxFamily::ListName, TExamTab::Speech, writer};
        }
        // The fractions repeat in sets of five: 1 gives 3 (level), 2 gives 4 (masking), 3 gives 0,
        // 4 gives 1 (score), 5 gives 2, and 6 starts again at 3. So 110.17 is a masking box, as 19
        // % 5 is 4.
        switch ((f + 2) % 5) {
        case 0: // material, 5n - 2
        case 2: // presentation, 5n
            // Only 110.03 and 110.05 have a box; the same places in later sets, such as 110.08,
            // and in group 111 give nothing.
            if (group == 110 && (f == 3 || f == 5)) {
                return Expected{BoxFamily::ComboCode, TExamTab::Speech, writer};
            }
            return std::nullopt;
        case 1:
            return Expected{BoxFamily::WordScore, TExamTab::Speech, writer};
        case 3:
            return Expected{BoxFamily::PresentationLevel, TExamTab::Speech, writer};
        default:
            return Expected{BoxFamily::WordMasking, TExamTab::Speech, writer};
        }
    }
    case 115:
        if (f <= 8) {
            // Each ear has four fractions, two SRT values and then two maskings: 115.08 gives item
            // 3, a masking, and lies above 4, so it is the left ear's.
            const int item = (f - 1) % 4;
            return Expected{item < 2 ? BoxFamily::Srt : BoxFamily::SrtMasking, TExamTab::Tone,
                            ear(f <= 4, "ZovFiler")};
        }
        if (f == 10 || f == 13) {
            return std::nullopt; // the rollover comparison score
        }
        return Expected{BoxFamily::Average, TExamTab::Speech, f <= 11 ? "ZovFilerPB" : "ZovFilerPBL"};
    case 120:
    case 121: {
        // Taken out before the map because it differs from the rest of both groups in tab and
        // writer: it is on the Tone tab and goes to its ear's writer, where the others share
        // ZovFilerA.
        if (f == 16) {
            return Expected{BoxFamily::ComboCode, TExamTab::Tone, ear(group == 120, "ZovFiler")};
        }
        static const std::map<int, BoxFamily> families = {
            {1, BoxFamily::Pressure},  {2, BoxFamily::Admittance}, {19, BoxFamily::Admittance},
            {3, BoxFamily::Volume},    {12, BoxFamily::Decay},     {13, BoxFamily::Decay},
            {14, BoxFamily::HalfLife}, {15, BoxFamily::HalfLife},  {20, BoxFamily::Weber},
            {21, BoxFamily::SignTest}, {22, BoxFamily::SignTest},  {23, BoxFamily::OtherText}};
        // A fraction the map does not name counts as a reflex, 121.17 for one. A field newly added
        // to these groups is therefore expected to be a reflex box until it is entered in the map.
        const auto it = families.find(f);
        return Expected{it == families.end() ? BoxFamily::Reflex : it->second, TExamTab::Acoustic,
                        "ZovFilerA"};
    }
    default:
        break;
    }
    // Records the failure without stopping, so the walk goes on and reports other unmapped fields
    // too.
    ADD_FAILURE() << "field outside the map: " << field;
    return std::nullopt;
}

const server::data::FileDef &examFile()
{
    const server::data::FileDef *file = server::data::findFile(kExamFileNumber);
    EXPECT_NE(file, nullptr);
    return *file;
}

TEST(ControlTable, EveryFieldOfTheMapHasExactlyOneBoxOfItsFamilyTabAndWriter)
{
    std::map<std::string, std::vector<const TBoxDef *>> primaries;
    for (const TBoxDef &def : ExamBoxes()) {
        // Twins repeat their primary's field and would make the count two, so they are left out
        // here and checked in the next test.
        if (def.twinOf.empty() && !def.field.empty()) {
            primaries[def.field].push_back(&def);
        }
    }
    for (const server::data::FieldDef &field : examFile().fields) {
        const std::optional<Expected> expected = expectedFor(field.number);
        // operator[] makes an empty list for a field that has no box, so a missing box shows as
        // size 0 below.
        const auto &bound = primaries[field.number];
        if (!expected) {
            // The streamed text is evaluated only when the expectation fails, so front() is not
            // reached on an empty list.
            EXPECT_TRUE(bound.empty()) << field.number << " has a box: " << bound.front()->name;
            continue;
        }
        // Must be an ASSERT: it leaves the test before front() is taken from an empty list.
        ASSERT_EQ(bound.size(), 1u) << field.number;
        const TBoxDef &def = *bound.front();
        EXPECT_EQ(def.family, expected->family) << field.number << " " << def.name;
        EXPECT_EQ(def.tab, expected->tab) << field.number << " " << def.name;
        EXPECT_EQ(def.writer, expected->writer) << field.number << " " << def.name;
    }
}

TEST(ControlTable, EveryBoxNamesAFieldOfTheDictionaryAndTwinsShowTheirPrimarysField)
{
    std::set<std::string> names;
    for (const TBoxDef &def : ExamBoxes()) {
        // insert() reports false in second when the name is already in the set.
        EXPECT_TRUE(names.insert(def.name).second) << "two boxes named " << def.name;
        if (def.field.empty()) {
            continue;
        }
        EXPECT_NE(server::data::findField(examFile(), def.field), nullptr) << def.name << " " << def.field;
        if (!def.twinOf.empty()) {
            const TBoxDef *primary = FindBox(def.twinOf);
            ASSERT_NE(primary, nullptr) << def.name;
            // A twin and its primary must agree on field and writer, so that an entry in either is
            // queued in the same place.
            EXPECT_EQ(primary->field, def.field) << def.name;
            EXPECT_EQ(primary->writer, def.writer) << def.name;
        }
        if (!def.leader.empty()) {
            const TBoxDef *leader = FindBox(def.leader);
            ASSERT_NE(leader, nullptr) << def.name << " led by " << def.leader;
            // A leader has to be a primary box; naming a twin as leader fails here.
            EXPECT_TRUE(leader->twinOf.empty()) << def.name;
        }
    }
}

// Names follow the paper form's patterns, the field follows from the name.
TEST(ControlTable, NamesFollowTheirPatterns)
{
    // The fields are compared as text and so stand without their trailing zero: 111.3, not 111.30.
    const std::pair<const char *, const char *> cases[] = {
        {"eR250i", "10.02"},    {"eL8000f", "40.11"},   {"eRmr1500", "51.06"}, {"eL750mr", "61.04"},
        {"eR4000bmr", "91.08"}, {"eR6000i", "10.1"},    {"eL2000bi", "80.06"}, {"eL4000bf", "85.08"},
        {"eRSRTi", "115.01"},   {"eLSRTmf2", "115.08"}, {"eCR1", "110.04"},    {"eLL5", "111.26"},
        {"eMLR3", "110.17"},    {"eListL3", "111.3"},   {"ZoveUCLL", "1.1"},   {"ePTA4L2", "1.02"},
        {"ePIR", "115.11"},     {"eIAR_BL", "121.17"},  {"eARDR1", "120.13"},  {"eAHLL5", "121.14"},
        {"eSTAR2", "120.19"},   {"cbTymTypL", "1.12"},  {"cbRitc", "120.16"},  {"ZovMemo1", "122"},
    };
    for (const auto &[name, field] : cases) {
        const TBoxDef *def = FindBox(name);
        ASSERT_NE(def, nullptr) << name;
        EXPECT_EQ(def->field, field) << name;
    }
    EXPECT_EQ(FindBox("eR1500bi"), nullptr) << "bone conduction keeps no 1500 Hz";
}

// The readers named in the component table.
TEST(ControlTable, BoxesAreReadByTheReadersOfTheirGroup)
{
    // Reader and writer are grouped differently: eR250i, eRSRTi and eCR1 are all queued on
    // ZovFilerR, but have three different readers.
    const std::pair<const char *, const char *> cases[] = {
        {"eR250i", "ZovGetsR"},     {"eL250mr", "ZovGetsL"},     {"eR250bi", "ZovGetsRB"},
        {"eL4000bmr", "ZovGetsLB"}, {"eRSRTi", "ZovGetsRB"},     {"eLSRTf2", "ZovGetsLB"},
        {"ePBR", "ZovGetsRB"},      {"ePIL", "ZovGetsLB"},       {"eCR1", "ZovGetsRW"},
        {"ZoveMCLL", "ZovGetsLW"},  {"ePTA4R", "ZovGetsRW"},     {"eMEPL", "ZovGetsA"},
        {"eOtherR", "ZovGetsA"},    {"ZoveDatSign", "ZovGets1"},
    };
    for (const auto &[name, reader] : cases) {
        const TBoxDef *def = FindBox(name);
        ASSERT_NE(def, nullptr) << name;
        EXPECT_EQ(def->reader, reader) << name;
    }
}

} // namespace
