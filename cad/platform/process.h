// Starting the outside drawing converter (through the suite's process launcher:
// an argument vector, no shell, a time limit and the exit code checked).
#pragma once
#include <string>
#include <vector>

// The outside drawing converter: converts source into a native drawing at target
// with a mode text ("Import"). Its command line is one argument, the three texts
// each in double quotes and joined by vertical bars ("source"|"target"|"mode"),
// at most 8191 characters (a longer one gives 0). 1 when the converter ran to its
// end, whatever its exit code: the caller learns from opening the target whether
// it worked.
// An old target is removed first; a converter that does not end within the time
// limit is stopped and gives 0. The converter is looked for as "Transvo/Transvo"
// beside the host program; until it is installed the bridge reports it missing
// and returns 0.
int vdRunConverter(const std::string& source, const std::string& target, const std::string& mode,
                   int timeout_ms = 10 * 60 * 1000);
// The same with the converter program at `program`.
int vdRunConverterProgram(const std::string& program, const std::string& source, const std::string& target,
                          const std::string& mode, int timeout_ms = 10 * 60 * 1000);

// A path of a file that does not exist yet in folder with extension (mkstemps); the
// file is created empty so no one else takes the name. Empty on failure.
std::string vdMakeUniqueFileName(const std::string& folder, const std::string& ext);
