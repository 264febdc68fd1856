/*
 * Starts the display program and returns its result as exit status.
 */
#include "display/display_program.h"

int main(int argc, char **argv)
{
    return RunDisplayProgram(argc, argv);
}
