// dwgsmith: DXF to DWG, DWG to DXF and drawing summaries, as a console program.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/dwgsmith/converter.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // Faults inside the readers are caught where they are called and come back as
  // failures with exit code 6.
  const dwgsmith::Outcome outcome = dwgsmith::run_converter(args);
  if (const auto* text = std::get_if<std::string>(&outcome)) {
    std::fputs(text->c_str(), stdout);
    std::fputc('\n', stdout);
    return 0;
  }
  const auto& failure = std::get<dwgsmith::ConversionFailure>(outcome);
  std::fprintf(stderr, "ERROR phase=%s reason=%s\n", failure.phase.c_str(), failure.reason.c_str());
  return failure.exit_code;
}
