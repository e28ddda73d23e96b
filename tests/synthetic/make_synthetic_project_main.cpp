// Writes a synthetic photo project with ground truth into a folder, for a
// sample project to open and for trying the programs by hand.
//
//   make_synthetic_project <folder> [--images N] [--size WxH] [--bands 1|3]
//                          [--seed S] [--rolling-shutter] [--no-distortion]
//                          [--flying-height M] [--prepare] [--project NAME]
//                          [--bingo | --satellite]
//
// The focal length follows the width, so that every size sees the ground as
// the default 320 x 240 camera does (300 px focal length: a strip of 60 %
// overlap has a base of 0.43 times the flying height and can be densified).
// --prepare also makes the stereo images into the block's cache folder and
// stores their paths in block.json. --project NAME makes <folder> a Lumetra
// project of that name whose active orientation holds the synthetic block and
// whose drawing holds a coded road line and a spot height on the terrain.
// --bingo lays the folder out as a supplier's BINGO dataset instead, with the
// camera file "camera.bcc" and the table "eo.dat" beside "images", for the
// new-project window to recognise; its images are made without distortion,
// which a BINGO camera file does not carry. --satellite makes two (or, with
// --images 3, three) satellite scenes instead, each with its RPC in its TIFF
// tags in <folder>/images, and the terrain in <folder>/truth/terrain.tif.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/console.h"
#include "lumetra_version.h"
#include "pg/stereo_images.h"
#include "project/layout.h"
#include "project/manifest.h"
#include "project/storage.h"
#include "sample_drawing.h"
#include "synthetic_project.h"

namespace {

const lumetra::base::ProgramText kProgram{
    "make_synthetic_project", LUMETRA_VERSION,
    "usage: make_synthetic_project <folder> [--images N] [--size WxH] [--bands 1|3] [--seed S]\n"
    "                              [--heading DEG] [--rolling-shutter] [--no-distortion] [--flying-height M]\n"
    "                              [--relief M] [--prepare] [--project NAME | --bingo | --satellite]\n"};

int Fail(const char* phase, const std::string& reason, int code) {
  lumetra::base::PrintPhaseError(phase, reason);
  return code;
}

int UsageFail(const std::string& message = {}) { return lumetra::base::UsageError(kProgram, message); }

}  // namespace

