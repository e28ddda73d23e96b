/*
 * Turns the argument list into a CommandLine: a mode, the options of a run and, on failure, an
 * optional message. A few standalone commands are recognised by the first argument alone and
 * return at once. Everything else goes through lookup tables that tie an option name to a field of
 * the result, and one loop walks the arguments and applies them in order. The first argument that
 * fails ends the parse, and its status decides between a specific message and the bare usage
 * error. Rules that involve several options are checked after the loop.
 */
#include "tools/trianor/options.h"

#include <cstdint>
#include <functional>
#include <map>

#include "base/number_text.h"

#include "pg/camera_file.h"

namespace lumetra::at {

namespace {

// The parser never reads this text; the names it accepts come from the tables in ParseCommandLine.
// A new or renamed option has to be edited in both places.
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
  // The last piece is pushed without a condition, so there is always one piece more than there are
  // commas: "" gives one empty piece and "1,2," gives three. The count checks of the callers rely
  // on this.
  pieces.push_back(piece);
  return pieces;
}

// A usage error that the usage text explains by itself (a bad keyword).
const base::Status kBadValue = base::Status::Fail({});

// The bounds of the measures the options give.
constexpr int64_t kMinImageSide = 64;           // pixels, a limit that still leaves features
constexpr int64_t kMaxImageSide = 100'000;      // pixels
// Also serves as the highest camera index that --rolling-shutter takes.
constexpr int64_t kMaxCount = 1'000'000;        // features, neighbours, cameras
constexpr double kMaxPixels = 1e7;
constexpr double kMaxMetres = 100'000;
constexpr double kMaxDegrees = 180;

// Exactly `count` numbers separated by commas, each within [minimum, maximum]
// (above minimum when it is excluded).
base::Status ReadNumbers(const std::string& name, const std::string& v, size_t count, double minimum,
                         double maximum, base::LowerBound lower, double* out) {
  // A wrong count fails without a message, so the usage text has to explain it, while a bad number
  // returns the reader's own status. Numbers go straight into out, which needs room for count
  // values, and those before a bad one may already be stored when this fails.
  const std::vector<std::string> pieces = SplitCommas(v);
  if (pieces.size() != count) return kBadValue;
  for (size_t i = 0; i < count; ++i) {
    if (base::Status s = base::ReadRealOption("each number of " + name, pieces[i], minimum, maximum, out[i], lower);
        !s)
      return s;
  }
  return {};
}

}  // namespace

