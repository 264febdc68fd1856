// Beside the chart while an earlier exam is compared: a shift table per ear
// (earlier, now, shift in dB) and the monitoring flags that fired.
#pragma once

#include "display/exam_result.h"

#include <QWidget>

class QLabel;
class QTableWidget;

class TComparePanel : public QWidget
{
    Q_OBJECT

public:
    explicit TComparePanel(QWidget *parent = nullptr);

    // Fills the tables and the flags for the pair; the panel keeps no exam.
    void ShowComparison(const TExamResult &earlier, const TExamResult &now);

    static constexpr int PanelWidth = 470;

    QLabel *Caption = nullptr;
    QTableWidget *ShiftTableR = nullptr;
    QTableWidget *ShiftTableL = nullptr;
    QLabel *FlagText = nullptr;
};
