/*
 * Puts one calling convention in front of the coarse surface, the surface self-tests and the file
 * tools. The two coarse surface functions turn an optional grid into a shared pointer, which is
 * null on failure with the reason in the caller's string. The two dispatchers choose a self-test
 * by its enum value or a file tool by its option and argument count. A request that matches no
 * branch ends as a failure with a text, and no state is kept here between calls.
 */
#include "tools/densor/build_stages.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "pg/ground/coarse_surface.h"
#include "pg/ground/surface_measure.h"
#include "pg/overview_matching.h"
#include "tools/densor/selftest/curvature_selftest.h"
#include "tools/densor/selftest/dsm_selftests.h"
#include "tools/densor/surface/regularize.h"
#include "tools/densor/surface/sam_edges.h"
#include "tools/densor/surface/tool_raster.h"

namespace lumetra::dense {

// The stages below are not part of this build of densor. Each answers with a
// failure that names what is missing, so a run never reports products it did
// not make.

namespace {

// Begins with a space because it is appended to a name: "this self-test" or the option that was
// asked for.
const char* const kNotBuilt = " is not available in this build of densor";

}  // namespace

std::shared_ptr<CoarseSurface> ReadCoarseSurface(const std::filesystem::path& path, std::string* error) {
  // The surface:: qualifier is needed, since the bare name would find this function itself.
  std::optional<surface::CoarseSurface> grid = surface::ReadCoarseSurface(path, error);
  if (!grid) return nullptr;
  auto out = std::make_shared<CoarseSurface>();
  out->grid = std::move(*grid);
  return out;
}

// Two steps can fail, and notMeasurable tells them apart: it becomes true only when the ground
// estimate fails and stays false when the surface measurement after it does. Both output pointers
// may be null.
std::shared_ptr<CoarseSurface> MeasureCoarseSurface(const pg::PhotoBlock& block, std::string* error, bool* notMeasurable) {
  if (notMeasurable) *notMeasurable = false;
  // The ground height and its range from up to five neighbouring prepared pairs at 1200 pixels,
  // as the main program measures them before its navigation surface.
  const pg::BlockGroundEstimate ground = pg::EstimateBlockGround(block, 5, 1200);
  if (!ground.ok) {
    if (notMeasurable) *notMeasurable = true;
    if (error) *error = "the block's ground could not be measured on its prepared pairs";
    return nullptr;
  }
  // Widens the range so that it holds the median: a median of 120 with a range of 125 to 140 is
  // passed on as 120 to 140.
  const surface::GroundInput input{ground.medianZ, std::min(ground.minZ, ground.medianZ),
                                   std::max(ground.maxZ, ground.medianZ)};
  // A local string takes the reason, so the call gets a valid pointer even when the caller passed
  // none.
  std::string why;
  std::optional<surface::CoarseSurface> grid =
      surface::MeasureCoarseSurface(block, input, surface::MeasureOptions{}, nullptr, nullptr, &why);
  if (!grid) {
    if (error) *error = why;
    return nullptr;
  }
  auto out = std::make_shared<CoarseSurface>();
  out->grid = std::move(*grid);
  return out;
}

SelfTestResult RunSelfTest(SelfTest test) {
  if (test == SelfTest::Curvature) {
    SelfTestResult result;
    result.passed = CurvatureSelfTest(&result.report);
    return result;
  }
  if (test == SelfTest::RoofFill || test == SelfTest::DsmUrbanZones) {
    SelfTestResult result;
    result.passed = test == SelfTest::RoofFill ? RoofFillSelfTest(&result.report) : UrbanZonesSelfTest(&result.report);
    return result;
  }
  if (test == SelfTest::WaterFlatten || test == SelfTest::Regularize) {
    SelfTestResult result;
    result.passed = test == SelfTest::WaterFlatten ? WaterFlattenSelfTest(&result.report)
                                                   : RegularizeSelfTest(&result.report);
    return result;
  }
  if (test == SelfTest::DsmHoleFill || test == SelfTest::EdgeStraighten) {
    SelfTestResult result;
    result.passed = test == SelfTest::DsmHoleFill ? HoleFillSelfTest(&result.report) : OutlineSelfTest(&result.report);
    return result;
  }
  // An enum value without a branch above ends here and counts as failed, so a new self-test needs
  // its own branch.
  return {false, std::string("this self-test") + kNotBuilt + "\n"};
}

// The counts include the option itself, so "--hole-fill-files" needs three values after it. A
// known option with a wrong count falls through to the same FAIL line as an unknown one;
// "--regularize-files" alone is passed on with the whole list at whatever length.
int RunFileTool(const std::vector<std::string>& args, std::FILE* out) {
  if (args.size() == 4 && args[0] == "--hole-fill-files") return HoleFillFiles(args[1], args[2], args[3], out);
  if (args.size() == 3 && args[0] == "--spike-files") return SpikeFiles(args[1], args[2], out);
  if (args.size() == 3 && args[0] == "--straighten-files") return StraightenFiles(args[1], args[2], out);
  if (args.size() == 3 && args[0] == "--compare-dsm") return CompareDsm(args[1], args[2], out);
  if (!args.empty() && args[0] == "--regularize-files") return RegularizeFiles(args, out);
  if (args.size() == 4 && args[0] == "--sam-edges-files") return SamEdgesFiles(args[1], args[2], args[3], out);
  std::fprintf(out, "FAIL %s%s\n", args.empty() ? "" : args[0].c_str(), kNotBuilt);
  return 1;
}

}  // namespace lumetra::dense
