/*
 * Draws the report's figures, each returned as one SVG text. A chart scans its data for the
 * ranges, maps them to canvas units through a PlotFrame or a small lambda, draws from back to
 * front and ends with Finish(). The functions share no state of their own; numbers the report
 * needs besides the picture leave through out parameters. CollectImageResiduals reprojects the tie
 * points into the list that CellResidualChart averages. Italian captions pass through
 * ReportTranslate while drawing, so the report language must be set before a chart is built.
 */
#include "tools/trianor/report/report_charts.h"

#include <algorithm>
#include <cmath>

#include "tools/trianor/camera_model.h"
#include "tools/trianor/report/report_text.h"
#include "tools/trianor/report/svg_canvas.h"

namespace lumetra::at {

using namespace palette;

// The plot area is fixed at x 80..700 and y 20..280, so 280 is the baseline of the bars. An empty
// list still gives grid, frame and titles.
std::string BarChart(const std::vector<BarItem>& items, const std::string& xTitle, const std::string& yTitle,
                     const std::string& colour) {
  // Starting at 1 keeps yMax at 1.1 or more, so Y never divides by zero when the values are all 0
  // or the list is empty.
  double largest = 1;
  for (const BarItem& item : items) largest = std::max(largest, item.value);
  const double yMax = 1.1 * largest;
  auto Y = [yMax](double v) { return 280 - v / yMax * 260; };
  SvgCanvas canvas(740, 330);
  const double step = NiceStep(yMax, 5);
  for (double v = 0; v <= yMax; v += step) {
    canvas.Line(80, Y(v), 700, Y(v), kGrid, 1);
    // The cast truncates the tick value: with yMax 1.1 the step is 0.2, and the ticks 0 to 0.8
    // read 0 while the last reads 1.
    canvas.Text(74, Y(v) + 4, FormatCount(static_cast<std::int64_t>(v)), "end", kMuted, 11);
  }
  if (!items.empty()) {
    // The bars share the 620 units of width evenly, with 3 units free on both sides: 4 bars get
    // slots of 155 and are 149 wide.
    const double slot = 620.0 / items.size();
    for (size_t i = 0; i < items.size(); ++i) {
      canvas.Rect(80 + i * slot + 3, Y(items[i].value), slot - 6, 280 - Y(items[i].value), colour);
      canvas.Text(80 + (i + 0.5) * slot, 295, items[i].label, "middle", kMuted, 11);
    }
  }
  canvas.Rect(80, 20, 620, 260, "none", kFrameStroke);
  canvas.Text(390, 312, xTitle, "middle", kInk, 12);
  canvas.Text(14, 150, yTitle, "middle", kInk, 12, RotatedTitle(150));
  return canvas.Finish();
}

// No value is dropped: those at or beyond xMax count in the last bin, negative ones and NaN in the
// first.
std::string HistogramChart(const std::vector<double>& values, double xMax, int bins, const std::string& xTitle,
                           const std::string& yTitle, const std::string& colour, int xDecimals) {
  bins = std::max(bins, 1);
  std::vector<long> counts(static_cast<size_t>(bins), 0);
  for (const double v : values) {
    const double k = std::trunc(v / xMax * bins);
    // The range is tested on the double because casting NaN or a huge value to int is undefined;
    // the negated comparison also catches NaN. With xMax 1 and 2 bins, 1.0 gives k = 2 and 50
    // gives k = 100, both bin 1, while -3 gives k = -6, bin 0.
    const int bin = !(k >= 0) ? 0 : k >= bins ? bins - 1 : static_cast<int>(k);
    ++counts[static_cast<size_t>(bin)];
  }
  long largest = 1;
  for (const long c : counts) largest = std::max(largest, c);
  const PlotFrame frame{70, 20, 640, 260, 0, xMax, 0, 1.08 * largest};
  SvgCanvas canvas(740, 330);
  frame.DrawAxes(canvas, xTitle, yTitle, xDecimals, 0);
  for (int i = 0; i < bins; ++i) {
    const double c = static_cast<double>(counts[static_cast<size_t>(i)]);
    canvas.Rect(70 + i * 640.0 / bins + 0.5, frame.Y(c), 640.0 / bins - 1, frame.Y(0) - frame.Y(c), colour);
  }
  return canvas.Finish();
}

// Plots d = (k1 s + k2 s² + k3 s³) r with s = (r/f)², in pixels, at 101 radii from 0 to half the
// image diagonal, which is about 3606 px for 6000 x 4000.
std::string RadialDistortionChart(const AtCamera& camera) {
  const double rMax = 0.5 * std::hypot(camera.widthPx, camera.heightPx);
  const CameraParams& p = camera.params;
  std::vector<std::pair<double, double>> samples;
  // Both limits start at 0 so the zero line drawn below is inside the frame even when the curve
  // has one sign.
  double low = 0, high = 0;
  for (int i = 0; i <= 100; ++i) {
    const double r = i * rMax / 100;
    // Without a focal length s stays 0 and the curve is flat, instead of dividing by zero.
    const double s = p.f > 0 ? (r / p.f) * (r / p.f) : 0;
    const double d = (p.k1 * s + p.k2 * s * s + p.k3 * s * s * s) * r;
    low = std::min(low, d);
    high = std::max(high, d);
    samples.push_back({r, d});
  }
  // The floor of 1.0 gives a flat curve a range of -0.08 to 0.08; a zero range could not be
  // scaled.
  const double pad = 0.08 * std::max(high - low, 1.0);
  const PlotFrame frame{80, 20, 620, 260, 0, rMax > 0 ? rMax : 1, low - pad, high + pad};
  SvgCanvas canvas(740, 330);
  frame.DrawAxes(canvas, ReportTranslate("distanza dal punto principale [px]"), ReportTranslate("spostamento radiale [px]"),
                 0, -1);
  canvas.Line(frame.left, frame.Y(0), frame.left + frame.width, frame.Y(0), "#9aa6ad", 1);
  // The samples are turned into canvas units in place, so after this loop they no longer hold
  // radii and displacements.
  for (auto& [x, y] : samples) {
    x = frame.X(x);
    y = frame.Y(y);
  }
  canvas.Polyline(samples, kAccent, 2);
  // Half the image width, for example 3000 px on an axis that ends at 3606 px; radii to the right
  // of the dashed line occur only towards the corners.
  const double xe = frame.X(camera.widthPx / 2.0);
  canvas.Line(xe, frame.top, xe, frame.top + frame.height, kOrange, 1, "stroke-dasharray=\"4 3\"");
  canvas.Text(xe + 4, frame.top + 14, ReportTranslate("bordo laterale"), "start", kOrange, 11);
  return canvas.Finish();
}

// Lays a grid of 120 columns over the extent of the sampled tie points and counts, for each cell
// centre, the oriented images whose frame contains its projection. The ground is taken as flat at
// the median height. The early returns leave `histogram` untouched, so the caller must initialise
// it.
std::string CoverageChart(const AtRun& run, std::array<long, 12>& histogram) {
  const size_t n = run.tracks.size();
  // Limits the extent and median to a sample: 120,000 tracks give step 2, so the odd ones have no
  // influence. Below 100,000 tracks the step is 1.
  const size_t step = std::max<size_t>(1, n / 50000);
  double eLow = 0, eHigh = 0, nLow = 0, nHigh = 0;
  std::vector<double> heights;
  for (size_t t = 0; t < n; t += step) {
    const Track& track = run.tracks[t];
    if (!track.valid) continue;
    const Vec3d& p = track.position;
    // The first valid point seeds the extent; starting from 0 would pull the origin into it.
    if (heights.empty()) {
      eLow = eHigh = p[0];
      nLow = nHigh = p[1];
    }
    eLow = std::min(eLow, p[0]);
    eHigh = std::max(eHigh, p[0]);
    nLow = std::min(nLow, p[1]);
    nHigh = std::max(nHigh, p[1]);
    heights.push_back(p[2]);
  }
  if (heights.empty()) return std::string();
  // Only the middle element has to be in place, so a full sort is not needed. With an even count
  // this is the upper of the two middle heights.
  std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
  const double zRef = heights[heights.size() / 2];
  const double xRange = eHigh - eLow, yRange = nHigh - nLow;
  // Points on one east or north line have no area, and the divisions below need both ranges above
  // zero. The negated form rejects NaN too.
  if (!(xRange > 0) || !(yRange > 0)) return std::string();
  // Cells are square, so the rows follow from the width: 200 x 20 m gives cells of 1.67 m and 12
  // rows.
  const double cell = xRange / 120;
  const int rows = std::max(1, static_cast<int>(std::ceil(yRange / cell)));
  std::vector<int> counts(static_cast<size_t>(rows) * 120, 0);
  for (const AtImage& image : run.images) {
    if (!image.oriented || image.cameraIndex < 0 || image.cameraIndex >= static_cast<int>(run.cameras.size())) continue;
    const AtCamera& camera = run.cameras[static_cast<size_t>(image.cameraIndex)];
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < 120; ++j) {
        const Vec3d ground{eLow + (j + 0.5) * cell, nLow + (i + 0.5) * cell, zRef};
        const auto pixel = ProjectPoint(camera, image, ground);
        if (pixel && pixel->u >= 0 && pixel->u < camera.widthPx && pixel->v >= 0 && pixel->v < camera.heightPx)
          ++counts[static_cast<size_t>(i) * 120 + j];
      }
  }
  histogram.fill(0);
  int maxCount = 1;
  for (const int c : counts) {
    // Class 11 gathers 11 or more images; the classes add up to rows x 120 cells.
    ++histogram[static_cast<size_t>(std::min(c, 11))];
    maxCount = std::max(maxCount, c);
  }
  // Colours and legend stop at 20 images, so a few very dense cells do not flatten the rest; a
  // cell seen by 25 takes the top colour.
  const double cTop = std::min(maxCount, 20);
  // Fits the plan into 760 x 620 at one scale for both axes: 200 x 20 m becomes 760 x 76, and 100
  // x 100 m becomes 620 x 620.
  const double H = std::min(yRange * 760 / xRange, 620.0);
  const double W = xRange * H / yRange;
  const PlotFrame frame{80, 20, W, H, 0, xRange, 0, yRange};
  SvgCanvas canvas(W + 210, H + 70);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < 120; ++j) {
      const int c = counts[static_cast<size_t>(i) * 120 + j];
      if (c <= 0) continue;
      // Row 0 is the southernmost and canvas y grows downward, hence the subtraction from H. The
      // extra 0.3 makes neighbours overlap, which hides seams between cells.
      canvas.Rect(80 + j * cell / xRange * W, 20 + H - (i + 1) * cell / yRange * H, H / yRange * cell + 0.3,
                  H / yRange * cell + 0.3, RampColour(std::min(c / cTop, 1.0)));
    }
  frame.DrawAxes(canvas, ReportTranslate("Est locale [m]"), ReportTranslate("Nord locale [m]"), 0, 0);
  canvas.ColourLegend(80 + W + 20, 40, 100, 10, 0, cTop, ReportTranslate("immagini per cella"), 0);
  return canvas.Finish();
}

