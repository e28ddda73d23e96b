// octor: point clouds to the out-of-core octree, as a console program.
#include <string>
#include <vector>

#include "base/console.h"
#include "lumetra_version.h"
#include "tools/octor/octor_run.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const lumetra::base::ProgramText program{"octor", LUMETRA_VERSION, lumetra::octree::OctorUsageText()};
  if (auto answered = lumetra::base::AnswerStandardOption(program, args)) return *answered;
  return lumetra::octree::RunOctor(args);
}
