#pragma once
// What the running process has used of the machine so far, and what the machine
// has left.
#include <cstdint>
#include <string_view>

namespace lumetra::base {

// The largest resident memory of this process so far, in bytes; 0 when the
// system does not tell.
uint64_t PeakResidentBytes();

// The same in whole mebibytes, for summary lines.
inline uint64_t PeakResidentMiB() { return (PeakResidentBytes() + (1u << 19)) >> 20; }

// A field of a process's status ("VmHWM", "VmRSS"), in kibibytes; -1 when the
// process or the field is absent. Process 0 is this one.
long ProcessStatusKiB(std::string_view field, int pid = 0);

// Starts this process's "VmHWM" again from what is resident now, where the
// kernel allows it. PeakResidentBytes, which the system keeps apart, stays.
void ResetPeakResident();

// This process's "VmHWM" in bytes, the peak since the last ResetPeakResident;
// 0 when the system does not tell.
inline double HighWaterResidentBytes() {
  const long kib = ProcessStatusKiB("VmHWM");
  return kib > 0 ? kib * 1024.0 : 0.0;
}

// The memory the system can give programs without swapping, in bytes: the
// kernel's "MemAvailable" of `meminfo`, which counts the caches it can drop;
// the free pages where the file does not tell, 0 when neither is known.
uint64_t AvailableMemoryBytes(const char* meminfo = "/proc/meminfo");

}  // namespace lumetra::base
