// The pure-tone averages: which value of a row enters them and how they are
// formed. Values are box texts; "+" marks a no-response value, an empty text
// a missing one.
#pragma once

#include "shell/rounded_mean.h" // RoundedMean

#include <string>
#include <string_view>

// The value of one ear and frequency that enters the averages, from the air
// initial, retest and final texts of its row: empty for a no-test initial,
// else the final, else the better of initial and retest (a no-response value
// wins over a response), else whichever is there. It keeps its "+".
std::string BestThreshold(std::string_view initial, std::string_view retest, std::string_view final);

// The mean of four values, or of the first three when the fourth is missing,
// rounded to the nearest integer (a half to the even neighbour), with "+"
// when any value averaged carried one; empty otherwise.
std::string AverageThresholds(std::string_view a, std::string_view b, std::string_view c,
                              std::string_view d = {});

// FOUR: 1000, 2000, 3000 and 4000 Hz, empty unless all four are present.
std::string FourFrequencyAverage(std::string_view at1000, std::string_view at2000, std::string_view at3000,
                                 std::string_view at4000);
// THREE: 500, 1000 and 2000 Hz, empty unless all three are present.
std::string ThreeFrequencyAverage(std::string_view at500, std::string_view at1000, std::string_view at2000);
// TWO: two of 500, 1000 and 2000 Hz (the two present, or the lower pair of
// the three), empty with fewer than two.
std::string TwoFrequencyAverage(std::string_view at500, std::string_view at1000, std::string_view at2000);
