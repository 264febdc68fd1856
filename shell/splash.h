// The splash window both programs show at start, and the two routines that
// show it and take it away again.
#pragma once

#include "shell/shell_program.h"

#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;

class TfrmTolvaneSplash : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmTolvaneSplash(TShellProgram program, QWidget *parent = nullptr);

    QLabel *Label1 = nullptr; // the organisation's name, two lines
    QLabel *Label2 = nullptr; // "TM" beside the logo's lettering

private:
    void FormCreate();
};

// How long both programs show the splash window.
inline constexpr std::uint32_t kSplashMilliseconds = 2000;

// Notes the start tick, creates the splash window and shows it without
// waiting. A failure leaves no window behind and is otherwise ignored.
void ShowSplash(TShellProgram program);

// Handles window events until `ms` milliseconds have passed since the start
// tick (modulo 2^32, so a wrapping counter still ends the wait), then
// releases the splash window. Never throws. Both programs call it with 2000.
void HideSplashAfter(std::uint32_t ms);

// The splash window while it is shown, else nullptr.
TfrmTolvaneSplash *CurrentSplash();

// The 32-bit millisecond tick count the splash wait reads. Tests install
// their own source (nullptr restores the steady clock); returns the old one.
using TTickSource = std::function<std::uint32_t()>;
TTickSource SetSplashTickSource(TTickSource source);
