// The display program's process entry: splash, title, main window, loop.
#pragma once

#include <QStringList>

// Runs the program on its command line and returns the exit code.
int RunDisplayProgram(int argc, char **argv);

// The main window on the program's arguments (its name not included), in a
// running application. With "--pdf FILE" (or "--pdf=FILE") the chosen exam's
// chart and table are written to that PDF file and the program ends: 0 when
// written, 1 when not, 2 when the option has no file name.
int RunDisplayWindow(const QStringList &arguments);
