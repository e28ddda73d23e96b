/*
 * Edits a LAS cloud in place so that it agrees with a surface raster. A first pass streams the
 * records in chunks, drops those that contradict the surface, packs the rest towards the front and
 * marks the quarter cells they cover. A second pass appends synthetic records for the unmarked
 * quarters, after which the record count and bounds are finished. The removal has to be complete
 * before the filling, because a quarter that lost all its points must be filled. FloorGrid is
 * built beforehand by the caller and gives the removal a local lower limit.
 */
#include "tools/densor/cloud_completion.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/byte_reader.h"
#include "tools/densor/las_writer.h"

namespace lumetra::dense {

namespace {

// Greater than any real height, so the minimum over neighbouring blocks keeps it only when none of
// them has a value.
constexpr float kNoFloor = 3e38f;
// Records per read and write. With 34-byte records each of the two buffers takes about 36 MB.
constexpr size_t kChunk = 1 << 20;

}  // namespace

// The divisions round up, so a width of 10 with factor 4 gives 3 columns, the last one 2 cells
// wide. They use factor_, which therefore has to stay declared before columns_ and rows_.
FloorGrid::FloorGrid(const std::vector<float>& heights, int width, int height, float empty, int factor)
    : factor_(std::max(1, factor)),
      columns_((width + factor_ - 1) / factor_),
      rows_((height + factor_ - 1) / factor_) {
  // A twentieth of a full block, at least one cell: factor 16 asks for 12 heights. Blocks cut off
  // by the raster's edge must reach the same count.
  const int minimum = std::max(1, factor_ * factor_ / 20);
  std::vector<float> block(static_cast<size_t>(columns_) * rows_, kNoFloor);
  std::vector<float> values;
  const bool sized = heights.size() == static_cast<size_t>(width) * height;
  for (int by = 0; by < rows_ && sized; ++by)
    for (int bx = 0; bx < columns_; ++bx) {
      values.clear();
      for (int r = by * factor_; r < std::min(height, (by + 1) * factor_); ++r)
        for (int c = bx * factor_; c < std::min(width, (bx + 1) * factor_); ++c) {
          const float v = heights[static_cast<size_t>(r) * width + c];
          if (v != empty) values.push_back(v);
        }
      if (static_cast<int>(values.size()) < minimum) continue;
      // Index size / 20 passes over a few low outliers: of 100 heights the sixth lowest is taken,
      // of fewer than 20 the lowest.
      std::nth_element(values.begin(), values.begin() + values.size() / 20, values.end());
      block[static_cast<size_t>(by) * columns_ + bx] = values[values.size() / 20];
    }
  // Written to a second array, because taking the minimum in place would carry a low value on from
  // block to block.
  floor_.assign(block.size(), kNoFloor);
  for (int by = 0; by < rows_; ++by)
    for (int bx = 0; bx < columns_; ++bx) {
      float low = kNoFloor;
      for (int y = std::max(0, by - 1); y <= std::min(rows_ - 1, by + 1); ++y)
        for (int x = std::max(0, bx - 1); x <= std::min(columns_ - 1, bx + 1); ++x)
          low = std::min(low, block[static_cast<size_t>(y) * columns_ + x]);
      floor_[static_cast<size_t>(by) * columns_ + bx] = low;
    }
}

float FloorGrid::At(int column, int row) const {
  // Tested before the division, which rounds towards zero: column -1 would otherwise land in block
  // 0.
  if (column < 0 || row < 0) return kNoFloor;
  const int bx = column / factor_, by = row / factor_;
  if (bx >= columns_ || by >= rows_) return kNoFloor;
  return floor_[static_cast<size_t>(by) * columns_ + bx];
}

// The surface and classes are required; null flatCells or floor and an empty colours function
// switch off their step. The counts reach result even when the final writing fails, but not on the
// earlier returns.
bool CompleteCloudFromDsm(const std::filesystem::path& las, const DsmGrid& grid, const CompletionInputs& in,
                          CompletionResult* result, std::string* error) {
  const int w = grid.width(), h = grid.height();
  const size_t cells = static_cast<size_t>(w) * h;
  if (!in.surface || !in.classes || in.surface->size() != cells || in.classes->size() != cells ||
      (in.flatCells && in.flatCells->size() != cells)) {
    if (error) *error = "roof fill: raster size mismatch";
    return false;
  }
  // The system's reason of the call that failed follows the path (errno is
  // cleared first, so a reason is one of this edit's).
  errno = 0;
  auto fail = [&](const char* prefix) {
    const int code = errno;
    if (error) *error = prefix + las.string() + (code != 0 ? std::string(": ") + std::strerror(code) : std::string());
    return false;
  };
  LasHeaderInfo header;
  std::FILE* file = OpenLasForEditing(las, header, error);
  if (!file) return false;
  const std::vector<float>& surface = *in.surface;
  const std::vector<uint8_t>& classes = *in.classes;
  const size_t rl = header.recordLength;
  const double west = grid.west(), north = grid.north(), cell = grid.cell();
  // The bounds are rebuilt from the points that stay or are added, since a removed point may have
  // held an extreme.
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  auto widen = [&](const double xyz[3]) {
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], xyz[a]);
      hi[a] = std::max(hi[a], xyz[a]);
    }
  };
  // 64 bits, because a grid of 40000 x 40000 cells has 6.4 billion quarters.
  const int64_t qw = 2 * static_cast<int64_t>(w), qh = 2 * static_cast<int64_t>(h);
  std::vector<bool> quarters(static_cast<size_t>(qw * qh), false);
  CompletionResult counts;
  std::vector<uint8_t> buffer(kChunk * rl), out(kChunk * rl);
  // Never ahead of done in the loop below, so packing the kept records overwrites only records
  // already read.
  uint64_t written = 0;
  for (uint64_t done = 0; done < header.count;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, header.count - done));
    if (!ReadLasRecords(file, header, done, n, buffer.data())) {
      std::fclose(file);
      return fail("LAS read failed: ");
    }
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* r = &buffer[i * rl];
      double xyz[3];
      LasRecordPoint(header, r, xyz);
      // Kept as doubles until the range is checked: a far point could overflow an int, and a cast
      // alone would pull -0.5 into column 0.
      const double col = std::floor((xyz[0] - west) / cell), row = std::floor((north - xyz[1]) / cell);
      if (col >= 0 && col < w && row >= 0 && row < h) {
        const int c = static_cast<int>(col), rr = static_cast<int>(row);
        const size_t at = static_cast<size_t>(rr) * w + c;
        const double s = surface[at];
        // Works in both directions and comes first, so a point it removes is not counted in
        // removedBelow. At surface 10 and tolerance 0.15, 10.1 stays and 10.3 goes.
        if ((classes[at] == 2 || classes[at] == 4) && std::fabs(xyz[2] - s) > in.tolerance) {
          ++counts.removed;
          continue;
        }
        if (in.flatCells && (*in.flatCells)[at] && xyz[2] < s - in.marginBelowFlat) {
          ++counts.removed;
          ++counts.removedBelow;
          continue;
        }
        if (in.floor && xyz[2] < static_cast<double>(in.floor->At(c, rr)) - in.depthBelowFloor) {
          ++counts.removed;
          ++counts.removedBelow;
          continue;
        }
      }
      // Reached only by kept points, so a removed point leaves its quarter open for a synthetic
      // one.
      const double qc = std::floor((xyz[0] - west) / (cell / 2)), qr = std::floor((north - xyz[1]) / (cell / 2));
      if (qc >= 0 && qc < qw && qr >= 0 && qr < qh) quarters[static_cast<size_t>(qr) * qw + static_cast<size_t>(qc)] = true;
      std::copy_n(r, rl, &out[kept * rl]);
      ++kept;
      widen(xyz);
    }
    if (kept > 0 && !WriteLasRecords(file, header, written, kept, out.data())) {
      std::fclose(file);
      return fail("LAS write failed: ");
    }
    written += kept;
    done += n;
  }
  // Each cell owns a 2 x 2 patch of quarters: row 1, column 2, q 3 is quarter row 3, column 5.
  auto quarterSet = [&](int row, int col, int q) {  // q: 0 NW, 1 NE, 2 SW, 3 SE
    return quarters[static_cast<size_t>(2 * row + q / 2) * qw + static_cast<size_t>(2 * col + q % 2)];
  };
  std::vector<int64_t> todo;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      // Written as a negation so that NaN is skipped too.
      if (!(surface[static_cast<size_t>(r) * w + c] > -9000)) continue;
      for (int q = 0; q < 4; ++q) {
        if (!quarterSet(r, c, q)) {
          todo.push_back(static_cast<int64_t>(r) * w + c);
          break;
        }
      }
    }
  std::vector<uint8_t> colours, flags;
  if (in.colours) {
    colours.assign(cells * 3, 0);
    flags.assign(cells, 0);
    in.colours(todo, colours, flags);
  }
  // Bilinear between cell centres, with the weights of missing cells left out of the divisor. The
  // callers ask only at quarter centres of cells with a height, where that cell alone weighs 0.75
  // x 0.75 = 0.5625, so the divisor is never zero.
  auto surfaceAt = [&](double x, double y) {
    const double fx = (x - west) / cell - 0.5, fy = (north - y) / cell - 0.5;
    const int c0 = static_cast<int>(std::floor(fx)), r0 = static_cast<int>(std::floor(fy));
    const double tx = fx - c0, ty = fy - r0;
    double sum = 0, weights = 0;
    for (int k = 0; k < 4; ++k) {
      const int c = c0 + k % 2, r = r0 + k / 2;
      if (c < 0 || c >= w || r < 0 || r >= h) continue;
      const float v = surface[static_cast<size_t>(r) * w + c];
      if (!(v > -9000)) continue;
      const double wt = (k % 2 ? tx : 1 - tx) * (k / 2 ? ty : 1 - ty) + 1e-9;
      sum += wt * v;
      weights += wt;
    }
    return sum / weights;
  };
  size_t pending = 0;
  bool ok = true;
  // Continues at written, behind the kept records, and reuses their buffer. After one failed write
  // ok stays false and the later writes are skipped.
  auto flush = [&] {
    if (pending == 0) return;
    ok = ok && WriteLasRecords(file, header, written, pending, out.data());
    written += pending;
    pending = 0;
  };
  for (const int64_t at : todo) {
    const int row = static_cast<int>(at / w), col = static_cast<int>(at % w);
    uint8_t rgb[3] = {128, 128, 128};
    if (!flags.empty() && flags[at]) {
      std::copy_n(&colours[at * 3], 3, rgb);
    } else {
      bool found = false;
      // Searches square rings outwards from the cell itself; the first colour found wins, northern
      // rows before southern and western columns before eastern. Class 1 cells lend no colour, and
      // grey remains when 12 rings give nothing.
      for (int radius = 0; radius <= 12 && !found; ++radius)
        for (int r = row - radius; r <= row + radius && !found; ++r)
          for (int c = col - radius; c <= col + radius && !found; ++c) {
            if (std::max(std::abs(r - row), std::abs(c - col)) != radius) continue;
            if (r < 0 || r >= h || c < 0 || c >= w) continue;
            const int64_t other = static_cast<int64_t>(r) * w + c;
            if (classes[other] == 1) continue;
            found = grid.CellColour(other, rgb);
          }
    }
    const uint8_t cls = classes[at];
    // The synthetic bit is 32, so these are classes 6, 9 and 1 with that bit set.
    const uint8_t classification = (cls == 1 || cls == 2) ? 38 : cls == 4 ? 41 : 33;
    for (int q = 0; q < 4; ++q) {
      if (quarterSet(row, col, q)) continue;
      const double xyz[3] = {west + (col + 0.25 + (q % 2 ? 0.5 : 0)) * cell,
                             north - (row + 0.25 + (q / 2 ? 0.5 : 0)) * cell, 0};
      const double point[3] = {xyz[0], xyz[1], surfaceAt(xyz[0], xyz[1])};
      uint8_t* r = &out[pending * rl];
      // The buffer still holds older records, so every field not set below has to be cleared.
      std::memset(r, 0, rl);
      for (int a = 0; a < 3; ++a) {
        base::StoreLE(r + 4 * a, static_cast<uint32_t>(LasScaled(point[a], header.offset[a], header.scale[a])));
      }
      // Return 1 of 1: the return number is in the low three bits, the number of returns in the
      // next three.
      r[14] = 9;
      r[15] = classification;
      // 257 stretches 0..255 over the full 16 bits: 128 becomes 32896 and 255 becomes 65535.
      base::StoreLE(r + 20, static_cast<uint16_t>(rgb[0] * 257));
      base::StoreLE(r + 22, static_cast<uint16_t>(rgb[1] * 257));
      base::StoreLE(r + 24, static_cast<uint16_t>(rgb[2] * 257));
      widen(point);
      ++counts.added;
      if (cls == 1 || cls == 2) ++counts.addedOnRoofs;
      if (++pending == kChunk) flush();
    }
  }
  flush();
  ok = ok && FinishLasEditing(file, header, written, lo, hi);
  // Closes the file even after a failure, and counts a failed close, since buffered data may be
  // written only then.
  ok = std::fclose(file) == 0 && ok;
  if (result) *result = counts;
  if (!ok) return fail("LAS write failed: ");
  return true;
}

}  // namespace lumetra::dense
