/*
 * Rewrites a LAS cloud to agree with a height grid whose first row is the northernmost. A first
 * pass over the records samples their distance from plane cells and derives the snapping
 * tolerance; a second moves, keeps or drops the points. Kept points mark a bitmap of sub-cells,
 * and the sub-cells left unmarked then get synthetic points, coloured from sums gathered in the
 * second pass. Header counts and bounds are written last, over the copied header, because they are
 * known only then, and the commit follows.
 */
#include "tools/densor/surface/cloud_snap.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "base/atomic_file.h"
#include "base/byte_reader.h"

namespace lumetra::dense {

namespace {

constexpr size_t kSnapChunk = 1048576;
// Whatever the record length, a chunk's buffer stays below this.
constexpr size_t kSnapChunkBytes = size_t{64} << 20;
constexpr size_t kSnapHeader = 227;

// Reorders v and needs at least one value. An even count gives the upper of the two middle values:
// 1, 2, 3, 4 gives 3.
double SnapMedian(std::vector<float>& v) {
  const size_t mid = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
  return v[mid];
}

// Starts inside out, so the first point added sets both ends. Without a point the infinities
// remain and must not reach the header.
struct SnapBounds {
  double lo[3] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                  std::numeric_limits<double>::infinity()};
  double hi[3] = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity()};
  void Add(double x, double y, double z) {
    const double p[3] = {x, y, z};
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
  }
};

}  // namespace

double SampleSurfaceBilinear(double x, double y, const RegularizedSurface& s, double originX, double originY,
                             double cellSize, int width, int height, float nodata) {
  // Half a cell is taken off because heights belong to cell centres. A point 1.2 cells east of the
  // origin gives u = 0.7, so column 0 weighs 0.3 and column 1 weighs 0.7.
  const double u = (x - originX) / cellSize - 0.5, v = (originY - y) / cellSize - 0.5;
  const double c0 = std::floor(u), r0 = std::floor(v);
  const double fx = u - c0, fy = v - r0;
  double sum = 0, weight = 0;
  for (int dr = 0; dr <= 1; ++dr) {
    for (int dc = 0; dc <= 1; ++dc) {
      const double r = r0 + dr, c = c0 + dc;
      if (r < 0 || c < 0 || r >= height || c >= width) continue;
      const float h = s.heights[static_cast<size_t>(r) * width + static_cast<size_t>(c)];
      if (h == nodata) continue;
      // The tiny addition keeps the weight above zero when the only filled neighbours have no
      // share, as for a point exactly on the centre of an empty cell.
      const double w = (dc ? fx : 1 - fx) * (dr ? fy : 1 - fy) + 1e-9;
      sum += w * h, weight += w;
    }
  }
  // SurfaceHeightAt does not meet this 0.0: it has already found the point's own cell filled, and
  // that cell is one of the four.
  return weight > 0 ? sum / weight : 0.0;
}

bool SurfaceHeightAt(double x, double y, const RegularizedSurface& s, double originX, double originY, double cellSize,
                     int width, int height, float nodata, int* row, int* column, double* z) {
  const double c = std::floor((x - originX) / cellSize), r = std::floor((originY - y) / cellSize);
  // Tested as doubles before the casts, so a far-off coordinate is not forced into an integer; the
  // negated form also turns away NaN.
  if (!(r >= 0 && c >= 0 && r < height && c < width)) return false;
  const size_t i = static_cast<size_t>(r) * width + static_cast<size_t>(c);
  if (s.heights[i] == nodata) return false;
  *row = static_cast<int>(r), *column = static_cast<int>(c);
  // The plane is anchored at the cell's centre: a height of 10 with slopeX 0.1 gives 10.02 at a
  // point 0.2 east of it.
  if (s.window[i] != 0) {
    const double cx = originX + (c + 0.5) * cellSize, cy = originY - (r + 0.5) * cellSize;
    *z = s.heights[i] + static_cast<double>(s.slopeX[i]) * (x - cx) + static_cast<double>(s.slopeY[i]) * (y - cy);
  } else {
    *z = SampleSurfaceBilinear(x, y, s, originX, originY, cellSize, width, height, nodata);
  }
  return true;
}

