// dwgsmith: DXF to DWG, DWG to DXF, DXF to DXF and drawing summaries, as a console program.
#include <malloc.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "base/resource_usage.h"
#include "tools/dwgsmith/converter.h"

// Heap memory a conversion frees goes back to the system once a megabyte of it lies
// free at the top of a heap. Left to itself glibc raises that bound to 64 MB after the
// first large block is freed, and the heaps of the reader's and writer's worker threads
// (which malloc_trim does not shrink) then keep a drawing's freed records resident
// beside the next document: about 120 MB of a million-entity DWG read.
constexpr int kHeapTrimBytes = 1 << 20;

int main(int argc, char** argv) {
  mallopt(M_TRIM_THRESHOLD, kHeapTrimBytes);
  // Small blocks are merged with their neighbours as soon as they are freed rather
  // than kept on glibc's fast lists: an entity's own small block, freed from a worker
  // thread's heap into such a list, would pin the freed records around it, and the
  // heap would not shrink (about 300 MB of a million-entity DWG read).
  mallopt(M_MXFAST, 0);
  std::vector<std::string> args(argv, argv + argc);
  // The version line is the converter's own command; --help is the program's.
  const lumetra::base::ProgramText program{"dwgsmith", "", dwgsmith::usage_text()};
  if (args.size() >= 2 && (args[1] == "--help" || args[1] == "-h")) {
    lumetra::base::PrintUsage(program.usage, stdout);
    lumetra::base::PrintUsage(dwgsmith::dxf_usage_text(), stdout);
    return 0;
  }
  // Faults inside the readers are caught where they are called and come back as
  // failures with exit code 6.
  const dwgsmith::Outcome outcome = dwgsmith::run_converter(args);
  if (const auto* text = std::get_if<std::string>(&outcome)) {
    std::fputs(text->c_str(), stdout);
    // A conversion's line also says the most memory it took.
    if (text->rfind("dwgsmith ok ", 0) == 0)
      std::fprintf(stdout, " peak_mb=%llu", static_cast<unsigned long long>(lumetra::base::PeakResidentMiB()));
    std::fputc('\n', stdout);
    return 0;
  }
  const auto& failure = std::get<dwgsmith::ConversionFailure>(outcome);
  if (failure.phase == "usage") {
    // The reason is the usage text, or what was wrong followed by "; " and it.
    std::string_view what = failure.reason;
    for (const std::string_view usage : {program.usage, dwgsmith::dxf_usage_text()}) {
      const size_t usage_at = what.rfind(usage);
      if (usage_at != std::string_view::npos) what = what.substr(0, usage_at);
    }
    if (what.size() >= 2 && what.substr(what.size() - 2) == "; ") what.remove_suffix(2);
    // The whole usage, as --help prints it, then the ERROR line every failure ends
    // with: the caller reads the phase and the reason from it.
    const int code = lumetra::base::UsageError(program, what, stderr, failure.exit_code);
    lumetra::base::PrintUsage(dwgsmith::dxf_usage_text(), stderr);
    lumetra::base::PrintPhaseError(failure.phase, failure.reason);
    return code;
  }
  lumetra::base::PrintPhaseError(failure.phase, failure.reason);
  return failure.exit_code;
}