// Draws tie points, then image positions coloured by RMS with their horizontal GNSS residuals.
// `arrowScale` may be null; otherwise it receives the canvas units per metre of residual, or 1
// when there is no residual to scale.
std::string BlockPlanChart(const AtRun& run, double* arrowScale) {
  const ProjectedBlock& block = run.output;
  // Integer division: up to 29,999 points are all drawn, and from 30,000 every second one. Both
  // loops over the points use this step, so the extent covers exactly what is drawn.
  const size_t pointStep = std::max<size_t>(1, block.tiePoints.size() / 15000);
  bool any = false;
  double eLow = 0, eHigh = 0, nLow = 0, nHigh = 0;
  auto extend = [&](const Vec3d& p) {
    if (!any) {
      eLow = eHigh = p[0];
      nLow = nHigh = p[1];
      any = true;
    }
    eLow = std::min(eLow, p[0]);
    eHigh = std::max(eHigh, p[0]);
    nLow = std::min(nLow, p[1]);
    nHigh = std::max(nHigh, p[1]);
  };
  for (const ProjectedImage& pose : block.images) extend(pose.centre);
  for (size_t i = 0; i < block.tiePoints.size(); i += pointStep) extend(block.tiePoints[i].position);
  // The added metre keeps the extent above zero for a single position or an empty block, which
  // gets a 2 x 2 m plan.
  const double pad = 0.04 * std::max(eHigh - eLow, nHigh - nLow) + 1;
  // Axis values count from this corner, and the axis titles give the amount subtracted, which
  // keeps the tick labels short.
  const double eastBase = eLow - pad, northBase = nLow - pad;
  const double xExt = eHigh - eLow + 2 * pad, yExt = nHigh - nLow + 2 * pad;
  double scale = 760 / xExt;
  double H = yExt * scale;
  // The width sets the scale unless the plan would be taller than 620; then the height sets it and
  // W shrinks with it.
  if (H > 620) {
    scale = 620 / yExt;
    H = 620;
  }
  const double W = xExt * scale;
  const PlotFrame frame{80, 20, W, H, 0, xExt, 0, yExt};
  SvgCanvas canvas(W + 210, H + 70);
  frame.DrawAxes(canvas, ReportFormat(ReportTranslate("Est - %.0f [m]"), eastBase),
                 ReportFormat(ReportTranslate("Nord - %.0f [m]"), northBase), 0, 0);
  for (size_t i = 0; i < block.tiePoints.size(); i += pointStep) {
    const Vec3d& p = block.tiePoints[i].position;
    canvas.Circle(frame.X(p[0] - eastBase), frame.Y(p[1] - northBase), 0.8, "#b9c3c9");
  }
  auto rmsOf = [&run](int image) {
    return image >= 0 && image < static_cast<int>(run.images.size()) ? run.images[static_cast<size_t>(image)].rmsPx : 0.0;
  };
  // The floor of 0.1 px keeps the colour division valid when the images have no RMS.
  double rmsTop = 0.1, D = 0;
  for (const ProjectedImage& pose : block.images) {
    rmsTop = std::max(rmsTop, rmsOf(pose.imageIndex));
    if (pose.hasGnssResidual) D = std::max(D, std::hypot(pose.gnssResidual[0], pose.gnssResidual[1]));
  }
  // The longest horizontal residual is drawn 40 units long: one of (0.3, -0.4) m has length 0.5 m,
  // so the scale is 80 units per metre. The legend arrow is also 40 long and is labelled with that
  // length in centimetres.
  const double arrow = D > 0 ? 40 / D : 1;
  if (arrowScale) *arrowScale = arrow;
  for (const ProjectedImage& pose : block.images) {
    // Positions are reduced to the plan's corner before mapping. The north component of the arrow
    // is subtracted because canvas y grows downward.
    const double cx = frame.X(pose.centre[0] - eastBase), cy = frame.Y(pose.centre[1] - northBase);
    if (pose.hasGnssResidual)
      canvas.Arrow(cx, cy, cx + arrow * pose.gnssResidual[0], cy - arrow * pose.gnssResidual[1], kOrange, 1);
    canvas.Circle(cx, cy, 3.2, RampColour(rmsOf(pose.imageIndex) / rmsTop), "stroke=\"#ffffff\" stroke-width=\"0.6\"");
  }
  const double Lx = 80 + W + 20;
  canvas.ColourLegend(Lx, 40, 100, 10, 0, rmsTop, ReportTranslate("RMS immagine [px]"), 2);
  if (D > 0) {
    canvas.Arrow(Lx, 100, Lx + 40, 100, kOrange, 1.2);
    canvas.Text(Lx, 120, ReportTranslate("residuo GNSS"), "start", kInk, 11);
    canvas.Text(Lx, 134, FormatDecimal(D * 100, 1) + " cm", "start", kMuted, 11);
  }
  canvas.Arrow(Lx + 50, 200, Lx + 50, 160, kInk, 1.5);
  canvas.Text(Lx + 50, 154, "N", "middle", kInk, 13);
  const double s = NiceStep(xExt, 5);
  canvas.Line(Lx, 240, Lx + s * scale, 240, kInk, 2);
  canvas.Text(Lx, 256, FormatDecimal(s, 0) + " m", "start", kMuted, 11);
  return canvas.Finish();
}

