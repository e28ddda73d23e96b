/*
 * Turns measures and statistics into SVG charts with fixed pixel layouts. The scatter and the plan
 * map first bin their input into a grid, paint the grid into an RGBA picture, encode it as PNG and
 * embed it in the SVG, returning the PNG bytes as well; the tolerance and quadrant charts are pure
 * vector drawings. World y grows upwards and pixel y downwards, so vertical mappings subtract from
 * the top value. Elements are written back to front, since later SVG elements cover earlier ones.
 * Titles and number formats pass through the report language helpers, so the language has to be
 * set before a chart is drawn.
 */
#include "pg/mapupdate/report_charts.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdarg>
#include <cstring>
#include <sstream>

#include "base/median.h"
#include "base/text.h"

namespace lumetra::mapupdate {

namespace {

using base::FormatString;

// Leaves the svg element open: the caller appends the content and the closing tag. Only the width
// is fixed, and the height follows from the viewBox proportions.
std::string SvgHead(int width, int height) {
  return FormatString(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" font-family=\"system-ui,Segoe UI,sans-serif\" font-size=\"12\" "
      "viewBox=\"0 0 %d %d\" width=\"%d\">",
      width, height, width);
}

// A data URI keeps the SVG self-contained, with no picture file to find beside it.
std::string PngHref(const std::vector<uint8_t>& png) {
  return "data:image/png;base64," +
         base::Base64Encode(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

// Blends from near-white (247) at 0 to blue at -1 and red at +1. For g = 0.5 the result is (212,
// 135, 145). g must stay within -1 and 1, because beyond that a channel can leave the byte range
// before the cast.
std::array<uint8_t, 3> DivergingColour(double g) {
  const std::array<double, 3> end = g < 0 ? std::array<double, 3>{33, 102, 172} : std::array<double, 3>{178, 24, 43};
  std::array<uint8_t, 3> c{};
  for (int i = 0; i < 3; ++i) c[i] = static_cast<uint8_t>(std::trunc((end[i] - 247) * std::fabs(g) + 247));
  return c;
}

// x and y must lie inside the picture. Alpha becomes 255, so painted pixels are opaque while
// untouched ones keep the transparency of the zero-filled buffer.
void SetPixel(RgbaImage& image, int x, int y, std::array<uint8_t, 3> rgb) {
  uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
  p[0] = rgb[0], p[1] = rgb[1], p[2] = rgb[2], p[3] = 255;
}

// Ticks drawn along one axis at most: far more than a readable chart holds.
// It keeps the chart of values far beyond a block (a map with heights of
// 1e17 m, coordinates of 1e12 m) finite, and the ticks end where adding the
// step no longer moves a tick.
constexpr int kMaxTicks = 1000;

// The last test catches a stalled loop: near 1e17 neighbouring doubles are 16 apart, so adding 2
// gives the same number again. A NaN tick fails the first comparison.
bool MoreTicks(double tick, double step, double last, int drawn) {
  return tick <= last && drawn < kMaxTicks && tick + step != tick;
}

// Ticks of one axis of the scatter chart.
void WriteAxisTicks(std::ostringstream& svg, double lo, double hi, bool xAxis) {
  const double range = hi - lo;
  // Written as a negation so that a NaN range is refused along with an empty or reversed one,
  // before the logarithm below.
  if (!(range > 0)) return;
  // Starts from the power of ten at or below a fifth of the range, then widens it to 2 or 5 times
  // that, leaving roughly 4 to 10 intervals. A range of 4 starts at 0.1 (40 intervals), goes to
  // 0.2 (20) and settles at 0.5 (8).
  double s = std::pow(10.0, std::floor(std::log10(range / 5)));
  if (range / s > 10) s *= 2;
  if (range / s > 10) s *= 2.5;
  const int decimals = s < 0.1 ? 2 : s < 1 ? 1 : 0;
  int drawn = 0;
  // Begins at the first multiple of the step inside the range. The 1e-9 keeps the last tick when
  // repeated addition lands a hair above hi.
  for (double t = std::ceil(lo / s) * s; MoreTicks(t, s, hi + 1e-9, drawn); t += s, ++drawn) {
    const std::string label = base::HtmlEscape(FormatReportNumber(t, decimals));
    if (xAxis) {
      const double px = (t - lo) / range * 640 + 70;
      svg << FormatString("<line x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\" stroke=\"#556\"/>", px, 372, px, 376)
          << FormatString("<text x=\"%.1f\" y=\"388\" text-anchor=\"middle\" fill=\"#334\">", px) << label << "</text>";
    } else {
      const double py = (hi - t) / range * 360 + 12;
      svg << FormatString("<line x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\" stroke=\"#556\"/>", 66, py, 70, py)
          << FormatString("<text x=\"64\" y=\"%.1f\" text-anchor=\"end\" fill=\"#334\">", py + 4) << label << "</text>";
    }
  }
}

}  // namespace

// ---- PNG -----------------------------------------------------------------------------

void AppendBigEndian32(std::vector<uint8_t>& out, uint32_t value) {
  // PNG stores its integers with the highest byte first, so 13 becomes 0, 0, 0, 13.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// The length field counts the data alone, without the type or the CRC. Exactly four characters of
// type are copied, so no terminator reaches the file.
void WritePngChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  AppendBigEndian32(out, static_cast<uint32_t>(data.size()));
  // Remembered after the length is written, so the checksum below starts at the type and leaves
  // the length out.
  const size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  // The CRC-32 of the type and the data (zlib's CRC is the one PNG defines).
  const uLong crc = crc32(0L, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt));
  AppendBigEndian32(out, static_cast<uint32_t>(crc));
}

std::vector<uint8_t> EncodePngRgba(const RgbaImage& image) {
  std::vector<uint8_t> out = {137, 80, 78, 71, 13, 10, 26, 10};
  std::vector<uint8_t> header;
  AppendBigEndian32(header, static_cast<uint32_t>(std::max(image.width, 0)));
  AppendBigEndian32(header, static_cast<uint32_t>(std::max(image.height, 0)));
  // Eight bits per channel, colour type 6 (RGBA), then the standard compression and filter methods
  // and no interlacing.
  header.insert(header.end(), {8, 6, 0, 0, 0});
  WritePngChunk(out, "IHDR", header);
  const size_t rowBytes = static_cast<size_t>(std::max(image.width, 0)) * 4;
  const size_t rows = static_cast<size_t>(std::max(image.height, 0));
  std::vector<uint8_t> filtered;
  filtered.reserve((rowBytes + 1) * rows);
  // A picture whose pixels fall short of its size gets transparent rows
  // for the missing part rather than a read past its end.
  for (size_t r = 0; r < rows; ++r) {
    // Each PNG row starts with its filter type; 0 means the bytes are stored unfiltered, which is
    // why a row takes rowBytes + 1.
    filtered.push_back(0);
    // Both ends are clamped to the pixels present. With 16 bytes for a 3 x 2 picture, row 0 takes
    // bytes 0 to 12, row 1 takes 12 to 16 and is padded with 8 zeros.
    const size_t from = std::min(image.pixels.size(), r * rowBytes);
    const size_t to = std::min(image.pixels.size(), (r + 1) * rowBytes);
    filtered.insert(filtered.end(), image.pixels.begin() + from, image.pixels.begin() + to);
    filtered.resize(filtered.size() + rowBytes - (to - from), 0);
  }
  // compressBound gives the worst-case size; compress2 replaces it with the size really used, and
  // the buffer is cut to that. On failure the length is 0 and the IDAT chunk is written empty.
  uLongf length = compressBound(filtered.size());
  std::vector<uint8_t> compressed(length);
  if (compress2(compressed.data(), &length, filtered.data(), filtered.size(), 6) != Z_OK) length = 0;
  compressed.resize(length);
  WritePngChunk(out, "IDAT", compressed);
  WritePngChunk(out, "IEND", {});
  return out;
}

// ---- statistics ------------------------------------------------------------------------

double PercentileOf(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  // The rank is truncated, so the result is an actual value and never an interpolation: 20 values
  // at 0.95 give 19 * 0.95 = 18.05, index 18. The list is taken by value because nth_element
  // reorders it.
  const auto rank = static_cast<std::ptrdiff_t>(std::trunc((values.size() - 1) * std::min(std::max(q, 0.0), 1.0)));
  std::nth_element(values.begin(), values.begin() + rank, values.end());
  return values[static_cast<size_t>(rank)];
}

// 1.4826 scales a median absolute deviation to the standard deviation of normally distributed
// values. No centre is subtracted, so a constant bias raises the result too: {-1, 2, -3} gives
// 1.4826 * 2.
double RobustSigmaAboutZero(std::vector<double> values) {
  if (values.empty()) return 0;
  for (double& v : values) v = std::fabs(v);
  return 1.4826 * base::UpperMedian(std::move(values));
}

// Using the 95th percentile of the magnitudes keeps a few outliers from stretching the chart. A
// percentile of 6.3 rounds up to 8, one above 100 is returned as it is, and an empty list gives
// 0.2 through the 0.1 floor.
double NiceHalfRange(std::vector<double> values) {
  for (double& v : values) v = std::fabs(v);
  const double p = std::max(PercentileOf(std::move(values), 0.95), 0.1);
  for (double nice : {0.2, 0.5, 1.0, 2.0, 3.0, 4.0, 5.0, 8.0, 10.0, 20.0, 50.0, 100.0})
    if (nice >= p) return nice;
  return p;
}

double PercentWithinTwoTolerances(bool usePlan, const std::vector<double>& withPlan,
                                  const std::vector<double>& heightsOnly, double tolerance) {
  if (heightsOnly.empty()) return 0;
  const std::vector<double>& list = usePlan ? withPlan : heightsOnly;
  size_t within = 0;
  for (double v : list) within += std::fabs(v) <= 2 * tolerance;
  // The divisor is the heights-only count even when the plan list is used, so measures absent from
  // that list count as outside: 3 within out of a plan list of 3, against 4 heights, is 75
  // percent.
  return 100.0 * static_cast<double>(within) / static_cast<double>(heightsOnly.size());
}

std::vector<double> HistogramShares(const std::vector<double>& values, double range) {
  std::vector<double> shares(80, 0.0);
  for (double v : values) {
    // Truncation is towards zero, so values less than one bin below -range still land in bin 0,
    // while +range itself gives 80 and is dropped. range must be above 0.
    const double b = std::trunc((v + range) / (2 * range) * 80);
    if (b >= 0 && b <= 79) shares[static_cast<size_t>(b)] += 1;
  }
  // Dropped values stay in the divisor, so the shares can sum to less than 1. The 1.0 avoids 0 / 0
  // and leaves an empty list with all-zero shares.
  const double n = values.empty() ? 1.0 : static_cast<double>(values.size());
  for (double& s : shares) s /= n;
  return shares;
}

// ---- charts ----------------------------------------------------------------------------

ReportFigure DensityScatterChart(const std::vector<double>& xs, const std::vector<double>& ys, double xMin,
                                 double xMax, double yMin, double yMax, const std::string& xLabel,
                                 const std::string& yLabel, bool drawLine, double lineIntercept, double lineSlope,
                                 const std::string& lineLabel, bool drawMedians) {
  // The 640 x 360 plot is divided into 80 columns and 90 rows, so a cell covers 8 x 4 pixels; the
  // painting loop below relies on those same factors.
  std::vector<int> counts(80 * 90, 0);
  std::vector<std::vector<double>> bands(80);
  int maxCount = 0;
  for (size_t k = 0; k < xs.size() && k < ys.size(); ++k) {
    const double c = std::trunc((xs[k] - xMin) / (xMax - xMin) * 80);
    // The negated test also drops the NaN that an empty x range can produce, before it is used as
    // an index.
    if (!(c >= 0 && c <= 79)) continue;
    // Stored before the row test, so a height outside the y range still counts in the median of
    // its band although it colours no cell.
    bands[static_cast<size_t>(c)].push_back(ys[k]);
    const double r = std::trunc((yMax - ys[k]) / (yMax - yMin) * 90);
    if (r >= 0 && r < 90) maxCount = std::max(maxCount, ++counts[static_cast<size_t>(r) * 80 + static_cast<size_t>(c)]);
  }
  RgbaImage picture{640, 360, std::vector<uint8_t>(640 * 360 * 4, 0)};
  // Logarithmic weights keep sparse cells visible beside dense ones. The lower limit of 1 keeps N
  // above zero when no cell was hit.
  const double N = std::log(1.0 + std::max(maxCount, 1));
  for (int py = 0; py < 360; ++py) {
    for (int px = 0; px < 640; ++px) {
      const int k = counts[static_cast<size_t>(py / 4) * 80 + static_cast<size_t>(px / 8)];
      if (k <= 0) continue;
      // The weight starts above 0.25 and reaches 1 at the fullest cell, whose colour is then (15,
      // 82, 160).
      const double w = 0.25 + 0.75 * std::log(1.0 + k) / N;
      SetPixel(picture, px, py,
               {static_cast<uint8_t>(std::trunc(235 - 220 * w)), static_cast<uint8_t>(std::trunc(242 - 160 * w)),
                static_cast<uint8_t>(std::trunc(250 - 90 * w))});
    }
  }
  ReportFigure figure;
  figure.png = EncodePngRgba(picture);
  // Not clamped: with a y range of 0 to 90, a value of 200 maps to -428, above the drawing.
  const auto Y = [&](double v) { return (yMax - v) / (yMax - yMin) * 360 + 12; };
  std::ostringstream svg;
  svg << SvgHead(730, 420) << "<rect x=\"70\" y=\"12\" width=\"640\" height=\"360\" fill=\"#fff\" stroke=\"#aab\"/>"
      << "<image x=\"70\" y=\"12\" width=\"640\" height=\"360\" href=\"" << PngHref(figure.png) << "\"/>";
  WriteAxisTicks(svg, xMin, xMax, true);
  WriteAxisTicks(svg, yMin, yMax, false);
  if (yMin < 0 && 0 < yMax)
    svg << FormatString("<line x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\" stroke=\"#889\" stroke-dasharray=\"4 3\"/>", 70,
                  Y(0), 710, Y(0));
  if (drawLine)
    svg << FormatString("<line x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\" stroke=\"#c0392b\" stroke-width=\"2.5\"/>", 70,
                  Y(lineSlope * xMin + lineIntercept), 710, Y(lineSlope * xMax + lineIntercept))
        << "<text x=\"702\" y=\"30\" text-anchor=\"end\" fill=\"#c0392b\">" << base::HtmlEscape(lineLabel)
        << "</text>";
  if (drawMedians) {
    std::string points;
    for (size_t c = 0; c < bands.size(); ++c)
      if (bands[c].size() >= 200) points += FormatString("%.1f,%.1f ", (c + 0.5) * 8 + 70, Y(base::UpperMedian(bands[c])));
    svg << "<polyline points=\"" << points << "\" fill=\"none\" stroke=\"#1d2327\" stroke-width=\"2\"/>"
        << "<text x=\"78\" y=\"30\" fill=\"#1d2327\">" << base::HtmlEscape(LocalizeReportText("mediana per fascia")) << "</text>";
  }
  svg << "<text x=\"390\" y=\"410\" text-anchor=\"middle\" fill=\"#334\">" << base::HtmlEscape(xLabel) << "</text>"
      << "<text transform=\"translate(14,192) rotate(-90)\" text-anchor=\"middle\" fill=\"#334\">"
      << base::HtmlEscape(yLabel) << "</text></svg>";
  figure.svg = svg.str();
  return figure;
}

std::string DivergingLegend(int x0, int y0, int width, double range, const std::string& unit) {
  std::ostringstream svg;
  for (int i = 0; i < 40; ++i) {
    // Samples the middle of each swatch, from -0.975 to 0.975, which stays inside the range
    // DivergingColour needs. The extra 0.3 of width below makes neighbours overlap and hides the
    // seams.
    const auto c = DivergingColour((i + 0.5) * 2 / 40 - 1);
    svg << FormatString("<rect x=\"%.1f\" y=\"%d\" width=\"%.2f\" height=\"10\" fill=\"rgb(%d,%d,%d)\"/>",
                  width * i / 40.0 + x0, y0, width / 40.0 + 0.3, c[0], c[1], c[2]);
  }
  const int d = range < 1 ? 1 : 0;
  svg << FormatString("<text x=\"%d\" y=\"%d\" text-anchor=\"start\">", x0, y0 + 24) << FormatReportNumber(-range, d)
      << "</text>" << FormatString("<text x=\"%d\" y=\"%d\" text-anchor=\"middle\">0 ", x0 + width / 2, y0 + 24)
      << base::HtmlEscape(unit) << "</text>" << FormatString("<text x=\"%d\" y=\"%d\" text-anchor=\"end\">+", x0 + width, y0 + 24)
      << FormatReportNumber(range, d) << "</text>";
  return svg.str();
}

ReportFigure PlanValueMap(const std::vector<MapMeasure>& measures, const std::array<double, 4>& box,
                          const ValueSource& source, double range, const std::string& unit, bool coverageMode) {
  const double dx = box[2] - box[0], dy = box[3] - box[1];
  // The height follows the box proportions at 760 pixels of width, then is held between 120 and
  // 900; at a limit the two axes no longer share a scale. A 10 x 10000 m box gives 900, a 10000 x
  // 10 m box 120.
  const int H = static_cast<int>(std::clamp(std::trunc(dy * 760 / std::max(dx, 1.0)), 120.0, 900.0));
  const size_t cells = static_cast<size_t>(760) * H;
  std::vector<double> sum(cells, 0.0);
  std::vector<int> count(cells, 0);
  std::vector<uint8_t> covered(cells, 0);
  for (size_t i = 0; i < measures.size(); ++i) {
    double c = std::trunc((measures[i].x - box[0]) / dx * 760);
    if (!(c >= 0)) continue;
    double r = std::trunc((box[3] - measures[i].y) / dy * H);
    // A measure on the lowest y or highest x computes to one past the last cell and is moved back
    // into it. Those a full cell or more to the left of the box or above it are skipped.
    if (r > H - 1) r = H - 1;
    if (!(r >= 0)) continue;
    if (c > 759) c = 759;
    const size_t k = static_cast<size_t>(r) * 760 + static_cast<size_t>(c);
    // Marked before the source is asked, so coverage mode can tell a cell with measures from one
    // where the source accepted some.
    covered[k] = 1;
    double value = 0;
    if (source && source(i, &value)) {
      sum[k] += value;
      ++count[k];
    }
  }
  RgbaImage picture{760, H, std::vector<uint8_t>(cells * 4, 0)};
  for (size_t k = 0; k < cells; ++k) {
    const int x = static_cast<int>(k % 760), y = static_cast<int>(k / 760);
    if (coverageMode) {
      // Red wins as soon as one measure of the cell was accepted by the source; grey is left for
      // cells where none was. The values themselves play no part here.
      if (count[k] > 0) SetPixel(picture, x, y, {200, 30, 30});
      else if (covered[k]) SetPixel(picture, x, y, {205, 210, 214});
    } else if (count[k] > 0) {
      // The cell shows the mean of its values relative to range, clamped because DivergingColour
      // accepts -1 to 1 only. range must not be zero.
      SetPixel(picture, x, y, DivergingColour(std::clamp(sum[k] / count[k] / range, -1.0, 1.0)));
    }
  }
  ReportFigure figure;
  figure.png = EncodePngRgba(picture);
  std::ostringstream svg;
  svg << SvgHead(850, H + (coverageMode ? 50 : 80))
      << FormatString("<rect x=\"70\" y=\"10\" width=\"760\" height=\"%d\" fill=\"#fff\" stroke=\"#aab\"/>", H)
      << FormatString("<image x=\"70\" y=\"10\" width=\"760\" height=\"%d\" style=\"image-rendering:pixelated\" href=\"", H)
      << PngHref(figure.png) << "\"/>";
  // Chosen from the width and used for both axes, so ticks stand for the same distance either way.
  // Up to 8000 m this means at most 8 steps across; beyond that the count grows until MoreTicks
  // stops it.
  const double m = dx > 8000 ? 2000 : dx > 3000 ? 1000 : dx > 1200 ? 500 : 200;
  int drawn = 0;
  for (double u = std::ceil(box[0] / m) * m; MoreTicks(u, m, box[2], drawn); u += m, ++drawn) {
    const double px = (u - box[0]) / dx * 760 + 70;
    svg << FormatString("<line x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\" stroke=\"#556\"/>", px, H + 10, px, H + 14)
        << FormatString("<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\" fill=\"#334\">%.0f</text>", px, H + 26, u);
  }
  // Restarted so that each axis has the full tick allowance.
  drawn = 0;
  for (double v = std::ceil(box[1] / m) * m; MoreTicks(v, m, box[3], drawn); v += m, ++drawn) {
    const double py = (box[3] - v) / dy * H + 10;
    svg << FormatString("<line x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\" stroke=\"#556\"/>", 66, py, 70, py)
        << FormatString("<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\" fill=\"#334\">%.0f</text>", 64, py + 4, v);
  }
  if (!coverageMode) svg << "<g fill=\"#334\">" << DivergingLegend(300, H + 40, 300, range, unit) << "</g>";
  svg << "</svg>";
  figure.svg = svg.str();
  return figure;
}

std::string ToleranceChart(const std::vector<double>& before, const std::vector<double>& after, double R,
                           double T, const std::string& beforeLegend, const std::string& afterLegend) {
  const auto X = [R](double v) { return (v + R) / (2 * R) * 640 + 50; };
  const std::vector<double> hb = HistogramShares(before, R), ha = HistogramShares(after, R);
  // Both histograms share one vertical scale, so their heights compare directly. The 1.08 leaves
  // headroom: the tallest bar reaches 260 / 1.08, about 241 of the 260 pixels.
  double top = 0;
  for (double s : hb) top = std::max(top, s);
  for (double s : ha) top = std::max(top, s);
  top *= 1.08;
  if (!(top > 0)) top = 1;  // no values: an empty histogram
  std::ostringstream svg;
  svg << SvgHead(710, 336)
      << FormatString("<rect x=\"%.1f\" y=\"%d\" width=\"%.1f\" height=\"%d\" fill=\"#e7f4f4\"/>", X(-T), 30, X(T) - X(-T), 260)
      << FormatString("<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\" fill=\"#0b8a8f\">", X(0), 22)
      << base::HtmlEscape(LocalizeReportFormat("tolleranza della carta \xC2\xB1%s m", FormatReportNumber(T, 2).c_str())) << "</text>";
  for (size_t i = 0; i < ha.size(); ++i) {
    if (!(ha[i] > 0)) continue;
    const double h = ha[i] / top * 260;
    svg << FormatString("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.2f\" height=\"%.1f\" fill=\"%s\" fill-opacity=\"%.2f\"/>",
                  i / 80.0 * 640 + 50, 290 - h, 8.0, h, "#0b8a8f", 0.85);
  }
  // The earlier values form a stepped outline: two points per bin draw its flat top, the jump to
  // the next bin draws the vertical, and both ends rest on the baseline at 290.
  std::string path = FormatString("M%d,%d", 50, 290);
  for (size_t j = 0; j < hb.size(); ++j) {
    const double yj = 290 - hb[j] / top * 260;
    path += FormatString(" L%.1f,%.1f L%.1f,%.1f", j / 80.0 * 640 + 50, yj, (j + 1) / 80.0 * 640 + 50, yj);
  }
  path += FormatString(" L%d,%d", 690, 290);
  svg << "<path d=\"" << path << "\" fill=\"none\" stroke=\"#5f6b73\" stroke-width=\"1.6\"/>"
      << FormatString("<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#556\"/>", 50, 290, 690, 290);
  const double s = R > 8 ? 2 : R > 4 ? 1 : 0.5;
  int drawn = 0;
  // Starts at the lowest multiple of the step inside -R, so 0 gets a tick: R = 3.3 with step 0.5
  // starts at -3.0.
  for (double t = -std::floor(R / s) * s; MoreTicks(t, s, R + 1e-9, drawn); t += s, ++drawn)
    svg << FormatString("<line x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\" stroke=\"#556\"/>", X(t), 290, X(t), 294)
        << FormatString("<text x=\"%.1f\" y=\"306\" text-anchor=\"middle\" fill=\"#334\">", X(t))
        << FormatReportNumber(t, s < 1 ? 1 : 0) << "</text>";
  svg << "<text x=\"370\" y=\"326\" text-anchor=\"middle\" fill=\"#334\">"
      << base::HtmlEscape(LocalizeReportText("differenza fra la carta e il nuovo rilievo (m)")) << "</text>"
      << FormatString("<rect x=\"%d\" y=\"%d\" width=\"12\" height=\"12\" fill=\"none\" stroke=\"#5f6b73\" stroke-width=\"1.6\"/>",
                56, 36)
      << "<text x=\"74\" y=\"46\" fill=\"#334\">" << base::HtmlEscape(beforeLegend) << "</text>"
      << FormatString("<rect x=\"%d\" y=\"%d\" width=\"12\" height=\"12\" fill=\"#0b8a8f\"/>", 56, 54)
      << "<text x=\"74\" y=\"64\" fill=\"#334\">" << base::HtmlEscape(afterLegend) << "</text></svg>";
  return svg.str();
}

std::string QuadrantShiftChart(const HeightDiagnosis& d, const std::array<double, 4>& box) {
  const double dx = box[2] - box[0], dy = box[3] - box[1];
  const int H = static_cast<int>(std::trunc(dy * 520 / std::max(dx, 1.0)));
  // The 0.1 m floor keeps the scale finite without any shift and stops tiny shifts from filling
  // the chart: if 0.05 m is the largest, its arrow is 46.8 pixels long.
  double largest = 0.1;
  for (const QuadrantShift& q : d.quadrants)
    if (q.count >= 30) largest = std::max(largest, std::hypot(q.dx, q.dy));
  // The largest arrow (or the overall shift, when larger) is 93.6 pixels long.
  const double scale = 93.6 / std::max(std::hypot(d.shiftX, d.shiftY), largest);
  std::ostringstream svg;
  svg << SvgHead(560, H + 60)
      << "<defs><marker id=\"ah\" markerWidth=\"8\" markerHeight=\"8\" refX=\"6\" refY=\"4\" orient=\"auto\">"
         "<path d=\"M0,0 L8,4 L0,8 z\" fill=\"#0b8a8f\"/></marker></defs>"
      << FormatString("<rect x=\"20\" y=\"10\" width=\"520\" height=\"%d\" fill=\"#f6f8f9\" stroke=\"#aab\"/>", H)
      << FormatString("<line x1=\"280\" y1=\"10\" x2=\"280\" y2=\"%d\" stroke=\"#ccd\"/>", H + 10)
      << FormatString("<line x1=\"20\" y1=\"%d\" x2=\"540\" y2=\"%d\" stroke=\"#ccd\"/>", H / 2 + 10, H / 2 + 10);
  for (const QuadrantShift& q : d.quadrants) {
    if (q.count < 30) continue;
    const double x1 = ((q.xMin + q.xMax) / 2 - box[0]) / dx * 520 + 20;
    const double y1 = (box[3] - (q.yMin + q.yMax) / 2) / dy * H + 10;
    // Arrows start at the centre of their quarter, and dy is subtracted because north points up.
    // With a largest shift of 2 m the scale is 46.8, so a 2 m eastward arrow from x = 150 ends at
    // 243.6.
    const double x2 = x1 + scale * q.dx, y2 = y1 - scale * q.dy;
    svg << FormatString("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#0b8a8f\" stroke-width=\"3\" "
                        "marker-end=\"url(#ah)\"/>",
                        x1, y1, x2, y2)
        << FormatString("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" fill=\"#334\">", x1, y1 + 22)
        << FormatReportNumber(std::hypot(q.dx, q.dy), 1) << " m</text>";
  }
  svg << FormatString("<text x=\"280\" y=\"%d\" text-anchor=\"middle\" fill=\"#334\">", H + 40)
      << base::HtmlEscape(LocalizeReportText(
             "spostamento della carta rispetto al modello, per quadrante (frecce in scala tra loro)"))
      << "</text></svg>";
  return svg.str();
}

}  // namespace lumetra::mapupdate
