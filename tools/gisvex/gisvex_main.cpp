/*
 * Returns at once when a standard option was answered; otherwise hands the arguments, less the
 * program name, to RunGisvex.
 */
#include <string>
#include <vector>

#include "base/console.h"
#include "lumetra_version.h"
#include "tools/gisvex/gisvex_run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const lumetra::base::ProgramText program{"gisvex", LUMETRA_VERSION, lumetra::gisvex::GisvexUsageText()};
  if (auto answered = lumetra::base::AnswerStandardOption(program, args)) return *answered;
  return lumetra::gisvex::RunGisvex(args);
}
