#pragma once
// The adaptive frequency model of the range-coded streams: 257 symbols (the byte
// values and 256 for end of data) over a total of 4096, rescaled at growing
// intervals. The coder that writes such streams must step the very same model.
#include <cstdint>

namespace lumetra::tilewave {

struct FrequencyModel {
  static constexpr int kSymbols = 257;
  static constexpr int kTotal = 4096;
  static constexpr int kTotalBits = 12;

  int16_t cf[kSymbols + 1];
  uint16_t newf[kSymbols];
  uint8_t search[256];  // see Rescale
  uint32_t rescale = 18;
  int32_t left = 0;
  uint32_t nextleft = 0;
  uint16_t incr = 0;

  FrequencyModel() { Reset(); }
  void Reset();
  void Rescale();
  // The symbol whose interval holds the cumulative value v (0..4095). search[]
  // gives the symbol holding 16 (v >> 4); every frequency is at least 1 and
  // cf[257] is 4096, so the walk ends at symbol 256 at the latest.
  int Find(uint32_t v) const {
    int s = search[v >> 4];
    while (static_cast<uint32_t>(cf[s + 1]) <= v) ++s;
    return s;
  }
  void Update(int s) {
    if (left <= 0) Rescale();
    --left;
    newf[s] = static_cast<uint16_t>(newf[s] + incr);
  }
};

}  // namespace lumetra::tilewave
