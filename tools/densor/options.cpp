#include "tools/densor/options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>

namespace lumetra::dense {

namespace {

// The reading position over the arguments; a value option takes the next one.
class ArgumentReader {
 public:
  explicit ArgumentReader(const std::vector<std::string>& args) : args_(args) {}
  bool Done() const { return at_ >= args_.size(); }
  const std::string& Current() const { return args_[at_]; }
  void Advance() { ++at_; }
  // The argument after the current one, moving to it; nothing at the end.
  const std::string* NextArgument() {
    if (at_ + 1 >= args_.size()) return nullptr;
    ++at_;
    return &args_[at_];
  }

 private:
  const std::vector<std::string>& args_;
  size_t at_ = 0;
};

int ToInt(const std::string& s) { return std::atoi(s.c_str()); }
int64_t ToInt64(const std::string& s) { return std::atoll(s.c_str()); }
double ToReal(const std::string& s) { return std::atof(s.c_str()); }

std::vector<int> ReadIndexList(const std::string& text) {
  std::vector<int> list;
  const char* p = text.c_str();
  while (true) {
    list.push_back(std::atoi(p));
    const char* comma = std::strchr(p, ',');
    if (!comma) break;
    p = comma + 1;
  }
  return list;
}

}  // namespace

bool ReadAreaPolygon(const std::string& text, bool isFile, std::vector<PlanPoint>& polygon) {
  std::string joined;
  if (isFile) {
    std::ifstream in(text, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
      const size_t hash = line.find('#');
      if (hash != std::string::npos) line.resize(hash);
      joined += line;
      joined += ';';
    }
  } else {
    joined = text;
  }
  for (char& c : joined) {
    if (c == ',' || c == '\t') c = ' ';
  }
  size_t start = 0;
  while (start <= joined.size()) {
    size_t end = joined.find(';', start);
    if (end == std::string::npos) end = joined.size();
    const std::string piece = joined.substr(start, end - start);
    double x = 0, y = 0;
    // "nan" and "inf" read as numbers: a vertex is two finite ones.
    if (std::sscanf(piece.c_str(), "%lf %lf", &x, &y) == 2 && std::isfinite(x) && std::isfinite(y)) {
      polygon.push_back({x, y});
    }
    start = end + 1;
  }
  return polygon.size() >= 3;
}

ParseResult ParseDenseArguments(const std::vector<std::string>& args, DenseOptions& o,
                                DenseRunSettings& s) {
  using Flag = std::function<void()>;
  using Value = std::function<bool(const std::string&)>;  // false: invalid value
  const std::map<std::string, Flag> flags = {
      {"--no-orientation-check", [&] { o.orientationCheck = false; }},
      {"--no-needles", [&] { o.needles = false; }},
      {"--no-unmeasured", [&] { o.unmeasured = false; }},
      {"--net-full-range", [&] { o.netLimitRange = false; }},
      {"--net-check", [&] { o.netCheck = true; }},
      {"--dsm-raw", [&] { o.dsmFilters = false; }},
      {"--no-straighten-edges", [&] { o.straightenEdges = false; }},
      {"--no-sam-edges", [&] { o.samEdges = false; }},
      {"--pm-no-coarse-fill", [&] { o.pmCoarseFill = false; }},
      {"--pm-no-geometric", [&] { o.pmGeometric = false; }},
      {"--census", [&] { o.census = true; }},
      {"--fixed-min-rays", [&] { o.raysFromCoverage = false; }},
      {"--views-in-frame", [&] { o.viewsOutsideFrame = false; }},
      {"--no-visibility", [&] { o.visibility = false; }},
      {"--no-average", [&] { o.average = false; }},
      {"--no-resume", [&] { o.resume = false; }},
      {"--no-laz", [&] { o.laz = false; }},
      {"--keep-las", [&] { o.keepLas = true; }},
      {"--las-ready", [&] { s.lasReadyWanted = true; }},
      {"--sgm-check", [&] { s.sgmCheckWanted = true; }},
      {"--no-equalize", [&] { o.equalize = false; }},
      {"--no-stray-filter", [&] { o.strayFraction = 0; }},
      {"--cpu", [&] { o.device = 1; }},
      {"--gpu", [&] { o.device = 2; }},
      {"--tsgm", [&] { o.tsgm = 1; }},
      {"--no-tsgm", [&] { o.tsgm = 0; }},
      {"--no-roof-fill", [&] { o.roofFill = false; }},
      {"--no-water-flatten", [&] { o.waterFlatten = false; }},
      {"--no-ortho", [&] { o.ortho = false; s.noOrtho = true; }},
      {"--no-surface", [&] { s.surfaceWanted = false; }},
      {"--ortho", [&] { s.orthoIn3d = true; }},
      {"--net-no-vegetation", [&] { s.netVegetation = false; }},
      {"--no-align-pairs", [&] { s.alignPairs = false; }},
      {"--mesh", [&] { s.mesh = true; }},
      {"--no-mesh", [&] { s.mesh = false; }},
      {"--mesh-refine", [&] { s.meshRefine = true; }},
      {"--mesh-no-refine", [&] { s.meshRefine = false; }},
      {"--mesh-edges-3d", [&] { s.meshEdges3d = true; }},
      {"--mesh-keep-vegetation", [&] { s.meshKeepVegetation = true; }},
  };
  const std::map<std::string, Value> values = {
      {"--out", [&](const std::string& v) { s.outputFolder = v; return true; }},
      {"--cancel-file", [&](const std::string& v) { s.cancelFile = v; return true; }},
      {"--enough-file", [&](const std::string& v) { s.enoughFile = v; return true; }},
      {"--matcher", [&](const std::string& v) {
         if (v == "sgm") s.matcherChoice = 0;
         else if (v == "pm") s.matcherChoice = 1;
         else if (v == "ai") s.matcherChoice = 2;
         else return false;
         return true;
       }},
      {"--regularize", [&](const std::string& v) {
         if (v == "auto") o.regularize = -1;
         else if (v == "on") o.regularize = 1;
         else if (v == "off") o.regularize = 0;
         else return false;
         return true;
       }},
      {"--mode", [&](const std::string& v) {
         if (v == "3d") o.mode3d = true;
         else if (v != "2.5d") return false;
         return true;
       }},
      {"--net-veg-flat", [&](const std::string& v) { o.netVegFlat = ToReal(v); return true; }},
      {"--net-veg-above", [&](const std::string& v) { o.netVegAbove = ToReal(v); return true; }},
      {"--net-veg-crown", [&](const std::string& v) { o.netVegCrown = ToReal(v); return true; }},
      {"--pm-pyramid", [&](const std::string& v) { o.pmPyramid = std::clamp(ToInt(v), 0, 3); return true; }},
      {"--pm-fine-iterations", [&](const std::string& v) { o.pmFineIterations = std::max(1, ToInt(v)); return true; }},
      {"--pm-sources", [&](const std::string& v) { o.pmSources = std::clamp(ToInt(v), 1, 12); return true; }},
      {"--pm-iterations", [&](const std::string& v) { o.pmIterations = std::max(1, ToInt(v)); return true; }},
      {"--pm-min-std", [&](const std::string& v) { o.pmMinStd = static_cast<float>(ToReal(v)); return true; }},
      {"--pm-max-cost", [&](const std::string& v) { o.pmMaxCost = static_cast<float>(ToReal(v)); return true; }},
      {"--mesh-voxel", [&](const std::string& v) { o.meshVoxel = ToReal(v); return true; }},
      {"--mesh-core-gsd", [&](const std::string& v) { o.meshCoreGsd = std::max(0.0, ToReal(v)); return true; }},
      {"--partners", [&](const std::string& v) { o.partners = std::max(1, ToInt(v)); return true; }},
      {"--neighbours", [&](const std::string& v) { o.neighbours = std::clamp(ToInt(v), 1, 16); return true; }},
      {"--pair-overlap", [&](const std::string& v) { o.pairOverlap = std::clamp(ToReal(v), 0.2, 1.0); return true; }},
      {"--level", [&](const std::string& v) { o.level = ToInt(v); return true; }},
      {"--block", [&](const std::string& v) { o.blockSize = std::max(3, ToInt(v) | 1); return true; }},
      {"--edge-p2", [&](const std::string& v) { o.edgeP2 = std::max(0, ToInt(v)); return true; }},
      {"--min-rays", [&](const std::string& v) { o.minRays = std::max(2, ToInt(v)); return true; }},
      {"--fusion-consist", [&](const std::string& v) { o.fusionConsist = std::max(0.1, ToReal(v)); return true; }},
      {"--fusion-strict", [&](const std::string& v) { o.fusionStrict = std::max(0.1, ToReal(v)); return true; }},
      {"--min-support", [&](const std::string& v) { o.minSupport = std::max(0, ToInt(v)); return true; }},
      {"--blend-views", [&](const std::string& v) { o.blendViews = std::max(0, ToInt(v)); return true; }},
      {"--threads", [&](const std::string& v) { o.threads = ToInt(v); return true; }},
      {"--images", [&](const std::string& v) { o.images = ReadIndexList(v); return true; }},
      {"--max-images", [&](const std::string& v) { s.maxImages = ToInt(v); return true; }},
      {"--merge-voxel", [&](const std::string& v) { o.mergeVoxel = std::max(0.25, ToReal(v)); return true; }},
      {"--merge-gap", [&](const std::string& v) { o.mergeGap = std::max(0.25, ToReal(v)); return true; }},
      {"--coarse-fill", [&](const std::string& v) { o.coarseFill = std::clamp(ToInt(v), 0, 2); return true; }},
      {"--stray-fraction", [&](const std::string& v) { o.strayFraction = std::max(0.0, ToReal(v)); return true; }},
      {"--roof-ground-window", [&](const std::string& v) { o.roofGroundWindow = ToReal(v); return true; }},
      {"--water-zones", [&](const std::string& v) { o.waterZones = v; return true; }},
      {"--mesh-max-edge", [&](const std::string& v) { s.meshMaxEdge = std::max(1.0, ToReal(v)); return true; }},
      {"--mesh-weak-radius", [&](const std::string& v) { s.meshWeakRadius = std::max(0.0, ToReal(v)); return true; }},
      {"--mesh-ground-gap", [&](const std::string& v) { s.meshGroundGap = std::max(0.0, ToReal(v)); return true; }},
      {"--mesh-ray-voxels", [&](const std::string& v) { s.meshRayVoxels = std::max(0.0, ToReal(v)); return true; }},
      {"--mesh-max-points", [&](const std::string& v) { s.meshMaxPoints = std::max<int64_t>(10'000, ToInt64(v)); return true; }},
      {"--mesh-max-total", [&](const std::string& v) { s.meshMaxTotal = std::max<int64_t>(0, ToInt64(v)); return true; }},
      {"--mesh-min-rays", [&](const std::string& v) { s.meshMinRays = std::max(0, ToInt(v)); return true; }},
  };

  ParseResult result;
  ArgumentReader reader(args);
  for (; !reader.Done(); reader.Advance()) {
    const std::string name = reader.Current();
    if (auto f = flags.find(name); f != flags.end()) {
      f->second();
      continue;
    }
    if (name == "--area" || name == "--area-file") {
      const std::string* value = reader.NextArgument();
      if (!value) return {ParseStatus::Usage, {}};
      if (!ReadAreaPolygon(*value, name == "--area-file", o.area)) return {ParseStatus::BadArea, *value};
      continue;
    }
    auto v = values.find(name);
    if (v == values.end()) return {ParseStatus::Usage, {}};
    const std::string* value = reader.NextArgument();
    if (!value || !v->second(*value)) return {ParseStatus::Usage, {}};
  }
  return result;
}

bool ParseOrthoArguments(const std::vector<std::string>& args, OrthoOptions& o,
                         std::filesystem::path& cancelFile) {
  using Value = std::function<void(const std::string&)>;
  const std::map<std::string, Value> values = {
      {"--pixel", [&](const std::string& v) { o.pixel = ToReal(v); }},
      {"--level", [&](const std::string& v) { o.level = ToInt(v); }},
      {"--feather", [&](const std::string& v) { o.feather = ToReal(v); }},
      {"--balance", [&](const std::string& v) { o.balance = ToInt(v) != 0; }},
      {"--blind", [&](const std::string& v) { o.blind = ToReal(v); }},
      {"--blind-penalty", [&](const std::string& v) { o.blindPenalty = ToReal(v); }},
      {"--ghost-owner", [&](const std::string& v) { o.ghostOwner = ToInt(v) != 0; }},
      {"--seam-cut", [&](const std::string& v) { o.seamCut = ToInt(v) != 0; }},
      {"--surface-median", [&](const std::string& v) { o.surfaceMedian = ToInt(v); }},
      {"--wall-speck", [&](const std::string& v) { o.wallSpeck = ToReal(v); }},
      {"--wall-step", [&](const std::string& v) { o.wallStep = ToReal(v); }},
      {"--occlusion-grow", [&](const std::string& v) { o.occlusionGrow = ToInt(v); }},
      {"--occlusion-tol", [&](const std::string& v) { o.occlusionTol = ToReal(v); }},
      {"--seam-contrast", [&](const std::string& v) { o.seamContrast = static_cast<float>(ToReal(v)); }},
      {"--seam-length", [&](const std::string& v) { o.seamLength = static_cast<float>(ToReal(v)); }},
      {"--seam-object", [&](const std::string& v) { o.seamObject = static_cast<float>(ToReal(v)); }},
      {"--cancel-file", [&](const std::string& v) { cancelFile = v; }},
      // The same bound as the dense run's: 0 lets the mosaic take every core.
      {"--threads", [&](const std::string& v) { o.threads = ToInt(v); }},
  };
  ArgumentReader reader(args);
  for (; !reader.Done(); reader.Advance()) {
    const std::string name = reader.Current();
    if (name == "--full") {
      o.pixel = -1;
      o.level = 0;
      continue;
    }
    auto v = values.find(name);
    if (v == values.end()) return false;
    const std::string* value = reader.NextArgument();
    if (!value) return false;
    v->second(*value);
  }
  return true;
}

bool ApplyDerivedSettings(DenseOptions& o, const DenseRunSettings& s) {
  bool networkReplaced = false;
  o.solidSurface = s.mesh.value_or(false);
  o.meshRefine = s.meshRefine.value_or(o.mode3d);
  o.meshEdges2d = !o.mode3d && !s.meshEdges3d;
  o.meshAerial = !o.mode3d;
  if (s.meshMaxEdge) {
    o.meshMaxEdge = *s.meshMaxEdge;
    o.meshEdgeSpan = 0;
  } else {
    o.meshMaxEdge = o.meshEdges2d ? 25 : 16;
    o.meshEdgeSpan = o.meshEdges2d ? 20 : 0;
  }
  if (!o.mode3d) {
    if (s.matcherChoice) o.matcher = *s.matcherChoice;
    return false;
  }
  o.meshScale3d = 3.0;
  o.matcher = s.matcherChoice.value_or(1);
  if (o.matcher == 2) {
    o.matcher = 1;
    networkReplaced = true;
  }
  o.solidSurface = s.mesh.value_or(true);
  o.meshMaxTotal = 5'000'000;
  o.meshMaxPoints = 1'500'000;
  o.meshMinRays = 4;
  o.meshDropVegetation = !s.meshKeepVegetation;
  o.meshRayVoxels = s.meshRayVoxels.value_or(50);
  o.meshWeakRadius = s.meshWeakRadius.value_or(1);
  o.meshGroundGap = s.meshGroundGap.value_or(15);
  o.roofFill = false;
  o.ortho = !s.noOrtho && s.orthoIn3d;
  return networkReplaced;
}

void ApplyMeshTotals(DenseOptions& o, const DenseRunSettings& s) {
  if (s.meshMaxTotal) o.meshMaxTotal = *s.meshMaxTotal;
  if (s.meshMinRays) o.meshMinRays = *s.meshMinRays;
  if (s.meshMaxPoints) o.meshMaxPoints = *s.meshMaxPoints;
}

const char* UsageText() {
  return "usage: densor <project folder> [--out dir] [--level n] [--partners k] [--min-rays n] [--fixed-min-rays] [--views-in-frame] [--min-support n] [--no-visibility]\n"
         "                     [--threads n] [--max-images n | --images i,j,...] [--no-resume] [--no-laz]\n"
         "                     [--keep-las] [--no-surface] [--cancel-file f] [--enough-file f] [--mesh-core-gsd f]\n"
         "                     [--mesh-max-total n] [--mesh-min-rays n]\n"
         "                     [--area \"x,y;x,y;...\" | --area-file f] [--cpu | --gpu] [--sgm-check]\n"
         "                     [--tsgm | --no-tsgm] [--no-roof-fill] [--no-sam-edges] [--no-water-flatten] [--water-zones f] [--mode 2.5d|3d] [--ortho] [--matcher pm|sgm|ai]\n"
         "                     [--regularize auto|on|off]\n"
         "                     [--pm-pyramid 0-3] [--pm-iterations n] [--pm-fine-iterations n] [--pm-sources 1-12] "
         "[--pm-no-geometric] [--pm-no-coarse-fill] [--pm-min-std v] [--pm-max-cost v]\n"
         "       densor --ortho <project folder> <layer folder> [--full] [--pixel m] [--level n] [--feather m] [--balance 0|1] [--blind m] [--blind-penalty m] [--cancel-file f]\n"
         "       densor --roof-fill-selftest | --regularize-selftest\n"
         "       densor --regularize-files <dsm.tif> <out folder> [cloud.las] [--keep-facades] [--threshold m] [--cloud-tol m]\n"
         "       densor --compare-dsm <ours.tif> <reference.tif>\n"
         "       densor --hole-fill-files <dsm.tif> <dsm_fill.tif> <out.tif>\n"
         "       densor --straighten-files <dsm.tif> <out.tif>\n"
         "       densor --sam-edges-files <project folder> <dsm.tif> <out.tif>\n"
         "       densor --gpu-info\n";
}

}  // namespace lumetra::dense
