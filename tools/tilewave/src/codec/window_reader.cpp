/*
 * Turns a window request into a reader that yields 8-bit pixel rows. OpenWindowReader fixes
 * everything that stays constant: the level, the column map merged into ranges, the row mapping
 * and the buffers. ReadOutputRow then advances a cursor, rebuilds one float row when the source
 * row changes and packs it as interleaved bytes, by a vector path if columns map one to one and by
 * lookup otherwise. Both paths must give the same bytes. ExtendRows moves the end of the job, and
 * the level plans are limited again with it.
 */
#include "window_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
// GCC 12 warns inside its own AVX-512 intrinsics (their undefined vectors).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "alloc.h"
#include "header.h"

namespace lumetra::tilewave {

namespace {
uint32_t ColourSamples(ColourModel model, uint64_t band_count) {
  if (model == ColourModel::Grey) return 1;
  if (model == ColourModel::Yuv) return 3;
  return static_cast<uint32_t>(std::min<uint64_t>(band_count, 3));
}
}  // namespace

uint32_t SamplesPerPixel(ColourModel model, uint64_t band_count) {
  const uint32_t colour = ColourSamples(model, band_count);
  // Grey with 2 bands gives 2 samples and Rgb with 4 gives 4, but Rgb with 5 gives 3: the extra
  // sample exists only when exactly one band is left over.
  return band_count == uint64_t{colour} + 1 && (colour == 1 || colour == 3) ? colour + 1 : colour;
}

bool ExtraSampleIsAlpha(ColourModel model, uint64_t band_count) {
  const bool colour_model = model == ColourModel::Grey || model == ColourModel::Yuv || model == ColourModel::Rgb;
  return colour_model && SamplesPerPixel(model, band_count) != ColourSamples(model, band_count);
}


LevelChoice ChooseLevel(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t ow, uint32_t oh,
                        uint32_t levels) {
  // Corners are inclusive, so a width is x1 - x0 + 1. The caller must pass w and h of at least 1.
  LevelChoice c{x, x + w - 1, y, y + h - 1, 0};
  if (2 * uint64_t{oh} < h && 2 * uint64_t{ow} < w && levels > 1) {
    // Halves until either side is at most twice its output size or the coarsest level is reached.
    // For 1000 to 250, x1 goes 999 to 499, and 2 * 250 >= 500 stops after one halving. The corners
    // are shifted separately, so the halved width depends on the window's position: 10..30 becomes
    // 5..15, 11 columns from 21.
    do {
      c.x0 >>= 1;
      c.x1 >>= 1;
      c.y0 >>= 1;
      c.y1 >>= 1;
      ++c.halvings;
    } while (!(2 * uint64_t{oh} >= uint64_t{c.y1} - c.y0 + 1 || 2 * uint64_t{ow} >= uint64_t{c.x1} - c.x0 + 1 ||
               c.halvings == levels - 1));
  }
  // A single output column takes the middle of the window instead of its left edge: 10..40 becomes
  // 25.
  if (ow == 1) c.x0 = c.x1 = c.x0 + (c.x1 - c.x0) / 2;
  if (oh == 1) c.y0 = c.y1 = c.y0 + (c.y1 - c.y0) / 2;
  return c;
}

// `positions` must already hold one entry per column. With {10, 18, 27}, 18 is within 8 of 10 and
// extends the range to 10..18; 27 is beyond 26 and opens a second one at output index 9. Positions
// are then 0, 8, 9 and the total is 10, because skipped columns inside a range are counted too.
std::vector<ColumnRequest> MergeColumns(const std::vector<uint32_t>& columns, std::vector<uint64_t>& positions,
                                        uint64_t& total) {
  std::vector<ColumnRequest> ranges;
  total = 0;
  for (size_t c = 0; c < columns.size(); ++c) {
    const uint32_t col = columns[c];
    if (!ranges.empty()) {
      ColumnRequest& r = ranges.back();
      const uint64_t reach = std::min<uint64_t>(uint64_t{r.last} + 8, 0xFFFFFFFFu);
      if (col >= r.first && col <= reach) {
        if (col > r.last) r.last = col;
        positions[c] = r.output_index + (col - r.first);
        continue;
      }
      // A range's length is settled only once the next one starts, as `last` may still grow; the
      // final range is added after the loop.
      total = r.output_index + (r.last - r.first + 1);
    }
    ranges.push_back({total, col, col});
    positions[c] = total;
  }
  if (!ranges.empty()) total = ranges.back().output_index + (ranges.back().last - ranges.back().first + 1);
  return ranges;
}

namespace {

// The row of the top level that output row `row` samples.
uint32_t SourceRow(const WindowReader& r, uint32_t row) {
  double v = r.row_origin + row * r.row_step;
  // Keeps the value inside what uint32_t can hold, since converting an out-of-range double is
  // undefined. The second clamp keeps rounding from leaving the window.
  v = std::clamp(v, 0.0, 4294967040.0);
  return std::clamp(static_cast<uint32_t>(v), r.first_row, r.last_row);
}

// Every level decodes only the subband rows that the job's rows need, so that a
// job leaves the rows below its last one to the job that needs them (and damage
// there to that job).
void LimitToJob(WindowReader& r) { LimitLevelPlanRows(r.plans, SourceRow(r, r.end - 1)); }

}  // namespace

Result<WindowReader> OpenWindowReader(const CodestreamHeader& header, uint32_t x, uint32_t y, uint32_t w,
                                      uint32_t h, uint32_t ow, uint32_t oh, uint32_t r0, uint32_t count,
                                      DecodeHelp* help, PlanBuffers* reuse) {
  const uint32_t xe = x + w - 1, ye = y + h - 1;
  // The 32-bit sums can wrap: x = 4294967295 with w = 2 gives xe = 0, which xe < x catches.
  if (w < 1 || h < 1 || xe < x || ye < y || xe >= header.width || ye >= header.height)
    return Corrupt("window outside the image");
  if (ow < 1 || oh < 1 || ow > w || oh > h) return Corrupt("invalid output size for the window");
  if (count == 0 || uint64_t{r0} + count > oh) return Corrupt("invalid row range");

  const uint32_t levels = header.stage_count;
  const LevelChoice lc = ChooseLevel(x, y, w, h, ow, oh, levels);
  WindowReader reader;
  // Levels count up from the coarsest, so with 4 stages and one halving the top level is 2.
  reader.top_level = levels - 1 - lc.halvings;
  const uint64_t wp = uint64_t{lc.x1} - lc.x0 + 1;
  const uint64_t hp = uint64_t{lc.y1} - lc.y0 + 1;

  std::vector<uint32_t> map;
  if (!TryResize(map, ow) || !TryResize(reader.positions, ow)) return Internal("not enough memory for this window");
  // The column step is cut to 16 fractional bits, unlike the row step, which stays a double. With
  // wp = 100 and ow = 30 it is 218453, and column 3 maps to 655359 / 65536 = 9, not 10. Another
  // arithmetic here would change the output pixels.
  const uint64_t step = static_cast<uint64_t>(static_cast<double>(wp) / ow * 65536.0);
  for (uint64_t c = 0; c < ow; ++c) {
    const unsigned __int128 scaled = static_cast<unsigned __int128>(c) * step / 65536;
    const uint64_t off = std::min<uint64_t>(scaled > wp - 1 ? wp - 1 : static_cast<uint64_t>(scaled), wp - 1);
    map[c] = static_cast<uint32_t>(lc.x0 + off);
  }
  std::vector<ColumnRequest> requests = MergeColumns(map, reader.positions, reader.m);
  reader.nb = SamplesPerPixel(header.colour_model, header.band_count);
  reader.colour_model = header.colour_model;

  // The plane rebuilt at a level has the size recorded for the next stage, or that of the image at
  // the last one.
  const uint64_t plane_w = reader.top_level + 1u < levels ? header.stages[reader.top_level + 1].width : header.width;
  const uint64_t plane_h = reader.top_level + 1u < levels ? header.stages[reader.top_level + 1].height : header.height;
  if (lc.x1 >= plane_w || lc.y1 >= plane_h)
    return Corrupt("reduced window lies outside the reduced plane (inconsistent stage sizes)");

  auto plans = BuildLevelPlans(header, reader.top_level, requests, reader.nb, reuse);
  if (!plans) return plans.status();
  reader.plans = std::move(*plans);
  ShareDecoding(reader.plans, help);
  // Dividing the product back detects a 64-bit overflow before it can size the buffer too small.
  const uint64_t floats = reader.m * reader.nb;
  if (reader.nb != 0 && floats / reader.nb != reader.m) return Internal("window too large");
  if (!TryResize(reader.row, floats)) return Internal("not enough memory for this window");
  reader.row_origin = lc.y0;
  reader.row_step = static_cast<double>(hp) / oh;
  reader.first_row = lc.y0;
  reader.last_row = lc.y1;
  reader.cursor = r0;
  reader.end = r0 + count;
  reader.output_width = ow;
  reader.output_height = oh;
  // Must follow the row mapping, `end` and the plans, all of which it uses.
  LimitToJob(reader);
  // An equal count alone is not enough: columns {0, 0, 2} give m = 3 but positions 0, 0, 2.
  reader.contiguous = reader.m == ow;
  for (uint64_t c = 0; c < ow && reader.contiguous; ++c) reader.contiguous = reader.positions[c] == c;
  if (reader.contiguous) {
    if (!TryResize(reader.planes, uint64_t{ow} * reader.nb) ||
        (reader.colour_model == ColourModel::Yuv && !TryResize(reader.colour, uint64_t{ow} * 3)))
      return Internal("not enough memory for this window");
  }
  return reader;
}

namespace {
#if defined(__x86_64__) && defined(__GNUC__)
// Guards both wide functions, which would hit illegal instructions on a processor without these
// sets. The byte permutations of InterleaveWide are what need VBMI.
bool HasWideBytes() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vbmi");
  return has;
}

// ToBytes sixteen samples at a time, with the same operations (maxps gives its
// second operand for NaN, the conversion rounds to nearest, ties to even); the
// samples left over are the caller's.
__attribute__((target("avx512f,avx512bw"))) size_t ToBytesWide(const float* in, uint8_t* out, size_t n) {
  const __m512 zero = _mm512_setzero_ps(), top = _mm512_set1_ps(255.0f);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512 x = _mm512_min_ps(_mm512_max_ps(_mm512_loadu_ps(in + i), zero), top);
    // Narrowing drops the high bits without saturating, which is exact because the values are
    // already within 0..255.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm512_cvtepi32_epi8(_mm512_cvtps_epi32(x)));
  }
  return i;
}

