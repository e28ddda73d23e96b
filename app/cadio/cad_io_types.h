#pragma once
// The records the drawing import and export pass between the shell, the
// converter runs and the engine: the GIS options of a project, what came with an
// imported drawing, the stages the import reports and the summary of a drawing
// file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qv3d::cad {

// The coordinate system of the project and how two-dimensional GIS data gets
// its heights. The export reads only epsg and wkt.
struct CadGisCrs {
  int32_t epsg = 0;                      // positive when known
  std::string wkt;                       // empty when not given
  std::filesystem::path surfacePath;     // heights for 2-D data; empty for none
  double densifyStep = 0;                // positive asks for densification
  std::string layerField;
  std::string heightField;
};

// One raster image placed in a drawing.
struct CadIoImage {
  std::filesystem::path file;
  int32_t width = 0, height = 0;
  double geoTransform[6] = {0, 1, 0, 0, 0, -1};
  std::string layer;
};

// Extended data of one entity of the engine's drawing.
struct CadXdataRecord {
  uint32_t entityId = 0;
  std::string app;
  std::vector<std::pair<int32_t, std::string>> groups;
};

// What came with an imported drawing; filled by the work, read by the completion.
struct CadIoImportedImages {
  std::vector<CadIoImage> images;
  std::vector<std::string> notLoaded;
  std::vector<CadXdataRecord> xdataEntities;
};

}  // namespace qv3d::cad

namespace lumetra::cadio {

enum class CadImportStage { Analyze = 0, Recover = 1, Convert = 2, Merge = 3 };

// The translation key of a stage's display text; any value other than the
// first three reads as Merge.
const char* StageKey(CadImportStage stage);
// The progress bar for a stage report: the four stages fill it in quarters.
float StageFraction(CadImportStage stage, int done, int total);

using LogCallback = std::function<void(const std::string&)>;
using StageCallback = std::function<void(CadImportStage, int done, int total, const std::string& text)>;

// The error text for a caller that asked for one.
inline void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}
// A line for the log, when there is one.
inline void Say(const LogCallback& log, const std::string& line) {
  if (log) log(line);
}

// The extended data of the entities a converter marked, by their tag, before
// the entity ids are known.
struct XdataRecord {
  std::string app;
  std::vector<std::pair<int32_t, std::string>> groups;
};
using XdataTagMap = std::map<int32_t, std::vector<XdataRecord>>;

// What a private engine instance finds in a drawing file. A summary that was
// not made: opened false, counts -1, both extents invalid.
struct CadFileSummary {
  bool opened = false;
  // The engine was there and the path fit it, yet the file did not open.
  bool refused = false;
  int32_t entities = -1;
  int32_t liveEntities = -1;
  int32_t layers = -1;
  double rectXmin = 0, rectYmin = 0, rectXmax = 0, rectYmax = 0;
  bool rectValid = false;
  double storedXmin = 0, storedYmin = 0, storedXmax = 0, storedYmax = 0;
  bool storedValid = false;
};

}  // namespace lumetra::cadio
