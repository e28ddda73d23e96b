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
  uint32_t rescale = 18;
  int32_t left = 0;
  uint32_t nextleft = 0;
  uint16_t incr = 0;
  // Entry v of symbol_of (at kSlack + v) is the symbol whose interval holds v,
  // for v below cf[256]; the values from there on belong to symbol 256, which
  // Find tells by comparison so that a byte holds every entry. The first kSlack
  // bytes take what the wide stores that fill the table write below entry 0 (see
  // Rescale). The last kTail bytes keep a 32-bit read at any value below
  // kTotal + 2 inside the table (what it finds from cf[256] on is never taken).
  static constexpr int kSlack = 16;
  static constexpr int kTail = 8;
  uint8_t symbol_of[kSlack + kTotal + kTail] = {};

  FrequencyModel() { Reset(); }
  // The state every stream starts from (a copy of one made once).
  void Reset();
  void Rescale();
  // The symbol whose interval holds the cumulative value v (0..4095): one look-up,
  // no branch.
  int Find(uint32_t v) const {
    const int s = symbol_of[kSlack + v];
    return v >= static_cast<uint32_t>(cf[kSymbols - 1]) ? kSymbols - 1 : s;
  }
  void Update(int s) {
    if (left <= 0) Rescale();
    --left;
    newf[s] = static_cast<uint16_t>(newf[s] + incr);
  }

 private:
  struct Fresh {};
  explicit FrequencyModel(Fresh) { Start(); }
  void Start();
};

}  // namespace lumetra::tilewave
