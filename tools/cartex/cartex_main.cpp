/*
 * Answers the standard options first, and only when none of them was asked for hands the arguments
 * after the program name to RunCartex.
 */
#include <string>
#include <vector>

#include "base/console.h"
#include "lumetra_version.h"
#include "tools/cartex/cartex_run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const lumetra::base::ProgramText program{"cartex", LUMETRA_VERSION, lumetra::cartex::CartexUsageText()};
  if (auto answered = lumetra::base::AnswerStandardOption(program, args)) return *answered;
  return lumetra::cartex::RunCartex(args);
}
