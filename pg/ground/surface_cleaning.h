#pragma once
// The passes that turn the raw node measurements of a coarse surface into a
// navigation surface: outliers removed, water areas given one level (with
// the reflections on them pulled up), covered holes filled smoothly.
#include <cstdint>
#include <vector>

#include "pg/ground/coarse_surface.h"

namespace lumetra::surface {

// 0 for an empty list; the mean of the two middle values for an even count.
double Median(std::vector<double> values);

// Removes measured nodes that depart from the median of their measured
// neighbours by more than k x max(leastScale, MAD); every node is judged on
// the heights before the pass. Marks them in rejected (one byte per node)
// and returns their count.
int32_t RejectOutliers(CoarseSurface& surface, std::vector<uint8_t>& rejected, double k, double leastScale,
                       int32_t leastNeighbours);

// Large flat regions of covered, rejected, unmeasured nodes become water at
// their rim's level; measured nodes well below that level inside them become
// reflections. waterMask (one byte per node, may be null) is 1 where the
// image looks like water. Returns the number of water areas.
int32_t DetectWater(CoarseSurface& surface, const std::vector<uint8_t>& covered, const std::vector<uint8_t>& rejected,
                    const std::vector<uint8_t>* waterMask, double leastArea, double tolerance);

// Empty covered nodes within reach of heights are filled from their
// neighbours, then relaxed; returns the number of filled nodes.
int32_t FillHoles(CoarseSurface& surface, const std::vector<uint8_t>& covered, double reach);

}  // namespace lumetra::surface
