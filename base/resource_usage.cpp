/*
 * Takes memory figures from getrusage, sysconf and the text files under /proc. Nothing is cached,
 * so each call asks the system again, and a figure that cannot be had comes back as 0 or -1.
 */
#include "base/resource_usage.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace lumetra::base {

uint64_t PeakResidentBytes() {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0 || usage.ru_maxrss <= 0) return 0;
  return static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // kibibytes on Linux
}

long ProcessStatusKiB(std::string_view field, int pid) {
  std::ifstream status(pid == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(pid) + "/status");
  // The colon makes the match whole: "VmRS:" does not begin the line "VmRSS: ...".
  const std::string prefix = std::string(field) + ":";
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return -1;
}

void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

uint64_t AvailableMemoryBytes(const char* meminfo) {
  std::ifstream in(meminfo);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("MemAvailable:", 0) != 0) continue;
    char* end = nullptr;
    // 13 is the length of "MemAvailable:". If no digits follow, end stays at the start and the
    // search goes on, finally reaching the free pages.
    const unsigned long long kib = std::strtoull(line.c_str() + 13, &end, 10);
    if (end != line.c_str() + 13) return static_cast<uint64_t>(kib) * 1024;
  }
  const long pages = ::sysconf(_SC_AVPHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(size) : 0;
}

}  // namespace lumetra::base
