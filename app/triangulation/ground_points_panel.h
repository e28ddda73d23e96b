#pragma once
// The ground points window: the project's control and check points with their
// surveyed coordinates and their measurements on the block's images, kept in
// the dataset folder ("gcp_points.txt", "gcp_measures.txt", "gcp_marker.txt"),
// imported from survey text files, measured by a click on an image chip and
// carried to the other images by correlation on a worker thread.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/worker.h"
#include "pg/photo_block.h"

struct GLFWwindow;

namespace lumetra {

struct GcpPoint {
  std::string name;
  double x = 0, y = 0, h = 0;
  double sx = 0.02, sy = 0.02, sh = 0.03;
  bool isCheck = false;
  bool off = false;  // listed and measurable, but left out of the orientation
};

struct GcpMeasure {
  std::string point;
  std::string image;  // block image label
  double x = 0, y = 0;  // pixels of the image file, corner origin
  bool automatic = false;  // made by the transfer ("auto" in the file)
};

struct GcpImageEntry {
  int imageIndex = -1;
  double x = 0, y = 0;  // expected pixel, corner origin
  double centreDistance = 0;  // 0 at the image centre, 1 in a corner
};

struct GcpRayCheck {
  double maxResidual = 0;  // pixels
  std::string worstImage;
  pg::Vec3 point;
  bool pointValid = false;
  bool valid = false;  // at least two manual measurements
};

struct GcpPlanPoint {
  std::string name;
  double x = 0, y = 0, z = 0;  // block frame
  bool isCheck = false;
  bool estimated = false;  // predicted from the other points
};

// A piece of an image as grey values (mean of its first three bands).
struct GreyWindow {
  int x0 = 0, y0 = 0;
  int width = 0, height = 0;
  std::vector<float> values;  // row by row
};

std::filesystem::path GroundPointsPath(const std::filesystem::path& project);
std::filesystem::path GroundMeasuresPath(const std::filesystem::path& project);
std::filesystem::path GroundMarkerPath(const std::filesystem::path& project);

// Points measured at least twice (automatic measurements included, off points
// left out), read from the two files alone.
int CountUsableGroundPoints(const std::filesystem::path& project);

// The import's tokenizer: blanks, tabs and semicolons separate; trailing
// commas go; with three or more tokens inner commas are decimal points, with
// fewer the line is split again with commas as separators.
std::vector<std::string> SplitImportLine(const std::string& line);
// The whole stream as bytes, a UTF-8 byte-order mark removed and UTF-16
// little-endian text narrowed (characters above 255 become "?").
std::string ReadTextWithoutBom(std::istream& in);

// The position projects inside at least one enabled image.
bool SeenByAnyImage(const pg::PhotoBlock& block, pg::Vec3 position);

// GDAL's drivers, registered once for the panel's readers.
void RegisterRasterDrivers();
// The first pixel of a window that starts `before` pixels ahead of an image
// position (truncated toward zero); none for a position that is no pixel (not
// a number, or beyond any raster), as a corrupt measurement file can hold.
std::optional<int> GreyWindowStart(double position, int before);
bool ReadGreyWindow(const std::string& path, int x0, int y0, int width, int height, GreyWindow* out);
double NormalizedCrossCorrelation(std::span<const float> a, std::span<const float> b);
// The centre of a circle or square (type 1) or the crossing of a cross or
// checkerboard (type 2) near start, from the edges within r pixels.
std::optional<pg::Vec2> RefineMarkerCentre(const GreyWindow& window, pg::Vec2 start, int type, double r);

struct TransferCandidate {
  std::string label;
  std::string sourcePath;
  pg::FrameCamera camera;
  pg::ImagePose pose;
  double expectedX = 0, expectedY = 0;
};

class GroundPointsPanel {
 public:
  struct TransferJob {
    std::atomic<bool> done{false};
    std::atomic<int> progress{0};
    int total = 0;
    std::string pointName;
    std::filesystem::path projectFolder;
    std::mutex mutex;
    std::vector<GcpMeasure> results;
    lumetra::base::Worker worker;
    ~TransferJob() {
      if (worker.Running()) worker.Join();
    }
  };

  struct TransferTask {
    TransferJob* job = nullptr;
    std::vector<TransferCandidate> candidates;
    pg::FrameCamera camera;
    pg::ImagePose pose;
    std::string sourcePath;
    double sourceX = 0, sourceY = 0;
    double height = 0;
    int markerType = 0;
    double markerRadius = 12;
  };

