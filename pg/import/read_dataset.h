#pragma once
// Reading one photogrammetric dataset of an import request into a photo block:
// the format's reader, its counters logged, ellipsoidal heights brought above
// the sea, the coordinate system and metric frame settled, further image
// folders searched. Fills the reading fields of the result (failure ReadFailed).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pg/import/dataset_request.h"
#include "pg/photo_block.h"

namespace lumetra::photoimport {

using ReadLog = std::function<void(const std::string& line)>;
using ReadProgress = std::function<void(int done, int total, const std::string& text)>;

// log must be set; progress may be empty (only the satellite reader reports).
std::optional<pg::PhotoBlock> ReadDataset(const DatasetImportRequest& request, DatasetImportResult& result,
                                          const ReadLog& log, const ReadProgress& progress);

// The same reading without progress; log may be empty.
std::optional<pg::PhotoBlock> ReadPhotoDataset(const DatasetImportRequest& request, DatasetImportResult& result,
                                               const ReadLog& log);

// A dataset read the way the import reads it (describeOnly set), for the
// new-project wizard's summary.
struct DatasetPreview {
  std::optional<pg::PhotoBlock> block;
  std::string message;             // why nothing was read
  std::vector<std::string> notes;
  bool axisRotationAssumed = false;  // generic table without a given rotation
  double seconds = 0;
};
DatasetPreview ReadDatasetPreview(const DatasetImportRequest& request);

// The satellite block reader, installed where the satellite readers are
// built; while none is installed a satellite delivery cannot be read.
using SatelliteBlockReader = std::function<std::optional<pg::PhotoBlock>(
    const DatasetImportRequest& request, const ReadLog& log, const ReadProgress& progress, std::string* error)>;
void SetSatelliteBlockReader(SatelliteBlockReader reader);

}  // namespace lumetra::photoimport
