#pragma once
// Runs another program with an argument vector (never through a shell) and
// collects what it writes to standard output.
#include <string>
#include <vector>

struct ProgramRun {
  bool started = false;  // false: the program could not be started (error says why)
  int exitCode = -1;     // the exit status; 128 + n when killed by signal n
  std::string output;    // everything written to standard output
  std::string error;     // why it could not be started or waited for
};

// argv[0] is looked up in PATH unless it holds a '/'. Standard input reads
// /dev/null, standard error is discarded, the environment is inherited. Blocks
// until the program has ended.
ProgramRun RunProgram(const std::vector<std::string>& argv);
