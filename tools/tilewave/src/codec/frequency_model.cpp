#include "frequency_model.h"

#include <algorithm>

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
  int32_t acc = kTotal;
  cf[kSymbols] = kTotal;
  for (int s = kSymbols - 1; s >= 1; --s) {
    acc -= newf[s];
    cf[s] = static_cast<int16_t>(acc);
  }
  cf[0] = 0;
  // search[j] is the symbol whose interval holds 16 j: the number of symbols
  // 1..256 whose interval starts at or below it (every frequency is at least 1 and
  // cf[257] is 4096), counted through the buckets where the intervals start.
  uint16_t starts[257] = {};
  for (int s = 1; s < kSymbols; ++s) ++starts[(std::clamp<int>(cf[s], 0, kTotal) + 15) >> 4];
  uint16_t below = 0;
  for (int j = 0; j < 256; ++j) {
    below = static_cast<uint16_t>(below + starts[j]);
    search[j] = below;
  }
  uint32_t total = 0;
  for (int s = 0; s < kSymbols; ++s) {
    newf[s] = static_cast<uint16_t>((newf[s] >> 1) | 1);
    total += newf[s];
  }
  uint32_t missing = total > kTotal ? 0 : kTotal - total;
  incr = static_cast<uint16_t>(missing / rescale);
  nextleft = missing % rescale;
  left = static_cast<int32_t>(rescale - nextleft);
}

}  // namespace lumetra::tilewave
