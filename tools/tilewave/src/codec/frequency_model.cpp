#include "frequency_model.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumetra::tilewave {

void FrequencyModel::Reset() {
  static const FrequencyModel initial{Fresh{}};
  *this = initial;
}

void FrequencyModel::Start() {
  for (int s = 0; s < kSymbols; ++s) newf[s] = s <= 240 ? 16 : 15;
  rescale = 18;
  left = 0;
  nextleft = 0;
  incr = 0;
  Rescale();
}

void FrequencyModel::Rescale() {
  if (nextleft != 0) {
    ++incr;
    left = static_cast<int32_t>(nextleft);
    nextleft = 0;
    return;
  }
  if (rescale < 2000) rescale = rescale * 2 < 2000 ? rescale * 2 : 2000;
  // The bounds first, each the one above less the symbol's frequency: a chain of
  // one subtraction a symbol. Every frequency is at least 1 and they add up to
  // kTotal, so the bounds fall from kTotal to 0; the clamp only keeps the table
  // stores below inside the table, whatever the frequencies.
  cf[kSymbols] = kTotal;
  int32_t top = kTotal;
  for (int s = kSymbols - 1; s > 0; --s) {
    top -= newf[s];
    cf[s] = static_cast<int16_t>(std::max<int32_t>(top, 0));
  }
  cf[0] = 0;
  // Then the halved frequencies (each bound above was taken before its frequency
  // is halved) and their sum, a pass the compiler turns into vector code.
  uint32_t total = 0;
  for (int s = 0; s < kSymbols; ++s) {
    newf[s] = static_cast<uint16_t>((newf[s] >> 1) | 1);
    total += newf[s];
  }
  // Then the look-up table, from the top: each interval of symbols 0..255 is
  // filled with its symbol by 16-entry stores that end at its top; a store reaching
  // below the interval is overwritten by the symbols below (the intervals follow
  // each other down to 0), the lowest land in the slack. An empty interval (none
  // is, but the bounds above are only clamped) writes only entries that the
  // symbols below overwrite.
#if defined(__SSE2__)
  __m128i fill = _mm_set1_epi8(static_cast<char>(kSymbols - 2));
  const __m128i one = _mm_set1_epi8(1);
  int32_t upper = cf[kSymbols - 1];
  for (int s = kSymbols - 2; s >= 0; --s) {
    const int32_t bound = cf[s];
    int32_t x = upper - 16;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(symbol_of + kSlack + x), fill);
    while (x > bound) {
      x -= 16;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(symbol_of + kSlack + x), fill);
    }
    upper = bound;
    fill = _mm_sub_epi8(fill, one);
  }
#else
  for (int s = kSymbols - 2; s >= 0; --s)
    std::memset(symbol_of + kSlack + cf[s], s, static_cast<size_t>(cf[s + 1] - cf[s]));
#endif
  uint32_t missing = total > kTotal ? 0 : kTotal - total;
  incr = static_cast<uint16_t>(missing / rescale);
  nextleft = missing % rescale;
  left = static_cast<int32_t>(rescale - nextleft);
}

}  // namespace lumetra::tilewave
