#pragma once
// The command line of the main program: an optional project folder and the
// scripted self-test options, which this program recognises (with the values
// they take) only to refuse the run.
#include <string>

struct CommandLineOptions {
  int selfTestFrames = 0;         // the count of "--smoke"; 1 or more asks for a self-test run
  bool selfTestScenario = false;  // a self-test scenario option was recognised
  std::string projectFolder;      // UTF-8; the first argument that is not an option
  bool simulateSingleMirror = false;  // "--simula-specchio-unico"

  // True when the whole command line asks for a scripted self-test run.
  bool IsSelfTestRun() const { return selfTestFrames >= 1 || selfTestScenario; }
};

// Fills the record from the program's arguments (argv[0] names the program).
// Never fails and writes nothing: unknown options, options without the values
// they need and a count that is not a number are taken silently (an option
// missing its values is not recognised, and its would-be values are read as
// arguments in their own right).
void ParseCommandLine(CommandLineOptions& options, int argc, const char* const* argv);