// Three planes of bytes interleaved as pixels, 64 at a time: byte t of the output
// is sample t % 3 of pixel t / 3. Returns the pixels done.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) size_t InterleaveWide(const uint8_t* p0, const uint8_t* p1,
                                                                              const uint8_t* p2, uint8_t* dest,
                                                                              size_t n) {
  struct Tables {
    // Aligned because the tables are read with aligned loads. Index 64 and up in `first` selects
    // from the second plane: output byte 64 is plane 1 of pixel 21, so its entry is 85. Bytes of
    // the third plane get a placeholder there and a bit in `from_third`.
    alignas(64) uint8_t first[3][64], third[3][64];
    uint64_t from_third[3] = {};
    Tables() {
      for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 64; ++j) {
          const int t = 64 * k + j, pixel = t / 3, plane = t % 3;
          first[k][j] = static_cast<uint8_t>(pixel + (plane == 1 ? 64 : 0));
          third[k][j] = static_cast<uint8_t>(pixel);
          if (plane == 2) from_third[k] |= uint64_t{1} << j;
        }
    }
  };
  static const Tables tables;
  size_t c = 0;
  for (; c + 64 <= n; c += 64) {
    const __m512i a = _mm512_loadu_si512(p0 + c), b = _mm512_loadu_si512(p1 + c), d = _mm512_loadu_si512(p2 + c);
    for (int k = 0; k < 3; ++k) {
      const __m512i ab = _mm512_permutex2var_epi8(a, _mm512_load_si512(tables.first[k]), b);
      // Set mask bits take the third plane's byte; the others keep what the first two planes
      // supplied.
      const __m512i out = _mm512_mask_permutexvar_epi8(ab, tables.from_third[k], _mm512_load_si512(tables.third[k]), d);
      _mm512_storeu_si512(dest + 3 * c + 64 * k, out);
    }
  }
  return c;
}
#else
// Zero samples done leaves the whole row to the callers' own loops.
bool HasWideBytes() { return false; }
size_t ToBytesWide(const float*, uint8_t*, size_t) { return 0; }
size_t InterleaveWide(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, size_t) { return 0; }
#endif
}  // namespace

