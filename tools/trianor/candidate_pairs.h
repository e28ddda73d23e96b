// The image pairs worth matching: GNSS neighbours, index neighbours of images
// without GNSS, and the most similar images by a descriptor retrieval vote.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "tools/trianor/at_types.h"
#include "tools/trianor/options.h"

namespace lumetra::at {

// Candidate pairs (i, j), i < j, sorted, without duplicates. `features` may be
// null; the retrieval runs only when it holds one entry per image.
std::vector<std::pair<int, int>> ChooseCandidatePairs(const std::vector<AtImage>& images,
                                                      const PairMatchOptions& options,
                                                      const std::vector<ImageFeatures>* features,
                                                      const std::function<void(int, int)>& progress);

// One ranked list per image (empty for images that are not queries); `queries`
// in index order. Progress counts queries.
std::vector<std::vector<int>> RetrieveSimilarImages(const std::vector<ImageFeatures>& features,
                                                    const std::vector<int>& queries, const PairMatchOptions& options,
                                                    const std::function<void(int, int)>& progress);

}  // namespace lumetra::at
