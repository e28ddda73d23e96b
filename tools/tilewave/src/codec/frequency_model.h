#pragma once
// The adaptive frequency model of the range-coded streams: 257 symbols (the byte
// values and 256 for end of data) over a total of 4096, rescaled at growing
// intervals. The coder that writes such streams must step the very same model.
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumetra::tilewave {

struct FrequencyModel {
  static constexpr int kSymbols = 257;
  static constexpr int kTotal = 4096;
  static constexpr int kTotalBits = 12;

  // Cumulative frequencies, cf[257] = 4096, then kTotal repeated so that Find may
  // look 16 entries past any symbol.
  int16_t cf[kSymbols + 1 + 16];
  uint16_t newf[kSymbols];
  uint16_t search[256];
  uint32_t rescale = 18;
  int32_t left = 0;
  uint32_t nextleft = 0;
  uint16_t incr = 0;

  FrequencyModel() { Reset(); }
  void Reset();
  void Rescale();
  // The symbol whose interval holds the cumulative value v (0..4095). search[]
  // gives the symbol holding 16 (v >> 4); every frequency is at least 1, so the
  // answer lies at most 15 symbols beyond it, and as cf[] never decreases it is
  // that symbol plus the number of the next 16 bounds at or below v.
  int Find(uint32_t v) const {
    const int s = search[v >> 4];
#if defined(__SSE2__)
    const __m128i vv = _mm_set1_epi16(static_cast<int16_t>(v));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cf + s + 1));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cf + s + 9));
    const int above = _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpgt_epi16(a, vv), _mm_cmpgt_epi16(b, vv)));
    return s + __builtin_ctz(static_cast<unsigned>(above) | 0x10000u);
#else
    int n = 0;
    for (int k = 1; k <= 16; ++k) n += static_cast<uint32_t>(cf[s + k]) <= v;
    return s + n;
#endif
  }
  void Update(int s) {
    if (left <= 0) Rescale();
    --left;
    newf[s] = static_cast<uint16_t>(newf[s] + incr);
  }
};

}  // namespace lumetra::tilewave
