#pragma once
// Reference surfaces and accuracy: the project's library of imported
// reference surfaces ("riferimento") and of comparisons made ("accuratezza"),
// one background job at a time (an import or a comparison), and the window
// that drives them.
#include <array>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/worker.h"

struct GLFWwindow;
namespace lumetra {
struct AreaPolygonTool;
}
struct ImDrawList;

namespace lumetra {

struct AccuracyProduct {
  std::string name;
  std::filesystem::path dsmPath;
};

struct ReferenceEntry {
  std::string folderName;
  std::filesystem::path folder, rasterPath;
  std::string label, source, crs;
  bool heightsAboveSea = false;
};

struct RunEntry {
  std::string product, reference;
  double completeness = 0;
  double allMedian = 0, allNmad = 0, allRmse = 0, allShape1 = 0;
  double flatMedian = 0, flatNmad = 0, flatShape1 = 0;
  double shiftX = 0, shiftY = 0;
  std::filesystem::path folder;
};

struct AccuracyJob {
  lumetra::base::Worker thread;
  std::atomic<double> fraction{0};
  std::atomic<bool> cancel{false};
  std::atomic<bool> done{false};
  std::mutex mutex;
  std::string phase = "read";
  bool ok = false;
  bool isImport = false;
  std::string message;
  std::filesystem::path resultFolder;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

// A raster shown over the plan: row-major from the north-west corner,
// -32767 where there is no value (a value counts above -32766).
struct OverlayGrid {
  int32_t cols = 0, rows = 0;  // 0: no raster
  std::array<double, 6> transform{};  // GDAL geotransform
  std::vector<float> values;
  std::filesystem::path path;
};

// Reads band 1 of a raster with a geotransform; no-data, non-finite and
// values below -10000 become -32767. False when it cannot be read.
bool LoadOverlayRaster(const std::filesystem::path& path, OverlayGrid& grid);
// W x H RGBA texels (row 0 north) of the plan extent: each texel the nearest
// cell's value on a ramp from lo to hi; transparent where there is none.
// Kind 0: heights, dark blue-grey to near white; kind 1: differences, blue
// below the centre, white at it, red above.
std::vector<uint8_t> OverlayPixels(const OverlayGrid& grid, int kind, double lo, double hi, double minX, double minY,
                                   double maxX, double maxY, int32_t width, int32_t height);

// Letters, digits, '-' and '_' kept, every other byte '_'; at most 40 bytes; "x" when empty.
std::string SanitizeName(const std::string& text);
// The surface-model products of a project: its product folders holding "dsm.tif".
std::vector<AccuracyProduct> ProjectSurfaceProducts(const std::filesystem::path& projectFolder);

class AccuracyController {
 public:
  AccuracyController() = default;
  ~AccuracyController();
  AccuracyController(const AccuracyController&) = delete;
  AccuracyController& operator=(const AccuracyController&) = delete;

  void SetProject(const std::filesystem::path& folder, bool heightsAboveSea);
  void SetProducts(std::vector<AccuracyProduct> list);
  // The window, with the drawn area that "Only inside the drawn area" limits
  // the comparison to (none: the whole overlap).
  void DrawPanel(bool* open, GLFWwindow* owner, const AreaPolygonTool* area = nullptr);
  void Poll();
  void StartImport();
  void StartCompare(const AreaPolygonTool* area = nullptr);
  // The self-tests' roads: the import of a file (heights mode 0 ellipsoidal,
  // 1 above the sea) and the comparison of a product with the first entry of
  // "against"; each answers whether its job started.
  bool ImportReferenceFrom(const std::filesystem::path& file, const std::string& crs, int heightsMode);
  bool CompareProduct(int productIndex, const AreaPolygonTool* area = nullptr);
  std::string JobStatusLine() const;
  bool LatestRunSummary(double& nmad, double& median, double& flatNmad, std::filesystem::path& report) const;
  void Shutdown();
  // Loads the selected reference's heights and sets its colour ends.
  void SelectReference(int index);
  // Loads a comparison's difference raster and its colour centre and scale.
  void SelectRun(const std::filesystem::path& folder);
  // Over the plan canvas (left, top, width, height in screen pixels) showing
  // the plan extent; textures of width x height texels, rebuilt only when
  // the raster, the extent or the size changes.
  void DrawOverlays(ImDrawList* draw, float left, float top, float width, float height, double minX, double minY,
                    double maxX, double maxY, int32_t textureWidth, int32_t textureHeight, bool showReference,
                    bool showDifference);

  std::filesystem::path projectFolder;
  bool projectHeightsAboveSea = true;
  std::vector<AccuracyProduct> products;
  std::vector<ReferenceEntry> references;
  std::vector<RunEntry> runs;
  int selectedRun = -1;
  std::string referencePathText;
  std::string referenceCrsText;
  int heightsMode = 0;
  int productIndex = 0;
  int againstIndex = 0;
  bool insideArea = false;
  std::string statusText;
  bool statusOk = true;
  std::unique_ptr<AccuracyJob> job;
  int selectedReference = -1;
  std::string language = "en";
  std::function<bool(const std::filesystem::path&)> opener;
  bool referenceImported = false;  // read and cleared by the host
  bool comparisonDone = false;
  OverlayGrid referenceOverlay, differenceOverlay;
  double referenceLow = 0, referenceHigh = 1.0;
  double differenceCentre = 0, differenceScale = 1.0;
  uint32_t referenceTexture = 0, differenceTexture = 0;
  std::string referenceKey, differenceKey;

 private:
  void FreeJob();
  void ReloadReferences();
  void ReloadRuns();
  void SyncOverlays();
  void DrawOverlay(ImDrawList* draw, const OverlayGrid& grid, int kind, uint32_t& texture, std::string& key,
                   float left, float top, float width, float height, double minX, double minY, double maxX,
                   double maxY, int32_t textureWidth, int32_t textureHeight);
  int loadedReference = -1;
  int loadedRun = -1;
  std::filesystem::path loadedRunFolder;
};

}  // namespace lumetra
