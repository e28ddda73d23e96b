#pragma once
// The contour panel: the ground model of the dense cloud on screen (read back
// from the terrain saved beside it), contour lines traced from it on a worker
// thread, and the lines written into the open drawing on two layers, 128 per
// frame, with the elevations on the index lines; the last run can be undone.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/cadhost/tools/tool_types.h"
#include "base/worker.h"
#include "pg/terrain/contours.h"
#include "pg/ground/dtm_tin.h"
#include "pg/terrain/dtm_dxf.h"
#include "pg/terrain/dtm_raster.h"

namespace qv3d::cadviews {
class MainMonoWcsView;
}

namespace lumetra {

// Where the lines go: the open drawing, through the drawing editor.
class ContourDrawing {
 public:
  virtual ~ContourDrawing() = default;
  virtual bool IsReady() const = 0;
  virtual bool CreatePolyline(const std::vector<cadtools::Point3>& points, bool closed, const std::string& layer,
                              int colour, uint32_t* id, std::string* error) = 0;
  virtual bool CreatePoint(const cadtools::Point3& point, const std::string& text, const std::string& layer,
                           int colour, uint32_t style, const std::array<double, 2>& offset, uint32_t* id,
                           std::string* error) = 0;
  virtual uint32_t EnsureContourLabelStyle(double textHeight, std::string* error) = 0;
  virtual unsigned EraseEntities(const std::vector<uint32_t>& ids) = 0;
  virtual void Commit() = 0;
};

// The drawing of the main CAD view.
std::unique_ptr<ContourDrawing> MakeViewContourDrawing(qv3d::cadviews::MainMonoWcsView* view);

// The closed area drawn by the operator, if any.
struct ContourArea {
  std::vector<terrain::XY> vertices;
  bool closed = false;
};

using StatusCallback = std::function<void(const std::string&)>;

struct ContourJob {
  int phase = 0;  // 0 ground, 1 tracing, 2 writing
  lumetra::base::Worker thread;
  std::atomic<bool> done{false};
  std::atomic<bool> stop{false};
  std::atomic<float> progress{0};
  std::chrono::steady_clock::time_point startTime;
  std::string error;
  std::filesystem::path folder;
  std::shared_ptr<terrain::GroundDtmRaster> terrain;
  std::string source;
  bool readSaved = false;
  bool saved = false;     // the filtered terrain was saved
  std::string saveError;  // why it was not
  uint64_t totalPoints = 0, groundPoints = 0;
  terrain::ContourParams params;
  double smoothingSigma = 0;
  std::vector<terrain::XY> area;
  std::vector<terrain::ContourLine> lines;
  terrain::ContourStats stats;
  size_t writeCursor = 0;
  bool labels = false;
  uint32_t labelStyle = 0;
  int labelDecimals = 0;
  int written = 0, failed = 0, labelsWritten = 0, pieces = 0;
  bool firstWrite = true;
  bool firstFailureLogged = false;
  std::vector<uint32_t> ids;
};

// The terrain written as a DXF drawing (a grid of 3D faces or of points) beside the cloud.
struct TerrainDxfJob {
  lumetra::base::Worker thread;
  std::atomic<bool> done{false};
  std::atomic<bool> stop{false};
  std::atomic<float> progress{0};
  std::filesystem::path target;
  bool faces = true;
  bool tin = false;  // a simplified triangle network instead of a grid
  std::atomic<const char*> stage{nullptr};  // translation key of the network's current stage
  terrain::DtmTinResult tinResult;
  bool ok = false;
  int64_t entities = 0;
  std::string error;
};

class TerrainContours {
 public:
  TerrainContours() = default;
  ~TerrainContours();
  TerrainContours(const TerrainContours&) = delete;
  TerrainContours& operator=(const TerrainContours&) = delete;

  void Open(const std::filesystem::path& cloudFolder);
  // Once per frame: advances the job, then draws the panel and the progress window.
  void Update(ContourDrawing* drawing, const ContourArea& area, const StatusCallback& status);
  // The shell's step of each frame: Update while the project's drawing is
  // open; while a modal job of the shell runs (it may be reading or writing
  // the drawing) the panel and its run wait for it, keeping the terrain and
  // what can be undone; without a drawing the panel closes and a run stops.
  // Returns whether Update ran.
  bool Follow(bool drawingOpen, bool modalJobRunning, ContourDrawing* drawing, const ContourArea& area,
              const StatusCallback& status);
  // The job step of Update without the windows.
  void Advance(ContourDrawing* drawing, const StatusCallback& status);
  void Close();
  void StartGround(bool recompute);
  void StartTrace(const ContourArea& area);
  void Undo(ContourDrawing* drawing, const StatusCallback& status);
  bool TerrainExtent(double& minX, double& minY, double& maxX, double& maxY) const;
  // Cancels the running job, as the progress window's button does.
  void RequestStop();
  // Writes the terrain beside the cloud as dtm_faces.dxf or dtm_points.dxf,
  // one node every spacing metres (at least every cell), on a worker thread.
  void StartTerrainDxf(bool faces, double spacing);
  // Writes the terrain beside the cloud as dtm_tin.dxf, a triangle network
  // within tolerance metres of the terrain, on a worker thread.
  void StartTerrainTin(double tolerance);
  void PollTerrainDxf(const StatusCallback& status);
  std::unique_ptr<TerrainDxfJob> dxfJob;
  double dxfSpacing = 5.0;
  double tinTolerance = 0.1;

  bool open = false;
  std::filesystem::path cloudFolder;
  std::filesystem::path terrainFolder;
  std::shared_ptr<terrain::GroundDtmRaster> terrain;
  std::string groundLine;
  std::unique_ptr<ContourJob> job;
  std::string message;
  std::string todoMessage;
  std::vector<uint32_t> drawnIds;
  // Counts the changes of drawnIds, so that a frame can tell its lines changed.
  unsigned drawnChanges = 0;
  // The terrain file a ground phase saved, until the host takes it.
  std::filesystem::path newTerrainFile;
  int drawnLines = 0;
  double interval = 1.0;
  int indexEvery = 5;
  double minLength = 5.0;
  double minClosedArea = 4.0;
  double weed = 0.15;
  double smoothing = 2.0;
  bool drawOnExtrapolated = false;
  bool labelIndex = true;
  double labelHeight = 2.0;
  double labelSpacing = 60.0;
  std::string labelLayer = "CURVE_QUOTE";
  int labelColour = 30;
  std::string layer = "CURVE_LIVELLO";
  int lineColour = 32;
  std::string indexLayer = "CURVE_DIRETTRICI";
  int indexColour = 30;

 private:
  bool TerrainUsable() const;
  void FinishGround();
  void FinishTrace(ContourDrawing* drawing, const StatusCallback& status);
  void WriteStep(ContourDrawing& drawing);
  void StopJob();
  void DrawPanel(ContourDrawing* drawing, const ContourArea& area, const StatusCallback& status);
  void DrawProgress();
};

}  // namespace lumetra
