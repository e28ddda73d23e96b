// The drawing's orthophotos following the open project, and the images that
// a dense run or a drawing import brings put into the drawing.
#include "app/shell/drawing_orthophoto_layer.h"

#include <utility>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/dense/dense_controller.h"
#include "app/foundation/translate.h"
#include "app/shell/frame_actions.h"
#include "app/shell/shell_text.h"

namespace lumetra {

namespace {

// A null view yields a target with no API, drawing or repaint. The repaint callback holds the bare
// view pointer, so it must not be called once that view is gone.
cadio::OrthoDrawing OrthoTarget(qv3d::cadviews::MainMonoWcsView* view) {
  cadio::OrthoDrawing target;
  if (!view) return target;
  target.api = view->Api();
  target.drawing = view->Drawing();
  target.repaint = [view] { view->RequestRepaint(); };
  return target;
}

}  // namespace

void DrawingOrthophotoLayer::Insert(const std::filesystem::path& path) {
  bool already = false;
  std::string reason;
  if (!photos_.PlaceOrthophotoInDrawing(OrthoTarget(host_.openDrawing()), path, &already, &reason)) {
    host_.status(TranslateFormat("lmtr.dense.ortho_failed", reason.c_str()));
    return;
  }
  host_.status(already ? std::string(Translate("lmtr.dense.ortho_already"))
                       : TranslateFormat("lmtr.dense.ortho_inserted", PathText(path.filename()).c_str()));
  // Reached for an image already in the drawing too, so inserting it again brings back a hidden
  // layer; a refusal returned earlier and leaves the layer as it was.
  if (!host_.orthoLayerShown()) host_.showOrthoLayer();
}

qv3d::cadviews::MainMonoWcsView* DrawingOrthophotoLayer::Follow() {
  qv3d::cadviews::MainMonoWcsView* view = host_.openDrawing();
  cadio::OrthoDrawing target = OrthoTarget(view);
  if (view) target.file = host_.drawingFile();
  // With no view both arguments are empty, the same call Close() makes, so losing the drawing
  // closes its orthophotos.
  photos_.OpenDrawingOrthophotos(view ? host_.projectFolder() : std::filesystem::path(), target);
  return view;
}

void DrawingOrthophotoLayer::Step() {
  qv3d::cadviews::MainMonoWcsView* view = Follow();
  DenseCloudController* dense = host_.dense();
  photos_.SetNavigationOrthophoto(view && dense ? dense->NavigationOrthoPath() : std::filesystem::path());
  if (dense) {
    const std::filesystem::path made = dense->TakeMadeOrthophoto();
    if (view && !made.empty()) Insert(made);
  }
}

void DrawingOrthophotoLayer::QueueImported(std::vector<std::filesystem::path> files, int32_t count) {
  // Set before the empty check, so an import that brought no images records 0 instead of staying
  // at -1.
  lastImportImageCount_ = count;
  if (files.empty()) return;
  for (std::filesystem::path& file : files) queued_.push_back(std::move(file));
  // The posted callbacks capture this, so the layer must outlive the pending action.
  host_.frameActions->Post(
      "drawing-orthophotos.imported", [this] { InsertQueued(); },
      [this] { return host_.openDrawing() != nullptr && !host_.modalJobRunning(); });
}

void DrawingOrthophotoLayer::InsertQueued() {
  // The registry first follows the drawing the import opened again.
  Follow();
  // The queue is emptied before any insertion calls back into the host. Each Insert sets the
  // status, so with a good file followed by a refused one the refusal stays on show.
  const std::vector<std::filesystem::path> files = std::move(queued_);
  queued_.clear();
  for (const std::filesystem::path& file : files) Insert(file);
}

std::filesystem::path DrawingOrthophotoLayer::ShownLayerOrthophoto() const {
  const DenseCloudController* dense = host_.dense();
  if (!dense) return {};
  // An empty shown folder matches no layer, even one whose own path is empty.
  for (const DenseLayer& layer : dense->Layers())
    if (layer.hasOrtho && !dense->ShownFolder().empty() && layer.path == dense->ShownFolder())
      return layer.path / "ortho.tif";
  return {};
}

}  // namespace lumetra
