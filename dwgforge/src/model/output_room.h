// Room for a large output taken before its first byte is written.
#pragma once
#include <algorithm>
#include <cstddef>
#include <new>
#include <stdexcept>

namespace dwgforge {

// Reserves room for `records` records of about `bytes_per_record` bytes each in a
// string or byte vector. Grown by doubling, a drawing's output would be copied from one
// block to the next and for a moment be held one and a half times; pages of the room
// never written are not resident, so a generous guess costs address space only. A
// guess the system refuses leaves the growth to the buffer.
template <typename Buffer>
void reserve_output_room(Buffer& out, std::size_t records, std::size_t bytes_per_record) {
  constexpr std::size_t kLargest = std::size_t{4} << 30;
  constexpr std::size_t kSmallest = std::size_t{1} << 16;
  const std::size_t wanted = std::min(kLargest / bytes_per_record, records) * bytes_per_record + kSmallest;
  try {
    out.reserve(std::max(out.size(), wanted));
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
}

}  // namespace dwgforge
