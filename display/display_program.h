// The display program's process entry: splash, title, main window, loop.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kSplashMilliseconds = 2000;

// Runs the program on its command line and returns the exit code.
int RunDisplayProgram(int argc, char **argv);
