#pragma once
// Recognition of the photogrammetric dataset in the folders and files dropped
// on the new-project wizard: the best dataset as a ready import request, every
// dataset found, the problems, and, when nothing is recognised, the folder of
// plain images. Blocking; runs on a worker thread; writes nothing.
#include <filesystem>
#include <functional>
#include <vector>

#include "pg/import/recognition_records.h"

namespace lumetra::photoimport {

// cancel may be null or empty; it is asked at most every 64 scanned entries.
RecognitionResult RecognizeDataset(const std::vector<std::filesystem::path>& dropped,
                                   const std::function<bool()>* cancel);

bool CandidateBefore(const DatasetCandidate& a, const DatasetCandidate& b);

}  // namespace lumetra::photoimport
