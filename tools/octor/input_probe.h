#pragma once
// What the inputs of an out-of-core build hold, learnt before any point is
// read in full: boxes, counts, attributes, colour depth and the intensity
// percentile of each file, merged into one summary; and the check that the
// inputs lie in one place.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/octor/build_options.h"

namespace lumetra::octree {

struct LasProbe {
  double minX = 0, maxX = 0, minY = 0, maxY = 0, minZ = 0, maxZ = 0;
  bool hasBounds = false;
  uint64_t pointCount = 0;
  bool hasRgb = false, hasIntensity = false, hasClass = false;
  uint16_t maxColour = 0;
  uint32_t intensityP995 = 0;
  // The step of the stored coordinates per axis (a LAS file's scale; 0 for
  // E57, whose box is the points' own): a header box written from the
  // coordinates before they were rounded to it may miss the points by half a step.
  double coordinateStep[3] = {0, 0, 0};
};

// One input, LAS or E57. LAS: the header, then (for colour or intensity) a
// sample of the first 2,000,000 points.
bool ProbeLas(const std::filesystem::path& path, LasProbe& probe, std::string* error);

// Every input in order, merged into summary; prints the per-file lines and the
// notes on attributes some files lack.
bool ProbeInputs(const BuildOptions& options, LasProbe& summary, std::vector<LasProbe>& probes, std::string* error);

// False (after PLACES lines) when the inputs lie in two or more far-apart places.
bool CheckInputPlaces(const BuildOptions& options, const std::vector<LasProbe>& probes, std::string* error);

// 1/sqrt(highest header density) over inputs with an XY area above 1 m2; 0 when none.
double HeaderSpacing(const std::vector<LasProbe>& probes);

// The 99.5th percentile of a histogram of n values (the first bin whose
// running sum reaches floor(0.995 n)).
uint32_t Percentile995(const std::vector<uint32_t>& bins, uint64_t n);

}  // namespace lumetra::octree
