/*
 * Holds the reading helpers and the geometry for PRISM images: file lookup, fixed-position fields,
 * numbers in either byte order, line times, look directions, calibration residuals, curve fitting
 * and interpolated offsets. The byte readers share one bounds-checked routine, and PrismLineTime
 * uses it on a single image record. PrismCalibrationResiduals feeds each look direction into a
 * pushbroom model and compares the ground position with the known one. Out-of-range fields and
 * unreadable numbers come back as empty text or zero, so callers cannot tell them from real blanks
 * or zeros.
 */
#include "pg/import/prism_geometry.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <system_error>

#include "base/number_text.h"
#include "pg/import/reader_common.h"
#include "pg/pushbroom.h"

namespace lumetra::importers {

namespace fs = std::filesystem;

// File names are upper-cased before the comparison, so the prefix has to be passed in upper case
// or nothing matches. A folder that cannot be listed raises filesystem_error, and among several
// matches the directory order decides.
std::optional<fs::path> FindFileByPrefix(const fs::path& folder, const std::string& upperPrefix) {
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::string name = Utf8OfPath(entry.path().filename());
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name.rfind(upperPrefix, 0) == 0) return entry.path();
  }
  return std::nullopt;
}

// position counts from 1, as in offset 720, position 5, length 4, which gives bytes 724 to 727.
// The limits are checked by subtraction, in this order, so that large unsigned values cannot wrap
// around. A field that runs past the end gives empty text, not a part.
std::string CeosField(std::string_view bytes, std::uint64_t offset, std::uint64_t position,
                      std::uint64_t length) {
  if (position < 1 || offset > bytes.size() || position - 1 > bytes.size() - offset ||
      length > bytes.size() - offset - (position - 1)) {
    return {};
  }
  return std::string(bytes.substr(offset + position - 1, length));
}

double NumberOrZero(const std::string& text) {
  // Decimal only: the C library's conversion would also read "0x1A" as 26 and
  // take "inf" and "nan".
  std::size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  const std::string_view rest = std::string_view(text).substr(start);
  return base::ParseWholeReal(rest.substr(0, base::DecimalNumberLength(rest))).value_or(0);
}

// index counts from 0: index 1 in "10 20 30" gives 20. Every number up to that one has to parse,
// otherwise the result is 0.
double NthNumber(const std::string& text, int index) {
  if (index < 0) return 0;
  std::istringstream in(text);
  double v = 0;
  for (int i = 0; i <= index; ++i)
    if (!(in >> v)) return 0;
  return v;
}

