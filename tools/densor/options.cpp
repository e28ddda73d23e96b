/*
 * Turns the command-line arguments into options, for the dense run and for the separate mosaic
 * run. ParseDenseArguments walks the list once, looks each name up in a table of switches and then
 * in a table of value readers, and stores the result either straight in DenseOptions or, where the
 * default depends on the mode, in DenseRunSettings. ApplyDerivedSettings has to follow the whole
 * parse, because only then is the mode known, and ApplyMeshTotals has to come last, because it
 * replaces totals the former sets. ParseOrthoArguments works in the same way with one smaller
 * table. The table entries hold references to the option fields, so reading a value writes the
 * field at once.
 */
#include "tools/densor/options.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string_view>

#include "base/number_text.h"
#include "base/read_file.h"
#include "base/text.h"

namespace lumetra::dense {

namespace {

// The reading position over the arguments; a value option takes the next one.
class ArgumentReader {
 public:
  explicit ArgumentReader(const std::vector<std::string>& args) : args_(args) {}
  bool Done() const { return at_ >= args_.size(); }
  // Has no bounds check of its own: call it only while Done() is false.
  const std::string& Current() const { return args_[at_]; }
  void Advance() { ++at_; }
  // The argument after the current one, moving to it; nothing at the end.
  const std::string* NextArgument() {
    // At the end the position stays on the option itself. The next argument is taken whatever it
    // looks like, so "--out --cpu" makes "--cpu" the output folder.
    if (at_ + 1 >= args_.size()) return nullptr;
    ++at_;
    return &args_[at_];
  }

