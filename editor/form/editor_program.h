// The editor's process entry: splash, title, main window, loop.
#pragma once

// Runs the program on its command line and returns the exit code.
int RunEditorProgram(int argc, char **argv);
