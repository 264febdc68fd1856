// The rounding of every pure-tone average either program shows: the editor
// stores its averages with it and the display grades the degree of loss on
// the same whole number, so the two never disagree. Standard C++ only.
#pragma once

// sum / count rounded to the nearest integer, an exact half to the even one
// (12.5 gives 12, 13.5 gives 14, -7.5 gives -8); count must be positive.
constexpr int RoundedMean(int sum, int count)
{
    int quotient = sum / count;
    int remainder = sum % count;
    if (remainder < 0) { // floor division
        --quotient;
        remainder += count;
    }
    const int twice = 2 * remainder;
    if (twice > count || (twice == count && quotient % 2 != 0)) {
        ++quotient;
    }
    return quotient;
}
