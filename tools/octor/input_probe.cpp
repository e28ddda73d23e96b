/*
 * Gathers what the input files hold and decides whether they can be built as one cloud.
 * ProbeInputs runs ProbeLas on each file, keeps the results in input order and folds them into one
 * summary, printing notes where files differ in attributes. CheckInputPlaces and HeaderSpacing
 * work on those probes alone and open no file. Since CheckInputPlaces names files by probe index,
 * probes and options.inputs must keep the same order. Failures return false with a message, when
 * the caller supplied a place for it.
 */
#include "tools/octor/input_probe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/disjoint_sets.h"
#include "pg/e57_file.h"
#include "pg/las_file.h"
#include "tools/octor/point_batches.h"

namespace lumetra::octree {

// For n = 3001 the target is floor(2985.995) = 2985. For n = 1 it is 0, which bin 0 already meets,
// so the result is 0 whatever the value. A histogram holding fewer than the target also yields 0.
uint32_t Percentile995(const std::vector<uint32_t>& bins, uint64_t n) {
  const uint64_t target = static_cast<uint64_t>(0.995 * static_cast<double>(n));
  uint64_t sum = 0;
  for (uint32_t v = 0; v < bins.size(); ++v) {
    sum += bins[v];
    if (sum >= target) return v;
  }
  return 0;
}

bool ProbeLas(const std::filesystem::path& path, LasProbe& probe, std::string* error) {
  // This branch leaves hasClass and coordinateStep as they came in, so the caller has to pass a
  // fresh probe for them to read false and 0.
  if (IsE57Path(path)) {
    pg::e57src::Probe e;
    if (!pg::e57src::ProbeFile(path, e, error)) return false;
    probe.pointCount = e.pointCount;
    probe.minX = e.minX;
    probe.maxX = e.maxX;
    probe.minY = e.minY;
    probe.maxY = e.maxY;
    probe.minZ = e.minZ;
    probe.maxZ = e.maxZ;
    probe.hasBounds = e.hasBounds;
    probe.hasRgb = e.hasRgb;
    probe.hasIntensity = e.hasIntensity;
    probe.maxColour = e.maxColour;
    probe.intensityP995 = e.intensityP995;
    std::printf("  e57: %d scan(s), %llu valid points%s\n", e.scanCount, static_cast<unsigned long long>(e.pointCount),
                e.identityPoseScans > 0 ? " [WARNING: some scans have an identity pose]" : "");
    if (const std::string line = pg::e57src::NonFinitePointsLine(e); !line.empty()) std::printf("%s\n", line.c_str());
    return true;
  }
  pg::LasFileReader reader;
  std::string reason;
  if (!reader.Open(path, &reason)) {
    // The refusal's own words follow: a truncated file, a LAZ file or an
    // unknown version each want a different remedy.
    if (error) *error = "LAS preview invalid or empty: " + path.string() + " (" + reason + ")";
    return false;
  }
  const pg::LasFileInfo& info = reader.info();
  // A file can open without fault and still announce no points; its box would then describe
  // nothing, and merging it would distort the summary.
  if (info.pointCount == 0) {
    if (error) *error = "LAS preview invalid or empty: " + path.string();
    return false;
  }
  probe.minX = info.min[0];
  probe.maxX = info.max[0];
  probe.minY = info.min[1];
  probe.maxY = info.max[1];
  probe.minZ = info.min[2];
  probe.maxZ = info.max[2];
  probe.hasBounds = true;
  probe.pointCount = info.pointCount;
  // Only the size of the step matters, so the sign of a scale is dropped.
  for (int a = 0; a < 3; ++a) probe.coordinateStep[a] = std::abs(info.scale[a]);
  // Every LAS point format carries intensity and classification.
  probe.hasRgb = info.hasRgb;
  probe.hasIntensity = true;
  probe.hasClass = true;
  // One bin for every value a 16-bit intensity can take, so the intensity can index the bins
  // directly.
  std::vector<uint32_t> bins(65536, 0);
  uint64_t sampled = 0;
  std::vector<pg::LasPoint> block;
  // The sample limit is not a multiple of the block: 30 full blocks give 1,966,080 points, and the
  // 31st read asks for the remaining 33,920.
  for (uint64_t first = 0; first < info.pointCount && sampled < 2'000'000; first += 65536) {
    block.clear();
    if (!reader.Read(first, std::min<uint64_t>(65536, 2'000'000 - sampled), block, error)) return false;
    for (const pg::LasPoint& p : block) {
      // Without colour in the point format maxColour keeps its 0, whatever the colour fields of
      // the points contain.
      if (probe.hasRgb) probe.maxColour = std::max({probe.maxColour, p.red, p.green, p.blue});
      ++bins[p.intensity];
    }
    // Counts the points delivered rather than those asked for, so the percentile below rests on
    // the number of values really in the bins.
    sampled += block.size();
  }
  if (sampled > 0) probe.intensityP995 = Percentile995(bins, sampled);
  return true;
}

bool ProbeInputs(const BuildOptions& options, LasProbe& summary, std::vector<LasProbe>& probes, std::string* error) {
  // Both results start afresh, so whatever the caller left in them cannot leak into the merge.
  // After a failure probes holds just the files read before it.
  probes.clear();
  summary = LasProbe{};
  if (options.inputs.empty()) {
    if (error) *error = "no valid input files";
    return false;
  }
  const size_t n = options.inputs.size();
  for (size_t j = 0; j < n; ++j) {
    LasProbe p;
    if (!ProbeLas(options.inputs[j], p, error)) return false;
    probes.push_back(p);
    std::printf("  [%zu/%zu] %s  points=%llu rgb=%d int=%d class=%d\n", j + 1, n,
                options.inputs[j].filename().string().c_str(), static_cast<unsigned long long>(p.pointCount),
                p.hasRgb ? 1 : 0, p.hasIntensity ? 1 : 0, p.hasClass ? 1 : 0);
    summary.pointCount += p.pointCount;
    summary.maxColour = std::max(summary.maxColour, p.maxColour);
    // The highest percentile of any single file, not the percentile of all points together; the
    // histograms are not kept.
    summary.intensityP995 = std::max(summary.intensityP995, p.intensityP995);
    for (int a = 0; a < 3; ++a) summary.coordinateStep[a] = std::max(summary.coordinateStep[a], p.coordinateStep[a]);
    // The first file sets the box outright. Merged into the zeros of a fresh summary, a file
    // spanning x 500 to 530 would give 0 to 530.
    if (j == 0) {
      summary.minX = p.minX;
      summary.maxX = p.maxX;
      summary.minY = p.minY;
      summary.maxY = p.maxY;
      summary.minZ = p.minZ;
      summary.maxZ = p.maxZ;
      summary.hasRgb = p.hasRgb;
      summary.hasIntensity = p.hasIntensity;
      summary.hasClass = p.hasClass;
      summary.hasBounds = true;
    } else {
      summary.minX = std::min(summary.minX, p.minX);
      summary.maxX = std::max(summary.maxX, p.maxX);
      summary.minY = std::min(summary.minY, p.minY);
      summary.maxY = std::max(summary.maxY, p.maxY);
      summary.minZ = std::min(summary.minZ, p.minZ);
      summary.maxZ = std::max(summary.maxZ, p.maxZ);
      summary.hasRgb = summary.hasRgb || p.hasRgb;
      summary.hasIntensity = summary.hasIntensity || p.hasIntensity;
      summary.hasClass = summary.hasClass || p.hasClass;
    }
  }
  // This needs a second pass: which attributes the dataset has is known only once all files are
  // merged.
  for (size_t j = 0; j < n; ++j) {
    const LasProbe& p = probes[j];
    if (p.hasRgb != summary.hasRgb || p.hasIntensity != summary.hasIntensity || p.hasClass != summary.hasClass) {
      std::printf(
          "  NOTE: %s carries fewer attributes than the dataset (rgb=%d int=%d class=%d against rgb=%d int=%d "
          "class=%d); the missing ones are filled for its points\n",
          options.inputs[j].filename().string().c_str(), p.hasRgb ? 1 : 0, p.hasIntensity ? 1 : 0, p.hasClass ? 1 : 0,
          summary.hasRgb ? 1 : 0, summary.hasIntensity ? 1 : 0, summary.hasClass ? 1 : 0);
    }
  }
  struct Attribute {
    const char* word;
    // A pointer to a member lets one loop below examine the three flags in turn.
    bool LasProbe::*flag;
  };
  for (const Attribute a : {Attribute{"colour", &LasProbe::hasRgb}, Attribute{"intensity", &LasProbe::hasIntensity},
                            Attribute{"classification", &LasProbe::hasClass}}) {
    // An attribute that no file carries is not missing from some of them, so it gets no notice.
    if (!(summary.*(a.flag))) continue;
    std::vector<std::string> lacking;
    for (size_t j = 0; j < n; ++j)
      if (!(probes[j].*(a.flag))) lacking.push_back(options.inputs[j].filename().string());
    if (lacking.empty()) continue;
    std::string list;
    // At most five names are listed: six files lacking colour give five names and "and 1 more".
    for (size_t k = 0; k < lacking.size() && k < 5; ++k) list += (k ? ", " : "") + lacking[k];
    if (lacking.size() >= 6) list += ", and " + std::to_string(lacking.size() - 5) + " more";
    std::printf(
        "NOTICE %s substituted for %zu of %zu sources (%s): they do not carry it, and every point of the cloud is "
        "stored with the same fields. Their %s is derived from what they DO carry, so those points are a substitute "
        "and not a measurement - a station exported without photographs is drawn from its intensity.\n",
        a.word, lacking.size(), n, list.c_str(), a.word);
  }
  // Just a warning, and only above 100 km; the build is refused, if at all, by CheckInputPlaces.
  const double spanX = summary.maxX - summary.minX, spanY = summary.maxY - summary.minY;
  if (spanX > 100'000 || spanY > 100'000) {
    std::printf("  WARNING: merged extent is %.0f x %.0f m \xE2\x80\x94 inputs may not share the same CRS (no "
                "reprojection is performed)\n",
                spanX, spanY);
  }
  std::fflush(stdout);
  return true;
}

// Groups the files by joining each pair of boxes that lie near enough. Nearness carries over: if A
// is near B and B near C, all three form one place even when A and C are far apart.
bool CheckInputPlaces(const BuildOptions& options, const std::vector<LasProbe>& probes, std::string* error) {
  const size_t n = probes.size();
  std::vector<size_t> parent = base::SingletonSets<size_t>(n);
  auto find = [&](size_t i) { return base::FindRoot(parent, i); };
  // Inverted boxes and boxes without any XY extent, such as a default probe or a single point, are
  // left out of the grouping, so they can never cause a refusal. A box that is a line along one
  // axis still counts.
  auto usable = [&](const LasProbe& p) {
    return p.maxX >= p.minX && p.maxY >= p.minY && (p.maxX > p.minX || p.maxY > p.minY);
  };
  for (size_t i = 0; i < n; ++i) {
    if (!usable(probes[i])) continue;
    for (size_t j = i + 1; j < n; ++j) {
      if (!usable(probes[j])) continue;
      const LasProbe &a = probes[i], &b = probes[j];
      // Along each axis at most one difference is positive, namely the gap; both are negative when
      // the boxes overlap, and the clamp to 0 below turns that into no distance.
      const double gx = std::max(b.minX - a.maxX, a.minX - b.maxX);
      const double gy = std::max(b.minY - a.maxY, a.minY - b.maxY);
      const double gap = std::hypot(std::max(0.0, gx), std::max(0.0, gy));
      const double diagonal = std::max(std::hypot(a.maxX - a.minX, a.maxY - a.minY),
                                       std::hypot(b.maxX - b.minX, b.maxY - b.minY));
      // Two boxes of 10 x 10 have a diagonal of about 14.14, so the limit is about 1414 m: a gap
      // of 1000 m joins them, one of 2000 m does not.
      if (gap <= 100 * diagonal) {
        const size_t ri = find(i), rj = find(j);
        if (ri != rj) parent[ri] = rj;
      }
    }
  }
  std::vector<size_t> roots;  // in the order of their first member
  for (size_t i = 0; i < n; ++i) {
    if (!usable(probes[i])) continue;
    const size_t r = find(i);
    if (std::find(roots.begin(), roots.end(), r) == roots.end()) roots.push_back(r);
  }
  // Also covers the case where no box is usable and roots is empty.
  if (roots.size() < 2) return true;
  for (const size_t r : roots) {
    // The placeholder n is always replaced, because each root was collected from a usable file
    // that this loop meets again.
    size_t files = 0, first = n;
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    for (size_t i = 0; i < n; ++i) {
      if (!usable(probes[i]) || find(i) != r) continue;
      const LasProbe& p = probes[i];
      if (files++ == 0) {
        first = i;
        x0 = p.minX, x1 = p.maxX, y0 = p.minY, y1 = p.maxY;
      } else {
        x0 = std::min(x0, p.minX), x1 = std::max(x1, p.maxX), y0 = std::min(y0, p.minY), y1 = std::max(y1, p.maxY);
      }
    }
    std::printf("PLACES files=%zu first=%s x=%.3f..%.3f y=%.3f..%.3f\n", files,
                options.inputs[first].filename().string().c_str(), x0, x1, y0, y1);
  }
  std::fflush(stdout);
  if (error) {
    *error = "the input files lie in " + std::to_string(roots.size()) +
             " separate places (different coordinate systems?): import each place as its own cloud";
  }
  return false;
}

// The densest file decides, since an average would let sparse files hide it. 1,000,000 points over
// 100 x 100 m are 100 per m2 and give 0.1 m, and a second file with 1 per m2 changes nothing.
double HeaderSpacing(const std::vector<LasProbe>& probes) {
  double best = 0;
  for (const LasProbe& p : probes) {
    const double area = (p.maxX - p.minX) * (p.maxY - p.minY);
    if (area > 1 && p.pointCount > 0) best = std::max(best, p.pointCount / area);
  }
  return best > 0 ? 1 / std::sqrt(best) : 0;
}

}  // namespace lumetra::octree
