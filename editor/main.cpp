/*
 * Installs the Qt broker windows before the editor program runs.
 */
#include "broker/windows/qt_broker_windows.h"
#include "editor/form/editor_program.h"

int main(int argc, char **argv)
{
    InstallQtBrokerWindows();
    return RunEditorProgram(argc, argv);
}