bool SnapCloudToSurfaces(const std::filesystem::path& lasPath, double originX, double originY, double cellSize,
                         int width, int height, float nodata, const RegularizedSurface& surface,
                         const RegularizeOptions& options, bool keepFacades, CloudSnapStats* stats,
                         std::string* error) {
  // Only stores the message: once f is open, each exit has to close it first, except through
  // writeFailed, which does so itself.
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  const size_t cells = static_cast<size_t>(std::max(width, 0)) * std::max(height, 0);
  if (surface.heights.size() != cells || surface.slopeX.size() != cells || surface.slopeY.size() != cells ||
      surface.window.size() != cells) {
    return fail("regularize: raster size mismatch");
  }
  const std::string path = lasPath.string();
  // The system's reason of a failed call (errno cleared first, so it is one of this edit's).
  errno = 0;
  const auto reason = [] { return errno != 0 ? std::string(": ") + std::strerror(errno) : std::string(); };
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f) return fail("cannot open " + path + reason());
  uint8_t header[kSnapHeader];
  if (std::fread(header, 1, kSnapHeader, f) != kSnapHeader || std::memcmp(header, "LASF", 4) != 0) {
    std::fclose(f);
    return fail("not a LAS: " + path);
  }
  const uint32_t dataOffset = base::LoadLE<uint32_t>(header + 96);
  const int format = header[104] & 0x3F;
  const uint16_t recordLength = base::LoadLE<uint16_t>(header + 105);
  const uint64_t count = base::LoadLE<uint32_t>(header + 107);
  double scale[3], offset[3];
  for (int k = 0; k < 3; ++k) {
    scale[k] = base::LoadLE<double>(header + 131 + 8 * k);
    offset[k] = base::LoadLE<double>(header + 155 + 8 * k);
  }
  // Where red starts within a record. In format 3 the GPS time comes before it, hence 28; -1
  // switches off each colour step below.
  const int colourAt = format == 2 ? 20 : format == 3 ? 28 : -1;
  // Records too short for their coordinates (or colour), or unusable scales,
  // are refused before anything is read or written.
  if (recordLength < 20 || (colourAt >= 0 && recordLength < colourAt + 6) || dataOffset < kSnapHeader ||
      !(scale[0] > 0 && scale[1] > 0 && scale[2] > 0)) {
    std::fclose(f);
    return fail("not a LAS: " + path);
  }
  // The records must lie in the file before any buffer is sized from them.
  struct stat st;
  if (::fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(f);
    return fail("cannot open " + path);
  }
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  // The first test keeps the unsigned subtraction from wrapping. With 1000 bytes, offset 227 and
  // records of 34, 773 / 34 leaves room for 22 points, so a header counting 23 is refused.
  if (dataOffset > fileSize || (fileSize - dataOffset) / recordLength < count) {
    std::fclose(f);
    // As a short read, said before any record is read: the file stays untouched.
    return fail("LAS read failed: " + path + " (the header counts " + std::to_string(count) + " points of " +
                std::to_string(recordLength) + " bytes from offset " + std::to_string(dataOffset) +
                ", the file holds " + std::to_string(fileSize) + " bytes)");
  }
  // The tool mode hands over whatever cloud it was given. Records of formats 6
  // and up lay out returns and classes otherwise, and a 1.3 or 1.4 file may keep
  // waveforms or extended records after its points, which the rewrite (taking
  // over only what lies before the points) would drop: such files are refused
  // as they are rather than rewritten wrongly.
  if (format > 5) {
    std::fclose(f);
    return fail("LAS point format " + std::to_string(format) + " cannot be snapped (formats 0 to 5 only): " + path);
  }
  const int minor = header[24] == 1 ? header[25] : 0;
  if (minor >= 3 && fileSize > dataOffset + count * recordLength) {
    std::fclose(f);
    return fail("LAS file keeps data after its points (waveforms or extended records), which rewriting would "
                "destroy: " + path);
  }
  // A 1.4 header also counts its points in 64 bits; it must agree before and
  // is rewritten with the new count after.
  uint8_t wideCounts[16] = {};
  const bool wideHeader = minor >= 4 && base::LoadLE<uint16_t>(header + 94) >= 375 && dataOffset >= 375;
  if (wideHeader) {
    if (std::fseek(f, 247, SEEK_SET) != 0 || std::fread(wideCounts, 1, sizeof wideCounts, f) != sizeof wideCounts ||
        base::LoadLE<uint64_t>(wideCounts) != count) {
      std::fclose(f);
      return fail("not a LAS: " + path);
    }
  }
  const size_t chunk = std::clamp<size_t>(kSnapChunkBytes / recordLength, 1, kSnapChunk);
  std::vector<uint8_t> buffer;
  // Refills the shared buffer, so pointers into it hold only until the next call. A short read
  // counts as failure.
  auto readChunk = [&](uint64_t first, size_t n) {
    buffer.resize(n * recordLength);
    return std::fseek(f, static_cast<long>(dataOffset + first * recordLength), SEEK_SET) == 0 &&
           std::fread(buffer.data(), 1, buffer.size(), f) == buffer.size();
  };
  auto coord = [&](const uint8_t* rec, int k) { return base::LoadLE<int32_t>(rec + 4 * k) * scale[k] + offset[k]; };
  // Point noise from a sample of the points over plane cells.
  std::vector<float> residuals;
  // Integer division: below 4000000 points each one is sampled, and 5000000 give step 2, hence
  // 2500000 samples.
  const uint64_t step = std::max<uint64_t>(count / 2000000, 1);
  for (uint64_t first = 0; first < count; first += chunk) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk, count - first));
    if (!readChunk(first, n)) {
      std::fclose(f);
      return fail("LAS read failed: " + path);
    }
    for (size_t k = 0; k < n; ++k) {
      if ((first + k) % step != 0) continue;
      const uint8_t* rec = buffer.data() + k * recordLength;
      int row = 0, col = 0;
      double h = 0;
      const double x = coord(rec, 0), y = coord(rec, 1), z = coord(rec, 2);
      if (SurfaceHeightAt(x, y, surface, originX, originY, cellSize, width, height, nodata, &row, &col, &h) &&
          surface.window[static_cast<size_t>(row) * width + col] != 0) {
        residuals.push_back(static_cast<float>(z - h));
      }
    }
  }
  double pointNoise = surface.noise;
  // With too few samples the surface's own noise stays. Otherwise the spread is the median
  // distance from the median, which a minority of stray points hardly moves, scaled to match a
  // standard deviation for normal noise: 0.05 gives about 0.074.
  if (residuals.size() > 100) {
    const double median = SnapMedian(residuals);
    for (float& r : residuals) r = static_cast<float>(std::fabs(r - median));
    pointNoise = 1.4826 * SnapMedian(residuals);
  }
  double tolerance = options.cloudTolerance;
  // A positive option is used as given; zero, a negative value or NaN lets the data decide.
  if (!(tolerance > 0)) {
    // The stricter limit counts, but not below the minimum: 0.30 and 0.12 with a minimum of 0.05
    // give 0.12, while 0.30 and 0.02 give 0.05.
    const double t = std::min(options.cloudThresholdFactor * surface.threshold, options.cloudNoiseFactor * pointNoise);
    tolerance = t > options.minCloudTolerance ? t : options.minCloudTolerance;
  }
  // The snapped cloud is written beside the file and replaces it only once it
  // is whole: a failed write (a full disk) or a read that breaks off leaves the
  // cloud as it was. The header's other bytes and the variable-length records
  // are taken over as they are.
  base::AtomicFile out;
  const auto writeFailed = [&] {
    const std::string& system = out.failure().systemMessage;
    std::fclose(f);
    return fail("LAS write failed: " + path + (system.empty() ? reason() : ": " + system));
  };
  if (!out.Open(lasPath).ok()) return writeFailed();
  {
    std::vector<uint8_t> head(std::min<size_t>(dataOffset, kSnapChunkBytes));
    if (std::fseek(f, 0, SEEK_SET) != 0) {
      std::fclose(f);
      return fail("LAS read failed: " + path);
    }
    for (uint64_t done = 0; done < dataOffset;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(head.size(), dataOffset - done));
      if (std::fread(head.data(), 1, n, f) != n) {
        std::fclose(f);
        return fail("LAS read failed: " + path);
      }
      if (!out.Write(head.data(), n).ok()) return writeFailed();
      done += n;
    }
  }
  // Second pass: snap, keep facades, drop fog; colours and coverage per cell.
  const int k = std::clamp(options.syntheticPerCell, 1, 4);
  const size_t bitsWide = static_cast<size_t>(width) * k;
  std::vector<uint8_t> covered(bitsWide * static_cast<size_t>(height) * k / 8 + 1, 0);
  std::vector<uint32_t> sums(colourAt >= 0 ? 3 * cells : 0, 0);
  std::vector<uint16_t> counts(colourAt >= 0 ? cells : 0, 0);
  CloudSnapStats s;
  s.pointNoise = pointNoise;
  s.tolerance = tolerance;
  SnapBounds bounds;
  uint64_t written = 0;
  std::vector<uint8_t> kept;
  // Marks the sub-cell under a kept point; points off the grid mark nothing. With cells of 1 and k
  // = 2, a point 0.6 east and 0.2 south of the origin sets bit 1.
  auto cover = [&](double x, double y) {
    const double c = std::floor((x - originX) / cellSize * k), r = std::floor((originY - y) / cellSize * k);
    if (c < 0 || r < 0 || c >= static_cast<double>(bitsWide) || r >= static_cast<double>(height) * k) return;
    const size_t bit = static_cast<size_t>(r) * bitsWide + static_cast<size_t>(c);
    covered[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
  };
  // Every write is checked; the first failure sticks and is reported at the end.
  auto flush = [&](const std::vector<uint8_t>& records) {
    if (records.empty() || !out.Write(records.data(), records.size()).ok()) return;
    // Only records that were written are counted, since this sum becomes the header's point count.
    written += records.size() / recordLength;
  };
  for (uint64_t first = 0; first < count; first += chunk) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk, count - first));
    if (!readChunk(first, n)) {
      // The statistics speak of a whole read; a broken second pass leaves
      // them, and the file, as they were.
      std::fclose(f);
      return fail("LAS read failed: " + path);
    }
    kept.clear();
    for (size_t i = 0; i < n; ++i) {
      uint8_t* rec = buffer.data() + i * recordLength;
      ++s.points;
      const double x = coord(rec, 0), y = coord(rec, 1);
      double z = coord(rec, 2), h = 0;
      int row = 0, col = 0;
      if (SurfaceHeightAt(x, y, surface, originX, originY, cellSize, width, height, nodata, &row, &col, &h)) {
        const size_t cell = static_cast<size_t>(row) * width + col;
        // Colour is gathered before the point's fate is decided, so dropped points also lend
        // theirs to the cell. Stopping at 65535 keeps counts from wrapping, and the sums then
        // reach at most 65535 * 255, well within 32 bits.
        if (colourAt >= 0 && counts[cell] < 65535) {
          for (int ch = 0; ch < 3; ++ch) sums[3 * cell + ch] += base::LoadLE<uint16_t>(rec + colourAt + 2 * ch) >> 8;
          ++counts[cell];
        }
        if (std::fabs(z - h) <= tolerance) {
          // Only z is rewritten, in the file's own scale and offset; x and y stay, so the point
          // keeps its cell.
          base::StoreLE<int32_t>(rec + 8, static_cast<int32_t>(std::lround((h - offset[2]) / scale[2])));
          z = h;
          ++s.snapped;
        } else {
          bool facade = false;
          if (keepFacades) {
            // Lowest and highest filled height in the 3 by 3 cells around the point, cut off at
            // the grid's edge. The point's own cell is filled, so both end up finite.
            float lo = std::numeric_limits<float>::infinity(), hi = -lo;
            for (int r = std::max(0, row - 1); r <= std::min(height - 1, row + 1); ++r) {
              for (int c = std::max(0, col - 1); c <= std::min(width - 1, col + 1); ++c) {
                const float v = surface.heights[static_cast<size_t>(r) * width + c];
                if (v == nodata) continue;
                lo = std::min(lo, v), hi = std::max(hi, v);
              }
            }
            // A facade point hangs clearly between the two levels of a step. With tolerance 0.1
            // and heights from 10 to 16, z = 13 stays and 16.5 goes; a step of 0.2 or less keeps
            // none.
            facade = hi - lo > 2 * tolerance && lo + tolerance < z && z < hi - tolerance;
          }
          if (!facade) {
            ++s.removed;
            // Skips cover as well, so this point does not close its sub-cell to a synthetic one.
            continue;
          }
          ++s.facade;
        }
      }
      // Points off the grid or over empty cells also arrive here, unchanged and counted in points
      // alone.
      kept.insert(kept.end(), rec, rec + recordLength);
      bounds.Add(x, y, z);
      cover(x, y);
    }
    flush(kept);
  }
  // Synthetic points on the surface no kept point covers.
  if (options.syntheticPoints) {
    // Hides the output file of the same name within this block; flush still writes to the file.
    std::vector<uint8_t> out;
    std::vector<uint8_t> record(recordLength, 0);
    for (int row = 0; row < height; ++row) {
      for (int col = 0; col < width; ++col) {
        const size_t cell = static_cast<size_t>(row) * width + col;
        if (surface.heights[cell] == nodata) continue;
        bool haveColour = false;
        uint32_t rgb[3] = {128, 128, 128};
        for (int sub = 0; sub < k * k; ++sub) {
          const int sr = sub / k, sc = sub % k;
          const size_t bit = (static_cast<size_t>(row) * k + sr) * bitsWide + static_cast<size_t>(col) * k + sc;
          if (covered[bit / 8] & (1u << (bit % 8))) continue;
          // The search runs once per cell, at its first open sub-cell, and the others share the
          // result. Grey 128 remains if nothing is found.
          if (colourAt >= 0 && !haveColour) {
            haveColour = true;
            size_t source = SIZE_MAX;
            if (counts[cell]) source = cell;
            // Widens square by square up to 8 cells away and takes the first coloured cell met, so
            // a nearer ring wins over a farther one.
            for (int d = 1; d <= 8 && source == SIZE_MAX; ++d) {
              for (int dr = -d; dr <= d && source == SIZE_MAX; ++dr) {
                for (int dc = -d; dc <= d; ++dc) {
                  if (std::max(std::abs(dr), std::abs(dc)) != d) continue;
                  const int r = row + dr, c = col + dc;
                  if (r < 0 || c < 0 || r >= height || c >= width) continue;
                  const size_t j = static_cast<size_t>(r) * width + c;
                  if (counts[j]) {
                    source = j;
                    break;
                  }
                }
              }
            }
            if (source != SIZE_MAX) {
              for (int ch = 0; ch < 3; ++ch) rgb[ch] = sums[3 * source + ch] / counts[source];
            }
          }
          const double x = originX + (col + (sc + 0.5) / k) * cellSize;
          const double y = originY - (row + (sr + 0.5) / k) * cellSize;
          int hr = 0, hc = 0;
          double z = 0;
          // The result needs no test, because the centre lies in a cell already found filled.
          SurfaceHeightAt(x, y, surface, originX, originY, cellSize, width, height, nodata, &hr, &hc, &z);
          std::fill(record.begin(), record.end(), 0);
          const double p[3] = {x, y, z};
          for (int a = 0; a < 3; ++a) {
            base::StoreLE<int32_t>(record.data() + 4 * a,
                                   static_cast<int32_t>(std::lround((p[a] - offset[a]) / scale[a])));
          }
          record[14] = 0x09;
          record[15] = 0x21;
          if (colourAt >= 0) {
            for (int ch = 0; ch < 3; ++ch) {
              // Spreads 8 bits over 16, so 255 becomes 65535 and 128 becomes 32896; the shift by 8
              // above would give the same 8 bits back.
              base::StoreLE<uint16_t>(record.data() + colourAt + 2 * ch, static_cast<uint16_t>(rgb[ch] * 257));
            }
          }
          out.insert(out.end(), record.begin(), record.end());
          bounds.Add(x, y, z);
          ++s.synthetic;
          if (out.size() >= chunk * recordLength) {
            flush(out);
            out.clear();
          }
        }
      }
    }
    flush(out);
  }
  const uint64_t total = written;
  base::StoreLE<uint32_t>(header + 107, static_cast<uint32_t>(total));
  base::StoreLE<uint32_t>(header + 111, static_cast<uint32_t>(total));
  // Header offsets of maximum and minimum for x, y and z. An empty cloud gets zeros in place of
  // the infinities left in bounds.
  const int at[3][2] = {{179, 187}, {195, 203}, {211, 219}};
  for (int a = 0; a < 3; ++a) {
    base::StoreLE<double>(header + at[a][0], total ? bounds.hi[a] : 0.0);
    base::StoreLE<double>(header + at[a][1], total ? bounds.lo[a] : 0.0);
  }
  bool ok = out.WriteAt(0, header, kSnapHeader).ok();
  if (wideHeader) {
    // The 64-bit point count and the count of first returns, as the legacy ones.
    base::StoreLE<uint64_t>(wideCounts, total);
    base::StoreLE<uint64_t>(wideCounts + 8, total);
    ok = out.WriteAt(247, wideCounts, sizeof wideCounts).ok() && ok;
  }
  // The new cloud, offset to point data + n records long, takes the file's place.
  ok = ok && out.Commit().ok();
  // Given out before the outcome is tested: stats are also filled when this last write or the
  // commit fails, whereas the returns further up leave them alone.
  if (stats) *stats = s;
  if (!ok) return writeFailed();
  std::fclose(f);
  return true;
}

}  // namespace lumetra::dense
