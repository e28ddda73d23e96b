/*
 * Turns the signal that ended a background program into a translated message for the operator.
 * DescribeProgramSignal names the signal, sorts it into memory shortage, internal fault or end
 * from outside, and fills the matching text.
 */
#include "app/foundation/program_end.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "app/foundation/translate.h"

namespace {

// sigabbrev_np gives "SEGV" for SIGSEGV and null for a number without an abbreviation, which is
// then shown as a plain number.
std::string SignalName(int signal) {
  const char* abbreviation = ::sigabbrev_np(signal);
  return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

bool IsFault(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE || signal == SIGABRT ||
         signal == SIGSYS;
}

}  // namespace

std::string MemoryText(long long bytes) {
  char text[32];
  // Units are decimal: 6,300,000,000 bytes give "6.3 GB", 850,000,000 give "850 MB".
  if (bytes >= 1000LL * 1000 * 1000) {
    std::snprintf(text, sizeof text, "%.1f GB", double(bytes) / 1e9);
  } else {
    std::snprintf(text, sizeof text, "%.0f MB", double(bytes) / 1e6);
  }
  return text;
}

std::string DescribeProgramSignal(const std::string& program, int signal, long long peakMemoryBytes,
                                  const char* memoryAdviceKey) {
  if (signal == 0) return {};
  const std::string name = SignalName(signal);
  std::string text;
  if (signal == SIGKILL) {
    // A peak of 0 or less means no figure is known, so the text without one is chosen.
    text = peakMemoryBytes > 0 ? TranslateFormat("lmtr.program.killed_memory_peak", program.c_str(), name.c_str(),
                                                 MemoryText(peakMemoryBytes).c_str())
                               : TranslateFormat("lmtr.program.killed_memory", program.c_str(), name.c_str());
    text += "\n";
    text += Translate(memoryAdviceKey ? memoryAdviceKey : "lmtr.program.memory_advice");
  } else if (IsFault(signal)) {
    text = TranslateFormat("lmtr.program.fault", program.c_str(), name.c_str());
  } else {
    text = TranslateFormat("lmtr.program.ended_outside", program.c_str(), name.c_str());
  }
  return text;
}
