#pragma once
// Further image folders of a dataset: images whose file was not found are
// looked up by name (or by label as a stem) in the request's further folders,
// and a further Tervo folder's block is merged into the main block.
#include <cstdint>

#include "pg/import/dataset_request.h"

namespace lumetra::pg {
struct PhotoBlock;
}

namespace lumetra::photoimport {

// Returns the number of images found (they get the path and are enabled).
std::int32_t FindImagesInFurtherFolders(pg::PhotoBlock& block, const DatasetImportRequest& request);

// Appends the second block's images (and the cameras the main block lacks); a
// label already used becomes "<folder name>_<label>".
void MergeFurtherBlock(pg::PhotoBlock& block, const pg::PhotoBlock& second, const ExtraImageFolder& entry);

}  // namespace lumetra::photoimport
