/*
 * Hands the process arguments to ProgramMain and returns its result as exit code.
 */
#include "app/shell/program_main.h"

int main(int argc, char** argv) { return ProgramMain(argc, argv); }
