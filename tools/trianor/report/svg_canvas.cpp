/*
 * Builds the report's figures as SVG markup, written piece by piece in call order. The constructor
 * opens the root element, each drawing call adds elements, and Finish closes the root and hands
 * back the text. SVG paints in document order, so a later call covers an earlier one. PlotFrame
 * draws its grid, tick labels and titles through the same canvas, with tick spacing from NiceStep.
 */
#include "tools/trianor/report/svg_canvas.h"

#include <algorithm>
#include <cmath>

#include "tools/trianor/report/report_text.h"

namespace lumetra::at {

// Rounds range / divisions to 1, 2, 5 or 10 times a power of ten. A range of 100 in 6 divisions
// gives raw 16.67, magnitude 10 and r 1.67, hence a step of 20.
double NiceStep(double range, double divisions) {
  const double raw = range / divisions;
  // The negated test also catches NaN. A step of 1 keeps the tick loops, which divide by the step
  // and advance by it, from getting zero.
  if (!(raw > 0) || !std::isfinite(raw)) return 1;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double r = raw / magnitude;
  const double multiplier = r < 1.5 ? 1 : r < 3.5 ? 2 : r < 7.5 ? 5 : 10;
  return multiplier * magnitude;
}

// The pivot x of 14 must equal the x at which DrawAxes places the y title, or the title swings
// away from its place.
std::string RotatedTitle(double y) { return ReportFormat("transform=\"rotate(-90 14 %.1f)\"", y); }

SvgCanvas::SvgCanvas(double width, double height) {
  Append(ReportFormat("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %.0f %.0f\" width=\"%.0f\" "
                      "height=\"%.0f\" font-family=\"system-ui,Segoe UI,sans-serif\" font-size=\"12\">",
                      width, height, width, height));
  // Comes first so that the white background lies under everything drawn later.
  Append(ReportFormat("<rect width=\"%.0f\" height=\"%.0f\" fill=\"#ffffff\"/>", width, height));
}

void SvgCanvas::Line(double x1, double y1, double x2, double y2, const std::string& stroke, double strokeWidth,
                     const std::string& extra) {
  Append(ReportFormat("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"%s\" stroke-width=\"%.2f\" %s/>",
                      x1, y1, x2, y2, stroke.c_str(), strokeWidth, extra.c_str()));
}

void SvgCanvas::Arrow(double x1, double y1, double x2, double y2, const std::string& colour, double strokeWidth) {
  Line(x1, y1, x2, y2, colour, strokeWidth);
  const double angle = std::atan2(y2 - y1, x2 - x1);
  // The head takes 40% of the length, up to 6 units; an arrow shorter than 3.75 units stays a
  // plain line.
  const double head = std::min(0.4 * std::hypot(x2 - x1, y2 - y1), 6.0);
  if (head < 1.5) return;
  Append(ReportFormat("<path d=\"M%.2f %.2f L%.2f %.2f L%.2f %.2f Z\" fill=\"%s\"/>", x2, y2,
                      x2 - std::cos(angle - 0.45) * head, y2 - std::sin(angle - 0.45) * head,
                      x2 - std::cos(angle + 0.45) * head, y2 - std::sin(angle + 0.45) * head, colour.c_str()));
}

void SvgCanvas::Rect(double x, double y, double width, double height, const std::string& fill,
                     const std::string& extra) {
  Append(ReportFormat("<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"%s\" %s/>", x, y, width,
                      height, fill.c_str(), extra.c_str()));
}

void SvgCanvas::Text(double x, double y, const std::string& text, const char* anchor, const std::string& fill,
                     double fontSize, const std::string& extra) {
  Append(ReportFormat("<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"%s\" fill=\"%s\" font-size=\"%.1f\" %s>", x, y,
                      anchor, fill.c_str(), fontSize, extra.c_str()));
  // Only the text is escaped; fill and extra enter the tag as they are. Appending it apart from
  // ReportFormat keeps long texts clear of the 2048-byte buffer.
  Append(EscapeXml(text));
  Append("</text>");
}

void SvgCanvas::Circle(double cx, double cy, double r, const std::string& fill, const std::string& extra) {
  Append(ReportFormat("<circle cx=\"%.2f\" cy=\"%.2f\" r=\"%.2f\" fill=\"%s\" %s/>", cx, cy, r, fill.c_str(),
                      extra.c_str()));
}

void SvgCanvas::Polyline(const std::vector<std::pair<double, double>>& points, const std::string& stroke,
                         double strokeWidth) {
  std::ostringstream width;
  width << strokeWidth;
  Append("<polyline fill=\"none\" stroke=\"" + stroke + "\" stroke-width=\"" + width.str() + "\" points=\"");
  // Formatted point by point, so the length of the list isn't bound by ReportFormat's buffer.
  for (const auto& [x, y] : points) Append(ReportFormat("%.2f,%.2f ", x, y));
  Append("\"/>");
}

void SvgCanvas::ColourLegend(double x, double y, double width, double height, double vMin, double vMax,
                             const std::string& title, int decimals) {
  // Dividing by 39 makes the 40 strips run from exactly 0 to exactly 1. The extra 0.5 of width
  // overlaps neighbours to hide seams.
  for (int i = 0; i < 40; ++i) Rect(x + i * width / 40, y, width / 40 + 0.5, height, RampColour(i / 39.0));
  Text(x, y + height + 13, FormatDecimal(vMin, decimals), "start", palette::kMuted, 11);
  Text(x + width, y + height + 13, FormatDecimal(vMax, decimals), "end", palette::kMuted, 11);
  Text(x + width * 0.5, y - 5, title, "middle", palette::kInk, 11);
}

// Call once, after all drawing: each call appends another closing tag.
std::string SvgCanvas::Finish() {
  Append("</svg>");
  return text_.str();
}

void PlotFrame::DrawAxes(SvgCanvas& canvas, const std::string& xTitle, const std::string& yTitle, int xDecimals,
                         int yDecimals) const {
  const double xStep = NiceStep(xMax - xMin, 6);
  const double yStep = NiceStep(yMax - yMin, 5);
  // Decimals needed to show the step: 0.05 gives ceil(1.30) = 2, and 20 gives 0. A negative count
  // from the caller selects this.
  auto automatic = [](double step) { return step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step))); };
  if (xDecimals < 0) xDecimals = automatic(xStep);
  if (yDecimals < 0) yDecimals = automatic(yStep);
  // Starts at the first multiple of the step not below xMin: 3 to 47 has step 5 and ticks 5 to 45.
  // The small tolerance keeps a last tick that summed rounding pushes just past xMax.
  for (double v = std::ceil(xMin / xStep) * xStep; v <= xMax + xStep * 1e-9; v += xStep) {
    canvas.Line(X(v), top, X(v), top + height, palette::kGrid, 1);
    canvas.Text(X(v), top + height + 15, FormatDecimal(v, xDecimals), "middle", palette::kMuted, 11);
  }
  for (double v = std::ceil(yMin / yStep) * yStep; v <= yMax + yStep * 1e-9; v += yStep) {
    canvas.Line(left, Y(v), left + width, Y(v), palette::kGrid, 1);
    canvas.Text(left - 6, Y(v) + 4, FormatDecimal(v, yDecimals), "end", palette::kMuted, 11);
  }
  // Drawn after the grid so the border covers the line ends; the "none" fill leaves the grid
  // visible.
  canvas.Rect(left, top, width, height, "none", palette::kFrameStroke);
  if (!xTitle.empty()) canvas.Text(left + width * 0.5, top + height + 32, xTitle, "middle", palette::kInk, 12);
  if (!yTitle.empty())
    canvas.Text(14, top + height * 0.5, yTitle, "middle", palette::kInk, 12, RotatedTitle(top + height * 0.5));
}

}  // namespace lumetra::at
