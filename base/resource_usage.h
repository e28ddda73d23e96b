#pragma once
// What the running process has used of the machine so far.
#include <cstdint>

namespace lumetra::base {

// The largest resident memory of this process so far, in bytes; 0 when the
// system does not tell.
uint64_t PeakResidentBytes();

// The same in whole mebibytes, for summary lines.
inline uint64_t PeakResidentMiB() { return (PeakResidentBytes() + (1u << 19)) >> 20; }

}  // namespace lumetra::base
