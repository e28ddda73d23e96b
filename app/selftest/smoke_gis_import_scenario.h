#pragma once
// The scenario of "--smoke-gis-import <shots folder> <project copy> <file>...":
// the GIS files imported one after the other into the drawing of an oriented
// project through the program's drawing import, each import judged against
// the project's ground points (layers "gcp", "punti_2d", "percorso" and
// "area"), or, without ground points, against the block the plan must frame;
// then the stereo visits every ground point for its pictures.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/selftest/smoke_scenario.h"
#include "drafcore.h"

struct DrafcoreApi;

namespace lumetra::selftest {

struct GroundPointEntry {
  std::string name;
  double x = 0, y = 0, z = 0;
};

// The project's "dataset/gcp_points.txt": a name and three numbers a line;
// empty lines, "#" lines and lines without all four are skipped. A missing
// file gives no points.
std::vector<GroundPointEntry> ReadGisGroundPoints(const std::filesystem::path& file);

// "layer|type|vertices|x|y|z" of an entity: the point's coordinates, the first
// vertex of a polyline, else zeros. Equal texts are taken as one entity.
std::string EntitySignature(const DrafcoreApi& api, CadEnt entity);
// The drawing's entities in the engine's order, without the deleted ones.
std::vector<CadEnt> ListLiveEntities(const DrafcoreApi& api, CadDwg drawing);

struct GisLayerStats {
  int points = 0, polylines = 0, closed = 0, vertices = 0, other = 0;
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
};
void GrowLayerExtent(GisLayerStats& stats, double x, double y);

// The signatures of the drawing before an import, each with how many
// entities carry it; Take uses up one of them and says whether there was one.
class SignatureCount {
 public:
  void Clear() { counts_.clear(); }
  void Add(const std::string& signature) { ++counts_[signature]; }
  bool Take(const std::string& signature);

 private:
  std::map<std::string, int> counts_;
};

class SmokeGisImportScenario : public SmokeScenario {
 public:
  SmokeGisImportScenario(std::filesystem::path shots, std::filesystem::path project, std::vector<std::string> files);
  bool Step(AppShell& shell) override;

  // The check line "[smoke-gis-import] ok  <text>" or "... FAIL <text>"; a
  // failed check sets the verdict to fail.
  void Check(bool pass, const std::string& text);
  // The judgement of the import of the current file.
  void VerifyImport(AppShell& shell);

 private:
  struct Nearest {
    const GroundPointEntry* point = nullptr;
    double distance = 1e300;
  };
  Nearest NearestGroundPoint(AppShell& shell, double x, double y) const;
  void Enter(int phase);
  std::string FileName() const;
  bool StereoReady(AppShell& shell) const;

  std::filesystem::path shots_, project_;
  std::vector<std::string> files_;
  std::vector<GroundPointEntry> groundPoints_;
  SignatureCount before_;
  int phase_ = 0;
  int calls_ = 0;
  int subStep_ = 0;
  uint64_t fileIndex_ = 0;
  uint64_t pointIndex_ = 0;
  bool stereoAskedAgain_ = false;
  std::chrono::steady_clock::time_point phaseStart_{};
};

}  // namespace lumetra::selftest