namespace {

// Puts the most significant byte first into v: the bytes 01 02 give 258 as big-endian and 513 as
// little-endian. A range beyond the end gives 0.
std::uint64_t Bytes(std::string_view bytes, std::uint64_t offset, int count, bool bigEndian) {
  if (offset > bytes.size() || static_cast<std::uint64_t>(count) > bytes.size() - offset) return 0;
  std::uint64_t v = 0;
  for (int i = 0; i < count; ++i) {
    const auto b = static_cast<unsigned char>(bytes[offset + (bigEndian ? i : count - 1 - i)]);
    v = v << 8 | b;
  }
  return v;
}

// The integer already has the bits in the host's own order, so copying them gives the same double
// on machines of either byte order.
double AsDouble(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

// Rx, Ry and Rz turn the axes by a radians and keep the vector fixed, the reverse of turning the
// vector. A quarter turn in Rx takes (0, 1, 0) to (0, 0, -1).
pg::Vec3 Rx(double a, pg::Vec3 v) {
  return {v.x, v.y * std::cos(a) + v.z * std::sin(a), -v.y * std::sin(a) + v.z * std::cos(a)};
}
pg::Vec3 Ry(double a, pg::Vec3 v) {
  return {v.x * std::cos(a) - v.z * std::sin(a), v.y, v.x * std::sin(a) + v.z * std::cos(a)};
}
pg::Vec3 Rz(double a, pg::Vec3 v) {
  return {v.x * std::cos(a) + v.y * std::sin(a), -v.x * std::sin(a) + v.y * std::cos(a), v.z};
}

}  // namespace

std::uint32_t BigEndianU32(std::string_view bytes, std::uint64_t offset) {
  return static_cast<std::uint32_t>(Bytes(bytes, offset, 4, true));
}
double BigEndianDouble(std::string_view bytes, std::uint64_t offset) {
  return AsDouble(Bytes(bytes, offset, 8, true));
}
std::uint16_t LittleEndianU16(std::string_view bytes, std::uint64_t offset) {
  return static_cast<std::uint16_t>(Bytes(bytes, offset, 2, false));
}
double LittleEndianDouble(std::string_view bytes, std::uint64_t offset) {
  return AsDouble(Bytes(bytes, offset, 8, false));
}

std::optional<double> PrismLineTime(std::istream& file, const PrismImageFile& image,
                                    std::int32_t line) {
  // An earlier read past the end leaves the stream failed, and seeking would then fail too.
  file.clear();
  // Lines count from 1. The product is formed in 64 bits, since offsets in large images exceed 32.
  file.seekg(image.headerLength + static_cast<std::int64_t>(line - 1) * image.recordLength);
  char record[26];
  if (!file || !file.read(record, sizeof record)) return std::nullopt;
  const std::string_view bytes(record, sizeof record);
  // Thousandths plus millionths of a second: 43200000 and 250 give 43200.00025.
  return BigEndianU32(bytes, 20) / 1000.0 + static_cast<double>(Bytes(bytes, 24, 2, true)) * 1e-6;
}

// Interpolates the detector's angles at the column, builds a ray from them, turns it by the view
// angles and then by the calibration, and returns it with x and y exchanged at unit length. The
// rotations do not commute, so their order matters. The angles a, c and d are in degrees, while
// the view angles and p[0] to p[2] are in radians. With p = 0, 0, 0, 1, 1, 1 the calibration
// changes nothing.
pg::Vec3 PrismLookDirection(const PrismViewAngles& view, const PrismCcdAlignment& ccd,
                            double column, const PrismCalibration& calibration) {
  const double* p = calibration.p;
  const double t = (column - ccd.x0) / (ccd.x1 - ccd.x0);
  const double a = ccd.a0 + (ccd.a1 - ccd.a0) * t;
  const double c = ccd.c0 + (ccd.c1 - ccd.c0) * t;
  const double d = ccd.d0 + (ccd.d1 - ccd.d0) * t;
  const double degree = 0.017453292519943295;
  const double u = std::tan(a * p[3] * degree);
  const double w = std::tan((d * p[5] + c * p[4]) * degree);
  const double h = std::sqrt(u * u + w * w + 1);
  pg::Vec3 v = h > 0 ? pg::Vec3{-u / h, -w / h, 1 / h} : pg::Vec3{-u, -w, 1};
  v = Rx(view.thetaY, v);
  v = Ry(view.thetaX + view.thetaXp, v);
  v = Rz(p[2], v);
  v = Rx(p[1], v);
  v = Ry(p[0], v);
  const double length = pg::Length(v);
  const pg::Vec3 swapped = {v.y, v.x, v.z};
  return length > 0 ? (1 / length) * swapped : swapped;
}

// Appends two values per point, longitude before latitude, so the result has twice as many entries
// as points. The model's look table is overwritten for each point and keeps the last one. If a ray
// misses the ground the function returns false, and residuals holds only the points before it.
bool PrismCalibrationResiduals(const std::vector<PrismCalibrationPoint>& points,
                               pg::PushbroomModel& model, const PrismViewAngles& view,
                               const PrismCalibration& calibration, std::vector<double>& residuals) {
  residuals.clear();
  for (const PrismCalibrationPoint& point : points) {
    const auto ccd = view.ccds.find(point.ccd);
    const PrismCcdAlignment alignment = ccd == view.ccds.end() ? PrismCcdAlignment{} : ccd->second;
    model.lookTable = {PrismLookDirection(view, alignment, point.column, calibration)};
    const auto ground = model.ImageToGround(0.5, point.line - 0.5, 0);
    if (!ground) return false;
    // The cosine shrinks longitude differences to the ground scale of latitude. A latitude error
    // of 0.001 degrees gives 0.001 * 111320 / 2.5 = 44.528.
    residuals.push_back(std::cos(point.latitude * M_PI / 180) *
                        (ground->longitude - point.longitude) * 111320 / 2.5);
    residuals.push_back((ground->latitude - point.latitude) * 111320 / 2.5);
  }
  return true;
}

// The mixed cubic terms come before the pure ones: c[6] belongs to a*a*b and c[9] to b*b*b.
// Coefficients have to be supplied in this order.
double EvaluateJaxaPolynomial(const double c[10], double a, double b) {
  return c[0] + c[1] * a + c[2] * b + c[3] * a * b + c[4] * a * a + c[5] * b * b +
         c[6] * a * a * b + c[7] * a * b * b + c[8] * a * a * a + c[9] * b * b * b;
}

// Least-squares cubic through equally spaced values, returned as the smoothed values at the same
// places. Fewer than four values cannot fix a cubic; the vanishing pivots then leave the higher
// coefficients at 0. For 10 and 20 this gives k = 15, 5, 0, 0 and returns 10 and 20.
std::vector<double> FitCubicSeries(int n, const double* values) {
  if (n <= 0) return {};
  if (n == 1) return {values[0]};
  double moments[7] = {}, rhs[4] = {};
  // Maps the index to -1..1, which keeps the powers up to the sixth of similar size. A single
  // value returned earlier, as n - 1 would be zero.
  auto uOf = [n](int i) { return 2.0 * i / (n - 1) - 1; };
  for (int i = 0; i < n; ++i) {
    const double u = uOf(i);
    double power = 1;
    for (int k = 0; k < 7; ++k) {
      moments[k] += power;
      if (k < 4) rhs[k] += values[i] * power;
      power *= u;
    }
  }
  // Gaussian elimination with partial pivoting on the 4 x 4 normal equations.
  double m[4][5];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) m[r][c] = moments[r + c];
    m[r][4] = rhs[r];
  }
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 4; ++r)
      if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
    std::swap(m[col], m[pivot]);
    if (std::fabs(m[col][col]) < 1e-300) continue;
    // Clears the column above the pivot as well as below, so each coefficient follows from one
    // division without back substitution.
    for (int r = 0; r < 4; ++r) {
      if (r == col) continue;
      const double f = m[r][col] / m[col][col];
      for (int c = col; c < 5; ++c) m[r][c] -= f * m[col][c];
    }
  }
  double k[4];
  for (int r = 0; r < 4; ++r) k[r] = std::fabs(m[r][r]) < 1e-300 ? 0 : m[r][4] / m[r][r];
  std::vector<double> fitted(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double u = uOf(i);
    fitted[i] = k[0] + u * (k[1] + u * (k[2] + u * k[3]));
  }
  return fitted;
}

