// The product family's pictures, drawn at run time so that no picture files
// need to ship with the programs.
#pragma once

#include "shell/shell_program.h"

#include <QPixmap>

// 320 x 240: the splash picture. Its lettering ends just left of x 252 with
// its cap line near y 70, where the splash puts its "TM".
QPixmap SplashPicture();
// 150 x 77: the About box's logo.
QPixmap TolvaneLogo();
// 32 x 32: the program's icon.
QPixmap ProgramIconPicture(TShellProgram program);
