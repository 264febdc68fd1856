// Which program a shell window belongs to: the two programs share the splash
// and About code and differ only in a few texts and window settings.
#pragma once

enum class TShellProgram
{
    Display,
    Editor
};
