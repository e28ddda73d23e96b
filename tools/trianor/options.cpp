#include "tools/trianor/options.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

#include "pg/camera_file.h"

namespace lumetra::at {

namespace {

constexpr const char* kUsage =
    "usage: trianor --images <dir> --out <dir> [--crs EPSG:<code>] [--gnss-file f [--gnss-crs EPSG:<code>]]\n"
    "                  [--gnss-ellipsoidal] [--cross-validation] [--control-rules]\n"
    "                  [--gnss-sigma h,v] [--gcp points.txt --gcp-measures measures.txt] [--max-size px]\n"
    "                  [--max-features n] [--neighbours k] [--retrieval-neighbours k] [--sigma-px s]\n"
    "                  [--no-selfcal] [--fixed-weights]\n"
    "                  [--threads n] [--title text] [--no-gnss] [--no-recover] [--init auto|gnss|incremental]\n"
    "                  [--cancel-file f] [--focal-px f] [--no-distortion]\n"
    "                  [--camera-by-folder] [--camera file.bcc [--free-calibrated-camera]] [--ecw-cache dir]\n"
    "                  [--exclude file]\n"
    "                  [--gnss-opk] [--imu-sigma deg] [--no-imu] [--boresight sigma_deg]\n"
    "                  [--lever-arm x,y,z] [--lever-sigma sx,sy,sz] [--gnss-strips none|block|offset|drift]\n"
    "                  [--strip-sigma offset,drift] [--rolling-shutter all|i,j,..] [--rs-sigma m,deg]\n"
    "                  [--refraction]\n";

// Splits on commas, keeping empty pieces.
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : text) {
    if (c == ',') {
      pieces.push_back(piece);
      piece.clear();
    } else {
      piece.push_back(c);
    }
  }
  pieces.push_back(piece);
  return pieces;
}

bool ReadTwo(const std::string& v, double& a, double& b) {
  return std::sscanf(v.c_str(), "%lf,%lf", &a, &b) == 2;
}

bool ReadThree(const std::string& v, std::array<double, 3>& out) {
  return std::sscanf(v.c_str(), "%lf,%lf,%lf", &out[0], &out[1], &out[2]) == 3;
}

}  // namespace

