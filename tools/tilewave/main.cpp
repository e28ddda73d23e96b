#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "lumetra_version.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("tilewave %s\n", LUMETRA_VERSION);
    return 0;
  }
  return lumetra::tilewave::RunTilewave(args, nullptr);
}
