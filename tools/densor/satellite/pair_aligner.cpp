/*
 * Brings the heights of several point pairs onto one common level by giving each pair a shift and
 * two tilts. Open sets up a coarse block grid and a scratch file, AddPair adds heights to the
 * block sums and spools the points to that file, Solve finds the corrections and Replay hands out
 * the corrected points. The fitting works on block means in memory; the points themselves are only
 * streamed from the file in chunks. File coordinates are relative to the origin with y growing
 * southwards, while the tilts are measured from the grid centre with north positive, and the
 * helpers convert between the two.
 */
#include "tools/densor/satellite/pair_aligner.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

namespace lumetra::dense {

namespace {

constexpr size_t kChunkRecords = 1048576;
// Blocks with fewer points of a pair give no mean for that pair.
constexpr uint32_t kMinBlockPoints = 8;

// The middle value, or the mean of the two middle values for an even count.
double Median(std::vector<double>& values) {
  // Needs at least one value, which both callers check. It sorts the caller's vector in place;
  // they refill it for the next block.
  const size_t n = values.size();
  std::sort(values.begin(), values.end());
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

// Least squares for difference = shift + east tilt * east + north tilt * north, in three rounds.
// After a round all points are tested again against the new plane, so one dropped earlier can come
// back.
PairCorrection FitPairPlane(const std::vector<double>& east, const std::vector<double>& north,
                            const std::vector<double>& differences) {
  PairCorrection out;
  const size_t k = differences.size();
  // Too few blocks to trust a tilt: the median alone becomes the shift and both tilts stay 0.
  if (k < 50) {
    std::vector<double> r = differences;
    out.blocks = k;
    out.shift = base::UpperMedian(r);
    out.residual = RobustSigma(differences);
    return out;
  }
  std::vector<char> inlier(k, 1);
  std::vector<double> residuals(k);
  double s = 0, e = 0, n = 0;
  double sigma = 0;
  size_t inliers = 0;
  for (int round = 0; round < 3; ++round) {
    // The 3 x 3 normal equations with their right-hand side in the fourth column.
    double m[3][4] = {};
    for (size_t i = 0; i < k; ++i) {
      if (!inlier[i]) continue;
      const double row[3] = {1, east[i], north[i]};
      for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) m[a][b] += row[a] * row[b];
        m[a][3] += row[a] * differences[i];
      }
    }
    for (int j = 0; j < 3; ++j) {
      int pivot = j;
      for (int r = j + 1; r < 3; ++r) {
        if (std::fabs(m[r][j]) > std::fabs(m[pivot][j])) pivot = r;
      }
      // A singular system keeps the previous round's plane, its inlier count
      // and spread with it (all zero in the first round).
      if (std::fabs(m[pivot][j]) < 1e-12) return out;
      if (pivot != j) std::swap(m[pivot], m[j]);
      // Clears the column above the pivot as well as below it. The matrix ends up diagonal, and
      // each unknown is then a single division.
      for (int r = 0; r < 3; ++r) {
        if (r == j) continue;
        const double f = m[r][j] / m[j][j];
        for (int c = 0; c < 4; ++c) m[r][c] -= f * m[j][c];
      }
    }
    s = m[0][3] / m[0][0];
    e = m[1][3] / m[1][1];
    n = m[2][3] / m[2][2];
    for (size_t i = 0; i < k; ++i) residuals[i] = differences[i] - s - e * east[i] - n * north[i];
    // The floor of 0.05 keeps the band at least 0.15 wide. With nearly perfect data the spread
    // would otherwise approach 0 and throw out good blocks over tiny differences.
    sigma = std::max(RobustSigma(residuals), 0.05);
    inliers = 0;
    for (size_t i = 0; i < k; ++i) {
      inlier[i] = std::fabs(residuals[i]) <= 3 * sigma;
      inliers += inlier[i] ? 1 : 0;
    }
    out.shift = s;
    out.tiltEastPerKm = e;
    out.tiltNorthPerKm = n;
    out.blocks = inliers;
    out.residual = sigma;
  }
  return out;
}

PairAligner::~PairAligner() {
  // Closed first, then deleted; an error in deleting is ignored.
  if (file_) std::fclose(file_);
  if (!path_.empty()) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
}

bool PairAligner::Open(const std::filesystem::path& path, double originX, double originY, double cell, int columns,
                       int rows, int pairs) {
  path_ = path;
  originX_ = originX;
  originY_ = originY;
  blockSize_ = 8 * cell;
  // Blocks are 8 cells wide and the count is rounded up: 17 columns give (17 + 7) / 8 = 3 blocks,
  // the last one partly filled.
  blocksX_ = std::max(1, (columns + 7) / 8);
  blocksY_ = std::max(1, (rows + 7) / 8);
  pairCount_ = std::max(0, pairs);
  // One slot per pair and block, found at pair * blocks + block.
  const size_t cells = static_cast<size_t>(pairCount_) * blocksX_ * blocksY_;
  sums_.assign(cells, 0.0);
  counts_.assign(cells, 0);
  corrections_.assign(static_cast<size_t>(pairCount_), PairCorrection{});
  written_ = 0;
  if (file_) std::fclose(file_);
  file_ = std::fopen(path.c_str(), "w+b");
  return file_ != nullptr;
}

bool PairAligner::BlockOf(const PairPoint& p, size_t* block) const {
  const double column = std::floor(p.x / blockSize_), row = std::floor(p.y / blockSize_);
  // Tested on the doubles and before the casts, since converting a negative or huge value to an
  // index would be invalid. The negated form also refuses NaN, for which every comparison is
  // false.
  if (!(column >= 0 && row >= 0 && column < blocksX_ && row < blocksY_)) return false;
  *block = static_cast<size_t>(row) * blocksX_ + static_cast<size_t>(column);
  return true;
}

bool PairAligner::AddPair(int pair, const std::vector<DensePoint>& points) {
  if (!file_ || pair < 0 || pair >= pairCount_) return false;
  const size_t blocks = static_cast<size_t>(blocksX_) * blocksY_;
  std::vector<PairPoint> records(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    const DensePoint& d = points[i];
    PairPoint& p = records[i];
    // Subtracting the origin in double first keeps the float precise: near 5,000,000 neighbouring
    // floats are 0.5 apart, near 1,000 less than 0.0001.
    p.x = static_cast<float>(d.x - originX_);
    p.y = static_cast<float>(originY_ - d.y);
    p.z = static_cast<float>(d.z);
    p.grey = d.red;
    p.pair = static_cast<uint8_t>(pair);
    p.source = static_cast<int16_t>(d.image);
    size_t block = 0;
    // A point outside the grid adds to no block but is still written to the file, so Replay
    // returns it too.
    if (BlockOf(p, &block)) {
      sums_[static_cast<size_t>(pair) * blocks + block] += p.z;
      ++counts_[static_cast<size_t>(pair) * blocks + block];
    }
  }
  written_ += static_cast<int64_t>(records.size());
  return std::fwrite(records.data(), sizeof(PairPoint), records.size(), file_) == records.size();
}

bool PairAligner::BlockMean(int pair, size_t block, double* mean) const {
  const size_t at = static_cast<size_t>(pair) * blocksX_ * blocksY_ + block;
  if (counts_[at] < kMinBlockPoints) return false;
  *mean = static_cast<float>(sums_[at] / counts_[at]);
  return true;
}

// Thousands of coordinate units from the grid centre. With 4 blocks of 500 across, column 3 lies
// at (3.5 * 500 - 1000) / 1000 = 0.75 east. Rows count southwards, hence the swapped signs for
// north.
void PairAligner::BlockCentreKm(size_t block, double* east, double* north) const {
  const size_t column = block % static_cast<size_t>(blocksX_), row = block / static_cast<size_t>(blocksX_);
  *east = ((column + 0.5) * blockSize_ - blocksX_ * blockSize_ / 2) / 1000;
  *north = (blocksY_ * blockSize_ / 2 - (row + 0.5) * blockSize_) / 1000;
}

double PairAligner::CorrectionAt(int pair, double eastKm, double northKm) const {
  const PairCorrection& c = corrections_[static_cast<size_t>(pair)];
  return c.shift + c.tiltEastPerKm * eastKm + c.tiltNorthPerKm * northKm;
}

// Uses the point's own position instead of its block centre. The frame must stay the same as in
// BlockCentreKm, or the fitted tilts would turn about another point.
double PairAligner::RecordCorrection(const PairPoint& p) const {
  return CorrectionAt(p.pair, (p.x - blocksX_ * blockSize_ / 2) / 1000, (blocksY_ * blockSize_ / 2 - p.y) / 1000);
}

void PairAligner::FitPairs() {
  const size_t blocks = static_cast<size_t>(blocksX_) * blocksY_;
  // Every pair is fitted against the others' corrections of the round before.
  // Taking the whole fitted step makes two pairs swap their offsets every
  // round instead of meeting halfway (and leaves them apart after an odd
  // number of rounds); a step of (n - 1) / n reaches the meeting point at once
  // when every pair sees every other, and still settles when they do not.
  const double step = pairCount_ > 0 ? (pairCount_ - 1.0) / pairCount_ : 0.0;
  // With two pairs 1.0 apart the step is 1/2: the first round fits 1 and -1, takes 0.5 and -0.5,
  // and they already agree.
  for (int round = 0; round < 3; ++round) {
    std::vector<PairCorrection> next(corrections_.size());
    std::vector<double> others;
    for (int p = 0; p < pairCount_; ++p) {
      std::vector<double> east, north, differences;
      for (size_t b = 0; b < blocks; ++b) {
        double mean = 0;
        if (!BlockMean(p, b, &mean)) continue;
        double e = 0, n = 0;
        BlockCentreKm(b, &e, &n);
        others.clear();
        for (int k = 0; k < pairCount_; ++k) {
          double other = 0;
          // The others are corrected but this pair's own mean stays raw, so the fit gives its
          // whole correction and not an addition to the last one.
          if (k != p && BlockMean(k, b, &other)) others.push_back(other - CorrectionAt(k, e, n));
        }
        // A block that only this pair covers has nothing to be compared with.
        if (others.empty()) continue;
        east.push_back(e);
        north.push_back(n);
        differences.push_back(mean - Median(others));
      }
      const PairCorrection& before = corrections_[static_cast<size_t>(p)];
      PairCorrection fitted = FitPairPlane(east, north, differences);
      fitted.shift = before.shift + step * (fitted.shift - before.shift);
      fitted.tiltEastPerKm = before.tiltEastPerKm + step * (fitted.tiltEastPerKm - before.tiltEastPerKm);
      fitted.tiltNorthPerKm = before.tiltNorthPerKm + step * (fitted.tiltNorthPerKm - before.tiltNorthPerKm);
      next[static_cast<size_t>(p)] = fitted;
    }
    // Only differences between pairs are known, so a shift or tilt common to all of them is
    // arbitrary. Taking the mean out fixes it and stops drift: shifts 0.5 and 0.1 become 0.2 and
    // -0.2.
    if (!next.empty()) {
      double s = 0, e = 0, n = 0;
      for (const PairCorrection& c : next) {
        s += c.shift;
        e += c.tiltEastPerKm;
        n += c.tiltNorthPerKm;
      }
      const double count = static_cast<double>(next.size());
      for (PairCorrection& c : next) {
        c.shift -= s / count;
        c.tiltEastPerKm -= e / count;
        c.tiltNorthPerKm -= n / count;
      }
    }
    // Replaced only after all pairs are fitted, so the result does not depend on their order.
    corrections_ = std::move(next);
  }
}

bool PairAligner::ReadBack(const std::atomic<bool>* cancel,
                           const std::function<void(const PairPoint*, size_t)>& pass) {
  if (!file_) return false;
  // The C library requires a flush or a seek between writing and reading the same stream. Starting
  // from the beginning also lets the file be read more than once.
  if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) return false;
  std::vector<PairPoint> buffer(static_cast<size_t>(std::min<int64_t>(written_, kChunkRecords)), PairPoint{});
  int64_t read = 0;
  while (read < written_) {
    if (cancel && cancel->load()) return false;
    const size_t want = static_cast<size_t>(std::min<int64_t>(written_ - read, kChunkRecords));
    if (std::fread(buffer.data(), sizeof(PairPoint), want, file_) != want) return false;
    // The buffer is reused for the next chunk, so the callback must not keep the pointer. After a
    // cancel or read error, earlier chunks have already been passed on.
    pass(buffer.data(), want);
    read += static_cast<int64_t>(want);
  }
  return true;
}

