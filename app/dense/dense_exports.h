#pragma once
// Exports of the dense products: a copy of a product's GeoTIFF where the
// operator chooses, and the ground model as a DXF drawing through the "DTM to
// CAD" dialog. Each export runs on a worker of its own that reports through
// one shared job record; the panel's export row shows it and, once it ends,
// its outcome becomes the panel's status.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "app/dense/dense_status.h"

namespace lumetra {

// The DTM-to-CAD dialog's proposed grid step: about 100,000 nodes at most.
double DtmCadDefaultStep(int width, int height, double cellSize);
// What a grid drawing of that step holds at most, and its size in MB.
void DtmCadGridEstimate(int width, int height, double cellSize, double step, bool faces, double& entities,
                        double& megabytes);

class DenseExports {
 public:
  // One job record shared by the worker and the panel.
  struct ExportCopy {
    std::filesystem::path source;
    std::filesystem::path destination;
    std::atomic<bool> done{false};
    std::atomic<float> progress{-1.0f};  // below 0: nothing to show (plain copies)
    int64_t entities = -1;
    std::string error;  // empty on success, "cancelled" when stopped
    std::atomic<bool> stop{false};
    std::atomic<const char*> statusKey{"lmtr.dense.dtm_dxf_writing"};
    bool hasTinResult = false;
    int64_t tinGridTriangles = 0;
    double tinWorst = 0;
    bool tinLimitReached = false;
  };
  struct DtmCadOptions {
    int mode = 0;  // 0 simplified triangles, 1 3D faces on a grid, 2 points on a grid
    double tolerance = 0.05;
    double step = 1;
  };

  // The panel's status line, which the exports' outcomes go to.
  explicit DenseExports(DenseStatus& status) : status(status) {}
  DenseExports(const DenseExports&) = delete;
  DenseExports& operator=(const DenseExports&) = delete;

  // Asks where to copy the product (a save dialog), then copies it on a worker.
  void StartExport(const std::filesystem::path& source, const char* titleKey);
  void StartExportCopy(const std::filesystem::path& source, const std::filesystem::path& destination);
  void StartDtmDxf(const std::filesystem::path& dtmFolder, const std::filesystem::path& destination,
                   DtmCadOptions options);
  // Opens the "DTM to CAD" dialog on a layer whose dtm.tif can be probed.
  bool OpenDtmCad(const std::filesystem::path& layerFolder);
  bool DtmCadOpen() const { return dtmCad.open; }
  const std::shared_ptr<ExportCopy>& ExportJob() const { return exportJob; }
  // The panel's export row: the finished job becomes the status, a running
  // DXF job shows its progress and Stop.
  void DrawExportRow();
  void DrawDtmDxfDialog();

 private:
  DenseStatus& status;
  std::shared_ptr<ExportCopy> exportJob;
  struct DtmCadDialog {
    bool open = false;
    std::filesystem::path folder;
    int width = 0, height = 0;
    double cellSize = 0;
    int mode = 0;
    float step = 1;
    float tolerance = 0.05f;
  } dtmCad;
};

}  // namespace lumetra
