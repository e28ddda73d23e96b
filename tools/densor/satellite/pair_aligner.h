#pragma once
// Height alignment of the stereo pairs of a satellite block. Each pair's RPC
// models carry their own bias, so the pairs disagree in height by a shift that
// often grows across the scene. The aligner parks every pair's points in a
// temporary file while summing their heights per ground block (8 x 8 grid
// cells), estimates per pair a shift and an east and a north tilt that make the
// pairs agree (their mean is zero: the block as a whole does not move), then
// hands the points back corrected.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "base/median.h"
#include "tools/densor/dense_point.h"

namespace lumetra::dense {

// The record of the temporary file: 16 bytes, little-endian.
#pragma pack(push, 1)
struct PairPoint {
  float x;  // metres east of the grid's west edge
  float y;  // metres south of the grid's north edge
  float z;  // height as matched
  uint8_t grey;
  uint8_t pair;
  int16_t source;
};
#pragma pack(pop)
static_assert(sizeof(PairPoint) == 16);

struct PairCorrection {
  double shift = 0;           // metres
  double tiltEastPerKm = 0;   // metres per kilometre
  double tiltNorthPerKm = 0;  // metres per kilometre
  uint64_t blocks = 0;        // blocks that carried the estimate
  double residual = 0;        // robust spread against the other pairs, metres
};

// 1.4826 x the median absolute deviation (medians taken at index n / 2); 0 for none.
using base::RobustSigma;

// The plane R = shift + tiltEast x E + tiltNorth x N through the differences of
// one pair (E, N in kilometres): the median alone below 50 entries, else three
// rounds of least squares with 3-sigma rejection.
PairCorrection FitPairPlane(const std::vector<double>& east, const std::vector<double>& north,
                            const std::vector<double>& differences);

class PairAligner {
 public:
  PairAligner() = default;
  ~PairAligner();
  PairAligner(const PairAligner&) = delete;
  PairAligner& operator=(const PairAligner&) = delete;

  // Creates (truncates) the file; the grid's west and north edges, cell size
  // and size in cells. False when the file cannot be created.
  bool Open(const std::filesystem::path& path, double originX, double originY, double cell, int columns, int rows,
            int pairs);
  // False on a short write.
  bool AddPair(int pair, const std::vector<DensePoint>& points);
  // False on a short read or when the cancel flag is seen before a chunk.
  bool Solve(const std::atomic<bool>* cancel);
  // Every point, corrected, in chunks of at most 1,048,576, in file order.
  bool Replay(const std::atomic<bool>* cancel, const std::function<void(std::vector<DensePoint>&)>& consumer);

  const std::vector<PairCorrection>& Corrections() const { return corrections_; }
  // The correction of a pair at a position in kilometres from the centre of the block grid.
  double CorrectionAt(int pair, double eastKm, double northKm) const;

 private:
  bool ReadBack(const std::atomic<bool>* cancel, const std::function<void(const PairPoint*, size_t)>& pass);
  void FitPairs();
  bool BlockMean(int pair, size_t block, double* mean) const;
  void BlockCentreKm(size_t block, double* east, double* north) const;
  double RecordCorrection(const PairPoint& p) const;
  bool BlockOf(const PairPoint& p, size_t* block) const;

  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  double originX_ = 0, originY_ = 0;
  double blockSize_ = 1.0;
  int blocksX_ = 1, blocksY_ = 1;
  int pairCount_ = 0;
  std::vector<double> sums_;
  std::vector<uint32_t> counts_;
  std::vector<PairCorrection> corrections_;
  int64_t written_ = 0;
};

}  // namespace lumetra::dense
