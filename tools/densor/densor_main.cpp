// densor: the dense products of a photogrammetric block, as a console program.
#include <cstdio>
#include <string>
#include <vector>

#include "base/console.h"
#include "tools/densor/build/memory_budget.h"
#include "tools/densor/densor_run.h"

int main(int argc, char** argv) {
  // Rasters of 4 MB or more are mapped on their own and go back to the
  // system when freed; the dense run changes this for its stages.
  lumetra::dense::MapLargeBlocksOnTheirOwn();
  // Every line must reach the reading process at once.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const std::vector<std::string> args(argv + 1, argv + argc);
  // --help and --version answer from the program's own text; GDAL is opened on
  // its first call, so a script that asks them does not pay for loading it.
  if (lumetra::base::FindStandardOption(args) == lumetra::base::StandardOption::kNone) lumetra::dense::SetUpProcess();
  return lumetra::dense::RunDensor(args, stdout, stderr);
}