const std::string& UsageText() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const std::string text = kUsage;
  return text;
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  if (args.empty()) {
    cl.mode = CommandMode::UsageError;
    return cl;
  }
  // The standalone commands count only in first place. "--images d --help" reaches the main loop
  // instead, where --help is in neither table and gives a usage error.
  const std::string& first = args[0];
  if (first == "--selftest") {
    cl.mode = CommandMode::SelfTest;
    // The arguments are positional: seed, then name. A name can therefore be given only after a
    // seed, and anything beyond the third argument is not looked at.
    if (args.size() > 1) {
      const base::Status seed = base::ReadIntegerOption("the seed of --selftest", args[1], INT32_MIN, INT32_MAX,
                                                        cl.selfTestSeed);
      if (!seed) {
        cl.mode = CommandMode::UsageError;
        cl.message = seed.message();
        return cl;
      }
    }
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

  // The tables below hold references and pointers into cl through this alias, so cl has to stay in
  // place for as long as they are used.
  AtOptions& o = cl.options;
  // A setter reads its option's value; a failure with a message names the
  // option and its range, one without is a usage error the usage text explains.
  using Setter = std::function<base::Status(const std::string& name, const std::string& value)>;
  auto text = [](std::string& field) -> Setter {
    // Capturing the reference parameter by reference binds to the option's own member, so the
    // setter still works after this factory has returned.
    return [&field](const std::string&, const std::string& v) { field = v; return base::Status(); };
  };
  auto path = [](std::filesystem::path& field) -> Setter {
    return [&field](const std::string&, const std::string& v) { field = std::filesystem::path(v); return base::Status(); };
  };
  auto integer = [](int& field, int64_t minimum, int64_t maximum) -> Setter {
    // The limits are copied because they are parameters of the factory and end with its call; only
    // the field is captured by reference.
    return [&field, minimum, maximum](const std::string& name, const std::string& v) {
      return base::ReadIntegerOption(name, v, minimum, maximum, field);
    };
  };
  auto decimal = [](double& field, double minimum, double maximum, base::LowerBound lower) -> Setter {
    return [&field, minimum, maximum, lower](const std::string& name, const std::string& v) {
      return base::ReadRealOption(name, v, minimum, maximum, field, lower);
    };
  };
  constexpr base::LowerBound kIncluded = base::LowerBound::kIncluded, kExcluded = base::LowerBound::kExcluded;
  // Options that consume the following argument. Given twice, a plain field keeps the later value,
  // whereas --test-leave-out and --rolling-shutter add to their lists.
  const std::map<std::string, Setter> valued = {
      {"--images", path(o.imagesDir)},
      {"--out", path(o.outDir)},
      {"--crs", text(o.crs)},
      {"--exclude", path(o.excludeFile)},
      {"--gnss-file", path(o.gnssFile)},
      {"--gnss-crs", text(o.gnssCrs)},
      {"--gnss-sigma",
       [&](const std::string& name, const std::string& v) {
         // The first number serves both horizontal axes: "0.02,0.05" becomes {0.02, 0.02, 0.05}.
         // Reading into a local leaves the option untouched if either number fails. Zero is
         // refused for both.
         double hv[2] = {0, 0};
         if (base::Status s = ReadNumbers(name, v, 2, 0, kMaxMetres, kExcluded, hv); !s) return s;
         o.gnssSigma = {hv[0], hv[0], hv[1]};
         return base::Status();
       }},
      {"--gcp", path(o.gcpFile)},
      {"--gcp-measures", path(o.gcpMeasuresFile)},
      // 0 is the default's own value, no limit on the image size.
      {"--max-size",
       [&](const std::string& name, const std::string& v) {
         int side = 0;
         // The allowed values are 0 and a separate range, which one reader call can't express. The
         // reader accepts 50, for example, and the second test then rejects it. Both failures
         // share this message, which replaces the reader's own because that would not mention the
         // gap.
         if (!base::ReadIntegerOption(name, v, 0, kMaxImageSide, side) || (side != 0 && side < kMinImageSide))
           return base::Status::Fail(name + " must be 0 (no limit) or a whole number from " +
                                     std::to_string(kMinImageSide) + " to " + std::to_string(kMaxImageSide) +
                                     " (not \"" + v + "\")");
         o.features.maxSize = side;
         return base::Status();
       }},
      {"--max-features", integer(o.features.maxFeatures, 1, kMaxCount)},
      {"--feature-grid", integer(o.features.grid, 0, 1000)},
      {"--neighbours", integer(o.matching.neighbours, 1, 1000)},
      {"--retrieval-neighbours", integer(o.matching.retrievalNeighbours, 1, 1000)},
      // 0 is the default's own value, no focal length given: the images' own data decide.
      {"--focal-px", decimal(o.focalPx, 0, kMaxPixels, kIncluded)},
      {"--sigma-px", decimal(o.sigmaPx, 0, 1000, kExcluded)},
      {"--threads", integer(o.threads, 0, base::kMaxThreadsOption)},
      {"--title", text(o.title)},
      {"--lang", text(o.lang)},
      {"--cancel-file", path(cl.cancelFile)},
      {"--camera",
       [&](const std::string&, const std::string& v) {
         std::string error;
         // The file is read during the parse, so a bad camera file stops it here, before any later
         // argument is seen.
         const auto camera = importers::ReadCameraFile(std::filesystem::path(v), &error);
         if (!camera) {
           cl.message = "camera " + v + ": " + error + "\n";
           // The mode has to be set before returning: the status carries no message, and the main
           // loop recognises this mode and leaves both it and cl.message alone.
           cl.mode = CommandMode::CameraError;
           return kBadValue;
         }
         CameraPrior prior;
         prior.widthPx = camera->widthPx;
         prior.heightPx = camera->heightPx;
         prior.focalPx = camera->fxPx;
         prior.ppx = camera->cxPx;
         prior.ppy = camera->cyPx;
         prior.pixelSizeMm = camera->pixelSizeMm;
         o.cameraPrior = prior;
         return base::Status();
       }},
      {"--ecw-cache", path(o.ecwCacheDir)},
      {"--control-sigma", decimal(o.controlSigma, 0, kMaxMetres, kExcluded)},
      {"--held-calibration", text(o.heldCalibrationFile)},
      {"--test-leave-out",
       [&](const std::string&, const std::string& v) {
         // Empty pieces are dropped, so "a,,b" adds just a and b.
         for (const std::string& piece : SplitCommas(v))
           if (!piece.empty()) o.testLeaveOut.push_back(piece);
         return base::Status();
       }},
      {"--init",
       [&](const std::string&, const std::string& v) {
         if (v == "auto") o.init.mode = 0;
         else if (v == "gnss") o.init.mode = 1;
         else if (v == "incremental") o.init.mode = 2;
         else return kBadValue;
         return base::Status();
       }},
      {"--imu-sigma",
       [&](const std::string& name, const std::string& v) {
         // One angle is used for all three axes: "0.5" becomes {0.5, 0.5, 0.5}.
         double d = 0;
         if (base::Status s = base::ReadRealOption(name, v, 0, kMaxDegrees, d, kExcluded); !s) return s;
         o.imuSigmaDeg = {d, d, d};
         return base::Status();
       }},
      {"--boresight", decimal(o.boresightSigmaDeg, 0, kMaxDegrees, kIncluded)},
      {"--lever-arm",
       [&](const std::string& name, const std::string& v) {
         // Written directly into the option, in the order x,y,z. Negative components are allowed
         // here, unlike in the sigmas.
         return ReadNumbers(name, v, 3, -1000, 1000, kIncluded, o.leverArm.data());
       }},
      {"--lever-sigma",
       [&](const std::string& name, const std::string& v) {
         return ReadNumbers(name, v, 3, 0, 1000, kIncluded, o.leverSigma.data());
       }},
      {"--gnss-strips",
       [&](const std::string&, const std::string& v) {
         if (v == "none") o.gnssStrips = kStripsNone;
         else if (v == "block") o.gnssStrips = kStripsBlock;
         else if (v == "offset") o.gnssStrips = kStripsOffset;
         else if (v == "drift") o.gnssStrips = kStripsDrift;
         else return kBadValue;
         return base::Status();
       }},
      {"--strip-sigma",
       [&](const std::string& name, const std::string& v) {
         // Offset comes first, then drift. Either may be zero, which --gnss-sigma refuses.
         double sigmas[2] = {0, 0};
         if (base::Status s = ReadNumbers(name, v, 2, 0, kMaxMetres, kIncluded, sigmas); !s) return s;
         o.stripOffsetSigma = sigmas[0];
         o.stripDriftSigma = sigmas[1];
         return base::Status();
       }},
      {"--rolling-shutter",
       [&](const std::string& name, const std::string& v) {
         // Sets the flag only; cameras listed by an earlier --rolling-shutter stay in the list.
         if (v == "all") {
           o.rollingShutterAll = true;
           return base::Status();
         }
         for (const std::string& piece : SplitCommas(v)) {
           // An empty piece ("0,,2") names the first camera.
           int camera = 0;
           if (piece.empty()) {
             o.rollingShutterCameras.push_back(camera);
             continue;
           }
           // Indices start at 0 and are kept in the order given, duplicates included. The number
           // of cameras isn't known here, so only the general limit is checked.
           if (base::Status s = base::ReadIntegerOption("each camera of " + name, piece, 0, kMaxCount, camera); !s)
             return s;
           o.rollingShutterCameras.push_back(camera);
         }
         return base::Status();
       }},
      {"--rs-sigma",
       [&](const std::string& name, const std::string& v) {
         // Split here rather than by ReadNumbers because the two numbers have different upper
         // limits, metres for the first and degrees for the second.
         const std::vector<std::string> pieces = SplitCommas(v);
         if (pieces.size() != 2) return kBadValue;
         if (base::Status s = base::ReadRealOption("the length of " + name, pieces[0], 0, kMaxMetres, o.rsSigmaM); !s)
           return s;
         return base::ReadRealOption("the angle of " + name, pieces[1], 0, kMaxDegrees, o.rsSigmaDeg);
       }},
  };
  // The option it feeds has the opposite sense, and entries of the flags table can only set a bool
  // to true, so the switch is collected here and inverted after the loop.
  bool fixedWeights = false;
  // Switches without a value. A null pointer means that the switch clears its field and must also
  // be in the clears table; without that entry, at() in the loop would throw. --control-rules and
  // --no-control-rules share a field, so the later one wins.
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
    // An unknown name and an option at the very end with no value both become a plain usage error.
    // The next argument is taken as the value whatever it looks like, which lets "--lever-arm
    // -1,0,2" work but also makes "--out --crs" name a directory "--crs".
    base::Status read = v == valued.end() || i + 1 >= args.size() ? kBadValue : v->second(a, args[i + 1]);
    if (!read) {
      if (cl.mode != CommandMode::CameraError) {
        cl.mode = CommandMode::UsageError;
        cl.message = read.message();
      }
      return cl;
    }
    // Steps over the value just consumed; the loop's own increment then passes the name.
    ++i;
  }
  // Applied once all arguments are read, so the position of --fixed-weights doesn't matter.
  if (fixedWeights) o.adaptiveWeights = false;
  // Both directories are required, and an empty value counts as missing. Control points need their
  // measures file too. No message is set, and when all is present the mode keeps the default that
  // CommandLine gave it.
  if (o.imagesDir.empty() || o.outDir.empty() || (!o.gcpFile.empty() && o.gcpMeasuresFile.empty()))
    cl.mode = CommandMode::UsageError;
  return cl;
}

}  // namespace lumetra::at