// Equality counts as not past: in the ascending series 1, 3, 5 with target 3, index 1 gives true
// and index 2 false. An index beyond the end gives false.
bool SeriesNotPast(const std::vector<double>& series, bool ascending, double target,
                   std::size_t index) {
  if (index >= series.size()) return false;
  return ascending ? series[index] <= target : series[index] >= target;
}

PrismOffset PrismGridOffset(std::int32_t step, std::int32_t width,
                            const std::vector<float>* const columnTables[3],
                            const std::vector<float>* const lineTables[3], double column,
                            double line) {
  // The shortest of the six tables sets the node count, so no table is read past its end.
  std::size_t nodes = columnTables[0]->size();
  for (int i = 0; i < 3; ++i)
    nodes = std::min({nodes, columnTables[i]->size(), lineTables[i]->size()});
  if (step < 1 || nodes < 2) return {};
  const double s = std::clamp((line - 0.5) / step, 0.0, static_cast<double>(nodes - 1));
  // Limited to the last interval so that k + 1 exists. With 5 nodes, a line at or beyond the last
  // gives s = 4, k = 3 and f = 1.
  const std::size_t k = std::min(nodes - 2, static_cast<std::size_t>(s));
  const double f = s - static_cast<double>(k);
  const double v = std::clamp((column - 0.5) / std::max(width - 1, 1), 0.0, 1.0);
  // Weights of the parabola through the left, middle and right tables at v = 0, 0.5 and 1. They
  // sum to 1: v = 0.25 gives 0.375, 0.75 and -0.125.
  const double weights[3] = {2 * (v - 0.5) * (v - 1), -4 * v * (v - 1), 2 * v * (v - 0.5)};
  PrismOffset offset;
  for (int i = 0; i < 3; ++i) {
    const std::vector<float>& c = *columnTables[i];
    const std::vector<float>& l = *lineTables[i];
    offset.column += weights[i] * (c[k] + (c[k + 1] - c[k]) * f);
    offset.line += weights[i] * (l[k] + (l[k + 1] - l[k]) * f);
  }
  return offset;
}

PrismOffset PrismStraighteningOffset(const PrismStraightening& t, double column, double line) {
  // The order left, middle, right has to match the weights in PrismGridOffset.
  const std::vector<float>* const columns[3] = {&t.columnLeft, &t.columnMiddle, &t.columnRight};
  const std::vector<float>* const lines[3] = {&t.lineLeft, &t.lineMiddle, &t.lineRight};
  return PrismGridOffset(t.step, t.width, columns, lines, column, line);
}

}  // namespace lumetra::importers
