// densor: the dense products of a photogrammetric block, as a console program.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/densor/densor_run.h"

int main(int argc, char** argv) {
  // Every line must reach the reading process at once.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  lumetra::dense::SetUpProcess();
  const std::vector<std::string> args(argv + 1, argv + argc);
  return lumetra::dense::RunDensor(args, stdout, stderr);
}
