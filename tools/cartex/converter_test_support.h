// Test support for the converter programs: runs a built program and reads files.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lumetra::cartex::testing {

inline std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the program from LUMETRA_BIN_DIR with its streams captured in `dir`;
// returns its exit code.
inline int RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& dir, std::string& out, std::string& err) {
  const char* bin = std::getenv("LUMETRA_BIN_DIR");
  std::string cmd = std::string(bin ? bin : "bin") + "/" + program;
  for (const auto& a : args) cmd += " '" + a + "'";
  cmd += " >'" + (dir / "out.txt").string() + "' 2>'" + (dir / "err.txt").string() + "'";
  int status = std::system(cmd.c_str());
  out = Slurp(dir / "out.txt");
  err = Slurp(dir / "err.txt");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace lumetra::cartex::testing