// Averages the residual vectors of one camera over a grid of 16 columns on its sensor and draws
// the means as arrows. Random errors tend to cancel in a mean, so long arrows point to a
// systematic pattern. `largestMean` may be null.
std::string CellResidualChart(const AtCamera& camera, const std::vector<ImageResidual>& residuals,
                              const std::vector<AtImage>& images, int cameraIndex, double* largestMean) {
  const double width = std::max(camera.widthPx, 1), height = std::max(camera.heightPx, 1);
  const int columns = 16;
  // Rows follow the sensor's aspect so cells are nearly square: 6000 x 4000 gives 11, while 8000 x
  // 1000 would give 2 and is raised to 4.
  const int rows = std::max(4, static_cast<int>(std::lround(16 * height / width)));
  std::vector<double> sx(static_cast<size_t>(rows * columns), 0), sy(sx.size(), 0);
  std::vector<int> count(sx.size(), 0);
  for (const ImageResidual& r : residuals) {
    // The index is checked before it is used to look up the image's camera.
    if (r.image < 0 || r.image >= static_cast<int>(images.size()) ||
        images[static_cast<size_t>(r.image)].cameraIndex != cameraIndex)
      continue;
    // Observations on or beyond the sensor's edge count in the border cell, which keeps the index
    // k within the arrays.
    const int c = std::clamp(static_cast<int>(r.x / width * columns), 0, columns - 1);
    const int w = std::clamp(static_cast<int>(r.y / height * rows), 0, rows - 1);
    const size_t k = static_cast<size_t>(w * columns + c);
    sx[k] += r.dx;
    sy[k] += r.dy;
    ++count[k];
  }
  // This tiny start avoids dividing by zero in the arrow scale when no cell qualifies. It also
  // reaches `largestMean`, and the legend prints it as 0.
  double largest = 1e-9;
  // The limit of 20 residuals must match the one in the drawing loop; a cell drawn but not counted
  // here could get an arrow of any length.
  for (size_t k = 0; k < sx.size(); ++k)
    if (count[k] >= 20) largest = std::max(largest, std::hypot(sx[k] / count[k], sy[k] / count[k]));
  if (largestMean) *largestMean = largest;
  const double h = height * 720 / width;
  SvgCanvas canvas(880, h + 40);
  canvas.Rect(20, 20, 720, h, "#f6f8f9", kFrameStroke);
  // 40.5 is nine tenths of the 45 unit column pitch, so the longest arrow stays shorter than the
  // distance to the next column.
  const double scale = 40.5 / largest;
  for (int w = 0; w < rows; ++w)
    for (int c = 0; c < columns; ++c) {
      const size_t k = static_cast<size_t>(w * columns + c);
      const double x = 20 + (c + 0.5) * 45, y = 20 + (w + 0.5) * h / rows;
      if (count[k] < 20)
        canvas.Circle(x, y, 1.2, "#c9d1d6");
      else
        canvas.Arrow(x, y, x + sx[k] / count[k] * scale, y + sy[k] / count[k] * scale, kAccent, 1.3);
    }
  canvas.Arrow(760, 50, 800.5, 50, kAccent, 1.3);
  canvas.Text(760, 70, FormatDecimal(largest < 1e-6 ? 0 : largest, 3) + " px", "start", kInk, 11);
  canvas.Text(760, 86, ReportTranslate("residuo medio"), "start", kMuted, 11);
  canvas.Text(760, 100, ReportTranslate("per cella"), "start", kMuted, 11);
  return canvas.Finish();
}

