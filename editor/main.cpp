/*
 * Hands the command line to RunEditorProgram and returns its result as the process's exit code.
 */
#include "editor/form/editor_program.h"

int main(int argc, char **argv)
{
    return RunEditorProgram(argc, argv);
}
