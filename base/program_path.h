#pragma once
// The running program's own file, as the system names it; empty when it cannot
// be read. Files that ship beside the program are found through its folder.
#include <filesystem>

namespace lumetra::base {

std::filesystem::path ProgramPath();

}  // namespace lumetra::base