int main(int argc, char** argv) {
  using namespace lumetra;
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (auto answered = base::AnswerStandardOption(kProgram, args)) return *answered;
  // The folder comes first; an option in its place is a mistake, not a folder name.
  if (args.empty() || args[0].rfind("-", 0) == 0) {
    return UsageFail(args.empty() ? "" : "the folder comes first, not " + args[0]);
  }
  synthetic::SyntheticOptions o;
  bool prepare = false;
  std::string projectName;
  bool bingo = false;
  bool satellite = false;
  bool sized = false;
  bool imagesGiven = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--images" && hasValue) {
      o.imageCount = std::atoi(argv[++i]);
      imagesGiven = true;
    } else if (a == "--size" && hasValue) {
      if (std::sscanf(argv[++i], "%dx%d", &o.widthPx, &o.heightPx) != 2) {
        return UsageFail("--size needs WxH");
      }
      sized = true;
    } else if (a == "--bands" && hasValue) {
      o.bands = std::atoi(argv[++i]);
    } else if (a == "--seed" && hasValue) {
      o.seed = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--heading" && hasValue) {
      o.headingDeg = std::atof(argv[++i]);
    } else if (a == "--flying-height" && hasValue) {
      o.flyingHeight = std::atof(argv[++i]);
    } else if (a == "--relief" && hasValue) {
      // 0 makes level ground: every point of it at the mean height.
      o.reliefM = std::atof(argv[++i]);
    } else if (a == "--rolling-shutter") {
      o.rollingShutter = true;
    } else if (a == "--no-distortion") {
      o.distortion = false;
    } else if (a == "--prepare") {
      prepare = true;
    } else if (a == "--project" && hasValue) {
      projectName = argv[++i];
    } else if (a == "--bingo") {
      bingo = true;
    } else if (a == "--satellite") {
      satellite = true;
    } else {
      return UsageFail("unknown argument " + a);
    }
  }
  if (!(o.reliefM >= 0)) return UsageFail("--relief needs a height of 0 m or more");
  if (o.imageCount < 1 || o.widthPx < 16 || o.heightPx < 16) {
    return UsageFail("at least one image of 16 x 16 pixels");
  }
  if (bingo && !projectName.empty()) return UsageFail("--bingo makes a dataset, not a project: not with --project");
  if (satellite) {
    if (bingo || !projectName.empty() || prepare)
      return UsageFail("--satellite makes a delivery of its own: not with --bingo, --project or --prepare");
    // Without --images the delivery has two scenes; any other count than two
    // or three is refused rather than quietly changed.
    if (imagesGiven && o.imageCount != 2 && o.imageCount != 3)
      return UsageFail("--satellite makes 2 or 3 scenes, not " + std::to_string(o.imageCount));
    synthetic::SyntheticSatelliteOptions s;
    s.seed = o.seed;
    s.scenes = imagesGiven ? o.imageCount : 2;
    // Hills of some 25 m, so that an accuracy check against the terrain finds
    // slopes beside its flat ground.
    s.amplitude = 25;
    if (sized) {
      s.widthPx = o.widthPx;
      s.heightPx = o.heightPx;
    }
    std::string error;
    const auto made = synthetic::MakeSyntheticSatelliteProject(argv[1], s, &error);
    if (!made) return Fail("generate", error, 1);
    if (!synthetic::WriteSyntheticSatelliteDelivery(*made, &error)) return Fail("delivery", error, 1);
    std::printf("%s: %d scenes, terrain %s\n", (made->folder / "images").c_str(), s.scenes,
                (made->folder / "truth" / "terrain.tif").c_str());
    return 0;
  }
  if (bingo) o.distortion = false;
  if (!(o.flyingHeight > 20 && o.flyingHeight < 10000)) return UsageFail("--flying-height between 20 and 10000 m");
  o.focalPx = synthetic::SyntheticOptions{}.focalPx * o.widthPx / synthetic::SyntheticOptions{}.widthPx;
  std::string error;
  std::filesystem::path blockFolder = argv[1];
  if (!projectName.empty()) {
    namespace layout = project::ProjectLayout;
    project::SetManifestEngineName("Lumetra");
    if (!project::Qv3dProject::Create(blockFolder, projectName)) {
      return Fail("project", "cannot create the project in " + blockFolder.string(), 1);
    }
    const std::string orientation = layout::CreateOrientation(blockFolder, "synthetic", &error);
    if (orientation.empty() || !layout::SetActiveOrientation(blockFolder, orientation, &error)) {
      return Fail("project", error, 1);
    }
    blockFolder = layout::OrientationFolder(blockFolder, orientation);
  }
  auto project = synthetic::MakeSyntheticProject(blockFolder, o, &error);
  if (!project) return Fail("generate", error, 1);
  if (prepare) {
    pg::StereoImageOptions options;
    options.cacheFolder = project->folder / "cache";
    const pg::StereoImageReport r = pg::PrepareStereoImages(project->block, options, {}, nullptr);
    if (r.failed > 0) return Fail("prepare", r.messages.empty() ? "" : r.messages[0], 1);
    if (!synthetic::WriteSyntheticBlockFile(*project, &error)) return Fail("write", error, 1);
  }
  if (bingo && !synthetic::WriteSyntheticBingoDataset(*project, &error)) return Fail("bingo", error, 1);
  if (!projectName.empty()) {
    const std::filesystem::path drawing = project::ProjectLayout::DrawingPath(argv[1]);
    if (!synthetic::WriteSampleDrawing(*project, drawing, &error)) return Fail("drawing", error, 1);
  }
  std::printf("%s: %d images, %zu tie points\n", project->blockFile.c_str(), o.imageCount,
              project->block.tiePoints.size());
  return 0;
}
