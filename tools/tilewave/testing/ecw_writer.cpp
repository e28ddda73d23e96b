/*
 * Builds ECW test files in memory, with a reference reconstruction to compare a decoder against.
 * WriteEcw pulls rows from a source, splits each band level by level with Analysis2DInPlace and
 * keeps the quantised subbands. From those same integers it makes both the reference, through
 * Synthesis2D, and the tiles, through ChooseEncoding and EncodeStream, so quantisation loss is
 * already part of the reference. Last it lays out header, stage records, tile index and tile data
 * in a classic or a box container.
 */
#include "ecw_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <queue>

#include "src/codec/frequency_model.h"

namespace lumetra::tilewave::testing {

namespace {

using Plane = std::vector<double>;

// Writes the low 16 bits only, so callers must pass values below 65536.
void PutBe16(std::vector<uint8_t>& o, uint32_t v) {
  o.push_back(static_cast<uint8_t>(v >> 8));
  o.push_back(static_cast<uint8_t>(v));
}
void PutBe32(std::vector<uint8_t>& o, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) o.push_back(static_cast<uint8_t>(v >> s));
}
void PutLe(std::vector<uint8_t>& o, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) o.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Goes through the integer bit pattern, so the bytes come out lowest first, unlike the big-endian
// header integers around them.
void PutDouble(std::vector<uint8_t>& o, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  PutLe(o, bits, 8);
}
// Overwrites four bytes that already exist, for a length known only later; at + 4 must not pass
// the end.
void SetBe32(std::vector<uint8_t>& o, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) o[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Schindler's range coder, encoding side, matching the decoder's 7 extra bits.
class RangeEncoder {
 public:
  explicit RangeEncoder(std::vector<uint8_t>& out) : out_(out) {}
  // Narrows the interval to the symbol's share of 4096 frequency units. r * 4096 can fall short of
  // range_ by up to 4095, and the last symbol takes that remainder. The model is updated after
  // coding, because a decoder can update its own only once it knows the symbol.
  void Encode(int symbol) {
    const uint32_t lt = static_cast<uint32_t>(model_.cf[symbol]);
    const uint32_t hi = static_cast<uint32_t>(model_.cf[symbol + 1]);
    Normalize();
    const uint32_t r = range_ >> 12;
    const uint32_t tmp = r * lt;
    low_ += tmp;
    if (hi < 4096)
      range_ = r * (hi - lt);
    else
      range_ -= tmp;
    model_.Update(symbol);
  }
  // Aims at the middle of the final interval, then shifts five times to push low_ through the
  // one-byte buffer. The held byte and its pending 0xFF bytes go out last.
  void Finish() {
    Normalize();
    low_ += range_ >> 1;
    for (int i = 0; i < 5; ++i) ShiftOut();
    out_.push_back(buffer_);
    for (; help_; --help_) out_.push_back(0xFF);
  }

 private:
  // Moves the top byte of low_ into buffer_, which is held back because a later carry may still
  // raise it. Below 0xFF << 23 no carry can reach the held byte, so it goes out as it is. With bit
  // 31 set the carry has happened: the byte goes out plus one and the pending 0xFF bytes become
  // zeros. Otherwise the top byte is 0xFF and still undecided, so help_ just counts it.
  void ShiftOut() {
    if (low_ < (0xFFu << 23)) {
      out_.push_back(buffer_);
      for (; help_; --help_) out_.push_back(0xFF);
      buffer_ = static_cast<uint8_t>(low_ >> 23);
    } else if (low_ & 0x80000000u) {
      out_.push_back(static_cast<uint8_t>(buffer_ + 1));
      for (; help_; --help_) out_.push_back(0);
      buffer_ = static_cast<uint8_t>(low_ >> 23);
    } else {
      ++help_;
    }
    range_ <<= 8;
    // The byte taken out is bits 23 to 30. After the shift its lowest bit sits at bit 31, and the
    // mask clears it so that bit 31 again means a carry.
    low_ = (low_ << 8) & 0x7FFFFFFFu;
  }
  void Normalize() {
    while (range_ <= (1u << 23)) ShiftOut();
  }
  std::vector<uint8_t>& out_;
  FrequencyModel model_;
  uint32_t low_ = 0, range_ = 0x80000000u, help_ = 0;
  uint8_t buffer_ = 0;
};

// Turns values into 16-bit symbols: bit 15 marks a run of zeros with its length below, bit 14 a
// negative value with its magnitude below. {0, 0, 0, 5, -3} gives 0x8003, 0x0005, 0x4003. Runs
// stop at 32767, the most 15 bits hold, so 40000 zeros give 0xFFFF and 0x9C41.
std::vector<uint16_t> Symbols(const std::vector<int16_t>& values) {
  std::vector<uint16_t> symbols;
  for (size_t i = 0; i < values.size();) {
    if (values[i] == 0) {
      size_t run = 0;
      while (i + run < values.size() && values[i + run] == 0 && run < 32767) ++run;
      symbols.push_back(static_cast<uint16_t>(0x8000u | run));
      i += run;
      continue;
    }
    const int v = values[i++];
    symbols.push_back(v > 0 ? static_cast<uint16_t>(v) : static_cast<uint16_t>(0x4000 | -v));
  }
  return symbols;
}

// A magnitude has 14 bits in a symbol; 16384 would set bit 14 and read as a negative value.
bool Symbolic(const std::vector<int16_t>& values) {
  return std::all_of(values.begin(), values.end(), [](int16_t v) { return v >= -16383 && v <= 16383; });
}

// Huffman coding of the symbols: the tree is built by joining the two lightest nodes until one is
// left, written out in preorder, and followed by the codes as a bit string. With a single distinct
// symbol the root is itself a leaf, its code has length 0 and no bits follow the tree.
std::vector<uint8_t> EncodePrefix(const std::vector<int16_t>& values) {
  const std::vector<uint16_t> symbols = Symbols(values);
  std::map<uint16_t, uint64_t> freq;
  for (uint16_t s : symbols) ++freq[s];
  struct Node {
    uint64_t weight;
    int child[2];
    uint16_t symbol;
  };
  std::vector<Node> nodes;
  using Item = std::pair<uint64_t, int>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> heap;
  for (auto [s, f] : freq) {
    nodes.push_back({f, {-1, -1}, s});
    heap.push({f, static_cast<int>(nodes.size() - 1)});
  }
  // Empty input gets one placeholder leaf, since heap.top() below needs an element; no code is
  // written for it.
  if (nodes.empty()) nodes.push_back({1, {-1, -1}, 0x8001}), heap.push({1, 0});
  while (heap.size() > 1) {
    auto a = heap.top();
    heap.pop();
    auto b = heap.top();
    heap.pop();
    nodes.push_back({a.first + b.first, {a.second, b.second}, 0});
    heap.push({a.first + b.first, static_cast<int>(nodes.size() - 1)});
  }
  const int root = heap.top().second;
  std::vector<uint8_t> tree;
  std::map<uint16_t, std::pair<uint64_t, int>> codes;
  uint32_t items = 0;
  std::vector<std::tuple<int, uint64_t, int>> stack = {{root, 0, 0}};
  while (!stack.empty()) {
    auto [n, code, len] = stack.back();
    stack.pop_back();
    ++items;
    if (nodes[n].child[0] < 0) {
      const uint16_t s = nodes[n].symbol;
      // A symbol with nothing set but bits 15, 14 and the low four fits in one byte: 0x8003
      // becomes 0x63 and 0x4003 becomes 0x53. Others take a 0x80 marker and two bytes.
      if ((s & ~0xC00Fu) == 0) {
        tree.push_back(static_cast<uint8_t>(0x40 | (s & 0xF) | (((s >> 14) & 1) << 4) | (((s >> 15) & 1) << 5)));
      } else {
        tree.push_back(0x80);
        PutLe(tree, s, 2);
      }
      codes[s] = {code, len};
      continue;
    }
    tree.push_back(0);
    // Child 1 is pushed first so that child 0 is popped and written first. The branch taken at
    // depth len is bit len of the code, so the first branch is the lowest bit.
    stack.push_back({nodes[n].child[1], code | (uint64_t{1} << len), len + 1});
    stack.push_back({nodes[n].child[0], code, len + 1});
  }
  std::vector<uint8_t> out = {2};
  // n distinct symbols make 2n - 1 tree items, so two bytes have room for the count of up to 32768
  // symbols.
  PutLe(out, items, 2);
  out.insert(out.end(), tree.begin(), tree.end());
  uint32_t acc = 0;
  int filled = 0;
  // Bits fill each byte from the lowest up, in the order the branches are taken from the root; the
  // last byte is padded with zeros at the top.
  for (uint16_t s : symbols) {
    auto [code, len] = codes[s];
    for (int i = 0; i < len; ++i) {
      acc |= static_cast<uint32_t>((code >> i) & 1) << filled;
      if (++filled == 8) {
        out.push_back(static_cast<uint8_t>(acc));
        acc = 0;
        filled = 0;
      }
    }
  }
  if (filled) out.push_back(static_cast<uint8_t>(acc));
  return out;
}

}  // namespace

// The first byte names the encoding. The caller must pick one that fits the values, as nothing is
// checked here: 2 and 6 need Symbolic values, 4 needs neighbouring differences within -128 to 127,
// and 5 stores no values at all, so it suits zeros only.
std::vector<uint8_t> EncodeStream(int encoding, const std::vector<int16_t>& values) {
  std::vector<uint8_t> out = {static_cast<uint8_t>(encoding)};
  switch (encoding) {
    case 1:
      for (int16_t v : values) PutLe(out, static_cast<uint16_t>(v), 2);
      break;
    case 2:
      return EncodePrefix(values);
    case 3: {
      RangeEncoder rc(out);
      for (int16_t v : values) {
        const uint16_t u = static_cast<uint16_t>(v);
        // Low byte first, both bytes through the same adaptive model.
        rc.Encode(u & 0xFF);
        rc.Encode(u >> 8);
      }
      rc.Finish();
      break;
    }
    case 4: {
      RangeEncoder rc(out);
      // The start value goes out high byte first, then one difference per value, so the first
      // difference is always 0. {300, 290} is coded as 1, 44, 0, 246, where 246 is -10 as a byte.
      uint16_t running = values.empty() ? 0 : static_cast<uint16_t>(values[0]);
      rc.Encode(running >> 8);
      rc.Encode(running & 0xFF);
      for (int16_t v : values) {
        const int delta = static_cast<int16_t>(static_cast<uint16_t>(v) - running);
        rc.Encode(static_cast<uint8_t>(static_cast<int8_t>(delta)));
        running = static_cast<uint16_t>(v);
      }
      rc.Finish();
      break;
    }
    case 5:
      break;
    case 6:
      for (uint16_t s : Symbols(values)) PutLe(out, s, 2);
      break;
  }
  return out;
}

// Merges n low and n high values into 2n samples, repeating the end values at the borders. Odd
// samples are predicted from the low band itself, not from the rebuilt even samples, which is why
// Analysis1D has to solve a system to invert this.
void Synthesis1D(const double* low, const double* high, size_t n, double* out) {
  for (size_t i = 0; i < n; ++i) {
    const size_t im = i == 0 ? 0 : i - 1, ip = std::min(i + 1, n - 1);
    out[2 * i] = low[i] - 0.5 * (high[im] + high[i]);
    out[2 * i + 1] = 0.5 * (low[i] + low[ip]) + high[i];
  }
}

// The exact inverse of Synthesis1D, for n of at least 1. Putting low[i] = in[2i] + 0.5 *
// (high[i-1] + high[i]) into the odd-sample formula leaves equations in the high band alone, with
// weights 0.25, 1.5, 0.25. For in = {10, 14} the one equation is 2 * high = 4, so high = 2 and low
// = 12, and synthesis returns 12 - 2 and 12 + 2.
void Analysis1D(const double* in, size_t n, double* low, double* high) {
  // The high band solves a tridiagonal system; the low band then follows directly.
  std::vector<double> a(n, 0), b(n, 0), c(n, 0), d(n, 0);
  // Adds rather than assigns, because in row 0 the repeated left neighbour is column 0 itself and
  // its weight belongs on the diagonal.
  auto add = [&](size_t row, size_t col, double w) {
    if (col + 1 == row) a[row] += w;
    else if (col == row) b[row] += w;
    else c[row] += w;
  };
  for (size_t i = 0; i < n; ++i) {
    const size_t im = i == 0 ? 0 : i - 1;
    if (i + 1 < n) {
      add(i, im, 0.25);
      add(i, i, 1.5);
      add(i, i + 1, 0.25);
      d[i] = in[2 * i + 1] - 0.5 * (in[2 * i] + in[2 * i + 2]);
    } else {
      // The last low value is its own right neighbour, so the odd sample there is predicted from
      // one low value, and the left weight becomes 0.5.
      add(i, im, 0.5);
      add(i, i, 1.5);
      d[i] = in[2 * i + 1] - in[2 * i];
    }
  }
  // Forward elimination without pivoting; the diagonal outweighs its neighbours in each row (1.5
  // or more against 0.5 or less), so the divisor stays well away from zero.
  for (size_t i = 1; i < n; ++i) {
    const double m = a[i] / b[i - 1];
    b[i] -= m * c[i - 1];
    d[i] -= m * d[i - 1];
  }
  high[n - 1] = d[n - 1] / b[n - 1];
  for (size_t i = n - 1; i-- > 0;) high[i] = (d[i] - c[i] * high[i + 1]) / b[i];
  for (size_t i = 0; i < n; ++i) low[i] = in[2 * i] + 0.5 * (high[i == 0 ? 0 : i - 1] + high[i]);
}

namespace {

// A 2W x 2H plane, in place, into its four W x H subbands as quadrants: LL at the
// top left, LH (low across, high down) at the bottom left, HL at the top right, HH
// at the bottom right. Rows first, then columns, eight neighbouring columns at a
// time so that each pass over the rows reads whole cache lines.
void Analysis2DInPlace(Plane& p, size_t W, size_t H) {
  const size_t stride = 2 * W;
  // The halves need buffers of their own: writing the high band straight into the row would
  // destroy even samples that the low band still has to read.
  std::vector<double> lo(W), hi(W);
  for (size_t r = 0; r < 2 * H; ++r) {
    double* row = &p[r * stride];
    Analysis1D(row, W, lo.data(), hi.data());
    std::copy(lo.begin(), lo.end(), row);
    std::copy(hi.begin(), hi.end(), row + W);
  }
  constexpr size_t kColumns = 8;
  // Holds up to eight columns, each as 2H consecutive samples, the layout Analysis1D reads.
  std::vector<double> col(kColumns * 2 * H), l(H), h(H);
  for (size_t c0 = 0; c0 < stride; c0 += kColumns) {
    const size_t n = std::min(kColumns, stride - c0);
    for (size_t r = 0; r < 2 * H; ++r)
      for (size_t k = 0; k < n; ++k) col[k * 2 * H + r] = p[r * stride + c0 + k];
    for (size_t k = 0; k < n; ++k) {
      Analysis1D(&col[k * 2 * H], H, l.data(), h.data());
      for (size_t r = 0; r < H; ++r) {
        p[r * stride + c0 + k] = l[r];
        p[(H + r) * stride + c0 + k] = h[r];
      }
    }
  }
}

// Undoes Analysis2DInPlace in the opposite order, columns first and then rows. sub holds LL, LH,
// HL, HH, each W x H: the first two join into the low half of the rows, the last two into the high
// half.
Plane Synthesis2D(const Plane sub[4], size_t W, size_t H) {
  Plane lowh(W * 2 * H), highh(W * 2 * H);
  std::vector<double> l(H), h(H), col(2 * H);
  for (int which = 0; which < 2; ++which) {
    const Plane& lowv = sub[which == 0 ? 0 : 2];
    const Plane& highv = sub[which == 0 ? 1 : 3];
    Plane& dst = which == 0 ? lowh : highh;
    for (size_t c = 0; c < W; ++c) {
      for (size_t r = 0; r < H; ++r) {
        l[r] = lowv[r * W + c];
        h[r] = highv[r * W + c];
      }
      Synthesis1D(l.data(), h.data(), H, col.data());
      for (size_t r = 0; r < 2 * H; ++r) dst[r * W + c] = col[r];
    }
  }
  Plane out(4 * W * H);
  for (size_t r = 0; r < 2 * H; ++r) Synthesis1D(&lowh[r * W], &highh[r * W], W, &out[r * 2 * W]);
  return out;
}

// Keeps the top left w x h of a plane W wide, which removes the padding from a level's even-sized
// output.
Plane Crop(const Plane& in, size_t W, size_t w, size_t h) {
  Plane out(w * h);
  for (size_t r = 0; r < h; ++r)
    for (size_t c = 0; c < w; ++c) out[r * w + c] = in[r * W + c];
  return out;
}

// With wanted 0 the streams take turns through the encodings in kCycle, so one file exercises
// several of them. A choice that cannot hold the values falls back to one that can: 2, 5 and 6 to
// plain words, 4 to coded bytes.
int ChooseEncoding(int wanted, size_t stream_index, const std::vector<int16_t>& v) {
  static const int kCycle[] = {1, 2, 3, 4, 6};
  int e = wanted != 0 ? wanted : kCycle[stream_index % 5];
  const bool all_zero = std::all_of(v.begin(), v.end(), [](int16_t x) { return x == 0; });
  if (e == 5 && !all_zero) e = 1;
  if ((e == 2 || e == 6) && !Symbolic(v)) e = 1;
  if (e == 4) {
    int prev = v.empty() ? 0 : v[0];
    for (int16_t x : v) {
      // Differences are coded as one signed byte, so {0, 200} has to go to 3.
      if (x - prev < -128 || x - prev > 127) return 3;
      prev = x;
    }
  }
  return e;
}

}  // namespace

// Depends on nothing but its arguments, so a row can be made on its own and repeated exactly. The
// waves stay within 18 to 238; cells of 37 x 29 pixels on every fifth diagonal are flattened and
// shifted, which adds sharp edges.
void SyntheticRow(uint32_t width, uint32_t y, uint32_t band, uint32_t seed, double* row) {
  for (uint32_t x = 0; x < width; ++x) {
    double v = 128 + 90 * std::sin((x + 13.0 * band + seed) / 23.0) * std::cos((y + 7.0 * seed) / 31.0) +
               20 * std::sin((x * 3.0 + y * 2.0 + band * 5.0) / 7.0);
    if (((x / 37) + (y / 29) + band) % 5 == 0) v = 0.6 * v + 60;
    row[x] = std::clamp(v, 0.0, 255.0);
  }
}

EcwImage SyntheticImage(uint32_t width, uint32_t height, uint32_t bands, uint32_t seed) {
  EcwImage img{width, height, {}};
  for (uint32_t b = 0; b < bands; ++b) {
    Plane p(uint64_t{width} * height);
    for (uint32_t y = 0; y < height; ++y) SyntheticRow(width, y, b, seed, &p[uint64_t{y} * width]);
    img.planes.push_back(std::move(p));
  }
  return img;
}

// Serves the rows out of the stored planes, so both overloads share one code path; each plane must
// hold width * height samples.
EcwFile WriteEcw(const EcwImage& image, const EcwWriteOptions& options) {
  return WriteEcw(
      image.width, image.height, static_cast<uint32_t>(image.planes.size()),
      [&image](uint32_t band, uint32_t y, double* row) {
        std::copy_n(&image.planes[band][uint64_t{y} * image.width], image.width, row);
      },
      options);
}

EcwFile WriteEcw(uint32_t width, uint32_t height, uint32_t band_count, const RowSource& rows,
                 const EcwWriteOptions& o) {
  // Levels run from 0, the coarsest, to L - 1, which splits the image itself. L, width and height
  // must be at least 1.
  const uint32_t L = o.levels;
  const size_t bands = band_count;
  // The box header has no field for the divisor, so there the step is the bin size alone.
  const uint16_t divisor = o.container == Container::Box ? 1 : o.divisor;
  const double step = static_cast<double>(o.bin_size) / divisor;
  // Subband sizes, halved and rounded up from the finest level down: width 1001 with three levels
  // gives 501, 251 and 126.
  std::vector<uint32_t> Ws(L), Hs(L);
  Ws[L - 1] = (width + 1) / 2;
  Hs[L - 1] = (height + 1) / 2;
  for (uint32_t l = L - 1; l-- > 0;) {
    Ws[l] = (Ws[l + 1] + 1) / 2;
    Hs[l] = (Hs[l + 1] + 1) / 2;
  }
  // subbands[l][band][k] quantised
  std::vector<std::vector<std::vector<std::vector<int16_t>>>> q(L, std::vector<std::vector<std::vector<int16_t>>>(
                                                                       bands, std::vector<std::vector<int16_t>>(4)));
  // The W x H quadrant at (x0, y0) of a plane `stride` wide.
  auto quantise = [&](const Plane& p, size_t stride, size_t x0, size_t y0, size_t W, size_t H) {
    // Rounds to whole steps and clamps to the magnitudes a symbol can hold, so the coefficients
    // always pass Symbolic.
    std::vector<int16_t> out(W * H);
    for (size_t r = 0; r < H; ++r)
      for (size_t c = 0; c < W; ++c)
        out[r * W + c] =
            static_cast<int16_t>(std::clamp(std::lround(p[(y0 + r) * stride + x0 + c] / step), -16383L, 16383L));
    return out;
  };
  // One band at a time, each level in place: the plane a level analyses is the
  // one below's low pass (the image at the top), its last column and row repeated
  // out to twice the level's size.
  for (size_t b = 0; b < bands; ++b) {
    size_t stride = 2 * Ws[L - 1];
    Plane plane(stride * 2 * Hs[L - 1]);
    for (uint32_t y = 0; y < 2 * Hs[L - 1]; ++y) {
      double* row = &plane[y * stride];
      if (y < height)
        rows(static_cast<uint32_t>(b), y, row);
      else
        std::copy_n(row - stride, stride, row);
      // Comes after the row is filled, so a row copied from the one above is already padded; an
      // odd width adds one sample here.
      std::fill(row + width, row + stride, row[width - 1]);
    }
    for (uint32_t l = L; l-- > 0;) {
      const size_t W = Ws[l], H = Hs[l];
      Analysis2DInPlace(plane, W, H);
      // Only the coarsest level stores its LL; at the others it is the input to the next split,
      // and q keeps that slot empty.
      if (l == 0) q[l][b][0] = quantise(plane, stride, 0, 0, W, H);
      q[l][b][1] = quantise(plane, stride, 0, H, W, H);
      q[l][b][2] = quantise(plane, stride, W, 0, W, H);
      q[l][b][3] = quantise(plane, stride, W, H, W, H);
      if (l == 0) break;
      // The next level works on an even size, so an odd W or H gains one repeated column or row.
      const size_t next = 2 * Ws[l - 1];
      Plane low(next * 2 * Hs[l - 1]);
      for (size_t y = 0; y < 2 * Hs[l - 1]; ++y) {
        const double* from = &plane[std::min(y, H - 1) * stride];
        std::copy_n(from, W, &low[y * next]);
        std::fill(&low[y * next] + W, &low[y * next] + next, from[W - 1]);
      }
      plane = std::move(low);
      stride = next;
    }
  }
  EcwFile file;
  file.levels.resize(L);
  for (uint32_t l = 0; l < L; ++l) file.levels[l] = {2 * Ws[l], 2 * Hs[l], {}};
  // Reference reconstruction of the quantised coefficients.
  for (size_t b = 0; b < bands && o.keep_reference; ++b) {
    // Starts from the quantised LL, not the plane above, and scales by step as a decoder would.
    Plane ll(q[0][b][0].begin(), q[0][b][0].end());
    for (double& v : ll) v *= step;
    for (uint32_t l = 0; l < L; ++l) {
      Plane sub[4];
      sub[0] = ll;
      for (int k = 1; k < 4; ++k) {
        sub[k].assign(q[l][b][k].begin(), q[l][b][k].end());
        for (double& v : sub[k]) v *= step;
      }
      Plane out = Synthesis2D(sub, Ws[l], Hs[l]);
      file.levels[l].bands.push_back(out);
      // A level's output is cut to the size of the next level's subbands, or to the image after
      // the last; file.levels keeps it uncut.
      const size_t nw = l + 1 < L ? Ws[l + 1] : width, nh = l + 1 < L ? Hs[l + 1] : height;
      ll = Crop(out, 2 * Ws[l], nw, nh);
    }
    file.reference.push_back(std::move(ll));
  }

  // Tiles, stage by stage, row by row.
  std::vector<std::vector<uint8_t>> tiles;
  // Runs on across tiles and levels, so the encoding cycle does not restart in each tile.
  size_t stream_index = 0;
  for (uint32_t l = 0; l < L; ++l) {
    // Level 0 carries its LL as a fourth subband; for the others 4 - nsub + k starts at 1 and
    // skips the empty slot.
    const uint32_t nsub = l == 0 ? 4 : 3;
    const uint32_t across = (Ws[l] + o.block_width - 1) / o.block_width;
    const uint32_t down = (Hs[l] + o.block_height - 1) / o.block_height;
    for (uint32_t tr = 0; tr < down; ++tr)
      for (uint32_t tc = 0; tc < across; ++tc) {
        const uint32_t x0 = tc * o.block_width, y0 = tr * o.block_height;
        const uint32_t tw = std::min<uint32_t>(o.block_width, Ws[l] - x0);
        const uint32_t th = std::min<uint32_t>(o.block_height, Hs[l] - y0);
        std::vector<std::vector<uint8_t>> streams;
        bool all_zero = true;
        for (size_t b = 0; b < bands; ++b)
          for (uint32_t k = 0; k < nsub; ++k) {
            const std::vector<int16_t>& plane = q[l][b][4 - nsub + k];
            std::vector<int16_t> v;
            for (uint32_t y = 0; y < th; ++y)
              for (uint32_t x = 0; x < tw; ++x) v.push_back(plane[uint64_t{y0 + y} * Ws[l] + x0 + x]);
            all_zero = all_zero && std::all_of(v.begin(), v.end(), [](int16_t x) { return x == 0; });
            streams.push_back(EncodeStream(ChooseEncoding(o.encoding, stream_index++, v), v));
          }
        std::vector<uint8_t> tile;
        // A tile of nothing but zeros may be left without bytes; it is still pushed, so that tile
        // numbers match the index.
        if (!(all_zero && o.empty_zero_tiles)) {
          uint32_t offset = 0;
          for (size_t k = 1; k < streams.size(); ++k) {
            // The table holds a start for each stream but the first, counted from the end of the
            // table: lengths 5, 7 and 9 give 5 and 12.
            offset += static_cast<uint32_t>(streams[k - 1].size());
            PutBe32(tile, offset);
          }
          for (const auto& s : streams) tile.insert(tile.end(), s.begin(), s.end());
        }
        tiles.push_back(std::move(tile));
      }
  }
  file.tile_count = tiles.size();

  std::vector<uint8_t> records;
  for (uint32_t l = 0; l < L; ++l) {
    records.push_back(static_cast<uint8_t>(l));
    PutBe32(records, Ws[l]);
    PutBe32(records, Hs[l]);
    for (size_t b = 0; b < bands; ++b) PutBe32(records, o.bin_size);
  }

  std::vector<uint8_t>& f = file.bytes;
  if (o.container != Container::Box) {
    const bool v2 = o.container == Container::Classic2;
    f = {0x65, static_cast<uint8_t>(v2 ? 2 : 1), 0, o.colour_model, static_cast<uint8_t>(L), 4};
    PutBe32(f, width);
    PutBe32(f, height);
    PutBe16(f, static_cast<uint32_t>(bands));
    PutBe16(f, divisor);
    PutBe16(f, o.block_width);
    PutBe16(f, o.block_height);
    if (v2) {
      PutBe16(f, o.target_ratio);
      f.push_back(o.units);
      PutDouble(f, o.cell_x);
      PutDouble(f, o.cell_y);
      PutDouble(f, o.origin_x);
      PutDouble(f, o.origin_y);
      for (const std::string* name : {&o.datum, &o.projection}) {
        // Names are cut or padded with zeros to 16 bytes; one of 16 or more has no terminator.
        uint8_t field[16] = {};
        std::memcpy(field, name->data(), std::min<size_t>(16, name->size()));
        f.insert(f.end(), field, field + 16);
      }
    }
    // The header before this point takes 22 bytes in the first classic form and 89 in the second.
    file.stage_records_offset = f.size();
    f.insert(f.end(), records.begin(), records.end());
    // The index holds one offset more than there are tiles, counted from the start of the tile
    // data, so a length is the difference of two entries. Tiles of 100, 0 and 50 bytes give 0,
    // 100, 100, 150. Each offset is split into four 16-bit words, lowest first, to pass through
    // EncodeStream.
    std::vector<int16_t> words;
    uint64_t offset = 0;
    for (size_t t = 0; t <= tiles.size(); ++t) {
      for (int k = 0; k < 4; ++k) words.push_back(static_cast<int16_t>(static_cast<uint16_t>(offset >> (16 * k))));
      if (t < tiles.size()) offset += tiles[t].size();
    }
    int enc = o.directory_encoding;
    // Offset words use all 16 bits, so an offset of 20000 already rules out the symbol encodings.
    if ((enc == 2 || enc == 6) && !Symbolic(words)) enc = 1;
    const std::vector<uint8_t> directory = EncodeStream(enc, words);
    file.tile_index_offset = f.size();
    PutBe32(f, static_cast<uint32_t>(directory.size()));
    f.insert(f.end(), directory.begin(), directory.end());
    for (const auto& t : tiles) f.insert(f.end(), t.begin(), t.end());
    return file;
  }

  // Box form: signature box, ecwh with ihdr, optional gtif, then ecwc with the
  // stage records, the tile table and the tile data.
  f = {0, 0, 0, 16, 'e', 'c', 'w', 'z', 0, 0, 0, 0, 0, 0, 0, 0};
  // Box lengths include their own 8 header bytes, and the ihdr content is 22 bytes.
  PutBe32(f, 8 + 8 + 22);
  f.insert(f.end(), {'e', 'c', 'w', 'h'});
  PutBe32(f, 8 + 22);
  f.insert(f.end(), {'i', 'h', 'd', 'r', 0, 0, o.colour_model});
  // Height comes before width here, the reverse of the classic header.
  PutBe32(f, height);
  PutBe32(f, width);
  PutBe16(f, static_cast<uint32_t>(bands));
  f.push_back(static_cast<uint8_t>(L));
  f.push_back(4);
  PutBe16(f, o.block_width);
  PutBe16(f, o.block_height);
  f.push_back(0);
  PutBe16(f, o.target_ratio);
  if (o.scale_x || o.tie_x || o.epsg || o.geographic) {
    // Each entry that follows is a big-endian tag and byte length, then a little-endian payload.
    std::vector<uint8_t> g = {0, 0, 0, 0, 0};
    if (o.scale_x) {
      PutBe16(g, 33550);
      PutBe32(g, 24);
      PutDouble(g, *o.scale_x);
      PutDouble(g, o.scale_y.value_or(*o.scale_x));
      PutDouble(g, 0);
    }
    if (o.tie_x) {
      PutBe16(g, 33922);
      PutBe32(g, 48);
      for (double d : {0.0, 0.0, 0.0, *o.tie_x, o.tie_y.value_or(0.0), 0.0}) PutDouble(g, d);
    }
    std::vector<uint16_t> keys = {1, 1, 0, 0, 1024, 0, 1, static_cast<uint16_t>(o.geographic ? 2 : 1)};
    if (o.epsg) keys.insert(keys.end(), {static_cast<uint16_t>(o.geographic ? 2048 : 3072), 0, 1, *o.epsg});
    // Keys are groups of four words, the first being a header that counts the rest: 1 without
    // epsg, 2 with it.
    keys[3] = static_cast<uint16_t>(keys.size() / 4 - 1);
    PutBe16(g, 34735);
    PutBe32(g, static_cast<uint32_t>(2 * keys.size()));
    for (uint16_t k : keys) PutLe(g, k, 2);
    PutBe32(f, static_cast<uint32_t>(8 + g.size()));
    f.insert(f.end(), {'g', 't', 'i', 'f'});
    f.insert(f.end(), g.begin(), g.end());
  }
  file.ecwc_offset = f.size();
  // The length is not known until the tiles are in place, so a zero stands here and SetBe32 fills
  // it in at the end.
  const size_t ecwc_length_at = f.size();
  PutBe32(f, 0);
  f.insert(f.end(), {'e', 'c', 'w', 'c'});
  file.stage_records_offset = f.size();
  f.insert(f.end(), records.begin(), records.end());
  f.insert(f.end(), {0, 0, 0, 0, 1});
  file.tile_index_offset = f.size();
  // Unlike the classic index, entries are absolute file offsets with lengths, 12 bytes per tile.
  // With the table at 200, tiles of 100, 0 and 50 bytes give (236, 100), (0, 0), (336, 50).
  uint64_t data = f.size() + 12 * tiles.size();
  for (const auto& t : tiles) {
    PutLe(f, t.empty() ? 0 : data, 8);
    PutLe(f, t.size(), 4);
    data += t.size();
  }
  for (const auto& t : tiles) f.insert(f.end(), t.begin(), t.end());
  SetBe32(f, ecwc_length_at, static_cast<uint32_t>(f.size() - file.ecwc_offset));
  return file;
}

// If the file cannot be opened the stream is already in a failed state, so the write does nothing
// and the result is false.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace lumetra::tilewave::testing
