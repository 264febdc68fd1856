// The application title of each program: the title of every message box that
// has none of its own. Window captions are left exactly as each window sets
// them (a display name would be appended to every caption by some platforms).
#pragma once

#include "shell/shell_program.h"

#include <QString>

QString ApplicationTitle(TShellProgram program);
void SetApplicationTitle(TShellProgram program);
