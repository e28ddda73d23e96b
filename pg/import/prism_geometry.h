// Operations that the ALOS PRISM scene reader stands on: fixed-format fields
// and numbers of the delivery files, line times, CCD look directions, the
// residuals against JAXA's check points and polynomials, cubic smoothing and
// the interpolation of the straightening tables of a joined image.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pg/photo_block.h"

namespace lumetra::pg {
struct PushbroomModel;
}

namespace lumetra::importers {

// Alignment of one CCD: its first and last column and the angles (degrees)
// A, B, C, D at each end.
struct PrismCcdAlignment {
  double x0 = 0, x1 = 0;
  double a0 = 0, b0 = 0, c0 = 0, d0 = 0;
  double a1 = 0, b1 = 0, c1 = 0, d1 = 0;
};

struct PrismViewAngles {
  double thetaX = 0, thetaY = 0, thetaXp = 0;  // radians
  std::map<std::int32_t, PrismCcdAlignment> ccds;
};

// p0, p1, p2 rotations about y, x, z (radians); p3 factor on A; p4, p5 the
// weights of C and D.
struct PrismCalibration {
  double p[6] = {0, 0, 0, 1, 0, -1};
};

struct PrismCalibrationPoint {
  std::int32_t ccd = 0;
  double column = 0, line = 0;  // 1-based
  double latitude = 0, longitude = 0;
};

struct PrismImageFile {
  std::int32_t ccd = 0;
  std::filesystem::path path;
  std::int64_t headerLength = 0;
  std::int64_t recordLength = 0;
  std::int32_t lines = 0;
  std::int32_t firstColumn = 0, lastColumn = 0;
};

struct PrismStraightening {
  std::int32_t step = 50;  // lines between nodes
  std::int32_t width = 0;
  std::vector<float> columnLeft, columnMiddle, columnRight;
  std::vector<float> lineLeft, lineMiddle, lineRight;
};

// First regular file whose upper-cased name starts with the prefix.
std::optional<std::filesystem::path> FindFileByPrefix(const std::filesystem::path& folder,
                                                      const std::string& upperPrefix);

// length bytes at offset + position - 1; empty when the bytes end before.
std::string CeosField(std::string_view bytes, std::uint64_t offset, std::uint64_t position,
                      std::uint64_t length);
// The decimal number that starts the text (leading blanks skipped); 0 when none.
double NumberOrZero(const std::string& text);
// The (index + 1)-th number of the text; 0 when there are fewer or index < 0.
double NthNumber(const std::string& text, int index);

// 0 when the bytes end before the value.
std::uint32_t BigEndianU32(std::string_view bytes, std::uint64_t offset);
double BigEndianDouble(std::string_view bytes, std::uint64_t offset);
std::uint16_t LittleEndianU16(std::string_view bytes, std::uint64_t offset);
double LittleEndianDouble(std::string_view bytes, std::uint64_t offset);

// Seconds of the 1-based line from its record's milliseconds and microseconds.
std::optional<double> PrismLineTime(std::istream& file, const PrismImageFile& image,
                                    std::int32_t line);

// Unit look vector of a CCD column in the convention of pg::PushbroomModel.
pg::Vec3 PrismLookDirection(const PrismViewAngles& view, const PrismCcdAlignment& ccd,
                            double column, const PrismCalibration& calibration);

// East and north errors in pixels (2.5 m) per point; false when a ray misses
// the Earth. The model's look table is replaced for each point.
bool PrismCalibrationResiduals(const std::vector<PrismCalibrationPoint>& points,
                               pg::PushbroomModel& model, const PrismViewAngles& view,
                               const PrismCalibration& calibration, std::vector<double>& residuals);

double EvaluateJaxaPolynomial(const double c[10], double column, double line);

// Least-squares cubic over u in [-1, 1], evaluated at every sample.
std::vector<double> FitCubicSeries(int n, const double* values);

// Ascending: series[index] <= target; descending: series[index] >= target.
bool SeriesNotPast(const std::vector<double>& series, bool ascending, double target,
                   std::size_t index);

struct PrismOffset {
  double column = 0;
  double line = 0;
};
// Offsets at a pixel-centre position (column + 0.5, line + 0.5).
PrismOffset PrismStraighteningOffset(const PrismStraightening& tables, double column,
                                     double line);
// The same interpolation over any three-column grid (left, centre, right
// tables with one row per step lines).
PrismOffset PrismGridOffset(std::int32_t step, std::int32_t width,
                            const std::vector<float>* const columnTables[3],
                            const std::vector<float>* const lineTables[3], double column,
                            double line);

}  // namespace lumetra::importers
