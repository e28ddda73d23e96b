/*
 * Converts the scene files that the importers find into the assistant's DeliveryDocument records,
 * one for one and in the same order; finding and ticking them is left to the importers.
 */
#include "app/assistant/delivery_files.h"

#include "pg/import/scene_files.h"

namespace lumetra {

namespace fs = std::filesystem;

namespace {

DeliveryDocument AsDocument(const importers::SceneFile& f) {
  // The values are matched by position, so a reordering in DeliveryDocument must be repeated here;
  // the kind is passed on as its bare number.
  return DeliveryDocument{f.path, static_cast<std::int32_t>(f.kind), f.size, f.pass, f.selected};
}

}  // namespace

std::vector<DeliveryDocument> CollectDeliveryDocuments(const fs::path& scene, const DeliveryLimits& limits) {
  importers::SceneFileLimits sceneLimits;
  sceneLimits.perFileCap = limits.textCut;
  sceneLimits.pdfMax = limits.documentMax;
  sceneLimits.totalMax = limits.totalMax;
  sceneLimits.maxFiles = limits.maxFiles;
  std::vector<DeliveryDocument> documents;
  for (const importers::SceneFile& f : importers::GatherSceneFiles(scene, sceneLimits)) documents.push_back(AsDocument(f));
  return documents;
}

std::vector<DeliveryDocument> CollectSampleFiles(const fs::path& scene) {
  std::vector<DeliveryDocument> files;
  // Takes no limits from the caller, unlike the collection above; the tick marks are copied as the
  // listing set them.
  for (const importers::SceneFile& f : importers::ListDeliveryDocuments(scene)) files.push_back(AsDocument(f));
  return files;
}

}  // namespace lumetra