const std::string& UsageText() {
  static const std::string text = kUsage;
  return text;
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  if (args.empty()) {
    cl.mode = CommandMode::UsageError;
    return cl;
  }
  const std::string& first = args[0];
  if (first == "--selftest") {
    cl.mode = CommandMode::SelfTest;
    if (args.size() > 1) cl.selfTestSeed = std::atoi(args[1].c_str());
    if (args.size() > 2) cl.selfTestName = args[2];
    return cl;
  }
  if (first == "--help" || first == "-h" || first == "/?") {
    cl.mode = CommandMode::Help;
    return cl;
  }
  if (first == "--sift-bias") {
    cl.mode = CommandMode::SiftBias;
    return cl;
  }
  if (first == "--version") {
    cl.mode = CommandMode::Version;
    return cl;
  }

  AtOptions& o = cl.options;
  using Setter = std::function<bool(const std::string&)>;
  auto text = [](std::string& field) -> Setter {
    return [&field](const std::string& v) { field = v; return true; };
  };
  auto path = [](std::filesystem::path& field) -> Setter {
    return [&field](const std::string& v) { field = std::filesystem::path(v); return true; };
  };
  auto integer = [](int& field) -> Setter {
    return [&field](const std::string& v) { field = std::atoi(v.c_str()); return true; };
  };
  auto decimal = [](double& field) -> Setter {
    return [&field](const std::string& v) { field = std::atof(v.c_str()); return true; };
  };
  const std::map<std::string, Setter> valued = {
      {"--images", path(o.imagesDir)},
      {"--out", path(o.outDir)},
      {"--crs", text(o.crs)},
      {"--exclude", path(o.excludeFile)},
      {"--gnss-file", path(o.gnssFile)},
      {"--gnss-crs", text(o.gnssCrs)},
      {"--gnss-sigma",
       [&](const std::string& v) {
         double h = 0, z = 0;
         if (!ReadTwo(v, h, z) || !(h > 0) || !(z > 0)) return false;
         o.gnssSigma = {h, h, z};
         return true;
       }},
      {"--gcp", path(o.gcpFile)},
      {"--gcp-measures", path(o.gcpMeasuresFile)},
      {"--max-size", integer(o.features.maxSize)},
      {"--max-features", integer(o.features.maxFeatures)},
      {"--feature-grid", integer(o.features.grid)},
      {"--neighbours", integer(o.matching.neighbours)},
      {"--retrieval-neighbours", integer(o.matching.retrievalNeighbours)},
      {"--focal-px", decimal(o.focalPx)},
      {"--sigma-px", decimal(o.sigmaPx)},
      {"--threads", integer(o.threads)},
      {"--title", text(o.title)},
      {"--lang", text(o.lang)},
      {"--cancel-file", path(cl.cancelFile)},
      {"--camera",
       [&](const std::string& v) {
         std::string error;
         const auto camera = importers::ReadCameraFile(std::filesystem::path(v), &error);
         if (!camera) {
           cl.message = "camera " + v + ": " + error + "\n";
           cl.mode = CommandMode::CameraError;
           return false;
         }
         CameraPrior prior;
         prior.widthPx = camera->widthPx;
         prior.heightPx = camera->heightPx;
         prior.focalPx = camera->fxPx;
         prior.ppx = camera->cxPx;
         prior.ppy = camera->cyPx;
         prior.pixelSizeMm = camera->pixelSizeMm;
         o.cameraPrior = prior;
         return true;
       }},
      {"--ecw-cache", path(o.ecwCacheDir)},
      {"--control-sigma", decimal(o.controlSigma)},
      {"--held-calibration", text(o.heldCalibrationFile)},
      {"--test-leave-out",
       [&](const std::string& v) {
         for (const std::string& piece : SplitCommas(v))
           if (!piece.empty()) o.testLeaveOut.push_back(piece);
         return true;
       }},
      {"--init",
       [&](const std::string& v) {
         if (v == "auto") o.init.mode = 0;
         else if (v == "gnss") o.init.mode = 1;
         else if (v == "incremental") o.init.mode = 2;
         else return false;
         return true;
       }},
      {"--imu-sigma",
       [&](const std::string& v) {
         const double d = std::atof(v.c_str());
         if (!(d > 0)) return false;
         o.imuSigmaDeg = {d, d, d};
         return true;
       }},
      {"--boresight", decimal(o.boresightSigmaDeg)},
      {"--lever-arm", [&](const std::string& v) { return ReadThree(v, o.leverArm); }},
      {"--lever-sigma", [&](const std::string& v) { return ReadThree(v, o.leverSigma); }},
      {"--gnss-strips",
       [&](const std::string& v) {
         if (v == "none") o.gnssStrips = kStripsNone;
         else if (v == "block") o.gnssStrips = kStripsBlock;
         else if (v == "offset") o.gnssStrips = kStripsOffset;
         else if (v == "drift") o.gnssStrips = kStripsDrift;
         else return false;
         return true;
       }},
      {"--strip-sigma",
       [&](const std::string& v) { return ReadTwo(v, o.stripOffsetSigma, o.stripDriftSigma); }},
      {"--rolling-shutter",
       [&](const std::string& v) {
         if (v == "all") {
           o.rollingShutterAll = true;
         } else {
           for (const std::string& piece : SplitCommas(v))
             o.rollingShutterCameras.push_back(std::atoi(piece.c_str()));
         }
         return true;
       }},
      {"--rs-sigma", [&](const std::string& v) { return ReadTwo(v, o.rsSigmaM, o.rsSigmaDeg); }},
  };
  bool fixedWeights = false;
  const std::map<std::string, bool*> flags = {
      {"--no-radial-table", nullptr},
      {"--camera-by-folder", &o.cameraByFolder},
      {"--no-distortion", nullptr},
      {"--no-selfcal", nullptr},
      {"--gnss-ellipsoidal", &o.gnssEllipsoidal},
      {"--free-calibrated-camera", &o.freeCalibratedCamera},
      {"--no-gnss", &o.noGnss},
      {"--no-recover", nullptr},
      {"--no-rotation-at-centre", nullptr},
      {"--deep-recovery", &o.deepRecovery},
      {"--cross-validation", &o.crossValidation},
      {"--control-rules", &o.controlRules},
      {"--no-nadir-rule", nullptr},
      {"--gnss-shape-only", &o.gnssShapeOnly},
      {"--no-control-rules", nullptr},
      {"--fixed-weights", &fixedWeights},
      {"--gnss-opk", &o.gnssOpk},
      {"--no-imu", nullptr},
      {"--refraction", &o.refraction},
  };
  // Switches that clear a setting.
  const std::map<std::string, bool*> clears = {
      {"--no-radial-table", &o.radialTable},
      {"--no-distortion", &o.distortion},
      {"--no-selfcal", &o.selfCalibration},
      {"--no-recover", &o.recover},
      {"--no-rotation-at-centre", &o.recovery.rotationAtCentre},
      {"--no-nadir-rule", &o.nadirRule},
      {"--no-control-rules", &o.controlRules},
      {"--no-imu", &o.useImu},
  };

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (auto f = flags.find(a); f != flags.end()) {
      if (f->second) *f->second = true;
      else *clears.at(a) = false;
      continue;
    }
    auto v = valued.find(a);
    if (v == valued.end() || i + 1 >= args.size() || !v->second(args[i + 1])) {
      if (cl.mode != CommandMode::CameraError) cl.mode = CommandMode::UsageError;
      return cl;
    }
    ++i;
  }
  if (fixedWeights) o.adaptiveWeights = false;
  if (o.imagesDir.empty() || o.outDir.empty() || (!o.gcpFile.empty() && o.gcpMeasuresFile.empty()))
    cl.mode = CommandMode::UsageError;
  return cl;
}

}  // namespace lumetra::at
