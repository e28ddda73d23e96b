// Reading GIS layers for gisvex: the layer survey, work items read in parallel,
// coordinate transformation and vertex heights.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "drafcore.h"
#include "tools/gisvex/gisvex_run.h"

class GDALDataset;
class OGRSpatialReference;

namespace lumetra::gisvex {

// Closes a GDAL dataset (GDALClose): the owner of every dataset gisvex opens.
struct DatasetCloser {
  void operator()(GDALDataset* dataset) const;
};
using DatasetPtr = std::unique_ptr<GDALDataset, DatasetCloser>;

struct LayerWorkItem {
  std::string layerName;
  int64_t firstFeature = 0;
  int64_t featureCount = -1;  // -1: to the end of the layer
  bool degreesMismatch = false;
};

struct GisPart {
  int32_t kind = 0;  // 0 point, 1 open polyline, 2 closed ring
  std::vector<double> xyz;
};

struct GisFeatureRecord {
  std::string cadLayer;  // UTF-8
  std::string featureCode;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<GisPart> parts;
};

struct LayerReadResult {
  std::vector<GisFeatureRecord> features;
  int64_t featuresRead = 0, points = 0, lines = 0, polygonRings = 0, emptyGeometry = 0, flat2d = 0,
          dsmMissedVertices = 0, zFieldMissing = 0;
  std::map<std::string, int64_t> notDrawnTypes;  // geometry type name -> geometries of it left out
  std::string error;
};

class LayerReaderContext {
 public:
  LayerReaderContext(const GisConvertOptions& options, const OGRSpatialReference* project, int64_t expected)
      : options_(options), project_(project), expected_(expected < 1 ? 1 : expected) {}
  // Opens its own dataset and reads one item; failures go into the error text.
  LayerReadResult ReadItem(const LayerWorkItem& item);

 private:
  const GisConvertOptions& options_;
  const OGRSpatialReference* project_;
  std::atomic<uint64_t> featuresRead_{0};
  int64_t expected_;
};

struct LayerSurvey {
  std::vector<LayerWorkItem> items;
  int64_t expected = 0;
  size_t selectedLayers = 0;
};

// Main thread: filter, classify and report every layer of the open dataset.
LayerSurvey SurveyLayers(void* dataset, const GisConvertOptions& options, const OGRSpatialReference* project);

// Reads all items on max(1, T - 2) threads; results in item order.
std::vector<LayerReadResult> ReadAllItems(const std::vector<LayerWorkItem>& items, LayerReaderContext& context);

struct GisWriteStats {
  size_t cadLayers = 0;
  long long entitiesWritten = 0;
  size_t tagged = 0;
  bool tagsRanOut = false;
};

// Writes every record into the drawing (main thread); `tagged` receives the
// records that carry a tag, in tag order.
GisWriteStats WriteGisRecords(CadDwg drawing, const std::vector<LayerReadResult>& results,
                              std::vector<const GisFeatureRecord*>& tagged);

// The ".xdata.json" side file of the output; an older one is removed first.
bool WriteGisXdataSideFile(const std::filesystem::path& output, const std::vector<const GisFeatureRecord*>& tagged);

}  // namespace lumetra::gisvex
