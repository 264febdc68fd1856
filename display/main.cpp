/*
 * Installs the broker windows first, then returns the display program's result.
 */
#include "broker/windows/qt_broker_windows.h"
#include "display/display_program.h"

int main(int argc, char **argv)
{
    InstallQtBrokerWindows();
    return RunDisplayProgram(argc, argv);
}