  GroundPointsPanel() = default;
  ~GroundPointsPanel();
  GroundPointsPanel(const GroundPointsPanel&) = delete;
  GroundPointsPanel& operator=(const GroundPointsPanel&) = delete;

  // --- Store ---
  void SetProject(const std::filesystem::path& folder);
  void Load();
  void Save();
  void SaveMarker();
  void RememberFileTimes();
  // Per frame, window shown or not: merges a finished transfer and, once a
  // second (clock: seconds of the user interface), reads the files again when
  // another program changed them.
  void Poll(double clock);
  void DeletePoint(const std::string& name);
  int UsableCount() const;

  // --- Import and export ---
  void Import(const std::filesystem::path& file, const pg::PhotoBlock* block);
  // Points written to gcp/punti_per_carvendo.txt, -1 when it cannot be written.
  std::int32_t ExportForCarvendo(const pg::PhotoBlock& block, std::string* outPath);

  // --- Positions ---
  std::optional<pg::Vec3> EstimatePosition(const pg::PhotoBlock& block, int point, bool allowPrediction) const;
  GcpRayCheck CheckRays(const pg::PhotoBlock& block, int point) const;
  std::optional<pg::Vec3> EstimateFromOtherPoints(const pg::PhotoBlock& block, int point, int* count) const;
  void SelectPoint(const pg::PhotoBlock& block);
  const std::vector<GcpPlanPoint>& RefreshPlanPoints(const pg::PhotoBlock* block, unsigned stamp);

  // --- Transfer ---
  void StartTransfer(const pg::PhotoBlock& block, int sourceImage);
  void FinishTransfer();
  static void RunTransfer(TransferTask task);

  // --- Window ---
  // True when the operator asked to orient the project again with the points.
  bool Draw(bool* open, GLFWwindow* window, const pg::PhotoBlock* block, unsigned stamp);
  void LoadImageChip(const pg::PhotoBlock& block);
  void ReleaseTexture();
  // The measurement of the selected point on an image at an image position
  // (what a left click on the chip does).
  void MeasureAt(const pg::PhotoBlock& block, int image, double x, double y);

  // Store.
  std::filesystem::path projectFolder;
  std::vector<GcpPoint> points;
  std::vector<GcpMeasure> measures;
  std::int64_t pointsFileTime = 0, measuresFileTime = 0;
  double nextDiskCheck = 0;
  std::int32_t markerType = 0;  // 0 none, 1 circle or square, 2 cross or checkerboard
  std::int32_t markerRadius = 12;

  // Import and export.
  std::string importError, importResult, pendingImportPath, exportStatus;

  // Selection and positions.
  int selectedPoint = -1;
  int listedPoint = -1;
  unsigned listedStamp = 0;
  std::vector<GcpImageEntry> imageList;
  int selectedEntry = -1;
  bool surveyInBlock = false;
  bool manualMode = false;
  int referenceCount = 0;
  std::vector<GcpPlanPoint> planPoints;
  std::string planSignature;
  std::optional<GcpPlanPoint> goThere;

  // Transfer.
  std::shared_ptr<TransferJob> transferJob;
  std::string transferStatus;

  // Window and chip.
  std::string pendingDeletion;
  unsigned chipTexture = 0;
  int chipImage = -1;
  int loadedZoom = 1;
  double chipCentreX = 0, chipCentreY = 0;
  int chipX0 = 0, chipY0 = 0, chipWidth = 0, chipHeight = 0;
  int chipZoom = 1;
  double pendingCentreX = 0, pendingCentreY = 0;
  bool pendingCentreSet = false;
  int dragButton = -1;
  float dragStartX = 0, dragStartY = 0;
  float chipRect[4] = {0, 0, 0, 0};
  std::string chipStatus;
  std::string measureStatus;
  bool measureStatusError = false;

 private:
  void ResetSelection();
  int FindMeasure(const std::string& point, const std::string& image) const;
  void DrawPointList(const pg::PhotoBlock& block, GLFWwindow* window, bool* reorient);
  void DrawSelectedPoint(const pg::PhotoBlock& block, unsigned stamp);
  void DrawChip(const pg::PhotoBlock& block);
};

}  // namespace lumetra
