#pragma once
// A small coded drawing for a synthetic sample project: a road centre line
// along the strip and a spot height inside the first pair, on the synthetic
// terrain, each on the layer of its feature code, with the codes and heights
// in the feature store beside the drawing.
#include <filesystem>
#include <string>

#include "synthetic_project.h"

namespace lumetra::synthetic {

// Writes <drawing> and "<drawing>.features.json"; false with the reason.
bool WriteSampleDrawing(const SyntheticProject& project, const std::filesystem::path& drawing, std::string* error);

}  // namespace lumetra::synthetic
