#include "base/resource_usage.h"

#include <sys/resource.h>

namespace lumetra::base {

uint64_t PeakResidentBytes() {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0 || usage.ru_maxrss <= 0) return 0;
  return static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // kibibytes on Linux
}

}  // namespace lumetra::base