void ToBytes(const float* in, uint8_t* out, size_t n) {
  size_t i = HasWideBytes() ? ToBytesWide(in, out, n) : 0;
#if defined(__SSE2__)
  // As ToByte: NaN and negatives to 0 (maxps gives its second operand for NaN),
  // 255 at most, then the conversion rounds to nearest, ties to even.
  const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f);
  for (; i + 4 <= n; i += 4) {
    const __m128 x = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(in + i), zero), top);
    const __m128i w = _mm_cvtps_epi32(x);
    // Both packs saturate, but the clamped values pass unchanged; the four bytes end up in the low
    // 32 bits.
    const __m128i b = _mm_packus_epi16(_mm_packs_epi32(w, w), _mm_setzero_si128());
    const int32_t four = _mm_cvtsi128_si32(b);
    std::memcpy(out + i, &four, 4);
  }
#endif
  for (; i < n; ++i) out[i] = ToByte(in[i]);
}

Status ExtendRows(WindowReader& r, uint32_t row_count) {
  if (uint64_t{r.end} + row_count > r.output_height) return Corrupt("invalid row range");
  r.end += row_count;
  // Raising `end` alone would leave the plans limited to the old last row.
  LimitToJob(r);
  return Ok();
}

Status ReadOutputRow(WindowReader& r, uint8_t* dest, uint64_t dest_length) {
  if (r.cursor >= r.end) return Internal("reader is exhausted");
  if (dest_length < uint64_t{r.output_width} * r.nb) return Internal("output buffer too short");
  const uint32_t source = SourceRow(r, r.cursor);
  if (!r.cached || r.cached_row != source) {
    if (r.plans.empty()) return Internal("no levels");
    // Cleared first, so that a rebuild failing partway cannot leave a half-written row marked as
    // usable.
    r.cached = false;
    if (Status st = ReconstructRow(r.plans, r.top_level, source, r.row.data(), r.row.size(), r.m); !st) return st;
    r.cached = true;
    r.cached_row = source;
  }
  const float* row = r.row.data();
  const uint64_t m = r.m;
  if (r.contiguous) {
    const uint32_t nb = r.nb;
    const uint64_t ow = r.output_width;
    const float* bands[4] = {row, row + m, row + 2 * m, row + 3 * m};
    if (r.colour_model == ColourModel::Yuv) {
      float* R = r.colour.data();
      float* G = R + ow;
      float* B = G + ow;
      const float* Y = bands[0];
      const float* Cb = bands[1];
      const float* Cr = bands[2];
      // Chroma is centred on 0, with no offset removed: Y 100, Cb 0, Cr 10 gives 114.02, 92.86 and
      // 100, so bytes 114, 93, 100. Keep the order of operations equal to the column-by-column
      // branch below, or rounding may differ between them.
      for (uint64_t c = 0; c < ow; ++c) {
        R[c] = Cr[c] * 1.402f + Y[c];
        G[c] = (Cb[c] * -0.34414f + Y[c]) + Cr[c] * -0.71414f;
        B[c] = Cb[c] * 1.772f + Y[c];
      }
      // Only the pointers change: `row` keeps its YCbCr values for reuse as the cached row, and a
      // fourth band stays in place.
      bands[0] = R;
      bands[1] = G;
      bands[2] = B;
    }
    if (nb == 1) {
      ToBytes(bands[0], dest, ow);
    } else {
      uint8_t* planes = r.planes.data();
      for (uint32_t b = 0; b < nb; ++b) ToBytes(bands[b], planes + b * ow, ow);
      if (nb == 3) {
        const uint8_t *p0 = planes, *p1 = planes + ow, *p2 = planes + 2 * ow;
        // A width of 100 has 64 pixels interleaved wide where supported, and this loop does the
        // other 36.
        for (uint64_t c = HasWideBytes() ? InterleaveWide(p0, p1, p2, dest, ow) : 0; c < ow; ++c) {
          dest[3 * c] = p0[c];
          dest[3 * c + 1] = p1[c];
          dest[3 * c + 2] = p2[c];
        }
      } else {
        for (uint64_t c = 0; c < ow; ++c)
          for (uint32_t b = 0; b < nb; ++b) dest[c * nb + b] = planes[b * ow + c];
      }
    }
    ++r.cursor;
    return Ok();
  }
  if (r.colour_model == ColourModel::Yuv) {
    const uint32_t nb = r.nb;  // 3, or 4 with alpha
    for (uint32_t c = 0; c < r.output_width; ++c) {
      // Band b of this column lies at b * m + p, as the row holds nb planes of m floats each.
      const uint64_t p = r.positions[c];
      const float Y = row[p], Cb = row[m + p], Cr = row[2 * m + p];
      const float R = Cr * 1.402f + Y;
      const float G = (Cb * -0.34414f + Y) + Cr * -0.71414f;
      const float B = Cb * 1.772f + Y;
      uint8_t* px = dest + uint64_t{nb} * c;
      px[0] = ToByte(R);
      px[1] = ToByte(G);
      px[2] = ToByte(B);
      if (nb == 4) px[3] = ToByte(row[3 * m + p]);
    }
  } else {
    const uint32_t nb = r.nb;
    for (uint32_t c = 0; c < r.output_width; ++c) {
      const uint64_t p = r.positions[c];
      for (uint32_t b = 0; b < nb; ++b) dest[c * nb + b] = ToByte(row[b * m + p]);
    }
  }
  // Advanced only after a full row is written, so a failed call leaves the cursor on the same row.
  ++r.cursor;
  return Ok();
}

}  // namespace lumetra::tilewave