 private:
  // A reference, not a copy: the vector must outlive the reader, and the pointers NextArgument
  // returns point into it.
  const std::vector<std::string>& args_;
  size_t at_ = 0;
};

// The bounds of the measures the options give.
constexpr int64_t kMaxLevel = 10;          // a pyramid level: 1/1024 of the images' size
constexpr int64_t kMaxIterations = 100;    // propagation rounds of a PatchMatch level
constexpr int64_t kMaxViews = 100;         // images a view is matched or fused with
// Has to be odd: --block sets the lowest bit after this limit is checked, and an even limit would
// let the result exceed it by one.
constexpr int64_t kMaxBlock = 31;          // the side of a matching window, in pixels
constexpr int64_t kMaxImageIndex = 1'000'000;
// Does not fit in 32 bits, so an option that may reach it needs a 64-bit field.
constexpr int64_t kMaxPoints = 10'000'000'000;
constexpr double kMaxMetres = 100'000;     // a length on the ground
constexpr uint64_t kMaxAreaFileBytes = 64ull << 20;  // an area file: a million vertices and more

// The readers of the value options. A failure with a message names the option
// and its range; one without a message is a usage error (a bad keyword).
using Value = std::function<base::Status(const std::string& name, const std::string& value)>;

// The empty message is the mark of a usage error; ParseDenseArguments tests for it to tell a bad
// keyword from a bad number.
const base::Status kBadKeyword = base::Status::Fail({});

// A whole number within [minimum, maximum]; anything else is refused.
template <typename T>
Value Whole(T& field, int64_t minimum, int64_t maximum) {
  // The field is captured by reference and written when the reader runs, so the options must
  // outlive the table that holds the reader.
  return [&field, minimum, maximum](const std::string& name, const std::string& v) {
    return base::ReadIntegerOption(name, v, minimum, maximum, field);
  };
}

// A finite number within [minimum, maximum]; anything else is refused.
template <typename T>
Value Real(T& field, double minimum, double maximum) {
  return [&field, minimum, maximum](const std::string& name, const std::string& v) {
    return base::ReadRealOption(name, v, minimum, maximum, field);
  };
}

// A whole number brought into the option's own limits [minimum, maximum]: a
// value below or above them takes the limit, as the option's callers expect.
// Text that is not a whole number, or a value beyond `highest` (what the
// measure can be), is refused.
template <typename T>
Value ClampedWhole(T& field, int64_t minimum, int64_t maximum, int64_t highest) {
  return [&field, minimum, maximum, highest](const std::string& name, const std::string& v) {
    // With the limits 0 to 3 and INT32_MAX as highest, 9 becomes 3 and -5 becomes 0, while
    // 3000000000 is refused. Text that does not parse gives no value and is refused as well.
    const std::optional<int64_t> n = base::ParseWholeInteger(v);
    if (!n || *n > highest || *n < std::numeric_limits<int32_t>::min())
      return base::Status::Fail(name + " must be a whole number of at most " + std::to_string(highest) + " (not \"" +
                                v + "\")");
    // Clamping comes before the cast, so the narrowing to T sees a value within the option's
    // limits and not the raw 64-bit number.
    field = static_cast<T>(std::clamp(*n, minimum, maximum));
    return base::Status();
  };
}

// A finite number brought into [minimum, maximum] the same way; beyond
// `highest`, or not a number, refused.
template <typename T>
Value ClampedReal(T& field, double minimum, double maximum, double highest) {
  return [&field, minimum, maximum, highest](const std::string& name, const std::string& v) {
    const std::optional<double> x = base::ParseWholeReal(v);
    // Only the upper side can refuse a number here; however far a value lies below the minimum, it
    // is raised to it.
    if (!x || *x > highest) {
      char most[32];
      // The %g form keeps the limit short in the message: 1000 prints as 1000 and a million as
      // 1e+06, where std::to_string would add six decimals.
      std::snprintf(most, sizeof most, "%g", highest);
      return base::Status::Fail(name + " must be a number of at most " + most + " (not \"" + v + "\")");
    }
    field = static_cast<T>(std::clamp(*x, minimum, maximum));
    return base::Status();
  };
}

// The optional settings take the same readers through a value of their own.
template <typename T, typename Read>
Value Optional(std::optional<T>& field, Read read) {
  // The reader factory is copied into the closure because the closure outlives this call; the
  // field is held by reference.
  return [&field, read](const std::string& name, const std::string& v) {
    // The inner reader is bound to this local and used within the same statement, so its reference
    // never outlives the value.
    T value{};
    base::Status status = read(value)(name, v);
    // The setting is filled only after a successful read. An unset one therefore still means "not
    // given", which ApplyDerivedSettings needs to choose a default by mode.
    if (status) field = value;
    return status;
  };
}

// Image numbers separated by commas, each a whole number from 0 on.
base::Status ReadIndexList(const std::string& name, const std::string& text, std::vector<int>& list) {
  // Collected apart, so that a bad entry leaves the caller's list as it was.
  std::vector<int> read;
  for (std::string_view piece : base::SplitFields(text, ',')) {
    int index = 0;
    if (base::Status s = base::ReadIntegerOption("each image of " + name, piece, 0, kMaxImageIndex, index); !s)
      return s;
    read.push_back(index);
  }
  // Replaces the list from an earlier --images. Order and duplicates are kept: "5,2,5" stays three
  // entries.
  list = std::move(read);
  return {};
}

}  // namespace

// Brings a file and an inline text to one form, vertices separated by semicolons, and reads both
// with the same loop. Vertices are appended, so the caller passes an empty polygon; when the
// result is false, it may already hold one or two.
bool ReadAreaPolygon(const std::string& text, bool isFile, std::vector<PlanPoint>& polygon) {
  std::string joined;
  if (isFile) {
    // A file larger than any drawn area (a device, an endless pipe) is unreadable.
    std::string bytes;
    if (!base::ReadFile(text, bytes, kMaxAreaFileBytes)) return false;
    for (std::string_view line : base::SplitFields(bytes, '\n')) {
      // Cuts a remark off the line: "12.5 3 # corner" leaves "12.5 3 ". Semicolons after the hash
      // go with it, so a remark cannot add vertices.
      const size_t hash = line.find('#');
      if (hash != std::string_view::npos) line = line.substr(0, hash);
      joined += line;
      // The line end becomes a separator; without it the last number of one line would run into
      // the first of the next.
      joined += ';';
    }
  } else {
    joined = text;
  }
  // After this "10,20", "10 20" and a tab between the numbers read alike. The comma is thus a
  // separator of numbers and never a decimal sign.
  for (char& c : joined) {
    if (c == ',' || c == '\t') c = ' ';
  }
  size_t start = 0;
  // The comparison includes the end because start may equal the size after a trailing semicolon.
  // That gives one empty piece, which is skipped, and start then moves past the size and ends the
  // loop; an empty text takes the same path.
  while (start <= joined.size()) {
    size_t end = joined.find(';', start);
    if (end == std::string::npos) end = joined.size();
    const std::string piece = joined.substr(start, end - start);
    // A piece without two leading numbers, such as an empty line, is skipped without an error.
    // What follows the second number is ignored, so "10,20,5" gives the vertex (10, 20).
    double x = 0, y = 0;
    // "nan" and "inf" read as numbers: a vertex is two finite ones.
    if (std::sscanf(piece.c_str(), "%lf %lf", &x, &y) == 2 && std::isfinite(x) && std::isfinite(y)) {
      polygon.push_back({x, y});
    }
    start = end + 1;
  }
  // The count includes repeated vertices, so a last vertex that closes the ring on the first one
  // counts too.
  return polygon.size() >= 3;
}

// Fields are written as the arguments are read and are not restored on failure, so after any
// status but success the options may be partly changed. Where two arguments set the same field the
// later one wins: "--cpu --gpu" leaves device 2.
ParseResult ParseDenseArguments(const std::vector<std::string>& args, DenseOptions& o,
                                DenseRunSettings& s) {
  using Flag = std::function<void()>;
  // The entries write through references to o and s, so the table is built anew for each call.
  // --no-ortho also records s.noOrtho, because ApplyDerivedSettings computes o.ortho afresh in 3d
  // mode and would otherwise lose the request.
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
  // A value beyond an option's own limits takes the limit; where an option
  // has none above, a value beyond its measure (a level of the image pyramid,
  // a thread count, metres on the ground) is refused, as is text that is no
  // number.
  const std::map<std::string, Value> values = {
      {"--out", [&](const std::string&, const std::string& v) { s.outputFolder = v; return base::Status(); }},
      {"--cancel-file", [&](const std::string&, const std::string& v) { s.cancelFile = v; return base::Status(); }},
      {"--enough-file", [&](const std::string&, const std::string& v) { s.enoughFile = v; return base::Status(); }},
      {"--matcher", [&](const std::string&, const std::string& v) {
         // The choice is kept apart from o.matcher because the default depends on the mode, and
         // --mode may come later in the list. ApplyDerivedSettings relies on these numbers: it
         // replaces 2 by 1 in 3d mode.
         if (v == "sgm") s.matcherChoice = 0;
         else if (v == "pm") s.matcherChoice = 1;
         else if (v == "ai") s.matcherChoice = 2;
         else return kBadKeyword;
         return base::Status();
       }},
      {"--regularize", [&](const std::string&, const std::string& v) {
         if (v == "auto") o.regularize = -1;
         else if (v == "on") o.regularize = 1;
         else if (v == "off") o.regularize = 0;
         else return kBadKeyword;
         return base::Status();
       }},
      {"--mode", [&](const std::string&, const std::string& v) {
         if (v == "3d") o.mode3d = true;
         else if (v != "2.5d") return kBadKeyword;
         return base::Status();
       }},
      {"--net-veg-flat", Real(o.netVegFlat, 0, 100)},
      {"--net-veg-above", Real(o.netVegAbove, 0, kMaxMetres)},
      {"--net-veg-crown", Real(o.netVegCrown, 0, kMaxMetres)},
      {"--pm-pyramid", ClampedWhole(o.pmPyramid, 0, 3, INT32_MAX)},
      {"--pm-fine-iterations", ClampedWhole(o.pmFineIterations, 1, kMaxIterations, kMaxIterations)},
      {"--pm-sources", ClampedWhole(o.pmSources, 1, 12, INT32_MAX)},
      {"--pm-iterations", ClampedWhole(o.pmIterations, 1, kMaxIterations, kMaxIterations)},
      {"--pm-min-std", Real(o.pmMinStd, 0, 1000)},
      {"--pm-max-cost", Real(o.pmMaxCost, 0, 1000)},
      {"--mesh-voxel", Real(o.meshVoxel, 0, kMaxMetres)},
      {"--mesh-core-gsd", ClampedReal(o.meshCoreGsd, 0, kMaxMetres, kMaxMetres)},
      {"--partners", ClampedWhole(o.partners, 1, kMaxViews, kMaxViews)},
      {"--neighbours", ClampedWhole(o.neighbours, 1, 16, INT32_MAX)},
      {"--pair-overlap", Real(o.pairOverlap, 0.2, 1.0)},
      {"--level", Whole(o.level, 0, kMaxLevel)},
      {"--block", [&](const std::string& name, const std::string& v) {
         // A window has a centre pixel: an even side is made odd (its lowest
         // bit set), then at least 3.
         int block = 0;
         // The lower limit is left open here so that the minimum of 3 is applied after the side is
         // made odd. A value above 31 is refused, not reduced.
         base::Status read = ClampedWhole(block, INT32_MIN, kMaxBlock, kMaxBlock)(name, v);
         // 8 becomes 9, 30 becomes 31, and 0 or -4 ends at 3. The field is left alone when the
         // read failed.
         if (read) o.blockSize = std::max(3, block | 1);
         return read;
       }},
      {"--edge-p2", ClampedWhole(o.edgeP2, 0, 100000, 100000)},
      {"--min-rays", ClampedWhole(o.minRays, 2, kMaxViews, kMaxViews)},
      {"--fusion-consist", ClampedReal(o.fusionConsist, 0.1, 1000, 1000)},
      {"--fusion-strict", ClampedReal(o.fusionStrict, 0.1, 1000, 1000)},
      {"--min-support", ClampedWhole(o.minSupport, 0, 10000, 10000)},
      {"--blend-views", ClampedWhole(o.blendViews, 0, kMaxViews, kMaxViews)},
      {"--threads", Whole(o.threads, 0, base::kMaxThreadsOption)},
      {"--images", [&](const std::string& name, const std::string& v) { return ReadIndexList(name, v, o.images); }},
      {"--max-images", Whole(s.maxImages, 0, kMaxImageIndex)},
      {"--merge-voxel", ClampedReal(o.mergeVoxel, 0.25, kMaxMetres, kMaxMetres)},
      {"--merge-gap", ClampedReal(o.mergeGap, 0.25, kMaxMetres, kMaxMetres)},
      {"--coarse-fill", ClampedWhole(o.coarseFill, 0, 2, INT32_MAX)},
      {"--stray-fraction", ClampedReal(o.strayFraction, 0, 1, 1)},
      {"--roof-ground-window", Real(o.roofGroundWindow, 0, kMaxMetres)},
      {"--water-zones", [&](const std::string&, const std::string& v) { o.waterZones = v; return base::Status(); }},
      {"--mesh-max-edge", Optional(s.meshMaxEdge, [](double& f) { return ClampedReal(f, 1, kMaxMetres, kMaxMetres); })},
      {"--mesh-weak-radius", Optional(s.meshWeakRadius, [](double& f) { return ClampedReal(f, 0, kMaxMetres, kMaxMetres); })},
      {"--mesh-ground-gap", Optional(s.meshGroundGap, [](double& f) { return ClampedReal(f, 0, kMaxMetres, kMaxMetres); })},
      {"--mesh-ray-voxels", Optional(s.meshRayVoxels, [](double& f) { return ClampedReal(f, 0, 1e6, 1e6); })},
      {"--mesh-max-points", Optional(s.meshMaxPoints, [](int64_t& f) { return ClampedWhole(f, 10'000, kMaxPoints, kMaxPoints); })},
      {"--mesh-max-total", Optional(s.meshMaxTotal, [](int64_t& f) { return ClampedWhole(f, 0, kMaxPoints, kMaxPoints); })},
      {"--mesh-min-rays", Optional(s.meshMinRays, [](int& f) { return ClampedWhole(f, 0, kMaxViews, kMaxViews); })},
  };

  ParseResult result;
  ArgumentReader reader(args);
  for (; !reader.Done(); reader.Advance()) {
    const std::string name = reader.Current();
    // Names must match exactly: "--level=2" is found in neither table and ends as a usage error.
    if (auto f = flags.find(name); f != flags.end()) {
      f->second();
      continue;
    }
    // Handled outside the value table because a failure has a status of its own that carries the
    // offending text, while a reader can only hand back a message.
    if (name == "--area" || name == "--area-file") {
      const std::string* value = reader.NextArgument();
      if (!value) return {ParseStatus::Usage, {}};
      // A repeated area replaces the one before, as any repeated value does.
      std::vector<PlanPoint> polygon;
      if (!ReadAreaPolygon(*value, name == "--area-file", polygon)) return {ParseStatus::BadArea, *value};
      // Reached only with a valid polygon, so a bad second area does not destroy the first.
      o.area = std::move(polygon);
      continue;
    }
    auto v = values.find(name);
    // A bare path ends here too, so the caller has to take the project folder off the list before
    // parsing.
    if (v == values.end()) return {ParseStatus::Usage, {}};
    const std::string* value = reader.NextArgument();
    if (!value) return {ParseStatus::Usage, {}};
    if (base::Status read = v->second(name, *value); !read) {
      // "--matcher foo" fails without a message and gives Usage; "--partners abc" fails with one
      // and gives BadNumber along with that text.
      if (read.message().empty()) return {ParseStatus::Usage, {}};
      return {ParseStatus::BadNumber, {}, read.message()};
    }
  }
  return result;
}

// There is no ParseStatus here: an unknown name or a missing value comes back as a failure with an
// empty message, a bad number as one with text. Options read before the failure keep their new
// values.
base::Status ParseOrthoArguments(const std::vector<std::string>& args, OrthoOptions& o,
                                 std::filesystem::path& cancelFile) {
  // The three switches take a whole number: any but 0 turns them on.
  auto flag = [](bool& field) -> Value {
    return [&field](const std::string& name, const std::string& v) {
      // Read into a whole number first, since the field is a bool: 2 and -1 both turn the switch
      // on, and a failed read leaves it unchanged.
      std::int32_t n = 0;
      base::Status read = base::ReadIntegerOption(name, v, INT32_MIN, INT32_MAX, n);
      if (read) field = n != 0;
      return read;
    };
  };
  // --pixel accepts negative values, so the -1 that --full stores can also be given directly.
  const std::map<std::string, Value> values = {
      {"--pixel", Real(o.pixel, -kMaxMetres, kMaxMetres)},
      {"--level", Whole(o.level, 0, kMaxLevel)},
      {"--feather", Real(o.feather, 0, kMaxMetres)},
      {"--balance", flag(o.balance)},
      {"--blind", Real(o.blind, 0, kMaxMetres)},
      {"--blind-penalty", Real(o.blindPenalty, 0, kMaxMetres)},
      {"--ghost-owner", flag(o.ghostOwner)},
      {"--seam-cut", flag(o.seamCut)},
      {"--surface-median", Whole(o.surfaceMedian, 0, 101)},
      {"--wall-speck", Real(o.wallSpeck, 0, kMaxMetres)},
      {"--wall-step", Real(o.wallStep, 0, kMaxMetres)},
      {"--occlusion-grow", Whole(o.occlusionGrow, 0, 1000)},
      {"--occlusion-tol", Real(o.occlusionTol, 0, kMaxMetres)},
      {"--seam-contrast", Real(o.seamContrast, 0, 1e6)},
      {"--seam-length", Real(o.seamLength, 0, kMaxMetres)},
      {"--seam-object", Real(o.seamObject, 0, 1e6)},
      {"--cancel-file", [&](const std::string&, const std::string& v) { cancelFile = v; return base::Status(); }},
      // The same bound as the dense run's: 0 lets the mosaic take every core.
      {"--threads", Whole(o.threads, 0, base::kMaxThreadsOption)},
  };
  ArgumentReader reader(args);
  for (; !reader.Done(); reader.Advance()) {
    const std::string name = reader.Current();
    // Takes no value, so it is handled before the table lookup. It acts as "--pixel -1 --level 0"
    // at its place in the list: "--full --level 2" ends at level 2, "--level 2 --full" at level 0.
    if (name == "--full") {
      o.pixel = -1;
      o.level = 0;
      continue;
    }
    auto v = values.find(name);
    if (v == values.end()) return kBadKeyword;
    const std::string* value = reader.NextArgument();
    if (!value) return kBadKeyword;
    if (base::Status read = v->second(name, *value); !read) return read;
  }
  return {};
}

// Fills the options whose defaults depend on the mode, from settings that tell "not given" from
// "given". The result is true only when 3d mode was asked to use matcher 2 and got 1 instead, so
// that the caller can report it.
bool ApplyDerivedSettings(DenseOptions& o, const DenseRunSettings& s) {
  bool networkReplaced = false;
  o.solidSurface = s.mesh.value_or(false);
  o.meshRefine = s.meshRefine.value_or(o.mode3d);
  // Holds in 2.5d mode unless --mesh-edges-3d is given; it also selects the default edge length
  // below.
  o.meshEdges2d = !o.mode3d && !s.meshEdges3d;
  o.meshAerial = !o.mode3d;
  // A length given by the user switches the span off. Otherwise 2d edges take length 25 with span
  // 20, and the rest, 3d mode included, take 16 with span 0.
  if (s.meshMaxEdge) {
    o.meshMaxEdge = *s.meshMaxEdge;
    o.meshEdgeSpan = 0;
  } else {
    o.meshMaxEdge = o.meshEdges2d ? 25 : 16;
    o.meshEdgeSpan = o.meshEdges2d ? 20 : 0;
  }
  if (!o.mode3d) {
    // Without a choice the value already in the options stays, unlike 3d mode, which falls back to
    // 1.
    if (s.matcherChoice) o.matcher = *s.matcherChoice;
    // All that follows is for 3d mode alone, so the ray, weak radius, ground gap and vegetation
    // settings are not applied here in 2.5d mode.
    return false;
  }
  o.meshScale3d = 3.0;
  o.matcher = s.matcherChoice.value_or(1);
  if (o.matcher == 2) {
    o.matcher = 1;
    networkReplaced = true;
  }
  // Overrides the value set above: in 3d mode the mesh is on unless --no-mesh was given.
  o.solidSurface = s.mesh.value_or(true);
  // These three are set without looking at the user's own totals; ApplyMeshTotals puts those back
  // and so has to run afterwards.
  o.meshMaxTotal = 5'000'000;
  o.meshMaxPoints = 1'500'000;
  o.meshMinRays = 4;
  o.meshDropVegetation = !s.meshKeepVegetation;
  o.meshRayVoxels = s.meshRayVoxels.value_or(50);
  o.meshWeakRadius = s.meshWeakRadius.value_or(1);
  o.meshGroundGap = s.meshGroundGap.value_or(15);
  o.roofFill = false;
  // In 3d mode the mosaic has to be asked for with --ortho, and --no-ortho wins over it in either
  // order.
  o.ortho = !s.noOrtho && s.orthoIn3d;
  return networkReplaced;
}

// Copies only the totals that were given, in both modes; the others keep the mode's defaults.
// Called before ApplyDerivedSettings, its values would be overwritten in 3d mode.
void ApplyMeshTotals(DenseOptions& o, const DenseRunSettings& s) {
  if (s.meshMaxTotal) o.meshMaxTotal = *s.meshMaxTotal;
  if (s.meshMinRays) o.meshMinRays = *s.meshMinRays;
  if (s.meshMaxPoints) o.meshMaxPoints = *s.meshMaxPoints;
}

// The adjacent literals join into one string with static storage, so the pointer stays valid and
// the caller must not free it.
const char* UsageText() {
  return "usage: densor <project folder> [--out dir] [--level n] [--partners k] [--min-rays n] [--fixed-min-rays] [--views-in-frame] [--min-support n] [--no-visibility]\n"
         "                     [--threads n] [--max-images n | --images i,j,...] [--no-resume] [--no-laz]\n"
         "                     [--keep-las] [--no-surface] [--cancel-file f] [--enough-file f] [--mesh-core-gsd f]\n"
         "                     [--mesh-max-total n] [--mesh-min-rays n]\n"
         "                     [--area \"x,y;x,y;...\" | --area-file f] [--cpu | --gpu] [--sgm-check]\n"
         "                     [--tsgm | --no-tsgm] [--no-roof-fill] [--no-sam-edges] [--no-water-flatten] [--water-zones f] [--mode 2.5d|3d] [--ortho] [--matcher pm|sgm|ai]\n"
         "                     [--regularize auto|on|off]\n"
         "       densor --ortho <project folder> <layer folder> [--full] [--pixel m] [--level n] [--feather m] [--balance 0|1] [--blind m] [--blind-penalty m] [--cancel-file f]\n"
         "       densor --roof-fill-selftest | --regularize-selftest\n"
         "       densor --regularize-files <dsm.tif> <out folder> [cloud.las] [--keep-facades] [--threshold m] [--cloud-tol m] [--max-slope s] [--step m]\n"
         "       densor --compare-dsm <ours.tif> <reference.tif>\n"
         "       densor --hole-fill-files <dsm.tif> <dsm_fill.tif> <out.tif>\n"
         "       densor --straighten-files <dsm.tif> <out.tif>\n"
         "       densor --sam-edges-files <project folder> <dsm.tif> <out.tif>\n"
         "       densor --gpu-info\n";
}

}  // namespace lumetra::dense
