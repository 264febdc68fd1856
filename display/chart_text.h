// The audiogram in words, for listeners who cannot see the chart: each
// ear's air and bone thresholds by frequency, as the chart draws them.
#pragma once

#include "display/exam_result.h"

#include <QString>

// "Right ear air: 250 Hz 15 dB, 500 Hz 25 dB masked, 8000 Hz no response
// at 105 dB. ..." Frequencies without a value are left out; an exam
// without any says so.
QString ChartTextEquivalent(const TExamResult &exam);
