#pragma once
// What the operator reads when one of the suite's programs run in the
// background (trianor, densor, octor) was ended by a signal instead of
// finishing: who ended it, the likely cause and what to do. A SIGKILL that
// the window program did not send comes from the system, on Linux nearly
// always because memory ran out; its figure is the program's own peak.
#include <string>

// Empty for signal 0. program: the program's name; memoryAdviceKey: the
// translation key of what to do when memory ran out (null: the general one).
std::string DescribeProgramSignal(const std::string& program, int signal, long long peakMemoryBytes,
                                  const char* memoryAdviceKey);

// "6.3 GB", "850 MB": a memory size as the operator reads it.
std::string MemoryText(long long bytes);
