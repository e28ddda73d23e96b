#pragma once
// densor's program entry as a function: the mode chosen by the first argument,
// the order of work of the dense and orthophoto runs, and the exit codes
// (0 done, 1 failed, 2 usage error, 3 dense run cancelled; a file tool's own
// result). Lines for the operator go to out, notices to err.
#include <cstdio>
#include <string>
#include <vector>

namespace lumetra::dense {

// The process set-up every mode needs first: GDAL with a 512 MiB block cache,
// and PROJ pointed at the "proj" folder beside the executable when it holds
// proj.db.
void SetUpProcess();

// args: the arguments after the program name.
int RunDensor(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace lumetra::dense
