// A figure of the report drawn as SVG text, one element at a time, and the
// plot frame that maps data values onto it.
#pragma once

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace lumetra::at {

namespace palette {
inline constexpr const char* kInk = "#1d2327";
inline constexpr const char* kMuted = "#5f6b73";
inline constexpr const char* kGrid = "#e3e7ea";
inline constexpr const char* kAccent = "#0b8a8f";
inline constexpr const char* kOrange = "#d9730d";
inline constexpr const char* kViolet = "#6b4fa3";
inline constexpr const char* kFrameStroke = "stroke=\"#9aa6ad\" stroke-width=\"1\"";
}  // namespace palette

// A step of 1, 2, 5 or 10 times a power of ten for about `divisions` steps.
double NiceStep(double range, double divisions);

class SvgCanvas {
 public:
  SvgCanvas(double width, double height);

  void Line(double x1, double y1, double x2, double y2, const std::string& stroke, double strokeWidth,
            const std::string& extra = "");
  void Arrow(double x1, double y1, double x2, double y2, const std::string& colour, double strokeWidth);
  void Rect(double x, double y, double width, double height, const std::string& fill, const std::string& extra = "");
  void Text(double x, double y, const std::string& text, const char* anchor, const std::string& fill, double fontSize,
            const std::string& extra = "");
  void Circle(double cx, double cy, double r, const std::string& fill, const std::string& extra = "");
  void Polyline(const std::vector<std::pair<double, double>>& points, const std::string& stroke, double strokeWidth);
  void ColourLegend(double x, double y, double width, double height, double vMin, double vMax,
                    const std::string& title, int decimals);
  // Closes the figure and hands over its text.
  std::string Finish();

 private:
  void Append(const std::string& element) { text_ << element; }
  std::ostringstream text_;
};

struct PlotFrame {
  double left = 0, top = 0, width = 0, height = 0;
  double xMin = 0, xMax = 1, yMin = 0, yMax = 1;

  double X(double v) const { return left + (v - xMin) / (xMax - xMin) * width; }
  double Y(double v) const { return top + height - (v - yMin) / (yMax - yMin) * height; }
  // Grid, tick labels, frame and titles; negative decimals choose them from the step.
  void DrawAxes(SvgCanvas& canvas, const std::string& xTitle, const std::string& yTitle, int xDecimals,
                int yDecimals) const;
};

// The rotation of a vertical title at x = 14 about its own y.
std::string RotatedTitle(double y);

}  // namespace lumetra::at
