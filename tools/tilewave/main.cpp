/*
 * Turns the command line into an exit code: standard options are answered first, anything else
 * goes to RunTilewave.
 */
#include <string>
#include <vector>

#include "base/console.h"
#include "command_line.h"
#include "lumetra_version.h"

int main(int argc, char** argv) {
  // Leaves out argv[0], so args[0] is the first real argument.
  std::vector<std::string> args(argv + 1, argv + argc);
  const lumetra::base::ProgramText program{"tilewave", LUMETRA_VERSION, lumetra::tilewave::UsageText()};
  if (auto answered = lumetra::base::AnswerStandardOption(program, args)) return *answered;
  return lumetra::tilewave::RunTilewave(args, nullptr);
}
