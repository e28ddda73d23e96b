// The development build of the main program: the same program as the
// operator's, which in addition runs the scripted self-test scenarios of its
// command line.
#include "app/selftest/smoke_run.h"
#include "app/shell/program_main.h"

int main(int argc, char** argv) { return ProgramMain(argc, argv, lumetra::selftest::MakeSmokeRun); }
