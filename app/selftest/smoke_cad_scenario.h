#pragma once
// The CAD scenario of "--smoke-cad": the user guide and F1, a new project with
// a drawing, a dialog over the orientation triad, the default point symbol, a
// foreign file that must survive save and reopen, the engine staying loaded
// after the project is closed, and the command line (typed coordinates, F3 and
// Esc while it has the keyboard), the eye projection check and the feature
// codes (a building coded with its attributes, an alias, the store on disk),
// the drawing exchange, the point dressing, and 3D drawing: the edge and vertex
// snap, circles and arcs by three 3D points and the pipe mouth tool.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/selftest/smoke_scenario.h"

struct DrafcoreApi;

namespace lumetra::cadtools {
struct PipeDrawResult;
}

namespace lumetra::selftest {

// The foreign file the scenario leaves in its project, byte for byte.
extern const char kStereoProjectFixture[];

// Entities that draw something in a drawing file, read by the engine into a
// scratch document; -1 when the engine cannot read it.
int DrawableEntitiesInFile(const DrafcoreApi& api, const std::filesystem::path& path);

// The pipe mouth tool's answer to points that make no mouth: not drawn, no rim
// in the result and a message for the operator.
bool PipeToolRefused(const cadtools::PipeDrawResult& result);

// The coded building in a GeoPackage export: whether its "polygons" layer is
// there, and the EDIFC feature's code, use "02" and name "Municipio" (the last
// EDIFC feature of the layer decides the use and the name).
struct GisFeatureFields {
  bool layer = false, code = false, use = false, name = false;
};
GisFeatureFields ReadGisFeatureFields(const std::filesystem::path& path);

// The coded building in a DXF export's text, whatever its line ends: the
// LUMETRA application id, the extended data with the code and the use, and
// the name among them.
struct DxfFeatureXdata {
  bool appid = false, xdata = false, value = false;
};
DxfFeatureXdata FindDxfFeatureXdata(const std::string& dxf);

class SmokeCadScenario : public SmokeScenario {
 public:
  SmokeCadScenario(std::filesystem::path folder, std::filesystem::path legacyDrawing);
  bool Step(AppShell& shell) override;

 private:
  bool Phase0(AppShell& shell);
  bool Phase1(AppShell& shell, int offset);
  bool Phase2(AppShell& shell);
  bool Phase3(AppShell& shell, int offset);
  bool Phase4(AppShell& shell, int offset);
  // The feature codes (smoke_cad_features.cpp).
  bool Phase5(AppShell& shell, int offset);
  // The drawing exchange: DXF and GeoPackage exports with the attributes and
  // the exported DXF read back (smoke_cad_exchange.cpp).
  bool ExchangePhase(AppShell& shell);
  bool End(bool passed);
  void NextPhase(int phase);
  int CountOnDisk(AppShell& shell);

  std::filesystem::path folder_;
  std::filesystem::path legacyDrawing_;
  int phase_ = 0;
  int calls_ = 0;
  int phaseStart_ = 0;
  // Calls that reached the current phase: those made while a modal job runs
  // do not count, so a phase that waits by counting starts after its job.
  int phaseCalls_ = 0;
  bool rememberedSnap_ = false;
  int entitiesOnDisk_ = -1;
  uint32_t codedEntity_ = 0;  // the building drawn with its code
  std::filesystem::path dxfExport_, gpkgExport_, orthoDxf_, dwg_;
  int entitiesBeforeLegacy_ = 0;
  bool legacyFileImported_ = false;  // the drawing of "--smoke-zav" was imported
  bool OrthophotoPhase(AppShell& shell);
  bool LegacyPhase(AppShell& shell);
  bool FailAndClose(AppShell& shell, const std::string& line);  // logs the line, closes the project
  // A code's point style current while it is active, the previous one back
  // after it, on a project of its own that it closes (smoke_cad_dressing.cpp).
  bool PointDressingCheck(AppShell& shell);
  std::string engineLibrary_;  // the loaded engine library's path, for the pin check

  // 3D drawing (smoke_cad_geometry.cpp): a project with a polyline and two
  // crossings for the edge and vertex snap, then one for tilted circles, arcs
  // and pipe mouths, with two pictures of the last drawing.
  bool GeometryPhase(AppShell& shell);
  bool VertexOnSideCheck(AppShell& shell, int run);
  bool TiltedCircleCheck(AppShell& shell, int step);
  bool PipeMouthCheck(AppShell& shell, int step);
  int geometryStep_ = 0;
  bool geometryPassed_ = true;
  uint32_t polylineId_ = 0, crossing40Id_ = 0, crossing60Id_ = 0;
  int edgeRun_ = 0;
  bool edgePassed_ = true;
};

}  // namespace lumetra::selftest