// Draws one polyline per series against the position in the series. An empty series keeps its
// legend entry.
std::string ImageSeriesChart(const std::vector<std::vector<double>>& series, const std::vector<std::string>& colours,
                             const std::vector<std::string>& names, const std::string& yTitle, bool symmetric) {
  double low = 0, high = 0;
  size_t n = 0;
  for (const auto& s : series) {
    n = std::max(n, s.size());
    for (const double v : s) {
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
  // Puts zero in the middle: values from -3 to 1 give -3 to 3, and the 5% padding then makes it
  // -3.3 to 3.3.
  if (symmetric) {
    const double m = std::max(std::fabs(high), std::fabs(low));
    low = -m;
    high = m;
  }
  const double pad = 0.05 * std::max(high - low, 1e-6);
  // The horizontal axis runs from 0 to n - 1, with at least 1 so that a single image or none still
  // has a width to scale by.
  const PlotFrame frame{80, 20, 620, 260, 0, std::max(static_cast<double>(n) - 1, 1.0), low - pad, high + pad};
  SvgCanvas canvas(840, 330);
  frame.DrawAxes(canvas, ReportTranslate("immagine (ordine dei file)"), yTitle, 0, -1);
  for (size_t k = 0; k < series.size(); ++k) {
    std::vector<std::pair<double, double>> points;
    for (size_t j = 0; j < series[k].size(); ++j) points.push_back({frame.X(static_cast<double>(j)), frame.Y(series[k][j])});
    // Lists shorter than `series` are allowed: a missing colour becomes the accent colour and a
    // missing name an empty label.
    const std::string colour = k < colours.size() ? colours[k] : kAccent;
    canvas.Polyline(points, colour, 1.2);
    canvas.Line(720, 40 + 18.0 * k, 740, 40 + 18.0 * k, colour, 2.5);
    canvas.Text(746, 44 + 18.0 * k, k < names.size() ? names[k] : std::string(), "start", kInk, 11);
  }
  return canvas.Finish();
}

// Reprojects the observations of valid tracks with the run's current cameras and poses.
// Observations without a usable oriented image and camera are left out, so the result can be
// shorter than the sum of the tracks' observations.
std::vector<ImageResidual> CollectImageResiduals(const AtRun& run) {
  std::vector<ImageResidual> out;
  for (const Track& track : run.tracks) {
    if (!track.valid) continue;
    for (const TrackObservation& o : track.observations) {
      if (o.imageIndex < 0 || o.imageIndex >= static_cast<int>(run.images.size())) continue;
      const AtImage& image = run.images[static_cast<size_t>(o.imageIndex)];
      if (!image.oriented || image.cameraIndex < 0 || image.cameraIndex >= static_cast<int>(run.cameras.size()))
        continue;
      const Pixel observed{o.x, o.y};
      const auto pixel = ProjectPoint(run.cameras[static_cast<size_t>(image.cameraIndex)], image, track.position,
                                      &observed);
      // A point that cannot be projected gives no residual, rather than a zero that would pull the
      // means down.
      if (!pixel) continue;
      out.push_back({o.imageIndex, o.x, o.y, pixel->u - o.x, pixel->v - o.y});
    }
  }
  return out;
}

}  // namespace lumetra::at
