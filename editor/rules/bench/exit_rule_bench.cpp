// How long one box's exit rule takes (normalise, check, decide what to
// queue): run by hand, not a test. Prints microseconds per call.
#include "editor/rules/box_names.h"
#include "editor/rules/exit_rules.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace {

// Stands in for the form: a box without an entry in the map reads as empty, and every box counts
// as enabled.
class Texts : public BoxTexts
{
public:
    // The transparent comparator std::less<> lets find() take the string_view directly, without
    // building a string for each lookup inside the timed loop.
    std::map<std::string, std::string, std::less<>> texts;
    std::string text(std::string_view control) const override
    {
        const auto found = texts.find(control);
        return found == texts.end() ? std::string() : found->second;
    }
    bool enabled(std::string_view) const override { return true; }
};

void Measure(const char *name, BoxFamily family, const char *control, const char *field, const char *text,
             const BoxTexts &boxes)
{
    // The rule is looked up once before the clock starts, so the figures cover the rule's own work
    // and not the choice of it.
    const ExitRule rule = ExitRuleFor(family);
    BoxEntry entry;
    entry.control = control;
    entry.field = field;
    entry.text = text;
    entry.entryText = "40";
    entry.family = family;
    constexpr int kCalls = 20000;
    // Adding up the number of changes uses each result, so the compiler cannot drop the calls;
    // divided by the calls, it also gives the count printed at the end.
    std::size_t sink = 0;
    // The steady clock cannot be set back or forward during a run, which would spoil the
    // difference.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) {
        sink += rule(entry, boxes).boxes.size();
    }
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    std::printf("%-40s %8.2f us per exit (%zu changes)\n", name, spent.count() / kCalls, sink / kCalls);
}

} // namespace

int main()
{
    Texts boxes;
    // Each row holds score, level and masking for the right ear. Only rows 1 to 4 are filled; row
    // 5 and all other boxes read as empty.
    const char *rows[][3] = {{"88", "40", ""}, {"92", "50", "40"}, {"76", "60", ""}, {"70", "70", "40"}};
    for (int row = 1; row <= 4; ++row) {
        boxes.texts[WordBoxName('R', WordItem::Score, row)] = rows[row - 1][0];
        boxes.texts[WordBoxName('R', WordItem::Level, row)] = rows[row - 1][1];
        boxes.texts[WordBoxName('R', WordItem::Masking, row)] = rows[row - 1][2];
    }
    // Control and field must belong together, as the builders in box_names pair them: eR1000i is
    // group 10 with fraction 3 + 2, "10.05".
    Measure("air initial 45 (averages)", BoxFamily::Threshold, "eR1000i", "10.05", "45", boxes);
    Measure("air initial dnt (row off)", BoxFamily::Threshold, "eR1000i", "10.05", "dnt", boxes);
    Measure("bone retest 75 NR", BoxFamily::RetestFinal, "eL500br", "82.02", "75 NR", boxes);
    Measure("masking 110 (refused)", BoxFamily::Masking, "eR500bmr", "91.02", "110", boxes);
    // The entry carries 80 for eCR3 while the map still holds 76 for that box; its field is group
    // 110 with fraction 5 * 3 - 1 = 14.
    Measure("word score 80 (PB max and rollover)", BoxFamily::WordScore, "eCR3", "110.14", "80", boxes);
    Measure("pressure cnt (18 boxes off)", BoxFamily::Pressure, "eMEPR", "120.01", "cnt", boxes);
    Measure("reflex 105+", BoxFamily::Reflex, "eIAR5R", "120.04", "105+", boxes);
    return 0;
}
