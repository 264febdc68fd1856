/*
 * Builds the tables that describe five files: patients, divisions, locations, users and exams.
 * Small builder functions each turn a few arguments into one field definition, the add...Fields
 * functions string these together for the exam file, and one function per file adds the name,
 * storage, indexes and write identifiers. dictionary() runs the file functions once and keeps the
 * result; findFile, findField and findIndex search it and hand out pointers into it, or null. Many
 * exam field numbers are computed from a group and a two-digit fraction, and exam_result.cpp
 * computes the same numbers again, so both must change together.
 */
#include "server/data/dictionary.h"

#include "server/data/data_text.h"

#include <algorithm>
#include <array>

namespace server::data {

namespace {

// ---- field builders -------------------------------------------------------

FieldDef named(std::string number, std::string label)
{
    // Only number and label are filled here. The rest keeps the defaults of FieldDef: 1 to 30
    // characters, a range of 0 to 0, not required, editable.
    FieldDef f;
    f.number = std::move(number);
    f.label = std::move(label);
    return f;
}

// The length limits stay in place when of() later gives the field another kind, which is how list
// names, the SSN and the comments get theirs.
FieldDef text(std::string number, std::string label, int minLength, int maxLength, std::string help)
{
    FieldDef f = named(std::move(number), std::move(label));
    f.kind = FieldKind::FreeText;
    f.minLength = minLength;
    f.maxLength = maxLength;
    // Help is a list of lines: a builder starts it with one, and describe() adds the closing line
    // later.
    f.help = {std::move(help)};
    return f;
}

FieldDef integer(std::string number, std::string label, int minValue, int maxValue, std::string help)
{
    FieldDef f = named(std::move(number), std::move(label));
    f.kind = FieldKind::Integer;
    f.minValue = minValue;
    f.maxValue = maxValue;
    f.help = {std::move(help)};
    return f;
}

// `decimals` is the largest number of places accepted, not a fixed width.
FieldDef decimal(std::string number, std::string label, double minValue, double maxValue, int decimals,
                 std::string help)
{
    FieldDef f = named(std::move(number), std::move(label));
    f.kind = FieldKind::Decimal;
    f.minValue = minValue;
    f.maxValue = maxValue;
    f.decimals = decimals;
    f.help = {std::move(help)};
    return f;
}

// The range covers the bare number only; the rule says which marks may follow it or stand in its
// place. So -10 to 105 with kInitialThreshold describes "40", "105+", "CNT" and "DNT".
FieldDef level(std::string number, std::string label, int minValue, int maxValue, LevelRule rule,
               std::string help)
{
    FieldDef f = named(std::move(number), std::move(label));
    f.kind = FieldKind::Level;
    f.minValue = minValue;
    f.maxValue = maxValue;
    f.level = rule;
    f.help = {std::move(help)};
    return f;
}

// Callers pass the rule as a braced pair: how a time is treated, then whether a future date is
// refused.
FieldDef date(std::string number, std::string label, DateRule rule, std::string help)
{
    FieldDef f = named(std::move(number), std::move(label));
    f.kind = FieldKind::Date;
    f.date = rule;
    f.help = {std::move(help)};
    return f;
}

// Codes are taken by value, so each field owns its copy and one list can serve several fields.
FieldDef set(std::string number, std::string label, std::vector<SetCode> codes, std::string help)
{
    FieldDef f = named(std::move(number), std::move(label));
    f.kind = FieldKind::Set;
    f.codes = std::move(codes);
    f.help = {std::move(help)};
    return f;
}

// `file` is a file number, not a name. It has to equal the number of an entry in dictionary()
// exactly, because findFile() compares text.
FieldDef pointer(std::string number, std::string label, std::string file, std::string help)
{
    FieldDef f = named(std::move(number), std::move(label));
    f.kind = FieldKind::Pointer;
    f.pointerFile = std::move(file);
    f.help = {std::move(help)};
    return f;
}

// Changes the kind and leaves label, limits and help alone. The field comes in by value, so the
// wrappers here can be nested around any builder.
FieldDef of(FieldDef f, FieldKind kind)
{
    f.kind = kind;
    return f;
}

FieldDef required(FieldDef f)
{
    f.required = true;
    return f;
}

// Used for the dates of entry, first sending and repeated sending, which users may not set.
FieldDef serverOnly(FieldDef f)
{
    f.editable = false;
    return f;
}

// The description line every help text ends with.
void describe(std::vector<FieldDef> &fields)
{
    // Has to run once, after the whole field list is built: a field added later would miss the
    // line, and a second run would add it twice. Field .05 ends with "AGE AT VISIT (field .05)".
    for (auto &f : fields) {
        f.help.push_back(f.label + " (field " + f.number + ")");
    }
}

// "." + two digits, without a trailing zero: 3 -> ".03", 10 -> ".1".
// ---- the exam file ----------------------------------------------------------

constexpr LevelRule kThreshold{.noResponse = true};
// Only the initial measurement may be CNT or DNT; retest and final use kThreshold, which lacks
// those marks. bestThreshold() in exam_result.cpp relies on this when it turns a retest into a
// number.
constexpr LevelRule kInitialThreshold{.noResponse = true, .noTest = true};
// CNM is the one text a masking level may hold; cellOf() in exam_result.cpp treats it as if no
// masking were recorded.
constexpr LevelRule kMasking{.noMask = true};
// The editor lets a "+" through on a word score, so it is kept like a threshold's.
constexpr LevelRule kScore{.noResponse = true, .noTest = true};
constexpr LevelRule kNoTest{.noTest = true};
constexpr LevelRule kReflex{.noResponse = true, .noTest = true};
// Pressure can lie on either side of zero, so a plus in front belongs to the number. The trailing
// plus for no response is not enabled here.
constexpr LevelRule kPressure{.noTest = true, .leadingSign = true};

struct Frequency
{
    int hundredths; // the field fraction
    int hertz;
};

// The fractions run from 2 to 11 without a gap, so in group 10 the field for 250 Hz is 10.02 and
// the one for 6000 Hz is 10.1. kFrequencies in exam_result.cpp repeats this mapping and must agree
// with it.
constexpr std::array<Frequency, 10> kAirFrequencies = {{{2, 250},
                                                        {3, 500},
                                                        {4, 750},
                                                        {5, 1000},
                                                        {6, 1500},
                                                        {7, 2000},
                                                        {8, 3000},
                                                        {9, 4000},
                                                        {10, 6000},
                                                        {11, 8000}}};
// Bone has its own numbering: 500 Hz is fraction 2 here but 3 for air. Fraction 5 is skipped, and
// 1500, 6000 and 8000 Hz have no bone field.
constexpr std::array<Frequency, 7> kBoneFrequencies = {
    {{1, 250}, {2, 500}, {3, 750}, {4, 1000}, {6, 2000}, {7, 3000}, {8, 4000}}};

enum class Conduction
{
    Air,
    Bone
};
// The order matters: toneField() uses the numeric value as an index into its stage names, so a new
// stage needs a name at the same position.
enum class Stage
{
    Initial,
    Retest,
    Final,
    Masking
};

struct ToneGroup
{
    int group;
    const char *ear;
    Conduction conduction;
    Stage stage;
};

// The group is the whole-number part of the field number and must be unique, since findField()
// returns the first match. The same numbers appear in kRight and kLeft in exam_result.cpp. Eight
// air groups of 10 frequencies and eight bone groups of 7 make 136 fields.
constexpr std::array<ToneGroup, 16> kToneGroups = {{
    {10, "RIGHT", Conduction::Air, Stage::Initial},
    {15, "RIGHT", Conduction::Air, Stage::Retest},
    {20, "RIGHT", Conduction::Air, Stage::Final},
    {51, "RIGHT", Conduction::Air, Stage::Masking},
    {30, "LEFT", Conduction::Air, Stage::Initial},
    {35, "LEFT", Conduction::Air, Stage::Retest},
    {40, "LEFT", Conduction::Air, Stage::Final},
    {61, "LEFT", Conduction::Air, Stage::Masking},
    {70, "RIGHT", Conduction::Bone, Stage::Initial},
    {72, "RIGHT", Conduction::Bone, Stage::Retest},
    {75, "RIGHT", Conduction::Bone, Stage::Final},
    {91, "RIGHT", Conduction::Bone, Stage::Masking},
    {80, "LEFT", Conduction::Bone, Stage::Initial},
    {82, "LEFT", Conduction::Bone, Stage::Retest},
    {85, "LEFT", Conduction::Bone, Stage::Final},
    {101, "LEFT", Conduction::Bone, Stage::Masking},
}};

// The group and fraction make the number, the other members make the label: {30, "LEFT", Air,
// Initial} with {5, 1000} gives field 30.05, "LEFT AIR INITIAL 1000".
FieldDef toneField(const ToneGroup &g, const Frequency &f)
{
    static constexpr std::array<const char *, 4> stageNames = {"INITIAL", "RETEST", "FINAL", "MASKING"};
    const bool bone = g.conduction == Conduction::Bone;
    const std::string number = std::to_string(g.group) + fieldFraction(f.hundredths);
    const std::string label = std::string(g.ear) + (bone ? " BONE " : " AIR ") +
                              stageNames[static_cast<int>(g.stage)] + " " + std::to_string(f.hertz);
    // Masking is settled first because its range starts at 0, takes no plus and is the same for
    // air and bone. Everything below deals with thresholds.
    if (g.stage == Stage::Masking) {
        return level(number, label, 0, 105, kMasking, "Valid Masking Levels: 0 to 105 dB or CNM");
    }
    const int top = bone ? 80 : 105;
    const std::string range =
        bone ? "Bone conduction readings: -10 to 80 dB, +" : "Valid values: -10 to 105 dB, +";
    // Only the initial stage adds CNT and DNT, in the rule and in the help alike; retest and final
    // share the last return.
    if (g.stage == Stage::Initial) {
        return level(number, label, -10, top, kInitialThreshold, range + ", CNT or DNT");
    }
    return level(number, label, -10, top, kThreshold, range);
}

// These vectors are filled during static initialisation, so the first call of dictionary() has to
// come after it. A call from another file's static initialiser could copy empty code lists into
// the exam fields.
const std::vector<SetCode> kMaterials = {{"1", "NU6-25"}, {"2", "W22-25"}, {"3", "CNC-25"}, {"4", "NU6-50"},
                                         {"5", "W22-50"}, {"6", "CNC-50"}, {"7", "OTHER"}};
// The codes are 1 and 3, with no 2; presentationCategory() in exam_result.cpp tests for exactly
// these.
const std::vector<SetCode> kPresentations = {{"1", "Recorded"}, {"3", "MLV"}};
const std::vector<SetCode> kTympanograms = {{"1", "As"}, {"2", "Ad"}, {"3", "A"},
                                            {"4", "B"},  {"5", "C"},  {"6", "FLAT"}};
const std::vector<SetCode> kConsistency = {{"1", "GOOD"}, {"2", "FAIR"}, {"3", "POOR"}};
const std::vector<SetCode> kDecay = {{"0", "negative"}, {"1", "positive"}, {"2", "CNT"}, {"3", "DNT"}};
// Code and external text are equal here and in kSign, so a stored value reads correctly without
// conversion. otherTestsLine() in exam_result.cpp sends these values as stored.
const std::vector<SetCode> kWeber = {{"L", "L"}, {"R", "R"}, {"ML", "ML"}, {"CNT", "CNT"}, {"DNT", "DNT"}};
const std::vector<SetCode> kSign = {{"+", "+"}, {"-", "-"}, {"CNT", "CNT"}, {"DNT", "DNT"}};

void addVisitFields(std::vector<FieldDef> &f)
{
    // The visit date and the patient are the only required fields of an exam, and the exam file's
    // indexes are built on these two.
    f.push_back(
        required(date(".01", "DATE/TIME OF VISIT", {TimeRule::Required, true},
                      "Enter the date AND time of the visit; it cannot be in the future (NOW, T@1045).")));
    f.push_back(required(pointer(".02", "PATIENT", "2", "The patient examined.")));
    f.push_back(
        pointer(".03", "EXAMINING AUDIOLOGIST", "200", "Choose the audiologist from the list of users."));
    f.push_back(pointer(".04", "REFERRAL SOURCE", "44", "Choose the referring hospital location."));
    f.push_back(integer(".05", "AGE AT VISIT", 0, 150, "Age of the patient at the visit, 0 to 150 years."));
    f.push_back(
        text(".06", "PATIENT SERVICE CATEGORY", 1, 30, "Copied from the patient's entry when created."));
    f.push_back(
        text(".07", "TYPE OF VISIT", 1, 30, "C&&P, Audiological Evaluation, or up to 26 characters."));
    f.push_back(set(".08", "TRANSDUCER TYPE", {{"E", "Earphones"}, {"I", "Inserts"}},
                    "E for Earphones, I for Inserts."));
    f.push_back(date(".09", "DATE SIGNED", {TimeRule::Optional, false},
                     "You may enter T for Today, etc. Saving it locks the exam and sends it."));
    // Numbers in these tables have to be canonical: ".1", not ".10". findField() converts the
    // request but never the table, so a field kept as ".10" would be missed by a caller asking for
    // ".1".
    f.push_back(pointer(".1", "STATION", "4", "The division of the user who created the exam."));
    f.push_back(serverOnly(date(".11", "DATE ENTERED", {TimeRule::Optional, false},
                                "Set by the server when the exam is added.")));
    f.push_back(serverOnly(date(".12", "DATE TRANSMITTED", {TimeRule::Optional, false},
                                "Set by the server when the exam is first sent.")));
    f.push_back(text(".14", "CLAIM NUMBER", 1, 19, "Suggested format: C-99 999 999"));
    f.push_back(serverOnly(date(".15", "DATE RETRANSMITTED", {TimeRule::Optional, false},
                                "Set by the server when the exam is sent again.")));
}

void addToneFields(std::vector<FieldDef> &f)
{
    // The conduction decides which table of fractions applies; mixing them up would put bone
    // values under the wrong frequency.
    for (const auto &group : kToneGroups) {
        if (group.conduction == Conduction::Air) {
            for (const auto &freq : kAirFrequencies) {
                f.push_back(toneField(group, freq));
            }
        } else {
            for (const auto &freq : kBoneFrequencies) {
                f.push_back(toneField(group, freq));
            }
        }
    }
}

void addAverageFields(std::vector<FieldDef> &f)
{
    // Odd numbers are the right ear and even ones the left, so each name appears twice: i = 3
    // gives 1.03, "RIGHT THREE-FREQUENCY AVERAGE", and i = 4 gives 1.04 for the left.
    const char *averages[] = {"FOUR", "FOUR", "THREE", "THREE", "TWO", "TWO"};
    for (int i = 1; i <= 6; ++i) {
        const std::string ear = i % 2 ? "RIGHT" : "LEFT";
        f.push_back(level("1" + fieldFraction(i), ear + " " + averages[i - 1] + "-FREQUENCY AVERAGE", -10,
                          105, kThreshold, "Computed: -10 to 105 dB, + when a value had no response."));
    }
    f.push_back(integer("1.07", "RIGHT MCL", 50, 105, "Valid Values: 50 to 105 dB"));
    f.push_back(integer("1.08", "RIGHT UCL", 50, 105, "Valid Values: 50 to 105 dB"));
    f.push_back(integer("1.09", "LEFT MCL", 50, 105, "Valid Values: 50 to 105 dB"));
    f.push_back(integer("1.1", "LEFT UCL", 50, 105, "Valid Values: 50 to 105 dB"));
    f.push_back(set("1.11", "RIGHT TYMPANOGRAM TYPE", kTympanograms, "As, Ad, A, B, C or FLAT."));
    f.push_back(set("1.12", "LEFT TYMPANOGRAM TYPE", kTympanograms, "As, Ad, A, B, C or FLAT."));
}

void addWordFields(std::vector<FieldDef> &f)
{
    for (int group : {110, 111}) {
        const std::string ear = group == 110 ? "RIGHT" : "LEFT";
        const std::string g = std::to_string(group);
        // Each test takes five consecutive fractions from 5n - 2 on: test 1 has .03 to .07, test 5
        // has .23 to .27. A sixth test would collide with the list names, which start at .28.
        for (int n = 1; n <= 5; ++n) {
            const std::string row = " TEST " + std::to_string(n);
            f.push_back(
                set(g + fieldFraction(5 * n - 2), ear + " MATERIAL" + row, kMaterials, "Select from list"));
            f.push_back(level(g + fieldFraction(5 * n - 1), ear + " SCORE" + row, 0, 100, kScore,
                              "Valid Values: 0 to 100 % , DNT or CNT"));
            f.push_back(set(g + fieldFraction(5 * n), ear + " PRESENTATION" + row, kPresentations,
                            "Select from list"));
            f.push_back(integer(g + fieldFraction(5 * n + 1), ear + " PRESENTATION LEVEL" + row, 0, 100,
                                "Valid values: 0 to 100"));
            f.push_back(level(g + fieldFraction(5 * n + 2), ear + " EFFECTIVE MASKING" + row, 0, 105,
                              kMasking, "Valid Values: 0 to 105 dB or CNM"));
        }
        for (int n = 1; n <= 5; ++n) {
            // Built as text to get the limit of 1 to 2 characters, then changed to the list-name
            // kind. Test 3 has fraction 30 and so becomes 110.3, because the trailing zero is
            // dropped.
            FieldDef list = text(g + fieldFraction(27 + n), ear + " LIST NAME TEST " + std::to_string(n), 1,
                                 2, "1-10, 1A-4A,1B-4B,1C-4C,1D-4D,1E-4E,1F-4F or blank");
            f.push_back(of(list, FieldKind::ListName));
        }
    }
}

void addSpeechThresholdFields(std::vector<FieldDef> &f)
{
    for (int side = 0; side < 2; ++side) {
        const std::string ear = side == 0 ? "RIGHT" : "LEFT";
        // Four fields per ear: right 115.01 to 115.04, left 115.05 to 115.08. Each masking level
        // stands two after its threshold, an offset visitLine() in exam_result.cpp uses.
        const int base = side * 4;
        f.push_back(level("115" + fieldFraction(base + 1), ear + " SRT INITIAL", -10, 100, kInitialThreshold,
                          "Valid Values: -10 to 100 dB, CNT or DNT"));
        f.push_back(level("115" + fieldFraction(base + 2), ear + " SRT FINAL", -10, 100, kThreshold,
                          "Valid Values: -10 to 100 dB"));
        f.push_back(level("115" + fieldFraction(base + 3), ear + " SRT INITIAL MASKING", 0, 105, kMasking,
                          "Valid Masking Levels: 0 to 105 dB or CNM"));
        f.push_back(level("115" + fieldFraction(base + 4), ear + " SRT FINAL MASKING", 0, 105, kMasking,
                          "Valid Masking Levels: 0 to 105 dB or CNM"));
    }
    for (int side = 0; side < 2; ++side) {
        const std::string ear = side == 0 ? "RIGHT" : "LEFT";
        // Three computed fields per ear follow directly: right 115.09, 115.1 and 115.11, left
        // 115.12 to 115.14. Another field in the loop above would mean moving the 9.
        const int base = 9 + side * 3;
        f.push_back(integer("115" + fieldFraction(base), ear + " PB MAX", 0, 100,
                            "Computed: highest word score, 0 to 100."));
        f.push_back(integer("115" + fieldFraction(base + 1), ear + " ROLLOVER COMPARISON SCORE", 0, 100,
                            "Computed: the score the rollover index is measured from."));
        f.push_back(decimal("115" + fieldFraction(base + 2), ear + " ROLLOVER INDEX", 0, 1, 2,
                            "Computed: 0 to 1, two decimals."));
    }
}

void addImmittanceFields(std::vector<FieldDef> &f)
{
    for (int group : {120, 121}) {
        const std::string ear = group == 120 ? "RIGHT" : "LEFT";
        const std::string g = std::to_string(group);
        const std::string reflexHelp = "Valid values: 50 to 105 dB, +, CNT or DNT";
        f.push_back(level(g + ".01", ear + " MIDDLE EAR PRESSURE", -600, 400, kPressure,
                          "Valid values: -600 to 400 daPa, CNT or DNT"));
        f.push_back(decimal(g + ".02", ear + " PEAK ADMITTANCE 226 HZ", 0.01, 15, 2,
                            "Valid values: 0.01 to 15 mmhos"));
        f.push_back(decimal(g + ".03", ear + " EAR CANAL VOLUME", 0.1, 10, 2, "Valid values: 0.1 to 10 cc"));
        const char *stimuli[] = {"500", "1000", "2000", "4000"};
        // Ipsilateral reflexes take fractions 4 to 7 and contralateral ones 8 to 11, in the same
        // order of stimuli. The two for one frequency therefore lie 4 apart, as 120.06 and 120.1
        // do at 2000 Hz, and frequencyLine() in exam_result.cpp counts on that.
        for (int i = 0; i < 4; ++i) {
            f.push_back(level(g + fieldFraction(4 + i), ear + " IPSILATERAL REFLEX " + stimuli[i], 50, 105,
                              kReflex, reflexHelp));
        }
        for (int i = 0; i < 4; ++i) {
            f.push_back(level(g + fieldFraction(8 + i), ear + " CONTRALATERAL REFLEX " + stimuli[i], 50, 105,
                              kReflex, reflexHelp));
        }
        f.push_back(set(g + ".12", ear + " REFLEX DECAY 500", kDecay, "positive, negative, CNT or DNT"));
        f.push_back(set(g + ".13", ear + " REFLEX DECAY 1000", kDecay, "positive, negative, CNT or DNT"));
        f.push_back(level(g + ".14", ear + " HALF-LIFE 500", 0, 10, kNoTest,
                          "Valid values: 0 to 10 seconds, CNT or DNT"));
        f.push_back(level(g + ".15", ear + " HALF-LIFE 1000", 0, 10, kNoTest,
                          "Valid values: 0 to 10 seconds, CNT or DNT"));
        f.push_back(set(g + ".16", ear + " INTER-TEST CONSISTENCY", kConsistency, "GOOD, FAIR or POOR"));
        // The BBN reflexes stand side by side at .17 and .18, so the distance of 4 does not hold
        // for them.
        f.push_back(level(g + ".17", ear + " IPSILATERAL REFLEX BBN", 50, 105, kReflex, reflexHelp));
        f.push_back(level(g + ".18", ear + " CONTRALATERAL REFLEX BBN", 50, 105, kReflex, reflexHelp));
        f.push_back(decimal(g + ".19", ear + " PEAK ADMITTANCE 678 HZ", 0.01, 15, 2,
                            "Valid values: 0.01 to 15 mmhos"));
        f.push_back(set(g + ".2", ear + " WEBER", kWeber, "Only L, R, ML, DNT and CNT are allowed."));
        f.push_back(set(g + ".21", ear + " STENGER", kSign, "Only +, -, DNT or CNT may be entered."));
        f.push_back(set(g + ".22", ear + " RINNE", kSign, "Only +, -, DNT or CNT may be entered."));
        f.push_back(text(g + ".23", ear + " OTHER TEST", 1, 10, "Limited to 10 characters"));
    }
}

// The only file marked writable and the only one with a root and root pieces. The order of the
// calls sets the order of the fields, while lookups go by number.
FileDef examFile()
{
    FileDef file;
    file.number = std::string(kExamFile);
    file.name = "AUDIOMETRIC EXAM";
    file.writable = true;
    file.root = "^QOB(509850.9,";
    file.rootPieces = {{1, ".01"}, {2, ".02"}, {3, ".03"}, {4, ".04"}};
    addVisitFields(file.fields);
    addToneFields(file.fields);
    addAverageFields(file.fields);
    addWordFields(file.fields);
    addSpeechThresholdFields(file.fields);
    addImmittanceFields(file.fields);
    // The minimum of 0 permits an empty comment. Once the kind is word processing, 300 limits all
    // lines together.
    FieldDef comments = text("122", "COMMENTS", 0, 300, "Limit of 300 characters");
    file.fields.push_back(of(comments, FieldKind::WordProcessing));
    describe(file.fields);
    // The patient field is indexed twice, by number and by the patient's name. The name is not
    // stored in the exam, so that key comes from another file's entry.
    file.indexes = {{"B", ".01", KeyRule::RawText, {}, false},
                    {"DFN2", ".02", KeyRule::Number, {}, false},
                    {"NM2", ".02", KeyRule::PointedName, {}, false}};
    file.writeIdFields = {".02"};
    return file;
}

// ---- the other files ----------------------------------------------------------

FileDef patientFile()
{
    // No table is named, so generic() is true and the entries live in the generic store.
    FileDef file;
    file.number = std::string(kPatientFile);
    file.name = "PATIENT";
    // The SSN allows 9 to 11 characters because nine digits may carry two dashes.
    file.fields = {
        required(text(".01", "NAME", 3, 30, "LAST,FIRST MIDDLE, 3 to 30 characters.")),
        set(".02", "SEX", {{"M", "MALE"}, {"F", "FEMALE"}}, "M or F."),
        date(".03", "DATE OF BIRTH", {TimeRule::None, true}, "The date of birth, not in the future."),
        of(text(".09", "SOCIAL SECURITY NUMBER", 9, 11, "Nine digits, with or without dashes."),
           FieldKind::Ssn),
        text(".3611", "SERVICE CATEGORY", 1, 30, "The patient's service category.")};
    describe(file.fields);
    // BS5 draws on two fields, hence the extra .09: a name starting with S and an SSN ending in
    // 6789 give the key S6789.
    file.indexes = {{"B", ".01", KeyRule::UpperText, {}, false},
                    {"BS5", ".01", KeyRule::InitialLastFour, ".09", false}};
    file.writeIdFields = {".03", ".09"};
    return file;
}

FileDef userFile()
{
    FileDef file;
    file.number = std::string(kUserFile);
    file.name = "USER";
    // Naming a table makes generic() false. Each field needs its column in this map, so a new
    // field has to be added here as well as to `fields`.
    file.table = {"users", {{".01", "name"}, {"1", "initials"}, {"8", "title"}}};
    file.fields = {required(text(".01", "NAME", 3, 35, "LAST,FIRST of the user.")),
                   text("1", "INITIALS", 2, 4, "The user's initials."),
                   text("8", "TITLE", 1, 30, "The user's title.")};
    describe(file.fields);
    IndexDef byName{"B", ".01", KeyRule::UpperText, {}, false};
    IndexDef byInitials{"C", "1", KeyRule::UpperText, {}, false};
    file.indexes = {byName, byInitials};
    file.writeIdFields = {"8"};
    return file;
}

FileDef divisionFile()
{
    // This file has no indexes, so findIndex() returns null for any name asked of it.
    FileDef file;
    file.number = std::string(kDivisionFile);
    file.name = "DIVISION";
    file.table = {"divisions", {{".01", "name"}, {"99", "station_number"}}};
    file.fields = {required(text(".01", "NAME", 1, 30, "The division's name.")),
                   text("99", "STATION NUMBER", 1, 7, "The division's station number.")};
    describe(file.fields);
    return file;
}

FileDef locationFile()
{
    FileDef file;
    file.number = std::string(kLocationFile);
    file.name = "HOSPITAL LOCATION";
    file.fields = {
        required(text(".01", "NAME", 3, 30, "The location's name.")),
        text("1", "ABBREVIATION", 1, 7, "A short name of the location."),
        set("2", "TYPE", {{"C", "CLINIC"}, {"W", "WARD"}, {"Z", "OTHER"}}, "C clinic, W ward, Z other.")};
    describe(file.fields);
    file.indexes = {{"B", ".01", KeyRule::UpperText, {}, false}, {"C", "1", KeyRule::UpperText, {}, false}};
    file.writeIdFields = {"2"};
    return file;
}

} // namespace

// Built on the first call, which C++ makes thread-safe for a local static, and constant from then
// on. Pointers from the find functions therefore stay valid until the program ends.
const std::vector<FileDef> &dictionary()
{
    static const std::vector<FileDef> files = {patientFile(), divisionFile(), locationFile(), userFile(),
                                               examFile()};
    return files;
}

// Numbers are compared as text and not made canonical: "2" finds the patients, "2.0" gives null.
const FileDef *findFile(std::string_view number)
{
    for (const auto &file : dictionary()) {
        if (file.number == number) {
            return &file;
        }
    }
    return nullptr;
}

// Tries the text as given, then its canonical form: "10.10" misses at first, becomes "10.1" and
// finds the field. Null when neither matches.
const FieldDef *findField(const FileDef &file, std::string_view number)
{
    const auto exact = std::find_if(file.fields.begin(), file.fields.end(),
                                    [&](const FieldDef &f) { return f.number == number; });
    if (exact != file.fields.end()) {
        return &*exact;
    }
    const std::string canonical = canonicalFieldNumber(number);
    const auto it = std::find_if(file.fields.begin(), file.fields.end(),
                                 [&](const FieldDef &f) { return f.number == canonical; });
    return it == file.fields.end() ? nullptr : &*it;
}

// The match is exact, capitals included: "b" does not find "B".
const IndexDef *findIndex(const FileDef &file, std::string_view name)
{
    const auto it = std::find_if(file.indexes.begin(), file.indexes.end(),
                                 [&](const IndexDef &i) { return i.name == name; });
    return it == file.indexes.end() ? nullptr : &*it;
}

// Trims spaces, drops trailing zeros of a fraction, then leading zeros: " 010.10 " becomes "10.1".
// Only an input that is empty or all spaces gives an empty result.
std::string canonicalFieldNumber(std::string_view number)
{
    std::string text(number);
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    // Text with another character or a second point is not a number, so it comes back trimmed but
    // otherwise unchanged.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos ||
        std::count(text.begin(), text.end(), '.') > 1) {
        return text;
    }
    // Only a fraction may lose trailing zeros; without this test "120" would shrink to "12". The
    // loop stops at the point at the latest, so the text cannot run empty inside it.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') {
            text.pop_back();
        }
        // A point with nothing behind it goes too: "10.00" becomes "10".
        if (text.back() == '.') {
            text.pop_back();
        }
    }
    // The size test spares the last character, so "000" ends as "0", while "0.01" becomes ".01".
    while (text.size() > 1 && text.front() == '0') {
        text.erase(text.begin());
    }
    // "." and ".0" have lost everything by now and count as zero.
    return text.empty() ? "0" : text;
}

} // namespace server::data
