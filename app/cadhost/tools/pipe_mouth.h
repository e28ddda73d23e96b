#pragma once
// The pipe mouth tool (host tool 14): points clicked in stereo on the inner edge
// of a pipe opening in a wall are fitted (wall plane, level pipe square to the
// wall or vertical pipe on a level surface, edge circle or ellipse, diameter
// brought to a standard size) and drawn as the rim, an optional cross-section
// circle and an optional invert point. Lengths in metres.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/cadhost/tools/tool_types.h"

namespace lumetra::cadtools {

struct HostToolEnv;

struct PipeFit {
  bool ok = false;
  std::string error;  // translation key when not ok
  Point3 normal, axis, across, downSlope;
  double k = 0;
  double slope = 0;  // degrees between the wall normal and the vertical
  bool vertical = false;
  Point3 centre;
  double drawnDiameter = 0, measuredDiameter = 0;
  double rms = 0, worst = 0;
  // The inside bottom at the mouth; none for a vertical pipe.
  std::optional<Point3> InvertPoint() const;
};

struct PipeDrawResult {
  bool ok = false;
  std::string message;  // translated
  uint32_t rimId = 0, sectionId = 0, invertId = 0;
  PipeFit fit;
};

// targetDiameter 0 or less fits "as measured".
PipeFit FitPipeMouth(const std::vector<Point3>& points, double targetDiameter);
const std::vector<double>& DefaultPipeSizes();
std::string DefaultPipeSizesText();
// Millimetres separated by blanks, commas or semicolons; the built-in list when nothing usable.
std::vector<double> ParsePipeSizes(const std::string& standardMm);
// The positive size nearest to the diameter (the first on ties); 0 when none.
double NearestPipeSize(double diameter, const std::vector<double>& sizes);
// The diameter to draw for a fit "as measured", by the diameter setting.
double PipeDiameterToDraw(const PipeFit& fit);
PipeDrawResult DrawPipeMouth(const HostToolEnv& env, const std::vector<Point3>& points, double diameter, bool section,
                             bool invert);

namespace geom {
// Eigenvector of the smallest eigenvalue of a symmetric 3x3 matrix (row-major), or zero.
std::array<double, 3> SmallestEigenvector(const std::array<double, 9>& matrix);
// Algebraic least-squares circle.
bool FitCircleAlgebraic(const std::vector<std::array<double, 2>>& points, double& cx, double& cy, double& radius);
}  // namespace geom

struct PipeSettings {
  int PipeDiameterChoice = 1;  // 0 as measured, 1 nearest standard size, 2 typed
  double PipeTypedMm = 400;
  bool PipeSection = false;
  bool PipeInvert = true;
  std::string PipeStandardMm;  // empty: the built-in list
};
PipeSettings& PipeToolSettings();
void LoadPipeSettings(const nlohmann::json& object);
void StorePipeSettings(nlohmann::json& object);
bool TakePipeSettingsChanged();

struct PipeToolState {
  bool open = false;
  std::vector<Point3> points;
  std::string status;
  bool statusIsError = false;
  std::string lastResult;
  bool clickConsumed = false;
};
PipeToolState& PipeState();

void OpenPipeTool(const HostToolEnv& env);
void OpenPipeToolWithPoint(const HostToolEnv& env, const Point3& point);
void AddPipePoint(const Point3& point);
// pressed: takes a click (true when used); released: returns and clears clickConsumed.
bool PipePickPoint(const HostToolEnv& env, bool pressed);
bool PipeTakesClicks(const HostToolEnv& env);
// Esc: removes the last point, or closes the tool without points; true when handled.
bool PipeUndoLastPoint(const HostToolEnv& env);
void ResetPipeTool();
void RefreshPipeStatus();
void DrawPipeWindow(const HostToolEnv& env);
PipeDrawResult DrawPipeWithChoice(const HostToolEnv& env, int diameterMode, double typedMm, bool section, bool invert);

}  // namespace lumetra::cadtools
