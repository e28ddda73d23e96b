#pragma once
// The orthophotos of the open project's drawing as the shell keeps them: the
// registry follows the open drawing, the orthophoto a dense run makes goes
// into the drawing, and the georeferenced images a drawing import brought are
// put into it as soon as the drawing is back and no modal job runs.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/cadio/drawing_orthophotos.h"

namespace qv3d::cadviews {
class MainMonoWcsView;
}

namespace lumetra {

class FrameActions;

class DenseCloudController;

class DrawingOrthophotoLayer {
 public:
  struct Host {
    // The open drawing's view while a project is open with its drawing ready, else null.
    std::function<qv3d::cadviews::MainMonoWcsView*()> openDrawing;
    std::function<std::filesystem::path()> projectFolder;
    // The project's drawing file (the registry lies beside it); empty when the manifest names none.
    std::function<std::filesystem::path()> drawingFile;
    std::function<DenseCloudController*()> dense;  // null before the dense windows make it
    std::function<bool()> modalJobRunning;
    std::function<void(const std::string&)> status;
    // The plan's orthophoto layer is shown; showOrthoLayer switches it on and saves the settings.
    std::function<bool()> orthoLayerShown;
    std::function<void()> showOrthoLayer;
    // What waits for the end of a frame.
    FrameActions* frameActions = nullptr;
  };
  explicit DrawingOrthophotoLayer(Host host) : host_(std::move(host)) {}

  // Puts a GeoTIFF into the drawing as an orthophoto (the status line says how
  // it went); the plan's orthophoto layer goes on when it was off.
  void Insert(const std::filesystem::path& path);
  // Once per frame: the registry follows the open project and its drawing, the
  // navigation orthophoto the dense products, and the orthophoto a dense run
  // just made goes into the drawing.
  void Step();
  // A finished drawing import's images (count: how many it brought), put into
  // the drawing at the end of the first frame with the drawing open and no modal job.
  void QueueImported(std::vector<std::filesystem::path> files, int32_t count);
  // Images queued by an import and not yet put into the drawing.
  const std::vector<std::filesystem::path>& Queued() const { return queued_; }
  // Images the last import brought; -1 before one ends.
  int32_t LastImportImageCount() const { return lastImportImageCount_; }
  void ForgetImportCount() { lastImportImageCount_ = -1; }
  // The shown dense layer's orthophoto, empty when it has none.
  std::filesystem::path ShownLayerOrthophoto() const;
  // Closes every file (at shut-down, with the context still current).
  void Close() { photos_.OpenDrawingOrthophotos({}, {}); }

  cadio::DrawingOrthophotos& Photos() { return photos_; }
  const cadio::DrawingOrthophotos& Photos() const { return photos_; }

 private:
  // The registry follows the open project and its drawing; that drawing's view, or null.
  qv3d::cadviews::MainMonoWcsView* Follow();
  void InsertQueued();

  Host host_;
  cadio::DrawingOrthophotos photos_;
  std::vector<std::filesystem::path> queued_;
  int32_t lastImportImageCount_ = -1;
};

}  // namespace lumetra
