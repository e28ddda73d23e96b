#pragma once
// The import of one photogrammetric dataset into the open project: reading,
// ECW conversion, images without files, the rotation of the image axes, the
// check of the orientation on overlapping pairs, the new orientation with its
// block.json and prepared stereo images, the active orientation and, for Pix4D
// and ImageStation projects, the project's ground point lists.
#include "pg/import/dataset_request.h"

namespace lumetra::photoimport {

// Blocking; call it from a worker thread. Every failure is in the result.
// callbacks.log is only called with the call's own mutex held.
DatasetImportResult ImportPhotoDataset(const DatasetImportRequest& request, const DatasetImportCallbacks& callbacks);

}  // namespace lumetra::photoimport
