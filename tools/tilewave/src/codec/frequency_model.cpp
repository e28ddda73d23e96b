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
  // One pass from the top: the bounds, the buckets where the intervals start and
  // the halved frequencies (each bound taken before its frequency is halved).
  uint16_t starts[257] = {};
  uint32_t total = 0;
  int32_t acc = kTotal;
  cf[kSymbols] = kTotal;
  for (int s = kSymbols - 1; s >= 1; --s) {
    acc -= newf[s];
    cf[s] = static_cast<int16_t>(acc);
    ++starts[(std::clamp<int32_t>(acc, 0, kTotal) + 15) >> 4];
    newf[s] = static_cast<uint16_t>((newf[s] >> 1) | 1);
    total += newf[s];
  }
  cf[0] = 0;
  newf[0] = static_cast<uint16_t>((newf[0] >> 1) | 1);
  total += newf[0];
  // search[j] is the symbol whose interval holds 16 j: the number of symbols
  // 1..256 whose interval starts at or below it (every frequency is at least 1 and
  // cf[257] is 4096). It is kept in a byte: 255 stands for 256 too, which costs
  // Find one more step.
  uint32_t below = 0;
  for (int j = 0; j < 256; ++j) {
    below += starts[j];
    search[j] = static_cast<uint8_t>(below < 255 ? below : 255);
  }
  uint32_t missing = total > kTotal ? 0 : kTotal - total;
  incr = static_cast<uint16_t>(missing / rescale);
  nextleft = missing % rescale;
  left = static_cast<int32_t>(rescale - nextleft);
}

}  // namespace lumetra::tilewave