// Fits twice: first on all points, then on those close to the surface the first fit agrees on. If
// the reading fails or is cancelled, the first fit's corrections remain and the result is false.
bool PairAligner::Solve(const std::atomic<bool>* cancel) {
  FitPairs();
  const size_t blocks = static_cast<size_t>(blocksX_) * blocksY_;
  // NaN marks a block where no pair has a mean; its points are skipped in the second pass.
  std::vector<double> reference(blocks, std::numeric_limits<double>::quiet_NaN());
  std::vector<double> values;
  for (size_t b = 0; b < blocks; ++b) {
    double e = 0, n = 0;
    BlockCentreKm(b, &e, &n);
    values.clear();
    for (int p = 0; p < pairCount_; ++p) {
      double mean = 0;
      if (BlockMean(p, b, &mean)) values.push_back(mean - CorrectionAt(p, e, n));
    }
    if (!values.empty()) reference[b] = Median(values);
  }
  // Cleared only now, because the reference above was computed from these sums.
  std::fill(sums_.begin(), sums_.end(), 0.0);
  std::fill(counts_.begin(), counts_.end(), 0u);
  const bool ok = ReadBack(cancel, [&](const PairPoint* records, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const PairPoint& p = records[i];
      size_t b = 0;
      if (p.pair >= pairCount_ || !BlockOf(p, &b) || std::isnan(reference[b])) continue;
      // The correction serves only this test: a height of 103.5 with correction 0.5 is 3 above a
      // reference of 100 and is left out. The sums below take the raw height, as FitPairs expects.
      if (std::fabs(p.z - RecordCorrection(p) - reference[b]) > 2.0) continue;
      const size_t at = static_cast<size_t>(p.pair) * blocks + b;
      sums_[at] += p.z;
      ++counts_[at];
    }
  });
  if (ok) FitPairs();
  return ok;
}

// Reverses AddPair's change of coordinates and subtracts the pair's correction. Points that Solve
// left out of its fit are handed on as well; without a Solve the corrections are all zero.
bool PairAligner::Replay(const std::atomic<bool>* cancel,
                         const std::function<void(std::vector<DensePoint>&)>& consumer) {
  std::vector<DensePoint> points;
  return ReadBack(cancel, [&](const PairPoint* records, size_t count) {
    points.clear();
    points.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      const PairPoint& p = records[i];
      DensePoint d;
      d.x = originX_ + p.x;
      d.y = originY_ - p.y;
      d.z = p.z - (p.pair < pairCount_ ? RecordCorrection(p) : 0.0);
      // Only the red value was stored, so it fills all three channels.
      d.red = d.green = d.blue = p.grey;
      d.rays = 2;
      // Takes back the cast to int16_t in AddPair: image 40000 is held as -25536 and comes out as
      // 40000.
      d.image = static_cast<uint16_t>(p.source);
      points.push_back(d);
    }
    // The vector is cleared before the next chunk, so the consumer may change or empty it.
    consumer(points);
  });
}

}  // namespace lumetra::dense
