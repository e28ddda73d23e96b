#include <string>
#include <vector>

#include "tools/cartex/cartex_run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return lumetra::cartex::RunCartex(args);
}
