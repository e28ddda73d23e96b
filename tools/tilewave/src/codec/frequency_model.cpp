#include "frequency_model.h"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumetra::tilewave {

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
// Each of the first n entries of t (a multiple of 64) becomes the sum of the
// entries up to it, 64 at a time: in each group of 16 by four shifted additions,
// then the sums of the groups below it among the 64, moved up one and two groups,
// then the sum of the 64s below, whose chain is one addition per 64.
__attribute__((target("avx512f,avx512bw"))) void RunningSum(uint8_t* t, int32_t n) {
  const __m512i last_of_group = _mm512_set1_epi8(15);
  const __m512i up_one = _mm512_set_epi64(5, 4, 3, 2, 1, 0, 0, 0);  // with the low group cleared
  const __m512i up_two = _mm512_set_epi64(3, 2, 1, 0, 0, 0, 0, 0);  // with the low two cleared
  const __m512i top = _mm512_set_epi64(7, 6, 7, 6, 7, 6, 7, 6);
  __m512i below = _mm512_setzero_si512();
  for (int32_t c = 0; c < n; c += 64) {
    __m512i x = _mm512_loadu_si512(t + c);
    x = _mm512_add_epi8(x, _mm512_bslli_epi128(x, 1));
    x = _mm512_add_epi8(x, _mm512_bslli_epi128(x, 2));
    x = _mm512_add_epi8(x, _mm512_bslli_epi128(x, 4));
    x = _mm512_add_epi8(x, _mm512_bslli_epi128(x, 8));
    const __m512i sums = _mm512_shuffle_epi8(x, last_of_group);
    const __m512i up1 = _mm512_maskz_permutexvar_epi64(0xFC, up_one, sums);
    const __m512i up2 = _mm512_add_epi8(up1, _mm512_maskz_permutexvar_epi64(0xFC, up_one, up1));
    x = _mm512_add_epi8(x, _mm512_add_epi8(up2, _mm512_maskz_permutexvar_epi64(0xF0, up_two, up1)));
    _mm512_storeu_si512(t + c, _mm512_add_epi8(x, below));
    const __m512i total = _mm512_shuffle_epi8(x, last_of_group);
    below = _mm512_add_epi8(below, _mm512_maskz_permutexvar_epi64(0xFF, top, total));
  }
}

// cf[0..255] as the sums of the frequencies f of the symbols below each, 32 at a
// time: in each 32 the running sums by five shifted additions, less the
// symbol's own frequency, plus the sum of the 32s below, whose chain is one
// addition per 32.
__attribute__((target("avx512f,avx512bw"))) void SumsBelow(const uint16_t* f, int16_t* cf) {
  alignas(64) static constexpr uint16_t kIota[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                     11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                                     22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
  const __m512i iota = _mm512_load_si512(kIota);
  const __m512i last = _mm512_set1_epi16(31);
  __m512i below = _mm512_setzero_si512();
  for (int c = 0; c < 256; c += 32) {
    const __m512i x = _mm512_loadu_si512(f + c);
    __m512i sum = x;
    for (int k = 1; k < 32; k *= 2) {  // entry i gains entry i - k, none below 0
      const __m512i from = _mm512_sub_epi16(iota, _mm512_set1_epi16(static_cast<short>(k)));
      sum = _mm512_add_epi16(sum, _mm512_maskz_permutexvar_epi16(~__mmask32{0} << k, from, sum));
    }
    _mm512_storeu_si512(cf + c, _mm512_add_epi16(_mm512_sub_epi16(sum, x), below));
    below = _mm512_add_epi16(below, _mm512_permutexvar_epi16(last, sum));
  }
}

bool CanCount() {
  static const bool can = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return can;
}
#else
void RunningSum(uint8_t*, int32_t) {}
void SumsBelow(const uint16_t*, int16_t*) {}
bool CanCount() { return false; }
#endif

}  // namespace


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
  uint8_t* const table = symbol_of + kSlack;
  // Where the processor adds 64 bytes at once, the look-up table is the count, at
  // each entry v, of the bounds cf[1..255] at or below v, which is the symbol
  // whose interval holds v: a 1 marks each bound and a running sum counts them.
  // Only the entries below cf[256] are read (see Find), so only those are built.
  const bool count = CanCount();
  // The bounds first. Every frequency is at least 1 and they add up to kTotal
  // (the updates since the last rescale have handed out what its halving left
  // missing), so the bounds fall from kTotal to 0, none repeated. Where the
  // processor adds 64 bytes at once and the frequencies do add up to kTotal, each
  // bound is the sum of the frequencies below it, added 32 at a time, and the
  // marks take one store each. Otherwise each bound is the one above less the
  // symbol's frequency, a chain of one subtraction a symbol, clamped only to keep
  // the marks and the table stores below inside the table, whatever the
  // frequencies; there the marks are written either way: the fill below
  // overwrites every entry they are in.
  cf[kSymbols] = kTotal;
  int32_t top = kTotal - newf[kSymbols - 1];
  cf[kSymbols - 1] = static_cast<int16_t>(std::max<int32_t>(top, 0));
  const int32_t built = (std::clamp<int32_t>(top, 0, kTotal) + 63) & ~63;
  if (count) std::memset(table, 0, static_cast<size_t>(built));
  uint32_t whole = 0;
  if (count)
    for (int s = 0; s < kSymbols; ++s) whole += newf[s];
  if (whole == kTotal) {
    SumsBelow(newf, cf);
    for (int s = kSymbols - 2; s > 0; --s) table[cf[s]] = 1;
  } else {
    for (int s = kSymbols - 2; s > 0; --s) {
      top -= newf[s];
      const int32_t bound = std::max<int32_t>(top, 0);
      cf[s] = static_cast<int16_t>(bound);
      table[bound] = 1;
    }
    cf[0] = 0;
  }
  // Then the halved frequencies (each bound above was taken before its frequency
  // is halved) and their sum, a pass the compiler turns into vector code.
  uint32_t total = 0;
  for (int s = 0; s < kSymbols; ++s) {
    newf[s] = static_cast<uint16_t>((newf[s] >> 1) | 1);
    total += newf[s];
  }
  if (count) {
    RunningSum(table, built);
  } else {
    // Otherwise each interval of symbols 0..255 is filled with its symbol, from
    // the top, by 16-entry stores that end at its top; a store reaching below the
    // interval is overwritten by the symbols below (the intervals follow each
    // other down to 0), the lowest land in the slack. An empty interval (none is,
    // but the bounds above are only clamped) writes only entries that the
    // symbols below overwrite.
#if defined(__SSE2__)
    __m128i fill = _mm_set1_epi8(static_cast<char>(kSymbols - 2));
    const __m128i one = _mm_set1_epi8(1);
    int32_t upper = cf[kSymbols - 1];
    for (int s = kSymbols - 2; s >= 0; --s) {
      const int32_t bound = cf[s];
      int32_t x = upper - 16;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(table + x), fill);
      while (x > bound) {
        x -= 16;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(table + x), fill);
      }
      upper = bound;
      fill = _mm_sub_epi8(fill, one);
    }
#else
    for (int s = kSymbols - 2; s >= 0; --s)
      std::memset(table + cf[s], s, static_cast<size_t>(cf[s + 1] - cf[s]));
#endif
  }
  uint32_t missing = total > kTotal ? 0 : kTotal - total;
  incr = static_cast<uint16_t>(missing / rescale);
  nextleft = missing % rescale;
  left = static_cast<int32_t>(rescale - nextleft);
}

}  // namespace lumetra::tilewave
