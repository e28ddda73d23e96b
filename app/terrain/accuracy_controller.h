#pragma once
// Reference surfaces and accuracy: the project's library of imported
// reference surfaces ("riferimento") and of comparisons made ("accuratezza"),
// one background job at a time (an import or a comparison), and the window
// that drives them.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct GLFWwindow;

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
  std::thread thread;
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
  void DrawPanel(bool* open, GLFWwindow* owner);
  void Poll();
  void StartImport();
  void StartCompare();
  std::string JobStatusLine() const;
  bool LatestRunSummary(double& nmad, double& median, double& flatNmad, std::filesystem::path& report) const;
  void Shutdown();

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
  std::string statusText;
  bool statusOk = true;
  std::unique_ptr<AccuracyJob> job;
  int selectedReference = -1;
  std::string language = "en";
  std::function<bool(const std::filesystem::path&)> opener;

 private:
  void FreeJob();
  void ReloadReferences();
  void ReloadRuns();
};

}  // namespace lumetra
