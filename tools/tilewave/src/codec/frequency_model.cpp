#include "frequency_model.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumetra::tilewave {

void FrequencyModel::Reset() {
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
  // One pass from the top: the bounds and the halved frequencies (each bound taken
  // before its frequency is halved).
  uint32_t total = 0;
  int32_t acc = kTotal;
  cf[kSymbols] = kTotal;
  for (int s = kSymbols - 1; s >= 1; --s) {
    acc -= newf[s];
    cf[s] = static_cast<int16_t>(acc);
    newf[s] = static_cast<uint16_t>((newf[s] >> 1) | 1);
    total += newf[s];
  }
  cf[0] = 0;
  newf[0] = static_cast<uint16_t>((newf[0] >> 1) | 1);
  total += newf[0];
  // Every interval of symbols 0..255 filled with its symbol, 16 entries a store;
  // a store that runs past its interval is overwritten by the next symbol's (the
  // intervals follow each other), the last one's lands in the slack.
  for (int s = 0; s < kSymbols - 1; ++s) {
    const int32_t a = std::clamp<int32_t>(cf[s], 0, kTotal), b = std::clamp<int32_t>(cf[s + 1], 0, kTotal);
#if defined(__SSE2__)
    const __m128i fill = _mm_set1_epi8(static_cast<char>(s));
    for (int32_t x = a; x < b; x += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(symbol_of + x), fill);
#else
    if (b > a) std::memset(symbol_of + a, s, static_cast<size_t>(b - a));
#endif
  }
  uint32_t missing = total > kTotal ? 0 : kTotal - total;
  incr = static_cast<uint16_t>(missing / rescale);
  nextleft = missing % rescale;
  left = static_cast<int32_t>(rescale - nextleft);
}

}  // namespace lumetra::tilewave
