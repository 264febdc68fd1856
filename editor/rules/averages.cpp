/*
 * Forms the pure-tone averages from box texts. Each text is first read into a level and a separate
 * no-response flag, so that the arithmetic sees plain digits and the "+" is put back on the
 * result. BestThreshold settles which text of a row counts, and its result can go straight into
 * the average functions, mark included. Those pass their values to mean, which gives an empty text
 * rather than an average over fewer values than it was handed.
 */
#include "editor/rules/averages.h"

#include "editor/rules/box_text.h"

#include <optional>
#include <vector>

namespace {

// One text as the averages read it.
struct TValue
{
    std::string text; // without "+", trimmed
    bool noResponse = false;

    bool present() const { return !text.empty(); }
    std::string marked() const { return noResponse && present() ? text + "+" : text; }
};

TValue readValue(std::string_view text)
{
    const std::string trimmed = Trimmed(text);
    // The "+" counts wherever it stands, and the second trim drops blanks left beside it: "45 +"
    // becomes "45" with the flag set.
    return {Trimmed(WithoutNoResponseMark(trimmed)), trimmed.find('+') != std::string::npos};
}

// A value that is not a whole number counts as missing.
std::optional<int> number(const TValue &value)
{
    return WholeNumber(value.text);
}

// The lower of two, the second when they are equal.
const TValue &lower(const TValue &first, const TValue &second)
{
    const std::optional<int> a = number(first);
    const std::optional<int> b = number(second);
    return a && b && *a < *b ? first : second;
}

// The mean of values that must all be whole numbers; empty otherwise.
std::string mean(const std::vector<TValue> &values)
{
    int sum = 0;
    bool noResponse = false;
    for (const TValue &value : values) {
        const std::optional<int> n = number(value);
        if (!n) {
            return {};
        }
        sum += *n;
        noResponse = noResponse || value.noResponse;
    }
    // Thresholds of 40 and 45 sum to 85, and the half in 42.5 goes to the even 42.
    const std::string text = std::to_string(RoundedMean(sum, static_cast<int>(values.size())));
    return noResponse ? text + "+" : text;
}

bool allPresent(const std::vector<TValue> &values)
{
    for (const TValue &value : values) {
        if (!number(value)) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string BestThreshold(std::string_view initialText, std::string_view retestText,
                          std::string_view finalText)
{
    const TValue initial = readValue(initialText);
    const TValue retest = readValue(retestText);
    const TValue final = readValue(finalText);
    // Asked before the final, so a no-test initial leaves the row without a value even if a final
    // is there.
    if (IsNoTest(initial.text)) {
        return {};
    }
    if (final.present()) {
        return final.marked();
    }
    if (initial.present() && retest.present()) {
        // With just one of the two marked, the levels are not compared: initial "70+" and retest
        // "50" give "70+".
        if (initial.noResponse != retest.noResponse) {
            return (initial.noResponse ? initial : retest).marked();
        }
        return lower(initial, retest).marked();
    }
    return (initial.present() ? initial : retest).marked();
}

std::string AverageThresholds(std::string_view a, std::string_view b, std::string_view c, std::string_view d)
{
    const std::vector<TValue> three = {readValue(a), readValue(b), readValue(c)};
    const TValue fourth = readValue(d);
    if (!allPresent(three)) {
        return {};
    }
    // A fourth text that is there but is no whole number, such as "CNT", voids the average; only a
    // missing one falls back to three values.
    if (fourth.present()) {
        return allPresent({fourth}) ? mean({three[0], three[1], three[2], fourth}) : std::string();
    }
    return mean(three);
}

std::string FourFrequencyAverage(std::string_view at1000, std::string_view at2000, std::string_view at3000,
                                 std::string_view at4000)
{
    // AverageThresholds alone would accept a missing 4000 Hz value and average the other three.
    if (!allPresent({readValue(at1000), readValue(at2000), readValue(at3000), readValue(at4000)})) {
        return {};
    }
    return AverageThresholds(at1000, at2000, at3000, at4000);
}

std::string ThreeFrequencyAverage(std::string_view at500, std::string_view at1000, std::string_view at2000)
{
    return AverageThresholds(at500, at1000, at2000);
}

std::string TwoFrequencyAverage(std::string_view at500, std::string_view at1000, std::string_view at2000)
{
    const TValue v500 = readValue(at500);
    const TValue v1000 = readValue(at1000);
    const TValue v2000 = readValue(at2000);
    const bool has500 = number(v500).has_value();
    const bool has1000 = number(v1000).has_value();
    const bool has2000 = number(v2000).has_value();
    if (has500 && has1000 && has2000) {
        const int n500 = *number(v500);
        const int n1000 = *number(v1000);
        const int n2000 = *number(v2000);
        // Levels of 30, 40 and 60 leave out the 60 and give 35; when 1000 and 2000 Hz tie for the
        // highest, 2000 is dropped.
        if (n2000 > n500 && n2000 >= n1000) {
            return mean({v500, v1000});
        }
        if (n1000 > n500 && n1000 >= n2000) {
            return mean({v500, v2000});
        }
        // Here 500 Hz is at least as high as both others, also when all three are equal.
        return mean({v1000, v2000});
    }
    if (has1000 && has2000) {
        return mean({v1000, v2000});
    }
    if (has500 && has2000) {
        return mean({v500, v2000});
    }
    if (has500 && has1000) {
        return mean({v500, v1000});
    }
    return {};
}
