// The clouds a project gets by itself: the light base cloud of the navigation
// surface's nodes and the tie points ("nuvola_base"), and the navigation cloud
// ("densa_navigazione"), a dense run at a level that stays under about 20
// million points, made once for a project that has no dense product.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/dense/dense_controller.h"
#include "app/dense/product_files.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "pg/import/orientation_folders.h"
#include "base/atomic_file.h"
#include "base/text.h"
#include "pg/ground/coarse_surface.h"
#include "pg/photo_block.h"
#include "project/layout.h"

namespace lumetra {

namespace fs = std::filesystem;
namespace Layout = project::ProjectLayout;

using denseproducts::Exists;
using denseproducts::OctreeReady;

namespace {

// Low byte first whatever the machine's byte order, as LAS fields are little-endian: 0x1234 goes
// out as 34 12.
void Put16(std::string& out, uint16_t v) {
  for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// The bit pattern is copied with memcpy, since reading a double through an integer pointer is
// undefined in C++.
void PutF64(std::string& out, double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}
// Writes exactly width bytes, cutting longer text and filling shorter text with zeros, so the
// header fields after it keep their offsets: "Lumetra" in 32 bytes is 7 letters and 25 zeros.
void PutText(std::string& out, const char* text, size_t width) {
  const size_t n = std::min(std::strlen(text), width);
  out.append(text, n);
  out.append(width - n, '\0');
}

// The last-write time of a file in 100-nanosecond ticks of the file-system
// clock, "-" when it cannot be read.
std::string FileTicks(const fs::path& path) {
  std::error_code ec;
  const fs::file_time_type t = fs::last_write_time(path, ec);
  // A file that does not exist ends here too; "-" is a stable part of UpdateBaseCloud's signature,
  // so a project without tie points is not rebuilt at every call.
  if (ec) return "-";
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
  return std::to_string(std::chrono::duration_cast<Ticks>(t.time_since_epoch()).count());
}

}  // namespace

// Blends linearly between five stops at t = 0, 0.25, 0.5, 0.75 and 1, then scales by brightness.
// With t = 0.3 and brightness 1: s = 1.2, i = 1, f = 0.2, red = 171 + 84 * 0.2 = 187.8, stored as
// 187.
void HeightRampColour(double t, double brightness, uint8_t rgb[3]) {
  static const double kStops[5][3] = {
      {43, 131, 186}, {171, 221, 164}, {255, 255, 191}, {253, 174, 97}, {215, 25, 28}};
  // The negated test also turns NaN into 0; a plain t < 0 would let it through.
  if (!(t >= 0)) t = 0;
  t = std::min(t, 1.0);
  const double s = 4 * t;
  // t = 1 gives s = 4; held at 3, the last stop is reached with f = 1 and kStops[i + 1] stays
  // inside the table.
  const int i = std::min(static_cast<int>(s), 3);
  const double f = s - i;
  for (int c = 0; c < 3; ++c) {
    const double v = (kStops[i][c] + (kStops[i + 1][c] - kStops[i][c]) * f) * brightness;
    rgb[c] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
  }
}

// Fills points with the grid nodes row by row, then the tie points, all coloured on one height
// ramp. tiePoints is the count of ties at the end of the list. An empty path or a file that cannot
// be opened just means no ties; the result is false only when neither source gives a height.
bool BuildBaseCloudPoints(const surface::CoarseSurface& surface, const fs::path& tiePointFile,
                          std::vector<BaseCloudPoint>& points, int64_t& tiePoints, std::string* error) {
  points.clear();
  tiePoints = 0;
  std::vector<base::Vec3> ties;
  if (!tiePointFile.empty()) {
    std::ifstream in(tiePointFile, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#' || line == "\r") continue;
      std::istringstream fields(line);
      long long id = 0;
      double x = 0, y = 0, z = 0;
      // Fields after the coordinates are not read. A line that does not parse, or has a coordinate
      // that is not finite, is skipped without an error.
      if (fields >> id >> x >> y >> z && std::isfinite(x) && std::isfinite(y) && std::isfinite(z))
        ties.push_back({x, y, z});
    }
  }
  tiePoints = static_cast<int64_t>(ties.size());

  const int64_t cols = std::max(surface.cols, 0), rows = std::max(surface.rows, 0);
  // A z array shorter than the grid switches the whole grid off, which keeps the r * cols + c
  // reads below in bounds; the ties can still make a cloud.
  const bool grid = cols > 0 && rows > 0 && static_cast<int64_t>(surface.z.size()) >= cols * rows;
  std::vector<double> heights;
  if (grid)
    for (int64_t i = 0; i < cols * rows; ++i)
      if (std::isfinite(surface.z[static_cast<size_t>(i)])) heights.push_back(surface.z[static_cast<size_t>(i)]);
  for (const base::Vec3& t : ties) heights.push_back(t.z);
  if (heights.empty()) {
    if (error) *error = "no surface node and no tie point";
    return false;
  }
  std::sort(heights.begin(), heights.end());
  const size_t n = heights.size();
  // The ramp spans the 2nd to the 98th percentile, so a few wild heights do not squeeze the others
  // into one colour; heights outside take the end colours. With n = 1000 these are entries 20 and
  // 980, with n = 1 both are entry 0.
  const double low = heights[n * 2 / 100];
  const double high = heights[std::min(n * 98 / 100, n - 1)];
  const auto rampT = [&](double z) { return high > low ? (z - low) / (high - low) : 0.5; };

  points.reserve(heights.size());
  if (grid) {
    const double step = surface.step;
    // A neighbour's height, or the fallback when it is outside the grid or has no height. The
    // fallback is the node's own height, so at an edge the slope comes out as half of the
    // one-sided one.
    const auto at = [&](int64_t r, int64_t c, double fallback) {
      if (r < 0 || c < 0 || r >= rows || c >= cols) return fallback;
      const float v = surface.z[static_cast<size_t>(r * cols + c)];
      return std::isfinite(v) ? static_cast<double>(v) : fallback;
    };
    for (int64_t r = 0; r < rows; ++r) {
      for (int64_t c = 0; c < cols; ++c) {
        const float zf = surface.z[static_cast<size_t>(r * cols + c)];
        if (!std::isfinite(zf)) continue;
        const double z = zf;
        // Central difference over two steps: with step 2, right 11 and left 9 the slope is 2 / 4 =
        // 0.5. A step that is not positive counts as flat.
        const double gx = step > 0 ? (at(r, c + 1, z) - at(r, c - 1, z)) / (2 * step) : 0;
        const double gy = step > 0 ? (at(r + 1, c, z) - at(r - 1, c, z)) / (2 * step) : 0;
        // Cosine between the surface normal (-gx, -gy, 1) and the unit light direction (-0.5, 0.5,
        // 0.7071); slopes turned away from the light are held at 0.
        const double shade = std::max(0.0, (0.5 * gx - 0.5 * gy + 0.7071) / std::sqrt(gx * gx + gy * gy + 1));
        BaseCloudPoint p;
        p.x = surface.x0 + step * static_cast<double>(c);
        p.y = surface.y0 + step * static_cast<double>(r);
        p.z = z;
        uint8_t rgb[3];
        // The 0.35 floor keeps fully shaded slopes visible; a flat node gets 0.35 + 0.65 * 0.7071,
        // about 0.81.
        HeightRampColour(rampT(z), 0.35 + 0.65 * shade, rgb);
        p.red = rgb[0];
        p.green = rgb[1];
        p.blue = rgb[2];
        points.push_back(p);
      }
    }
  }
  for (const base::Vec3& t : ties) {
    BaseCloudPoint p;
    p.x = t.x;
    p.y = t.y;
    p.z = t.z;
    uint8_t rgb[3];
    HeightRampColour(rampT(t.z), 0.45, rgb);
    p.red = rgb[0];
    p.green = rgb[1];
    p.blue = rgb[2];
    p.tiePoint = true;
    points.push_back(p);
  }
  return true;
}

// Writes nodes and ties in the given order, a tie with classification 1 and a node with 0. Each
// failure returns false with the same message, and once the file is open it is also abandoned.
bool WriteTiePointLas(const std::vector<BaseCloudPoint>& points, const fs::path& path, std::string* error) {
  const std::string failure = "cannot write " + PathText(path);
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  for (const BaseCloudPoint& p : points) {
    const double v[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i) {
      lo[i] = std::min(lo[i], v[i]);
      hi[i] = std::max(hi[i], v[i]);
    }
  }
  // LAS 1.2 counts points in 32 bits.
  if (points.empty() || points.size() > 0xFFFFFFFFull) {
    if (error) *error = failure;
    return false;
  }
  // Whole-number offsets at or just below the minimum keep the stored integers small and not
  // negative; at a scale of 0.001 a signed 32-bit value reaches about 2.1 million units from the
  // offset.
  const double offset[3] = {std::floor(lo[0]), std::floor(lo[1]), std::floor(lo[2])};
  const uint32_t count = static_cast<uint32_t>(points.size());
  std::string header;
  header.reserve(227);
  // The fields follow the fixed LAS 1.2 order and must add up to 227 bytes; one added, dropped or
  // resized shifts all those after it and the start of the points.
  header += "LASF";
  Put16(header, 0);
  Put16(header, 0);
  header.append(16, '\0');
  header.push_back(1);
  header.push_back(2);
  PutText(header, "Lumetra", 32);
  PutText(header, "Lumetra tie points", 32);
  Put16(header, 1);
  Put16(header, 2026);
  Put16(header, 227);
  Put32(header, 227);
  Put32(header, 0);
  header.push_back(2);
  Put16(header, 26);
  Put32(header, count);
  // The total again, as the count of first returns; the four zeros are the other returns, since
  // each record is written as return 1 of 1.
  Put32(header, count);
  for (int i = 0; i < 4; ++i) Put32(header, 0);
  for (int i = 0; i < 3; ++i) PutF64(header, 0.001);
  for (int i = 0; i < 3; ++i) PutF64(header, offset[i]);
  for (int i = 0; i < 3; ++i) {
    PutF64(header, hi[i]);
    PutF64(header, lo[i]);
  }

  base::AtomicFile file;
  if (!file.Open(path).ok() || !file.Write(header).ok()) {
    file.Abandon();
    if (error) *error = failure;
    return false;
  }
  std::string record;
  std::string chunk;
  chunk.reserve(26 * 4096);
  for (const BaseCloudPoint& p : points) {
    const double v[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i) {
      // Rounded half away from zero, kept inside the 32-bit range.
      const double q = std::clamp(std::round((v[i] - offset[i]) / 0.001), -2147483648.0, 2147483647.0);
      // Through int32_t first, because converting a negative double straight to uint32_t is
      // undefined.
      Put32(chunk, static_cast<uint32_t>(static_cast<int32_t>(q)));
    }
    Put16(chunk, 0);
    chunk.push_back(9);
    chunk.push_back(p.tiePoint ? 1 : 0);
    chunk.push_back(0);
    chunk.push_back(0);
    Put16(chunk, 0);
    // Times 257 spreads 8 bits over 16: 0 stays 0 and 255 becomes 65535.
    Put16(chunk, static_cast<uint16_t>(p.red * 257));
    Put16(chunk, static_cast<uint16_t>(p.green * 257));
    Put16(chunk, static_cast<uint16_t>(p.blue * 257));
    if (chunk.size() >= 26 * 4096) {
      if (!file.Write(chunk).ok()) break;
      chunk.clear();
    }
  }
  if (!file.Write(chunk).ok() || !file.Commit().ok()) {
    file.Abandon();
    if (error) *error = failure;
    return false;
  }
  return true;
}

// Writes cloud.las here, then has octor build the octree as the main job, whose end reaches
// EndTieCloudJob through Poll. Repeated calls are cheap: the key of the last attempt and the
// signature in tie.txt stop the work from being done twice.
void DenseCloudController::UpdateBaseCloud(const pg::PhotoBlock* stereoBlock, const surface::CoarseSurface* surface) {
  if (projectFolder.empty() || productsFolder.empty() || !stereoBlock || !surface || surface->cols <= 0 ||
      surface->rows <= 0 || surface->z.empty() || JobRunning())
    return;
  const fs::path folder = productsFolder / "nuvola_base";
  // A cloud already on disk is shown at once, before the checks that may replace it.
  if (shownFolder.empty() && OctreeReady(folder)) ShowLayer(folder);

  const fs::path tieFile = Layout::ActiveAtFolder(projectFolder) / "colmap" / "points3D.txt";
  // What the cloud depends on. The leading "3:" is compared too, so changing it makes existing
  // projects build their base cloud again.
  const std::string signature =
      "3:" + surface->blockStamp + "|" + std::to_string(surface->covered) + "|" + FileTicks(tieFile);
  const std::string key = PathText(productsFolder) + "|" + signature;
  if (key == baseCloud.baseCloudKey) return;
  // Stored before the work, so an attempt that fails is not repeated at each call but only when
  // the key changes.
  baseCloud.baseCloudKey = key;

  fs::path tiesUsed;
  if (Exists(tieFile)) {
    const photoimport::OrientationInfo info =
        photoimport::ReadOrientationInfo(projectFolder, Layout::CurrentActiveOrientation(projectFolder));
    if (info.madeByTriangulation && info.atRefused.empty()) tiesUsed = tieFile;
  }

  {
    std::ifstream in(folder / "tie.txt", std::ios::binary);
    std::string line;
    if (in && std::getline(in, line) && line == signature && OctreeReady(folder)) return;
  }

  bool removedShown = false;
  for (const char* name : {"nuvola_base", "punti_di_legame"}) {
    const fs::path old = productsFolder / name;
    if (!Exists(old)) continue;
    // Looked at before DeleteLayer, which empties shownFolder when it deletes the shown layer.
    if (!shownFolder.empty() && shownFolder.filename() == name) removedShown = true;
    if (!DeleteLayer(old, nullptr)) return;
  }

  std::error_code ec;
  fs::create_directories(folder, ec);
  std::vector<BaseCloudPoint> points;
  int64_t ties = 0;
  std::string error;
  if (!BuildBaseCloudPoints(*surface, tiesUsed, points, ties, &error) ||
      !WriteTiePointLas(points, folder / "cloud.las", &error)) {
    LogError("dense", "base cloud: %s", error.c_str());
    return;
  }
  // Written before octor has run; the check above also asks for a ready octree, so the signature
  // alone does not pass for a finished cloud.
  const base::Status written = base::WriteFileAtomic(folder / "tie.txt", signature + "\n");
  if (!written.ok()) LogError("dense", "base cloud: tie.txt: %s", written.message().c_str());

  // The new cloud is shown at its end only if it replaces a shown one or nothing with an octree is
  // on screen.
  baseCloud.showBaseCloudAfter = removedShown || shownFolder.empty() || !OctreeReady(shownFolder);
  // Poll reads these fields to tell what the end of a job means, so what an earlier dense or
  // orthophoto run left in them must go.
  run.runFolder = folder;
  run.cloudRun = false;
  run.orthoJob = false;
  baseCloud.tieCloudJob = true;
  run.cancelFile.clear();
  run.expectedCloud.clear();
  progress.lastOutput.clear();
  progress.jobStart = Clock::now();
  LogInfo("[dense] base cloud: %lld surface nodes and %lld tie points",
          static_cast<long long>(points.size()) - static_cast<long long>(ties), static_cast<long long>(ties));
  if (!StartProcess(OctorPath(), {"--input", PathText(folder / "cloud.las"), "--output", PathText(folder)}, "octree")) {
    run.runFolder.clear();
    baseCloud.tieCloudJob = false;
  }
}

void DenseCloudController::EndTieCloudJob(uint32_t code, double seconds) {
  baseCloud.tieCloudJob = false;
  const fs::path folder = run.runFolder;
  run.runFolder.clear();
  ScanLayers();
  LogInfo("[dense] tie points cloud: exit %u after %.1f s", code, seconds);
  if (code != 0 || !OctreeReady(folder)) {
    const std::string lastLine = progress.lastOutput.empty() ? std::string() : progress.lastOutput.back();
    // The exit code of a terminated process is what Cancel leaves behind, not an error to log.
    if (code != ChildProcess::kTerminatedExitCode)
      LogError("dense", "base cloud octree: exit %u: %s", code, lastLine.c_str());
    return;
  }
  if (baseCloud.showBaseCloudAfter) ShowLayer(folder);
  baseCloud.showBaseCloudAfter = false;
}

void DenseCloudController::UpdateNavigationCloud(const surface::CoarseSurface* surface, const AppSettings& settings) {
  if (baseCloud.navigationTried || projectFolder.empty() || productsFolder.empty() || !block || !surface ||
      surface->cols <= 0 || surface->rows <= 0)
    return;
  // A run, its octree or a water request held for Velmo: wait for the end.
  if (surface->z.empty() || JobRunning() || proposal.Open()) return;
  // Set only after the waits above: a busy controller delays the one attempt for this project
  // without using it up. OpenProject clears it.
  baseCloud.navigationTried = true;

  // The navigation cloud counts here as well, so once made it is not made again; the base cloud
  // does not.
  const bool denseProduct = std::any_of(layers.begin(), layers.end(), [](const DenseLayer& layer) {
    return layer.name != "nuvola_base" && (layer.hasOctree || layer.hasDsm);
  });
  if (denseProduct) {
    // Only while it is the layer shown, because StartOrtho works on shownFolder.
    if (IsNavigationCloudShown() && !Exists(productsFolder / "densa_navigazione" / "ortho.tif") &&
        !block->IsSatellite() && !ObjectIs3d(settings)) {
      const NavigationLevelChoice choice = NavigationLevel(*surface);
      if (choice.valid) {
        run.navigationLevel = choice.level;
        LogInfo("[dense] the navigation cloud has no orthophoto: made now");
        StartOrtho(std::max(1, run.navigationLevel - 1), false);
      }
    }
    return;
  }
  if (Exists(productsFolder / "navigazione_fermata.flag")) {
    LogInfo("[dense] navigation cloud: stopped by the operator in this project, not started again");
    return;
  }
  std::error_code ec;
  // A resume.txt in any product folder means a stopped run that the operator can still resume, so
  // no automatic run starts.
  for (fs::directory_iterator it(productsFolder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_directory(ec) && Exists(it->path() / "resume.txt")) return;

  const NavigationLevelChoice choice = NavigationLevel(*surface);
  if (!choice.valid) {
    LogInfo("[dense] navigation cloud: no ground step from the images (no nadir image): not made");
    return;
  }
  baseCloud.navigationNote = TranslateFormat("lmtr.dense.navigation_note", choice.level, choice.points / 1e6);
  baseCloud.navigationNote.resize(base::Utf8Fit(baseCloud.navigationNote, 255));  // never inside a letter
  LogInfo("[dense] navigation cloud: level %d, about %.1f million points (cap %.0f M)", choice.level,
          choice.points / 1e6, 20.0);
  // The explicit level is what marks the navigation run in StartGenerate.
  StartGenerate(nullptr, settings, choice.level);
}

}  // namespace lumetra
