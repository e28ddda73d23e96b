/*
 * Turns a folder with an ALOS PRISM 1B1 delivery into a satellite scene: one joined grey image, a
 * pushbroom model that fits it, and an equivalent RPC. AppendAlosPrismScenes drives the work,
 * folder by folder. ReadAlosPrismView parses the LED, SUP and IMG files into one AlosPrismView and
 * then runs four stages on it, in an order that must stay: calibrate the camera, join the look
 * tables, straighten them, take out the attitude jitter. A stage builds on what the earlier ones
 * left in the view, and the tables they fill later tell WriteJoinedImage where in the raw CCD
 * files an output pixel comes from.
 */
#include "pg/import/alos_prism.h"

#include <gdal.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <system_error>

#include "pg/import/reader_common.h"
#include "pg/import/satellite_fields.h"
#include "pg/import/satellite_scene.h"
#include "pg/import/satellite_text.h"
#include "base/parallel_for.h"
#include "pg/image_pyramid.h"
#include "pg/rpc_fit.h"

namespace lumetra::importers {

namespace fs = std::filesystem;

namespace {

constexpr double kDegree = 0.017453292519943295;
// About 206265. The calibration works in radians while the view keeps its boresight in arcseconds,
// so CalibrateAlosCamera multiplies by this and CalibrationOf divides by it.
constexpr double kArcsecPerRadian = 180.0 / M_PI * 3600.0;
// The leader and supplementary files are a few megabytes; anything far
// larger is not a PRISM delivery.
constexpr std::uintmax_t kMaxCeosFileBytes = 64ull << 20;

// Returns false so that a stage can set its message and leave in one statement. A null error drops
// the text but still reports the failure through the result.
bool Fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

// Index of the view's value in the ThetaX and ThetaY lists: F is 0, N is 1, B is 2. Any other
// letter would also give 1, but ReadAlosPrismView refuses those before it asks.
int ViewNumber(char view) { return view == 'F' ? 0 : view == 'B' ? 2 : 1; }

// key="value" pairs of a text (the later of two equal keys wins).
std::map<std::string, std::string> QuotedPairs(std::string_view text) {
  std::map<std::string, std::string> pairs;
  auto keyChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  std::size_t i = 0;
  while (i + 1 < text.size()) {
    // A pair is recognised by its =" in the middle; the key is then found by walking back over
    // letters, digits and underscores, the value by searching forward for the closing quote.
    if (text[i] != '=' || text[i + 1] != '"') {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (start > 0 && keyChar(text[start - 1])) --start;
    if (start == i) {  // no key before it: the quote may open the next key
      ++i;
      continue;
    }
    const std::size_t close = text.find('"', i + 2);
    // A value whose quote never closes ends the scan; the pairs found before it are kept.
    if (close == std::string_view::npos) break;
    pairs[std::string(text.substr(start, i - start))] = std::string(text.substr(i + 2, close - i - 2));
    // Going on behind the closing quote keeps value text from being read as a key: in k="a=" the
    // second =" belongs to the value and starts no pair.
    i = close + 1;
  }
  return pairs;
}

// The first five numbers of a text, separated by white space. Fewer than five, or one that is not
// finite, gives no result; text after the fifth is ignored.
std::optional<std::array<double, 5>> FiveNumbers(const std::string& text) {
  std::istringstream in(text);
  std::array<double, 5> v{};
  for (double& x : v)
    if (!(in >> x) || !std::isfinite(x)) return std::nullopt;
  return v;
}

// The start of a calendar day in UTC. The numbers pass through ISO text, so ParseDayTime decides
// whether the date is acceptable, and callers must check for an empty result.
std::optional<DayTime> OrbitDay(int year, int month, int day) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT00:00:00Z", year, month, day);
  return ParseDayTime(text);
}

// Ground point of an image position at height 500, the same height in both calls so that points
// from different models lie on one surface and can be compared. ok is only ever set to false,
// which lets a caller start it as true and test it once after several calls. After a miss the
// returned zero vector is no position and must not be used.
pg::Vec3 EarthFixedAt(const pg::PushbroomModel& model, double column, double line, bool* ok) {
  const auto g = model.ImageToGround(column, line, 500);
  if (!g) {
    *ok = false;
    return {};
  }
  return pg::GeodeticToEcef(g->latitude, g->longitude, 500);
}

// Packs the view's stored calibration back into the parameter order that CalibrateAlosCamera
// solved for: three boresight angles in radians, the across scale, two along weights. It is
// meaningful only after that stage has run.
PrismCalibration CalibrationOf(const AlosPrismView& view) {
  PrismCalibration c;
  for (int i = 0; i < 3; ++i) c.p[i] = view.boresightArcsec[i] / kArcsecPerRadian;
  c.p[3] = view.acrossScale;
  c.p[4] = view.alongWeight3;
  c.p[5] = view.alongWeight4;
  return c;
}

// Gauss-Jordan with partial pivoting (the first largest pivot on ties).
bool SolveInPlace(int n, std::vector<double>& m, std::vector<double>& rhs) {
  // m holds n rows of n values and is destroyed; the solution replaces rhs. For the rows (0 2 | 6)
  // and (4 0 | 8) the first column picks 4 as its pivot, the rows swap, and dividing leaves rhs =
  // (2, 3).
  for (int col = 0; col < n; ++col) {
    int pivot = col;
    for (int r = col + 1; r < n; ++r)
      if (std::fabs(m[r * n + col]) > std::fabs(m[pivot * n + col])) pivot = r;
    // Written as a negation so that a NaN pivot fails too, since a plain "less than" would let it
    // through.
    if (!(std::fabs(m[pivot * n + col]) >= 1e-300)) return false;
    if (pivot != col) {
      for (int c = 0; c < n; ++c) std::swap(m[col * n + c], m[pivot * n + c]);
      std::swap(rhs[col], rhs[pivot]);
    }
    // The pivot is copied first because the loop overwrites it at c == col; f below is copied for
    // the same reason.
    const double d = m[col * n + col];
    for (int c = 0; c < n; ++c) m[col * n + c] /= d;
    rhs[col] /= d;
    for (int r = 0; r < n; ++r) {
      if (r == col) continue;
      const double f = m[r * n + col];
      if (f == 0) continue;
      for (int c = 0; c < n; ++c) m[r * n + c] -= f * m[col * n + c];
      rhs[r] -= f * rhs[col];
    }
  }
  return true;
}

}  // namespace

// Walks a chain of records by their own lengths. A length is big-endian at byte 8 and counts the
// 12 header bytes; bytes 4 to 7 are the codes that callers match. In 30 bytes with lengths 12 and
// 18 the records start at 0 and 12.
std::vector<CeosRecord> SplitCeosRecords(std::string_view bytes) {
  std::vector<CeosRecord> records;
  std::uint64_t offset = 0;
  while (bytes.size() - offset >= 12) {
    const std::uint64_t length = BigEndianU32(bytes, offset + 8);
    // A length below 12 would stall the walk or land inside the header, and one beyond the
    // remaining bytes would make the unsigned subtraction in the loop condition wrap. Either ends
    // the walk, and the records before it are still returned.
    if (length < 12 || length > bytes.size() - offset) break;
    CeosRecord r;
    r.offset = offset;
    r.length = length;
    for (int i = 0; i < 4; ++i) r.codes[i] = static_cast<std::uint8_t>(bytes[offset + 4 + i]);
    records.push_back(r);
    offset += length;
  }
  return records;
}

// The offset to add to a position of the straightened, smoothed image to find it under the
// measured attitude. The tables come from TakeOutAlosJitter, one pair for the left edge, the
// middle and the right edge; passing pointers avoids copying them for a call made per pixel.
PrismOffset AlosPrismView::JitterOffsets(double column, double line) const {
  const std::vector<float>* const columns[3] = {&jitterColumnOffsets[0], &jitterColumnOffsets[1],
                                                &jitterColumnOffsets[2]};
  const std::vector<float>* const rows[3] = {&jitterLineOffsets[0], &jitterLineOffsets[1],
                                             &jitterLineOffsets[2]};
  return PrismGridOffset(jitterStep, width, columns, rows, column, line);
}

// ---- the stages ------------------------------------------------------------------------

bool CalibrateAlosCamera(AlosPrismView& view, const AlosCamera& camera,
                         const std::vector<std::pair<std::int32_t, JaxaPolynomials>>& polynomials,
                         std::string* error) {
  // Fits six camera parameters so that the model lands where JAXA's polynomials say. Nine points
  // per CCD serve as targets: first, middle and last column, each at the first, middle and last
  // line. Columns are the CCD's own, not those of the joined image, which does not exist yet.
  std::vector<PrismCalibrationPoint> points;
  for (const AlosCcdImage& ccd : view.ccds) {
    const auto poly = std::find_if(polynomials.begin(), polynomials.end(),
                                   [&](const auto& p) { return p.first == ccd.ccd; });
    if (poly == polynomials.end()) continue;
    const double columns[3] = {static_cast<double>(ccd.firstColumn),
                               (ccd.firstColumn + ccd.lastColumn) * 0.5,
                               static_cast<double>(ccd.lastColumn)};
    const double lines[3] = {1.0, view.lines * 0.5, static_cast<double>(view.lines)};
    for (double c : columns) {
      for (double l : lines) {
        PrismCalibrationPoint p;
        p.ccd = ccd.ccd;
        p.column = c;
        p.line = l;
        p.latitude = EvaluateJaxaPolynomial(poly->second[0].a, c, l);
        p.longitude = EvaluateJaxaPolynomial(poly->second[1].a, c, l);
        points.push_back(p);
      }
    }
  }
  // The trial model is a copy, so view.model stays as it was read. Its real width is set later, by
  // BuildJoinedLookTable.
  pg::PushbroomModel probe = view.model;
  probe.widthPx = 1;
  PrismCalibration calibration;
  std::vector<double> r, shifted;
  const char* missed = "ALOS PRISM: a ray of the calibration misses the Earth";
  // Gauss-Newton with a fixed six rounds and no test for convergence; the limit on the largest
  // residual at the end decides whether the result is accepted.
  for (int iteration = 0; iteration < 6; ++iteration) {
    if (!PrismCalibrationResiduals(points, probe, camera, calibration, r)) return Fail(error, missed);
    const std::size_t m = r.size();
    std::vector<double> jacobian(m * 6);
    for (int j = 0; j < 6; ++j) {
      PrismCalibration moved = calibration;
      // Forward difference: one parameter moves by 1e-6 and the change of the residuals divided by
      // that step is its column of the Jacobian. For a boresight angle the step is about 0.2
      // arcseconds.
      moved.p[j] += 1e-6;
      if (!PrismCalibrationResiduals(points, probe, camera, moved, shifted))
        return Fail(error, missed);
      for (std::size_t i = 0; i < m; ++i) jacobian[i * 6 + j] = (shifted[i] - r[i]) / 1e-6;
    }
    // Normal equations of the least-squares step. The minus sign sits in rhs, so the solution is
    // added to the parameters. Without a single residual the matrix stays zero and the solve below
    // reports it as singular.
    std::vector<double> normal(36, 0.0), rhs(6, 0.0);
    for (std::size_t i = 0; i < m; ++i) {
      for (int a = 0; a < 6; ++a) {
        rhs[a] -= jacobian[i * 6 + a] * r[i];
        for (int b = 0; b < 6; ++b) normal[a * 6 + b] += jacobian[i * 6 + a] * jacobian[i * 6 + b];
      }
    }
    if (!SolveInPlace(6, normal, rhs)) return Fail(error, "ALOS PRISM: the calibration is singular");
    for (int j = 0; j < 6; ++j) calibration.p[j] += rhs[j];
  }
  // r still belongs to the parameters before the last update, so it is computed once more before
  // it is judged.
  if (!PrismCalibrationResiduals(points, probe, camera, calibration, r)) return Fail(error, missed);
  double sum = 0, largest = 0;
  // Residuals come in pairs, two per point, and are judged as a distance: 3 and 4 pixels count as
  // 5. The mean is therefore taken over points, not over single residuals.
  for (std::size_t i = 0; i + 1 < r.size(); i += 2) {
    const double squared = r[i] * r[i] + r[i + 1] * r[i + 1];
    sum += squared;
    largest = std::max(largest, std::sqrt(squared));
  }
  view.calibrationRmsPx = points.empty() ? 0 : std::sqrt(sum / static_cast<double>(points.size()));
  view.calibrationMaxPx = largest;
  // The values are stored before the check below, so a refused calibration still leaves its
  // numbers in the view.
  for (int i = 0; i < 3; ++i) view.boresightArcsec[i] = calibration.p[i] * kArcsecPerRadian;
  view.acrossScale = calibration.p[3];
  view.alongWeight3 = calibration.p[4];
  view.alongWeight4 = calibration.p[5];
  if (!(largest <= 3)) {
    std::ostringstream text;
    text << "ALOS PRISM: the model does not reproduce JAXA's geolocation (max " << largest
         << " px after calibration)";
    return Fail(error, text.str());
  }
  return true;
}

bool BuildJoinedLookTable(AlosPrismView& view, const AlosCamera& camera, std::string* error) {
  // Lays the CCDs side by side: one look direction per joined column, and for each CCD the joined
  // column where it begins. It needs the finished calibration and must run once per view, since it
  // shortens the CCDs' column ranges in place.
  const PrismCalibration calibration = CalibrationOf(view);
  std::vector<pg::Vec3> table;
  std::int32_t total = 0;
  for (std::size_t i = 0; i < view.ccds.size(); ++i) {
    AlosCcdImage& ccd = view.ccds[i];
    // Each CCD but the last gives up its final column. With ranges 1..1000 and 5..1004 the first
    // keeps 1..999 at offset 0, the second starts at offset 999, and the joined width is 1999.
    if (i + 1 < view.ccds.size()) ccd.lastColumn -= 1;
    // Checked after the shortening, because a range may become empty by it. WriteJoinedImage later
    // uses these columns as byte positions in the line records.
    if (ccd.firstColumn < 1 || ccd.lastColumn > ccd.pixels || ccd.lastColumn < ccd.firstColumn)
      return Fail(error, "ALOS PRISM: the alignment of CCD " + std::to_string(ccd.ccd) +
                             " is outside its pixels");
    const auto alignment = camera.ccds.find(ccd.ccd);
    if (alignment == camera.ccds.end())
      return Fail(error, "ALOS PRISM: the alignment of CCD " + std::to_string(ccd.ccd) +
                             " is outside its pixels");
    ccd.joinedOffset = total;
    for (std::int32_t c = ccd.firstColumn; c <= ccd.lastColumn; ++c)
      table.push_back(PrismLookDirection(camera, alignment->second, c, calibration));
    total += ccd.lastColumn - ccd.firstColumn + 1;
  }
  view.width = total;
  view.model.widthPx = total;
  // Copied first and moved second, as the move empties table. StraightenAlosView replaces the
  // model's table, while rawLookTable keeps the directions of the real detectors.
  view.model.lookTable = table;
  view.rawLookTable = std::move(table);
  return true;
}

// Replaces the stepped look directions of the joined CCDs by smooth cubic curves. What the curves
// leave out is kept as tables for the resampling: columnMap holds the raw column for a straight
// one, and the two line shift tables hold the remaining offset in lines at the first and last
// line.
bool StraightenAlosView(AlosPrismView& view, std::string* error) {
  const int width = view.width;
  const std::vector<pg::Vec3>& raw = view.rawLookTable;
  if (width < 2 || raw.size() != static_cast<std::size_t>(width))
    return Fail(error, "ALOS PRISM: the view was not read");
  std::vector<double> A(width), B(width);
  for (int m = 0; m < width; ++m) {
    // Dividing by z reduces a direction to two slopes, whatever its length. A is the slope that
    // columns are matched by, B the one whose remainder ends up in the line shifts.
    A[m] = raw[m].y / raw[m].z;
    B[m] = raw[m].x / raw[m].z;
  }
  const std::vector<double> FA = FitCubicSeries(width, A.data());
  const bool ascending = A[width - 1] > A[0];
  auto passed = [&](std::size_t index, double target) {
    return ascending ? A[index] > target : A[index] < target;
  };
  view.columnMap.assign(width, 0.0f);
  // l is carried from one column to the next and moves only as far as needed, forwards or back, so
  // the search does not start over per column. It stays at most width - 2, which keeps A[l + 1] in
  // range.
  std::size_t l = 0;
  for (int m = 0; m < width; ++m) {
    while (l + 1 < static_cast<std::size_t>(width - 1) && SeriesNotPast(A, ascending, FA[m], l + 1)) ++l;
    while (l > 0 && passed(l, FA[m])) --l;
    // Linear interpolation for the raw column whose slope equals the smooth one: with A[7] = 0.10,
    // A[8] = 0.12 and a target of 0.115 the result is 7.75. Two equal neighbours would divide by
    // zero and give l itself; targets beyond the ends are clamped to the outer columns.
    const double step = A[l + 1] - A[l];
    const double s = step != 0 ? static_cast<double>(l) + (FA[m] - A[l]) / step : static_cast<double>(l);
    view.columnMap[m] = static_cast<float>(std::clamp(s, 0.0, static_cast<double>(width - 1)));
  }
  std::vector<double> resampled(width);
  for (int m = 0; m < width; ++m) {
    const double s = view.columnMap[m];
    // The lower neighbour stops at width - 2, so the last column is reached with weight 1 instead
    // of reading past the end. B has to be sampled at the mapped columns before its own fit,
    // because the new table pairs both slopes of the same straight column.
    const int i = std::min(width - 2, static_cast<int>(s));
    resampled[m] = B[i] + (B[i + 1] - B[i]) * (s - i);
  }
  const std::vector<double> FB = FitCubicSeries(width, resampled.data());
  view.model.lookTable.resize(width);
  for (int m = 0; m < width; ++m) view.model.lookTable[m] = pg::Normalized(pg::Vec3{FB[m], FA[m], 1.0});

  // Same orbit and attitude as the straight model, only the look table differs, so the shifts
  // measured below hold nothing but detector geometry. The copy is also kept as rawModel, with the
  // attitude as measured, since the jitter stage changes only view.model.
  pg::PushbroomModel rawCopy = view.model;
  rawCopy.lookTable = raw;
  view.lineShiftFirst.assign(width, 0.0f);
  view.lineShiftLast.assign(width, 0.0f);
  // Centres of the first and the last line. WriteJoinedImage interpolates between the two shifts
  // by line.
  const double edgeLines[2] = {0.5, view.lines - 0.5};
  // One char per column, not vector<bool>: that packs its flags into shared words, and threads
  // setting neighbouring flags would race.
  std::vector<char> missed(width, 0);
  base::ParallelFor(static_cast<std::size_t>(width), 0, [&](std::size_t index) {
    const int m = static_cast<int>(index);
    for (int e = 0; e < 2; ++e) {
      bool ok = true;
      const double line = edgeLines[e];
      const pg::Vec3 S = EarthFixedAt(view.model, m + 0.5, line, &ok);
      const pg::Vec3 R0 = EarthFixedAt(rawCopy, view.columnMap[m] + 0.5, line, &ok);
      const pg::Vec3 R1 = EarthFixedAt(rawCopy, view.columnMap[m] + 0.5, line + 1, &ok);
      if (!ok) {
        missed[m] = 1;
        return;
      }
      // d is the ground path of one line. Projecting the gap between straight and raw point onto
      // it gives the gap in lines: a gap of 5 m along a path of 2.5 m per line is a shift of 2.
      // The part of the gap across d is dropped.
      const pg::Vec3 d = R1 - R0;
      const double dd = pg::Dot(d, d);
      const float shift = dd > 0 ? static_cast<float>(pg::Dot(S - R0, d) / dd) : 0.0f;
      (e == 0 ? view.lineShiftFirst : view.lineShiftLast)[m] = shift;
    }
  });
  // The threads only flag a miss; the message is set here, after they are done. One missed column
  // refuses the whole view.
  if (std::find(missed.begin(), missed.end(), 1) != missed.end())
    return Fail(error, "ALOS PRISM: a ray of the image misses the Earth");
  double largestShift = 0, largestColumn = 0;
  for (int m = 0; m < width; ++m) {
    largestShift = std::max({largestShift, std::fabs(double(view.lineShiftFirst[m])),
                             std::fabs(double(view.lineShiftLast[m]))});
    largestColumn = std::max(largestColumn, std::fabs(view.columnMap[m] - double(m)));
  }
  view.notes.push_back("CCDs straightened: up to " + FixedText(largestShift, 2) + " lines and " +
                       FixedText(largestColumn, 2) + " columns");
  view.rawModel = rawCopy;
  return true;
}

// Fits a cubic in time to each quaternion component inside the window and returns only the samples
// of the window, with fitted values. With 11 samples or fewer there, or a fit that cannot be
// solved, the input comes back unchanged and in full.
std::vector<pg::AttitudeSample> SmoothAttitude(const std::vector<pg::AttitudeSample>& samples,
                                               double windowStart, double windowEnd) {
  std::vector<pg::AttitudeSample> window;
  for (const pg::AttitudeSample& s : samples)
    if (s.t >= windowStart && s.t <= windowEnd) window.push_back(s);
  if (window.size() <= 11) return samples;
  for (std::size_t i = 1; i < window.size(); ++i) {
    pg::AttitudeSample& q = window[i];
    const pg::AttitudeSample& p = window[i - 1];
    // A quaternion and its negative are the same rotation, but a sign change between neighbours
    // would look like a jump to the fit. The pass runs forwards, so each sample is compared with
    // one that is already aligned; it relies on samples sorted by time.
    if (q.q0 * p.q0 + q.q1 * p.q1 + q.q2 * p.q2 + q.q3 * p.q3 < 0) {
      q.q0 = -q.q0, q.q1 = -q.q1, q.q2 = -q.q2, q.q3 = -q.q3;
    }
  }
  const double middle = (windowStart + windowEnd) / 2, half = (windowEnd - windowStart) / 2;
  // Time is scaled to -1..1 over the window. Powers up to the sixth enter the normal equations,
  // and with seconds of the day as large as 86400 they would spoil the solve.
  auto wOf = [&](double t) { return half > 0 ? (t - middle) / half : 0.0; };
  auto component = [](pg::AttitudeSample& s, int c) -> double& {
    return c == 0 ? s.q0 : c == 1 ? s.q1 : c == 2 ? s.q2 : s.q3;
  };
  for (int c = 0; c < 4; ++c) {
    std::vector<double> normal(16, 0.0), rhs(4, 0.0);
    for (pg::AttitudeSample& s : window) {
      const double w = wOf(s.t);
      const double powers[4] = {1, w, w * w, w * w * w};
      for (int a = 0; a < 4; ++a) {
        rhs[a] += powers[a] * component(s, c);
        for (int b = 0; b < 4; ++b) normal[a * 4 + b] += powers[a] * powers[b];
      }
    }
    // Returns the untouched input rather than window, whose earlier components may already be
    // smoothed.
    if (!SolveInPlace(4, normal, rhs)) return samples;
    for (pg::AttitudeSample& s : window) {
      const double w = wOf(s.t);
      component(s, c) = rhs[0] + w * (rhs[1] + w * (rhs[2] + w * rhs[3]));
    }
  }
  for (pg::AttitudeSample& s : window) {
    // Four components fitted independently no longer have length 1, so they are normalised to be a
    // rotation again.
    const double n = std::sqrt(s.q0 * s.q0 + s.q1 * s.q1 + s.q2 * s.q2 + s.q3 * s.q3);
    if (n > 0) s.q0 /= n, s.q1 /= n, s.q2 /= n, s.q3 /= n;
  }
  return window;
}

// Gives the model a smooth attitude and records, on a coarse grid, where the measured attitude saw
// the same ground. It works on the straightened look table, so it must follow StraightenAlosView.
bool TakeOutAlosJitter(AlosPrismView& view, std::string* error) {
  const pg::PushbroomModel& model = view.model;
  // The fit covers the exposure with one second to spare at either end.
  const double start = model.lineTime0 - 1;
  const double end = model.lineTime0 + (view.lines - 1) * model.linePeriod + 1;
  pg::PushbroomModel smoothed = model;
  smoothed.attitudes = SmoothAttitude(model.attitudes, start, end);
  view.jitterStep = 50;
  // A grid row per 50 lines, with one at or beyond the end: 16000 lines give 15999 / 50 + 2 = 321
  // rows, the last at 50 * 320 = 16000.
  const int rows = (view.lines - 1) / 50 + 2;
  const double gridColumns[3] = {0.5, view.width * 0.5, view.width - 0.5};
  for (int g = 0; g < 3; ++g) {
    view.jitterColumnOffsets[g].assign(rows, 0.0f);
    view.jitterLineOffsets[g].assign(rows, 0.0f);
  }
  double largest = 0;
  for (int k = 0; k < rows; ++k) {
    const double l = std::min(view.lines, 50 * k) + 0.5;
    for (int g = 0; g < 3; ++g) {
      const double b = gridColumns[g];
      bool ok = true;
      // P is the ground point the smooth model sees at the grid position. The loop below searches
      // for the offset (dc, dl) at which the measured model sees P, by three Newton steps.
      const pg::Vec3 P = EarthFixedAt(smoothed, b, l, &ok);
      double dc = 0, dl = 0;
      // The probes for the derivatives step towards the middle of the image, so they do not leave
      // it at the right edge or the last lines. Multiplying the differences by sc and sl below
      // makes them changes per positive column and line again.
      const double sc = b > view.width * 0.5 ? -1 : 1;
      const double sl = l > view.lines * 0.5 ? -1 : 1;
      for (int step = 0; step < 3 && ok; ++step) {
        const pg::Vec3 E0 = EarthFixedAt(model, b + dc, l + dl, &ok);
        const pg::Vec3 Ec = EarthFixedAt(model, b + dc + sc, l + dl, &ok);
        const pg::Vec3 El = EarthFixedAt(model, b + dc, l + dl + sl, &ok);
        if (!ok) break;
        const pg::Vec3 u = sc * (Ec - E0), w = sl * (El - E0), d = P - E0;
        // The gap d is a vector in space, the unknowns are two, so this is the least-squares
        // solution: the 2 x 2 normal equations solved by Cramer's rule. A zero determinant means
        // that column and line move the ground point in the same direction, or not at all.
        const double uu = pg::Dot(u, u), ww = pg::Dot(w, w), uw = pg::Dot(u, w);
        const double det = uu * ww - uw * uw;
        if (det == 0)
          return Fail(error, "ALOS PRISM: the jitter of line " + std::to_string(50 * k) +
                                 " cannot be solved");
        const double a = pg::Dot(u, d), c = pg::Dot(w, d);
        dc += (a * ww - c * uw) / det;
        dl += (c * uu - a * uw) / det;
      }
      if (!ok) return Fail(error, "ALOS PRISM: a ray of the image misses the Earth");
      view.jitterColumnOffsets[g][k] = static_cast<float>(dc);
      view.jitterLineOffsets[g][k] = static_cast<float>(dl);
      largest = std::max(largest, std::sqrt(dc * dc + dl * dl));
    }
  }
  // Comes last because model refers to view.model: replaced any earlier, the smooth attitude would
  // be compared with itself and the offsets would be zero.
  view.model.attitudes = smoothed.attitudes;
  view.notes.push_back("attitude jitter taken out: up to " + FixedText(largest, 2) + " px");
  return true;
}

// ---- reading a view ----------------------------------------------------------------------

std::optional<AlosPrismView> ReadAlosPrismView(const fs::path& folder, std::string* error) {
  const auto fail = [error](const std::string& message) -> std::optional<AlosPrismView> {
    if (error) *error = message;
    return std::nullopt;
  };
  try {
    const auto led = FindFileByPrefix(folder, "LED-ALPSM");
    const auto sup = FindFileByPrefix(folder, "SUP-ALPSM");
    if (!led || !sup)
      return fail("ALOS PRISM: the LED- and SUP- files are needed (the orbit, the attitude, the camera)");
    // Compared in upper case, so the case of the file name does not matter. In LED-ALPSMF... the
    // letter at index 9 is the view, and the 15 characters after LED- become the scene id.
    const std::string name = ToUpperBytes(Utf8OfPath(led->filename()));
    if (name.find("-O1B1") == std::string::npos)
      return fail("ALOS PRISM: only level 1B1 has its geometry unchanged (" + name + ")");
    AlosPrismView view;
    view.folder = folder;
    view.sceneId = name.substr(4, 15);
    view.view = name.size() > 9 ? name[9] : '?';
    if (view.view != 'F' && view.view != 'N' && view.view != 'B')
      return fail("ALOS PRISM: the view of " + name + " is not F, N or B");
    const auto leader = ReadWholeFile(*led, kMaxCeosFileBytes);
    const auto support = ReadWholeFile(*sup, kMaxCeosFileBytes);
    if (!leader || !support) return fail("ALOS PRISM: the LED- or SUP- file does not read");

    // The leader: orbit and JAXA's polynomials.
    const std::string_view L(*leader);
    std::optional<CeosRecord> platform, projection;
    // The records are found by their codes, not by their place; of two with the same codes the
    // later one is used.
    for (const CeosRecord& r : SplitCeosRecords(L)) {
      if (r.codes == std::array<std::uint8_t, 4>{18, 30, 18, 20}) platform = r;
      if (r.codes == std::array<std::uint8_t, 4>{36, 36, 18, 9}) projection = r;
    }
    if (!platform || !projection)
      return fail("ALOS PRISM: the LED file has no platform position or map projection record");
    auto field = [&](std::uint64_t position, std::uint64_t width) {
      return CeosField(L, platform->offset, position, width);
    };
    const auto count = static_cast<std::int64_t>(NumberOrZero(field(141, 4)));
    const int year = static_cast<int>(NumberOrZero(field(145, 4)));
    const int month = static_cast<int>(NumberOrZero(field(149, 4)));
    const int day = static_cast<int>(NumberOrZero(field(153, 4)));
    const double firstSeconds = NumberOrZero(field(161, 22));
    const double interval = NumberOrZero(field(183, 22));
    // The orbit points go into the model as Earth-fixed coordinates without any rotation, so
    // another frame has to be refused.
    if (ToUpperBytes(field(205, 64)).find("ECR") == std::string::npos)
      return fail("ALOS PRISM: the orbit is not in the Earth-fixed frame (ECR)");
    const auto orbitDay = OrbitDay(year, month, day);
    pg::PushbroomModel& model = view.model;
    for (std::int64_t i = 0; i < count && orbitDay; ++i) {
      // Entries are 132 bytes apart and only the first three fields of 22 are read: x, y and z.
      // Times follow from the index, the first point's seconds and the interval. An empty field
      // ends the list even if the count promises more.
      const std::uint64_t at = 387 + 132 * static_cast<std::uint64_t>(i);
      const std::string x = field(at, 22), y = field(at + 22, 22), z = field(at + 44, 22);
      if (x.empty() || y.empty() || z.empty()) break;
      model.orbit.push_back({firstSeconds + static_cast<double>(i) * interval, NumberOrZero(x),
                             NumberOrZero(y), NumberOrZero(z)});
    }
    if (!orbitDay || model.orbit.size() < 4 || !(interval > 0))
      return fail("ALOS PRISM: the orbit's date or points do not read");
    // Midnight of the orbit's date is the zero of the model's time; the attitude times below are
    // converted to the same zero.
    model.epochJd = orbitDay->julianDay;

    std::vector<std::pair<std::int32_t, JaxaPolynomials>> polynomials;
    for (int n = 1; n <= 8; ++n) {
      JaxaPolynomials p;
      bool any = false;
      for (int j = 0; j < 4; ++j) {
        for (int k = 0; k < 10; ++k) {
          // A CCD takes 320 bytes: four polynomials of ten 8-byte numbers. For n = 2, j = 1, k = 3
          // the position is 1964 + 320 + 80 + 24 = 2388 in the record. A block of zeros means no
          // polynomial for that CCD, whereas a NaN counts as content, so a damaged block is not
          // mistaken for an absent one.
          const double v = BigEndianDouble(L, projection->offset + 1964 + (n - 1) * 320 + 80 * j + 8 * k);
          p[j].a[k] = v;
          any = any || v != 0 || std::isnan(v);
        }
      }
      if (any) polynomials.emplace_back(n, p);
    }

    // The supplementary file: attitude and camera parameters.
    const std::string_view S(*support);
    std::map<std::string, std::string> keys;
    for (const CeosRecord& r : SplitCeosRecords(S)) {
      const std::string_view record = S.substr(r.offset, r.length);
      // 298 is 226 + 72, the start of the entries plus one whole entry.
      if (r.length >= 298 && record.substr(24, 7) == "ALOSPAD") {
        for (std::uint64_t e = 226; e + 72 <= r.length; e += 72) {
          const std::uint64_t at = r.offset + e;
          const int entryYear = LittleEndianU16(S, at);
          // A year of zero marks the end of the filled entries, while an unreadable date further
          // down skips just its own entry.
          if (entryYear == 0) break;
          const int entryMonth = static_cast<std::uint8_t>(S[at + 2]);
          const int entryDay = static_cast<std::uint8_t>(S[at + 3]);
          const int hour = static_cast<std::uint8_t>(S[at + 4]);
          const int minute = static_cast<std::uint8_t>(S[at + 5]);
          const auto date = OrbitDay(entryYear, entryMonth, entryDay);
          if (!date) continue;
          pg::AttitudeSample s;
          // Seconds since midnight of the orbit's date, also across a change of day: an entry of
          // the next day at 00:01 and 5 seconds gives 86400 + 60 + 5 = 86465.
          s.t = LittleEndianDouble(S, at + 6) + (date->julianDay - orbitDay->julianDay) * 86400 +
                hour * 3600.0 + minute * 60.0;
          // The file stores q1, q2, q3 and then q0, so the order of the offsets matters here.
          s.q1 = LittleEndianDouble(S, at + 25);
          s.q2 = LittleEndianDouble(S, at + 33);
          s.q3 = LittleEndianDouble(S, at + 41);
          s.q0 = LittleEndianDouble(S, at + 49);
          if (std::isfinite(s.t) && std::isfinite(s.q0) && std::isfinite(s.q1) &&
              std::isfinite(s.q2) && std::isfinite(s.q3))
            model.attitudes.push_back(s);
        }
      }
      // The camera parameters are plain text behind the 12 header bytes. If several records carry
      // them, the later value of a key replaces the earlier.
      if (r.length > 12 && record.substr(12).find("ThetaXp=") != std::string_view::npos) {
        for (auto& [key, value] : QuotedPairs(record.substr(12))) keys[key] = value;
      }
    }
    // Entries may come from several records. SmoothAttitude aligns signs between neighbours and so
    // needs them in time order.
    std::stable_sort(model.attitudes.begin(), model.attitudes.end(),
                     [](const pg::AttitudeSample& a, const pg::AttitudeSample& b) { return a.t < b.t; });
    if (model.attitudes.size() < 4) return fail("ALOS PRISM: the SUP file has no attitude (ALOSPAD)");
    if (!keys.count("ThetaX") || !keys.count("ThetaY") || !keys.count("ThetaXp"))
      return fail("ALOS PRISM: the SUP file has no camera parameters (ThetaX, ThetaY, ThetaXp)");
    AlosCamera camera;
    camera.thetaX = NthNumber(keys["ThetaX"], ViewNumber(view.view)) * kDegree;
    camera.thetaY = NthNumber(keys["ThetaY"], ViewNumber(view.view)) * kDegree;
    // Only the N view takes ThetaXp; F and B use zero.
    camera.thetaXp = view.view == 'N' ? NthNumber(keys["ThetaXp"], 0) * kDegree : 0;
    for (int n = 1; n <= 8; ++n) {
      const std::string stem = "CCDalignment" + std::string(1, view.view) + std::to_string(n);
      // Two keys per CCD, such as CCDalignmentN3_1 and CCDalignmentN3_2, hold a column and four
      // values each, for the two ends of the used range. A CCD with a missing or reversed pair is
      // left out here, which becomes an error below if it has an image.
      const auto one = keys.find(stem + "_1"), two = keys.find(stem + "_2");
      if (one == keys.end() || two == keys.end()) continue;
      const auto a = FiveNumbers(one->second), b = FiveNumbers(two->second);
      if (!a || !b || !((*b)[0] > (*a)[0])) continue;
      PrismCcdAlignment al;
      al.x0 = (*a)[0], al.a0 = (*a)[1], al.b0 = (*a)[2], al.c0 = (*a)[3], al.d0 = (*a)[4];
      al.x1 = (*b)[0], al.a1 = (*b)[1], al.b1 = (*b)[2], al.c1 = (*b)[3], al.d1 = (*b)[4];
      camera.ccds[n] = al;
    }

    // The CCD image files: size and line timing.
    double firstT1 = 0;
    // Taken by number, which fixes the order of view.ccds and with it the order of the CCDs in the
    // joined image.
    for (int n = 1; n <= 8; ++n) {
      char prefix[20];
      std::snprintf(prefix, sizeof prefix, "IMG-%02d-ALPSM", n);
      const auto image = FindFileByPrefix(folder, prefix);
      if (!image) continue;
      const auto alignment = camera.ccds.find(n);
      const bool hasPolynomial = std::any_of(polynomials.begin(), polynomials.end(),
                                             [n](const auto& p) { return p.first == n; });
      if (alignment == camera.ccds.end() || !hasPolynomial)
        return fail("ALOS PRISM: CCD " + std::to_string(n) + " has an image but no alignment or JAXA polynomial");
      const std::string fileName = Utf8OfPath(image->filename());
      std::ifstream in(*image, std::ios::binary);
      char descriptor[720];
      if (!in || !in.read(descriptor, sizeof descriptor)) return fail("ALOS PRISM: " + fileName + " does not read");
      const std::string_view D(descriptor, sizeof descriptor);
      AlosCcdImage ccd;
      ccd.ccd = n;
      ccd.path = *image;
      ccd.descriptorLength = BigEndianU32(D, 8);
      ccd.lines = static_cast<std::int32_t>(NumberOrZero(CeosField(D, 0, 181, 6)));
      const double recordLength = NumberOrZero(CeosField(D, 0, 187, 6));
      ccd.recordLength = recordLength > 0 ? static_cast<std::uint64_t>(recordLength) : 0;
      // A line record has 98 bytes besides its pixels. 34 of them come first, as WriteJoinedImage
      // skips them, which leaves 64 behind.
      ccd.pixels = static_cast<std::int32_t>(ccd.recordLength) - 98;
      // At least two lines, because the line period divides by lines - 1.
      if (ccd.lines < 2 || ccd.pixels <= 0) return fail("ALOS PRISM: " + fileName + " has no lines");
      PrismImageFile timing;
      timing.headerLength = static_cast<std::int64_t>(ccd.descriptorLength);
      timing.recordLength = static_cast<std::int64_t>(ccd.recordLength);
      const auto t1 = PrismLineTime(in, timing, 1);
      const auto tN = PrismLineTime(in, timing, ccd.lines);
      const auto tM = PrismLineTime(in, timing, ccd.lines / 2);
      if (!t1 || !tN || !tM) return fail("ALOS PRISM: the line times of " + fileName + " do not read");
      const double expected = *t1 + (ccd.lines / 2 - 1) * (*tN - *t1) / (ccd.lines - 1);
      if (std::fabs(expected - *tM) > 2e-5)
        return fail("ALOS PRISM: the lines of " + fileName + " are not evenly timed");
      // The first CCD sets the timing for the view. The others must match it in start and line
      // count, since a joined line has a single exposure time.
      if (view.ccds.empty()) {
        firstT1 = *t1;
        view.lines = ccd.lines;
        model.lineTime0 = *t1;
        model.linePeriod = (*tN - *t1) / (ccd.lines - 1);
      } else if (std::fabs(*t1 - firstT1) > 1e-6 || ccd.lines != view.lines) {
        return fail("ALOS PRISM: the CCDs are not exposed together (" + fileName + ")");
      }
      ccd.firstColumn = static_cast<std::int32_t>(alignment->second.x0);
      ccd.lastColumn = static_cast<std::int32_t>(alignment->second.x1);
      view.ccds.push_back(ccd);
    }
    if (view.ccds.empty()) return fail("ALOS PRISM: no IMG- file");
    model.attitudeFrame = 1;
    model.lineOrigin = 0.5;
    model.heightPx = view.lines;

    std::string message;
    // The chain stops at the first stage that fails, and its message becomes the reader's. The
    // model's timing, size and attitudes have to be complete before it starts.
    if (!CalibrateAlosCamera(view, camera, polynomials, &message) ||
        !BuildJoinedLookTable(view, camera, &message) || !StraightenAlosView(view, &message) ||
        !TakeOutAlosJitter(view, &message))
      return fail(message);
    view.notes.push_back("calibrated on JAXA's polynomials: rms " + FixedText(view.calibrationRmsPx, 2) +
                         " px, max " + FixedText(view.calibrationMaxPx, 2) + " px");
    return view;
  } catch (const fs::filesystem_error& e) {
    return fail(std::string("ALOS PRISM: ") + e.what());
  }
}

std::optional<AlosPrismView> ReadAlosPrism1B1(const fs::path& folder, std::string* error) {
  return ReadAlosPrismView(folder, error);
}

// ---- the joined image --------------------------------------------------------------------

namespace {

// Catmull-Rom interpolation between b and c without its leading terms: the caller adds b and
// multiplies by t / 2. For 10, 20, 30, 40 and t = 0.5 this returns 20, and 20 + 0.5 * 0.5 * 20 =
// 25.
double CatmullRom(double a, double b, double c, double d, double t) {
  return (c - a) + t * (2 * a - 5 * b + 4 * c - d + t * (3 * (b - c) + d - a));
}

}  // namespace

bool AlosPrismView::WriteJoinedImage(const fs::path& path, std::string* error,
                                     const std::function<void(int, int)>& progress) const {
  // The resampling indexes these tables by column without further checks, so they must have
  // exactly one entry per column.
  if (width < 2 || lines <= 0 || lineShiftFirst.size() != static_cast<std::size_t>(width) ||
      lineShiftLast.size() != lineShiftFirst.size() || columnMap.size() != lineShiftFirst.size())
    return Fail(error, "ALOS PRISM: the view was not read");
  // The result of creating the folder is not looked at; if it failed, creating the image fails
  // below and is reported there.
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  if (!driver) return Fail(error, "GDAL has no GeoTIFF driver");
  // Written under a temporary name, so an unfinished image never stands under the final one.
  const fs::path part = fs::path(path.native() + ".part");
  const char* options[] = {"TILED=YES", "COMPRESS=DEFLATE", "PREDICTOR=2", "ZLEVEL=1",
                           "BIGTIFF=IF_SAFER", nullptr};
  pg::GdalDatasetPtr dataset(static_cast<GDALDataset*>(
      GDALCreate(driver, Utf8OfPath(part).c_str(), width, lines, 1, GDT_Byte, const_cast<char**>(options))));
  if (!dataset) return Fail(error, "the image " + Utf8OfPath(path) + " cannot be created");

  double margin = 0;
  for (const auto* table : {&lineShiftFirst, &lineShiftLast, &jitterLineOffsets[0], &jitterLineOffsets[1],
                            &jitterLineOffsets[2]})
    for (float v : *table) margin = std::max(margin, std::fabs(static_cast<double>(v)));
  // A margin beyond the image adds nothing: the window is cut at its lines.
  const int D = static_cast<int>(std::min(std::ceil(margin), static_cast<double>(lines))) + 3;

  bool ok = true;
  std::vector<std::ifstream> files;
  for (const AlosCcdImage& ccd : ccds) {
    files.emplace_back(ccd.path, std::ios::binary);
    if (!files.back()) ok = false;
  }
  const int kStrip = 256;
  std::vector<unsigned char> window, strip, record;
  for (int off = 0; ok && off < lines; off += kStrip) {
    const int H = std::min(kStrip, lines - off);
    const int ws = std::max(0, off - D), we = std::min(off + H + D, lines);
    const int windowRows = we - ws;
    window.assign(static_cast<std::size_t>(width) * windowRows, 0);
    for (std::size_t f = 0; ok && f < ccds.size(); ++f) {
      const AlosCcdImage& ccd = ccds[f];
      const std::size_t count = static_cast<std::size_t>(ccd.lastColumn - ccd.firstColumn + 1);
      record.resize(ccd.recordLength);
      for (int L = ws; ok && L < we; ++L) {
        files[f].clear();
        // L counts from 0 and the descriptor comes before the first line. The product is formed in
        // 64 bits, as a CCD file can exceed what an int holds.
        files[f].seekg(static_cast<std::streamoff>(ccd.descriptorLength + static_cast<std::uint64_t>(L) * ccd.recordLength));
        if (!files[f].read(reinterpret_cast<char*>(record.data()), static_cast<std::streamsize>(record.size()))) {
          ok = false;
          break;
        }
        // firstColumn counts from 1, so column 1 sits at byte 34 and column 5 at byte 38.
        const std::size_t from = 34 + static_cast<std::size_t>(ccd.firstColumn - 1);
        // Keeps the copy inside both the record and the joined row.
        if (from + count > record.size() || ccd.joinedOffset + count > static_cast<std::size_t>(width)) {
          ok = false;
          break;
        }
        std::copy_n(record.data() + from, count,
                    window.data() + static_cast<std::size_t>(L - ws) * width + ccd.joinedOffset);
      }
    }
    if (!ok) break;
    strip.assign(static_cast<std::size_t>(width) * H, 0);
    // Rows run in parallel without a lock: the window is only read, and each row writes its own
    // part of strip.
    base::ParallelFor(static_cast<std::size_t>(H), 0, [&](std::size_t row) {
      const int J = off + static_cast<int>(row);
      // Position between first and last line, 0 to 1, the weight between lineShiftFirst and
      // lineShiftLast.
      const double f = lines < 2 ? 0 : static_cast<double>(J) / (lines - 1);
      auto pixel = [&](int c, int r) {
        c = std::clamp(c, 0, width - 1);
        r = std::clamp(r, 0, windowRows - 1);
        return static_cast<double>(window[static_cast<std::size_t>(r) * width + c]);
      };
      for (int k = 0; k < width; ++k) {
        // An output pixel is traced back in the reverse order of the stages: the jitter offset
        // leads to the measured attitude, then columnMap and the line shifts, looked up at that
        // moved column, lead to the raw detector pixel.
        const PrismOffset jitter = JitterOffsets(k + 0.5, J + 0.5);
        const double L = std::clamp(k + jitter.column, 0.0, static_cast<double>(width - 1));
        const int i = std::min(width - 2, static_cast<int>(L));
        const double t = L - i;
        const double x = columnMap[i] + (columnMap[i + 1] - columnMap[i]) * t;
        const double s0 = lineShiftFirst[i] + (lineShiftFirst[i + 1] - lineShiftFirst[i]) * t;
        const double s1 = lineShiftLast[i] + (lineShiftLast[i + 1] - lineShiftLast[i]) * t;
        const double y = J + jitter.line + (s0 + (s1 - s0) * f) - ws;
        // floor, not a cast, because y can be negative at the top of the image and a cast would
        // round it towards zero, making tr negative.
        const int c = static_cast<int>(std::floor(x)), r = static_cast<int>(std::floor(y));
        const double tc = x - c, tr = y - r;
        double h[4];
        // Four rows are interpolated across first, then their results down the column. Neighbours
        // outside the window repeat its edge through the clamps in pixel.
        for (int dr = -1; dr <= 2; ++dr) {
          const double p0 = pixel(c - 1, r + dr), p1 = pixel(c, r + dr), p2 = pixel(c + 1, r + dr),
                       p3 = pixel(c + 2, r + dr);
          h[dr + 1] = p1 + 0.5 * tc * CatmullRom(p0, p1, p2, p3, tc);
        }
        const double value = h[1] + 0.5 * tr * CatmullRom(h[0], h[1], h[2], h[3], tr);
        // Cubic interpolation can overshoot next to sharp edges; without the clamp the cast to a
        // byte would wrap a 260 to 4.
        strip[row * width + k] = static_cast<unsigned char>(std::clamp(std::lround(value), 0L, 255L));
      }
    });
    GDALRasterBandH band = GDALGetRasterBand(static_cast<GDALDatasetH>(dataset.get()), 1);
    if (GDALRasterIO(band, GF_Write, 0, off, width, H, strip.data(), width, H, GDT_Byte, 0, 0) != CE_None) {
      ok = false;
      break;
    }
    if (progress) progress(off + H, lines);
  }
  // The strips reach the file from GDAL's cache, the last ones at the close:
  // a full disk shows there.
  if (!pg::CloseWrittenDataset(dataset, nullptr)) ok = false;
  // Reached after the dataset is closed, whatever went wrong, so the partial file can be removed.
  if (!ok) {
    fs::remove(part, ec);
    return Fail(error, "ALOS PRISM: the CCD files could not be read or the image written (" + Utf8OfPath(path) + ")");
  }
  // rename replaces an existing image in one step, so the old one stays until the new one is whole.
  fs::rename(part, path, ec);
  if (ec)
    return Fail(error, "the image " + Utf8OfPath(path) + " cannot be put in place: " + ec.message());
  return true;
}

bool WriteAlosJoinedImage(const AlosPrismView& view, const fs::path& path,
                          const std::function<void(int, int)>& progress, std::string* error) {
  return view.WriteJoinedImage(path, error, progress);
}

// ---- the scene finder's step -------------------------------------------------------------

void AppendAlosPrismScenes(const std::vector<fs::path>& folders, const SatelliteReadOptions& options,
                           std::vector<std::string>* messages, std::vector<SatelliteScene>& scenes) {
  // Folders are independent: a failure becomes a message with the folder's name, and the loop goes
  // on with the next. Without a list for messages the folder is skipped silently.
  const auto n = static_cast<std::int32_t>(folders.size());
  for (std::int32_t k = 0; k < n; ++k) {
    const fs::path& folder = folders[k];
    const std::string F = Utf8OfPath(folder.filename());
    const auto say = [&](const std::string& reason) {
      if (messages) messages->push_back(F + ": " + reason);
    };
    if (options.joinedImageFolder.empty() && !options.describeOnly) {
      say("ALOS PRISM 1B1 needs the project's folder for its joined image");
      continue;
    }
    std::string error;
    std::optional<AlosPrismView> view = ReadAlosPrism1B1(folder, &error);
    if (!view) {
      say(error);
      continue;
    }
    fs::path leader;
    std::error_code listed;
    // On a listing error the iterator becomes the end iterator, so the error has to be told apart
    // from a normal end after the loop.
    for (fs::directory_iterator it(folder, listed), end; !listed && it != end; it.increment(listed)) {
      if (ToUpperBytes(Utf8OfPath(it->path().filename())).rfind("LED-ALPSM", 0) == 0) leader = it->path();
    }
    if (listed) {
      // Worded as the file system's own error of a listing that failed.
      say("filesystem error: directory_iterator::operator++: " + listed.message() + " [" + Utf8OfPath(folder) + "]");
      continue;
    }
    // When only a description is wanted no pixels are written, and the leader file stands in as
    // the scene's image.
    const fs::path image = options.describeOnly ? leader : options.joinedImageFolder / (view->sceneId + ".tif");
    if (!options.describeOnly) {
      const auto progress = [&](int done, int total) {
        if (!options.progress) return;
        const int d = total < 2 ? 1 : total;
        // A folder counts for 100 units: half of the second of three folders reports 150 of 300.
        options.progress(k * 100 + done * 100 / d, n * 100, view->sceneId);
      };
      if (!WriteAlosJoinedImage(*view, image, progress, &error)) {
        say(error);
        continue;
      }
    }
    pg::RpcFitReport fit;
    // Fitted to the straightened and smoothed model, the one the joined image was resampled to.
    // Fitting the raw geometry would not match its pixels.
    const auto rpc = pg::FitRpcToPushbroom(view->model, -500, 4500, &fit, &error);
    if (!rpc) {
      say(error);
      continue;
    }
    // Half a pixel is the most the RPC may deviate from the rigorous model; beyond that the folder
    // yields no scene.
    if (fit.maxErrorPx > 0.5) {
      say("the equivalent RPC misses the rigorous model");
      continue;
    }
    SatelliteScene scene;
    scene.image = image;
    scene.width = view->width;
    scene.height = view->lines;
    scene.bands = 1;
    scene.metadataFile = leader;
    scene.readerHint = "ALOS PRISM 1B1 rigorous model";
    scene.rpc = *rpc;
    // The scene gets its own copy of the model, shared and constant, as the view ends with this
    // pass of the loop.
    scene.rigorous = std::make_shared<const pg::PushbroomModel>(view->model);
    scene.rpcSource = "ALOS PRISM 1B1 rigorous model " + F + " (view " + std::string(1, view->view) + ", " +
                      std::to_string(view->ccds.size()) + " CCDs joined; equivalent RPC over -500..4500 m, max " +
                      FixedText(fit.maxErrorPx, 3) + " px)";
    for (const std::string& note : view->notes) scene.rpcSource += "; " + note;
    scenes.push_back(std::move(scene));
  }
}

}  // namespace lumetra::importers
