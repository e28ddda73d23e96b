#pragma once
// octor's program entry as a function: one kind of run (self-test, rasters
// from an existing octree, out-of-core or in-memory build), the lines that
// frame it and the exit code (0 done, 1 a stage failed, 2 the command line
// cannot be run).
#include <string>
#include <vector>

namespace lumetra::octree {

int RunOctor(const std::vector<std::string>& args);

// The usage text, printed for --help and after a command-line error.
const char* OctorUsageText();

}  // namespace lumetra::octree
