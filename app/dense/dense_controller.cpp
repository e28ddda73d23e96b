// The dense controller's own work; its features live in classes of their own
// (dense_exports, dsm_overlay, dense_mesh_layer, ...). Sections:
//   (top)           construction, the program paths, the status line
//   lifecycle       another project, cancel, the small queries
//   layers          the product folders, showing one, the solid progress, DSM
//                   import, deletion, stopped runs
//   views           renderers, the 3D view, the stereo eyes, the point
//                   appearance, the dense cloud proposal
//   starting jobs   dense runs, the orthophoto, the run held for the water
//                   zones, the GPU probe, octor
//   following jobs  output lines, the per-frame poll, the end of each job
#include "app/dense/dense_controller.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include "base/json.h"
#include <sstream>

#include "app/dense/product_files.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/program_end.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "app/platform/gl_entries.h"
#include "base/atomic_file.h"
#include "base/atomic_folder.h"
#include "pg/photo_block.h"
#include "pg/terrain/dtm_raster.h"
#include "project/layout.h"

namespace lumetra {

namespace fs = std::filesystem;
using nlohmann::json;
namespace Layout = project::ProjectLayout;

using denseproducts::Exists;
using denseproducts::OctreeReady;

namespace {

// How many lines KeepOutputLine holds for the message of a failed job; older ones are dropped
// first.
constexpr size_t kKeptOutputLines = 12;
// How long densor may take to obey its cancel file before Poll terminates it.
constexpr double kCancelGraceSeconds = 30.0;

// For flags and leftovers: a file that is missing or cannot be removed is passed over in silence,
// and an empty path does nothing.
void RemoveFile(const fs::path& p) {
  std::error_code ec;
  if (!p.empty()) fs::remove(p, ec);
}

// UTF-8 whatever the platform's own path encoding, for logs, child arguments and text files. The
// way back is a path built from a std::u8string, as OpenProject and TakeLine do.
std::string Utf8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// The LAS file that densor announces is removed once its LAZ exists; only a
// file of the run folder is ever removed on that word.
void RemoveAnnouncedLas(const fs::path& las, const fs::path& folder) {
  // Compared after normalising: "run/./a.las" is a file of "run", while "run/../a.las" and
  // "run/sub/a.las" are not and stay on disk.
  if (!las.empty() && !folder.empty() && las.lexically_normal().parent_path() == folder.lexically_normal())
    RemoveFile(las);
}

// Parsing throws nothing here: a file that is missing, malformed or has no object at its top level
// gives nullopt, and the callers go on without a report.
std::optional<json> ReadJson(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  json j = json::parse(in, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

// A value of another type counts as missing: "5" written as a string gives the fallback. Report
// fields can therefore be absent or odd without an exception.
double Number(const json& j, const char* key, double fallback = 0) {
  const auto it = j.find(key);
  return it != j.end() && it->is_number() ? it->get<double>() : fallback;
}

// True only for a JSON true; a missing key or the number 1 gives false.
bool Flag(const json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

std::string Text(const json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The pointer leads into j and is valid only while j lives, so callers must keep the parsed report
// in a variable while they use it.
const json* Object(const json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_object() ? &*it : nullptr;
}

// The steady clock does not jump when the system time is set, so durations stay right.
double SecondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// For the log only. The processes receive the argument list itself, so quotes inside an argument
// need no escaping here.
std::string Joined(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) {
    if (!s.empty()) s += ' ';
    const bool quote = a.empty() || a.find_first_of(" \t\"") != std::string::npos;
    s += quote ? "\"" + a + "\"" : a;
  }
  return s;
}

}  // namespace

// Maps the phase word of a PROGRESS line to a translation key: "fusion" gives
// "lmtr.dense.phase.fusion". An unknown word falls back to the start phase, so the screen does not
// show a key without a translation.
std::string DensePhaseKey(const std::string& phase) {
  static const char* const kKnown[] = {"plan",  "depth", "fusion", "merge", "output",
                                       "octree", "ortho", "solid",  "water", "roofedges"};
  for (const char* k : kKnown)
    if (phase == k) return std::string("lmtr.dense.phase.") + k;
  return "lmtr.dense.phase.start";
}

// Turns the setting named in the report into text for the operator: "--pair-overlap 0.4" becomes
// the translated phrase with 0.4. Anything else comes back unchanged, also the option with no
// usable number after it.
std::string CoverageSettingText(const std::string& setting) {
  static const std::string kOption = "--pair-overlap ";
  if (setting.rfind(kOption, 0) != 0) return setting;
  char* end = nullptr;
  const double value = std::strtod(setting.c_str() + kOption.size(), &end);
  // strtod leaves end where it began when there is no number, and it accepts "inf" and "nan",
  // hence both tests.
  if (end == setting.c_str() + kOption.size() || !std::isfinite(value)) return setting;
  return TranslateFormat("lmtr.dense.coverage_pair_overlap", value);
}

// Empty means the default overlap; the callers then leave out both the option and the settings
// line. The tolerance of 0.005 is half a step of the two decimals printed.
std::string PairOverlapText(const AppSettings& settings) {
  const double overlap = std::clamp(settings.densePairOverlap, 0.2, 1.0);
  if (std::abs(overlap - AppSettings{}.densePairOverlap) < 0.005) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", overlap);
  return text;
}

// The text stored in resume.txt. FindStoppedRun compares it byte for byte and RestoreStoppedRun
// reads it back word by word, so the same settings must always give the same bytes. Changing a
// line's form here makes runs stopped earlier impossible to match, and a new key needs its branch
// in RestoreStoppedRun.
std::string DenseSettingsText(int level, bool mode3d, const AppSettings& settings, const DenseArea* area) {
  std::ostringstream s;
  s << "level " << level << '\n';
  s << "mode " << (mode3d ? "3d" : "2.5d") << '\n';
  s << "coarse " << (settings.denseCoarseFill ? 1 : 0) << '\n';
  // Written only when on and only for a run seen from above, so a 3d run is matched whatever this
  // setting says.
  if (settings.denseStereoNetwork && !mode3d) s << "network 1\n";
  if (const std::string overlap = PairOverlapText(settings); !overlap.empty() && !mode3d) s << "pairs " << overlap << '\n';
  if (area && area->Usable()) {
    // 17 significant digits bring a double back exactly, so an area restored from resume.txt gives
    // the same text again.
    s.precision(17);
    for (const base::Vec3& v : area->vertices) s << "area " << v.x << ' ' << v.y << '\n';
  }
  return s.str();
}

DenseCloudController::DenseCloudController() {
  std::error_code ec;
  try {
    programFolder = ExecutableFolder();
  } catch (const fs::filesystem_error&) {
    // Without the program's folder neither densor nor octor can be found;
    // the panel then says they are missing.
    programFolder.clear();
  }
}

// Both children are ended here at once; the grace period that Poll gives after a cancel does not
// apply.
DenseCloudController::~DenseCloudController() {
  if (mainJob) Cancel();
  EndJobRecord(mainJob);
  EndJobRecord(octreeJob);
}

// Ends the process and frees its record without any End...Job call, so the caller has to reset the
// run's fields itself. An empty pointer is accepted.
void DenseCloudController::EndJobRecord(std::unique_ptr<ChildProcess>& job) {
  if (!job) return;
  job->Terminate();
  job.reset();
}

// Empty when the program's folder is unknown; the starting methods test the path with Exists and
// report the program as missing.
fs::path DenseCloudController::DensorPath() const { return programFolder.empty() ? fs::path() : programFolder / "densor"; }
fs::path DenseCloudController::OctorPath() const { return programFolder.empty() ? fs::path() : programFolder / "octor"; }

void DenseCloudController::SetStatus(const std::string& message, bool notice) { status.Set(message, notice); }

void DenseCloudController::AddStatusNote(const std::string& note) { status.AddNote(note); }

// Puts fixed sample figures in place of a real run's. The notes come after SetDoneMessage, which
// records the message they belong to.
void DenseCloudController::FillDemoResults() {
  status.notes.clear();
  progress.lastJobSeconds = 312.0;
  progress.results = {TranslateFormat("lmtr.dense.done_points", 34.2), TranslateFormat("lmtr.dense.done_dsm", 5.0),
             Translate("lmtr.dense.done_solid")};
  SetDoneMessage();
  AddStatusNote(TranslateFormat("lmtr.dense.solid_reduced", 2.5, 1.0));
  AddStatusNote(Translate("lmtr.dense.ortho_todo"));
  AddStatusNote(Translate("lmtr.dense.water_todo"));
}

// Builds the message from lastJobSeconds and results, so both must be set before. It runs a second
// time when a chained orthophoto ends, with the seconds added up. notesOf is copied last, once
// SetStatus has stored the new message.
void DenseCloudController::SetDoneMessage() {
  std::string joined;
  for (const std::string& r : progress.results) {
    if (!joined.empty()) joined += ", ";
    joined += r;
  }
  if (!joined.empty())
    SetStatus(TranslateFormat("lmtr.dense.done_list", progress.lastJobSeconds, joined.c_str()), true);
  else
    SetStatus(TranslateFormat("lmtr.dense.done", progress.lastJobSeconds), true);
  status.notesOf = status.message;
}

// Takes everything of the shown layer out of memory and off the card; the files stay. shown.txt is
// left alone too, and DeleteLayer removes it by itself. viewGeneration goes up here and in
// ShowLayer, so a comparison with an older value tells that the shown layer changed.
void DenseCloudController::DropShownProduct() {
  octree.reset();
  ReleaseGl();
  overlays.Drop();
  roofMask.Drop();
  shownFolder.clear();
  cloudSpacing = 0;
  ++viewGeneration;
}

// ---------------------------------------------------------------- lifecycle

void DenseCloudController::OpenProject(const fs::path& folder, AppSettings& settings) {
  (void)settings;
  const fs::path products = folder.empty() ? fs::path() : Layout::ActiveProductsFolder(folder);
  // The products folder is compared too: when the active one changes inside the same project,
  // everything below is done as for another project.
  if (projectKnown && folder == projectFolder && products == productsFolder) return;
  projectKnown = true;
  productsFolder = products;
  // The old project's jobs end before its fields are cleared; otherwise Poll would finish them
  // with the new project's folders.
  EndJobRecord(mainJob);
  EndJobRecord(octreeJob);
  run.runFolder.clear();
  run.cancelRequested = false;
  run.orthoJob = run.chainedOrtho = run.navigationOrtho = run.navigationRun = false;
  baseCloud.tieCloudJob = baseCloud.showBaseCloudAfter = baseCloud.navigationTried = false;
  baseCloud.navigationNote.clear();
  run.pendingOrtho.clear();
  // Set before ScanLayers, which leaves the list empty without a project folder.
  projectFolder = folder;
  stoppedRunMessage.clear();
  stoppedRunChecked = stoppedRunFound = false;
  proposal.Reset();
  DropShownProduct();
  ScanLayers();
  if (projectFolder.empty()) return;
  if (device.State() == 0) ProbeGpu();
  std::ifstream in(productsFolder / "shown.txt", std::ios::binary);
  std::string line;
  if (in && std::getline(in, line)) {
    // The name is kept whole (a product named after a file may end in a
    // space); only the carriage return of a line ended the Windows way goes.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only the plain name of a folder is accepted. A slash, "." or ".." would lead to something
    // other than a layer of this products folder.
    if (!line.empty() && line.find('/') == std::string::npos && line != "." && line != "..") {
      const fs::path shown = productsFolder / fs::path(std::u8string(line.begin(), line.end()));
      if (Exists(shown)) ShowLayer(shown);
    }
  }
}

// The stop asked for by the operator. For a navigation run it leaves a flag file that
// UpdateNavigationCloud looks for, so the choice outlasts the session. Plain Cancel, used by the
// destructor and after a failed octree, writes no such flag.
void DenseCloudController::CancelByOperator() {
  if (run.navigationRun) {
    // The navigation cloud is not started again in this project.
    const base::Status written = base::WriteFileAtomic(productsFolder / "navigazione_fermata.flag",
                                                       "the operator stopped the navigation cloud\n");
    if (!written.ok()) LogError("dense", "navigazione_fermata.flag: %s", written.message().c_str());
    LogInfo("[dense] navigation cloud stopped by the operator");
  }
  Cancel();
}

// Stops whatever stage the run is in. A run held for the water zones is dropped before densor
// starts, and octor beside densor is terminated. densor itself is asked through its cancel file,
// with Poll ending it after the grace period. A main job without a cancel file, such as the base
// cloud's octor, is terminated directly.
void DenseCloudController::Cancel() {
  if (water.DropHeldRun()) {
    // The request ends on its own; its answer is still kept, no run starts.
    run.runFolder.clear();
    LogInfo("[dense] cancel requested while waiting for Velmo's water zones");
  }
  if (octreeJob) octreeJob->Terminate();
  if (!mainJob) return;
  if (!run.cancelFile.empty()) {
    // The phase is "octree" once StartOctor has run on the announced LAS, so densor is ended at
    // once instead of being asked.
    if (progress.phaseKey == "octree") {
      mainJob->Terminate();
      LogInfo("[dense] cancel requested");
      return;
    }
    std::ofstream out(run.cancelFile, std::ios::binary | std::ios::trunc);
    out << "cancel\n";
    // Only the first request sets the time; asking again does not lengthen the grace period.
    if (!run.cancelRequested) {
      run.cancelTime = Clock::now();
      run.cancelRequested = true;
    }
  } else {
    mainJob->Terminate();
  }
  LogInfo("[dense] cancel requested");
}

// An orthophoto needs a shown layer with a surface model and the active block on disk. A running
// job or a pending water request refuses it, since run holds the state of one job at a time.
bool DenseCloudController::CanStartOrtho() const {
  if (mainJob || octreeJob || water.Pending() || projectFolder.empty() || shownFolder.empty()) return false;
  return Exists(shownFolder / "dsm.tif") && Exists(Layout::ActiveBlockJsonPath(projectFolder));
}

bool DenseCloudController::IsBaseCloudShown() const {
  return octree != nullptr && shownFolder.filename() == "nuvola_base";
}

// Goes by the folder name alone, so unlike IsBaseCloudShown it also holds when the octree could
// not be opened.
bool DenseCloudController::IsNavigationCloudShown() const {
  return !shownFolder.empty() && shownFolder.filename() == "densa_navigazione";
}

// Empty when the file is missing or the folder's output set is not readable, so an orthophoto from
// a half-published set is not handed out.
fs::path DenseCloudController::ShownOrthoPath() const {
  if (shownFolder.empty() || !Exists(shownFolder / "ortho.tif") || !base::OpenOutputSetForReading(shownFolder)) return {};
  return shownFolder / "ortho.tif";
}

// Only the output set of the folder is checked here, not the file: the path returned may name an
// orthophoto that has not been made yet.
fs::path DenseCloudController::NavigationOrthoPath() const {
  if (projectFolder.empty() || productsFolder.empty()) return {};
  const fs::path folder = productsFolder / "densa_navigazione";
  if (!base::OpenOutputSetForReading(folder)) return {};
  return folder / "ortho.tif";
}

// Follows the main job only: once densor has ended and octor works alone, the text is empty.
std::string DenseCloudController::StatusText() const {
  if (!mainJob) return {};
  char text[256];
  std::snprintf(text, sizeof text, "%s %s %s (%.0f s)",
                Translate(run.navigationRun ? "lmtr.dense.navigation_status" : "lmtr.dense.status"),
                Translate(DensePhaseKey(progress.phaseKey).c_str()), progress.progressText.c_str(), SecondsSince(progress.jobStart));
  return text;
}

// ---------------------------------------------------------------- layers

void DenseCloudController::ScanLayers() {
  // The folders on disk are the only record of the products, so the list is rebuilt in full each
  // time, and pointers or references into the old one are no longer valid.
  layers.clear();
  std::error_code ec;
  if (projectFolder.empty() || productsFolder.empty() || !fs::is_directory(productsFolder, ec)) return;
  for (fs::directory_iterator it(productsFolder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec)) continue;
    DenseLayer layer;
    layer.path = it->path();
    layer.name = Utf8(layer.path.filename());
    // A set that a stopped run left half published is completed here, or the
    // layer stays in the list with the reason and none of its files is read.
    if (const base::Status readable = base::OpenOutputSetForReading(layer.path); !readable) {
      LogError("dense", "layer %s: %s", layer.name.c_str(), readable.message().c_str());
      layer.refused = readable.message();
      layers.push_back(std::move(layer));
      continue;
    }
    layer.hasOctree = OctreeReady(layer.path);
    layer.hasDsm = Exists(layer.path / "dsm.tif");
    layer.hasOrtho = Exists(layer.path / "ortho.tif");
    layer.hasDtm = Exists(layer.path / "dtm.tif");
    layer.imported = Exists(layer.path / "source.txt");
    if (const auto report = ReadJson(layer.path / "report.json")) {
      if (const json* solid = Object(*report, "solid")) {
        const double voxel = Number(*solid, "voxel", 0), growth = Number(*solid, "voxelGrowth", 1);
        // The solid was made coarser than asked; growth is the factor between the two. With voxel
        // 0.025 and growth 2.5 the layer reports 2.5 cm made and 1 cm wanted. Growth up to 1.01
        // counts as no change.
        if (Flag(*solid, "ok") && growth > 1.01 && voxel > 0) {
          layer.solidCm = voxel * 100;
          layer.solidTargetCm = voxel * 100 / growth;
        }
      }
    }
    // A folder with none of the three, such as that of a run stopped early, is not a layer to
    // show; RestoreStoppedRun looks for those itself.
    if (layer.hasOctree || layer.hasDsm || layer.hasOrtho) layers.push_back(std::move(layer));
  }
  // A directory is listed in no fixed order; sorting by name keeps the list steady between scans.
  std::sort(layers.begin(), layers.end(), [](const DenseLayer& a, const DenseLayer& b) { return a.name < b.name; });
}

std::vector<DsmLayer> DenseCloudController::DsmLayers() const {
  std::vector<DsmLayer> out;
  for (const DenseLayer& layer : layers)
    if (layer.hasDsm) out.push_back({layer.name, layer.path / "dsm.tif"});
  return out;
}

// The base cloud counts nowhere. The navigation cloud counts as a cloud and its surface model as a
// model, but not as a dense cloud or an orthophoto. Alone with its orthophoto it gives clouds 1,
// denseClouds 0, hasOrtho false and onlyNavigation true.
DenseProductSummary DenseCloudController::ProductSummary() const {
  DenseProductSummary summary;
  for (const DenseLayer& layer : layers) {
    if (layer.name == "nuvola_base") continue;
    const bool navigation = layer.name == "densa_navigazione";
    if (layer.hasOctree) {
      ++summary.clouds;
      if (!navigation) ++summary.denseClouds;
    }
    if (layer.hasDsm) ++summary.dsms;
    if (!navigation && layer.hasOrtho) summary.hasOrtho = true;
  }
  summary.onlyNavigation = summary.clouds > 0 && summary.denseClouds == 0;
  return summary;
}

// A cloudSpacing of 0 means unknown: there is no shown layer, no report.json beside it, or no
// "gsd" in the report.
void DenseCloudController::ReadLayerGsd() {
  cloudSpacing = 0;
  if (shownFolder.empty()) return;
  if (const auto report = ReadJson(shownFolder / "report.json")) cloudSpacing = Number(*report, "gsd", 0);
}

// Replaces the shown layer. The folder is checked before anything is dropped, so a refused one
// leaves the old layer on screen. A layer without an octree, such as an imported surface model,
// goes through the same steps with octree left null.
void DenseCloudController::ShowLayer(const fs::path& folder) {
  if (const base::Status readable = base::OpenOutputSetForReading(folder); !readable) {
    LogError("dense", "layer %s not shown: %s", Utf8(folder.filename()).c_str(), readable.message().c_str());
    SetStatus(TranslateFormat("lmtr.dense.layer_half_published", Utf8(folder.filename()).c_str()), false);
    return;
  }
  octree.reset();
  stereo.Clear();
  // The card's node buffers belong to the octree shown before.
  if (pointRenderer.Ready()) pointRenderer.ReleaseBuffers();
  // The surface and ground models are read anew, also for the folder shown
  // before: a run may have written them again.
  overlays.Drop();
  // Set before the calls below that depend on it: ReadLayerGsd takes its report from shownFolder.
  shownFolder = folder;
  ReadLayerGsd();
  if (OctreeReady(folder)) {
    auto cache = std::make_unique<NodeCache>();
    std::string error;
    // The cache becomes octree only after it opens. On failure octree stays null, and the drawing
    // methods test for that.
    if (cache->Open(folder / "octree", &error)) {
      LogInfo("[dense] layer %s: %" PRIu64 " points, %d nodes", Utf8(folder.filename()).c_str(),
              cache->Reader().pointCount, static_cast<int>(cache->Reader().nodes.size()));
      octree = std::move(cache);
    } else {
      LogError("dense", "cannot open the octree of %s: %s", Utf8(folder).c_str(), error.c_str());
    }
  }
  ++viewGeneration;
  // The surface model for the heights and the colours by height, and the
  // ground model, read in the background from now on.
  overlays.SurfaceLayer(false);
  StartDtmLoad();
  roofMask.LoadRoofMask(folder / "dsm_fill.tif");
  if (!productsFolder.empty()) {
    // The name that OpenProject reads to show the same layer again when the project is next
    // opened.
    const base::Status written = base::WriteFileAtomic(productsFolder / "shown.txt", Utf8(folder.filename()) + "\n");
    if (!written.ok()) LogError("dense", "shown.txt: %s", written.message().c_str());
  }
}

// Follows the solid surface through the files in the run folder, at most once a second however
// often it is called. Without a run folder there is nothing to follow.
void DenseCloudController::PollSolidProgress() {
  if (run.runFolder.empty()) return;
  const auto now = Clock::now();
  if (now - run.solidProgress.lastPoll < std::chrono::seconds(1)) return;
  run.solidProgress.lastPoll = now;
  // The picture of the surface made so far, when densor has drawn a new one;
  // one that cannot be loaded keeps the picture shown before.
  std::error_code ec;
  const fs::path picture = run.runFolder / "solid_preview.png";
  const fs::file_time_type written = fs::last_write_time(picture, ec);
  if (!ec && written != run.solidProgress.previewTime) {
    ImageTexture loaded;
    if (LoadImageTexture(picture, loaded)) {
      run.solidProgress.preview.Release();
      run.solidProgress.preview = loaded;
      // The time is noted only after a successful load, so a picture caught half written is tried
      // again at the next look.
      run.solidProgress.previewTime = written;
    }
  }
  std::ifstream in(run.runFolder / "solid_progress.json", std::ios::binary);
  if (!in) return;
  const json j = json::parse(in, nullptr, false);
  // A file caught half written does not parse to an object; the figures of the last good read then
  // stay.
  if (!j.is_object()) return;
  auto integer = [](const json& o, const char* key) {
    const auto it = o.find(key);
    // Clamped before the cast, because converting a double outside the range of int is undefined.
    return it != o.end() && it->is_number() ? static_cast<int>(std::clamp(it->get<double>(), -1e9, 1e9)) : 0;
  };
  auto number = [](const json& o, const char* key) {
    const auto it = o.find(key);
    return it != o.end() && it->is_number() ? it->get<double>() : 0.0;
  };
  run.solidProgress.tilesDone = integer(j, "tilesDone");
  run.solidProgress.tiles = integer(j, "tiles");
  // The file holds the whole list of steps, so list and label are built anew from it instead of
  // being added to.
  run.solidProgress.zncc.clear();
  run.solidProgress.label.clear();
  const auto steps = j.find("steps");
  if (steps == j.end() || !steps->is_array()) return;
  for (const json& step : *steps) {
    if (!step.is_object()) continue;
    const double zncc = number(step, "zncc");
    if (zncc > 0) run.solidProgress.zncc.push_back(static_cast<float>(zncc));
    const auto label = step.find("label");
    char line[200];
    std::snprintf(line, sizeof line, "%s  ZNCC %.3f  %.2f mm",
                  label != step.end() && label->is_string() ? label->get<std::string>().c_str() : "", zncc,
                  // "move": the name of files written by earlier builds
                  step.contains("moveMm") ? number(step, "moveMm") : number(step, "move"));
    // Overwritten at each step, so the label of the last one stays.
    run.solidProgress.label = line;
  }
}

// The texture is released first, because the assignment below overwrites the view that holds it.
void DenseCloudController::ResetSolidProgress() {
  run.solidProgress.preview.Release();
  run.solidProgress = SolidProgressView{};
}

// Creates the file whose path densor received with --enough-file. It is sent once: enoughSent lies
// in the view that ResetSolidProgress replaces at the start and the end of a run.
void DenseCloudController::SendSolidEnough() {
  if (run.enoughFile.empty() || run.solidProgress.enoughSent) return;
  std::ofstream(run.enoughFile) << "enough\n";
  run.solidProgress.enoughSent = true;
  LogInfo("[dense] solid surface: enough, finished as it is");
}

void DenseCloudController::ImportDsm(const fs::path& file, AppSettings& settings) {
  if (productsFolder.empty()) return;
  fs::path folder;
  try {
    // The layer takes the name of the imported file, with _2, _3 and so on when that name is in
    // use.
    folder = UniqueLayerFolder(Utf8(file.stem()));
  } catch (const fs::filesystem_error& e) {
    // The products folder cannot be looked into (not a folder, no access).
    LogError("dense", "DSM import %s: %s", Utf8(file).c_str(), e.what());
    SetStatus(std::string(Translate("lmtr.dense.error_copy")) + " " + e.code().message(), false);
    return;
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  // Copied only when the folder could be made, so ec still holds the first error when it is tested
  // after source.txt is written.
  if (!ec) fs::copy_file(file, folder / "dsm.tif", fs::copy_options::overwrite_existing, ec);
  const base::Status named = base::WriteFileAtomic(folder / "source.txt", Utf8(file) + "\n");
  if (!named.ok()) LogError("dense", "source.txt: %s", named.message().c_str());
  if (ec) {
    LogError("dense", "DSM import %s: %s", Utf8(file).c_str(), ec.message().c_str());
    SetStatus(std::string(Translate("lmtr.dense.error_copy")) + " " + ec.message(), false);
    return;
  }
  ScanLayers();
  ShowLayer(folder);
  cloudview::DsmRaster raster;
  std::string error;
  // The raster is read once more only to choose the message and switch the plan layer on; a layer
  // whose raster cannot be read is reported but kept.
  if (raster.Read(folder / "dsm.tif", &error) && !raster.cells.empty()) {
    settings.planShowDsm = true;
    LogInfo("[dense] DSM imported from %s into %s", Utf8(file).c_str(), Utf8(folder.filename()).c_str());
    SetStatus(Translate("lmtr.dense.dsm_imported"), true);
  } else {
    LogError("dense", "cannot open the DSM of %s: %s", Utf8(folder).c_str(), error.c_str());
    SetStatus(Translate("lmtr.dense.error_dsm"), false);
  }
}

// Deletes one direct subfolder of the products folder and nothing else. Both paths are made
// absolute and normalised first, so a path that leads elsewhere through ".." fails the comparison
// of parents and is refused.
bool DenseCloudController::DeleteLayer(const fs::path& folder, std::string* error) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(folder, ec).lexically_normal();
  const fs::path products = fs::absolute(productsFolder, ec).lexically_normal();
  if (productsFolder.empty() || absolute.filename().empty() || absolute.parent_path() != products) {
    if (error) *error = "not a layer of this project";
    return false;
  }
  // The shown layer is dropped before its files go, and shown.txt with it, so the next opening
  // does not look for a deleted folder.
  if (!shownFolder.empty() && fs::absolute(shownFolder, ec).lexically_normal() == absolute) {
    DropShownProduct();
    RemoveFile(productsFolder / "shown.txt");
  }
  if (releaseFolder) releaseFolder(absolute, false);
  fs::remove_all(absolute, ec);
  // Scanned also when the removal failed, since part of the folder may be gone already.
  ScanLayers();
  stoppedRunMessage.clear();
  if (ec) {
    if (error) *error = ec.message();
    LogError("dense", "delete %s: %s", Utf8(absolute).c_str(), ec.message().c_str());
    return false;
  }
  LogInfo("[dense] layer deleted: %s", Utf8(absolute).c_str());
  return true;
}

// The first free name: densa, then densa_2, densa_3. The folder is not created, so the name is
// held only once the caller makes it. symlink_status looks at the entry itself, so a file or a
// broken link also counts as taken. Any error but "not found" is thrown, or the loop could run
// without end.
fs::path DenseCloudController::UniqueLayerFolder(const std::string& name) const {
  for (int i = 1;; ++i) {
    const std::string candidate = i == 1 ? name : name + "_" + std::to_string(i);
    const fs::path path = productsFolder / fs::path(std::u8string(candidate.begin(), candidate.end()));
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("exists", path, ec);
    if (status.type() == fs::file_type::not_found) return path;
  }
}

// The folder of a stopped run made with exactly these settings, or an empty path. A folder with a
// ready octree is passed over even if its resume.txt is still there, so such a cloud is not run
// over again.
fs::path DenseCloudController::FindStoppedRun(const std::string& text) const {
  std::error_code ec;
  if (productsFolder.empty() || !fs::is_directory(productsFolder, ec)) return {};
  for (fs::directory_iterator it(productsFolder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec) || OctreeReady(it->path())) continue;
    // Only a file of the settings' own length can hold them: a larger one is never read in.
    std::error_code sizeError;
    // A missing resume.txt sets sizeError and is skipped here too.
    if (fs::file_size(it->path() / "resume.txt", sizeError) != text.size() || sizeError) continue;
    std::ifstream in(it->path() / "resume.txt", std::ios::binary);
    if (!in) continue;
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (content == text) return it->path();
  }
  return {};
}

// Runs once for each opened project, when the block is there and no job is running. It takes the
// newest stopped run and puts its settings and area back in the panel without starting anything.
// Generate then produces the same text, FindStoppedRun matches it, and the work goes on in that
// folder.
void DenseCloudController::RestoreStoppedRun(AppSettings& settings) {
  if (stoppedRunChecked || projectFolder.empty() || !block || JobRunning()) return;
  stoppedRunChecked = true;
  std::error_code ec;
  if (productsFolder.empty() || !fs::is_directory(productsFolder, ec)) return;
  fs::path found;
  fs::file_time_type newest = fs::file_time_type::min();
  for (fs::directory_iterator it(productsFolder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec) || OctreeReady(it->path()) || !Exists(it->path() / "resume.txt")) continue;
    std::error_code timeError;
    fs::file_time_type when = fs::last_write_time(it->path() / "resume.txt", timeError);
    // An unreadable time ranks as the oldest; the found.empty() test still lets such a folder be
    // taken when it is the only one.
    if (timeError) when = fs::file_time_type::min();
    if (found.empty() || when > newest) {
      found = it->path();
      newest = when;
    }
  }
  if (found.empty()) {
    // No stopped run: the area of the last generation comes back into an
    // empty area tool.
    if (area.tracing || area.closed) return;
    // The copy of the area that StartGenerate leaves in the products folder, one "x y" pair to a
    // line.
    std::ifstream zone(productsFolder / "zona.txt", std::ios::binary);
    const double ground = estimate.groundHeight.value_or(0);
    std::vector<base::Vec3> points;
    std::string line;
    while (std::getline(zone, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      double x = 0, y = 0;
      if (fields >> x >> y) points.push_back({x, y, ground});
    }
    if (points.size() > 2) {
      LogInfo("[dense] the last generation's area put back (%zu vertices)", points.size());
      area.SetPolygon(std::move(points));
    }
    return;
  }
  // Found: the proposal stays away from this project.
  stoppedRunFound = true;
  std::ifstream in(found / "resume.txt", std::ios::binary);
  std::vector<base::Vec3> areaPoints;
  // The values the panel has now stand in for keys missing from the file. The network starts as
  // false instead, because DenseSettingsText writes its line only when it is on.
  int level = settings.denseLevel;
  bool coarse = settings.denseCoarseFill, network = false;
  // A run seen from above names its pair overlap only when it is not the default one.
  double pairs = AppSettings{}.densePairOverlap;
  std::string mode, word;
  // The vertices stand on the ground, where the stereo view draws them.
  const double ground = estimate.groundHeight.value_or(0);
  // Read word by word: an unknown word is skipped, while a known key whose value does not parse
  // ends the loop. The "area" key comes once for each vertex.
  while (in >> word) {
    if (word == "level") {
      in >> level;
    } else if (word == "mode") {
      in >> mode;
    } else if (word == "coarse") {
      in >> coarse;
    } else if (word == "network") {
      in >> network;
    } else if (word == "pairs") {
      in >> pairs;
    } else if (word == "area") {
      double x = 0, y = 0;
      if (in >> x >> y) areaPoints.push_back({x, y, ground});
    }
    if (!in) break;
  }
  // Held to the range StartGenerate clamps to, so an odd number in the file cannot put the panel
  // out of range.
  settings.denseLevel = std::clamp(level, 0, 3);
  settings.denseCoarseFill = coarse;
  // What only a run seen from above keeps: Generate then finds the same settings.
  if (mode != "3d") {
    settings.denseStereoNetwork = network;
    if (std::isfinite(pairs)) settings.densePairOverlap = std::clamp(pairs, 0.2, 1.0);
  }
  const bool mode3d = mode == "3d";
  // The object mode is touched only when the present setting would lead to the other mode; one
  // that already agrees is kept.
  if (mode3d != ObjectIs3d(settings)) settings.denseObjectMode = mode3d ? 2 : 1;
  if (areaPoints.size() < 3)
    area.Clear();
  else
    area.SetPolygon(std::move(areaPoints));
  const std::string levelName = ProposalLevelName(settings.denseLevel, -1);
  const std::string objectName = Translate(mode3d ? "lmtr.dense.object_3d" : "lmtr.dense.object_terrain");
  // The count of the area put back: fewer than 3 vertices are no area.
  stoppedRunMessage = TranslateFormat("lmtr.dense.resume_found", levelName.c_str(), objectName.c_str(),
                                      static_cast<int>(area.vertices.size()));
  LogInfo("[dense] a stopped run in %s: its settings put back in the panel", Utf8(found).c_str());
}

// ---------------------------------------------------------------- views

void DenseCloudController::EnsureRenderers() {
  // Without a current OpenGL context the try is put off, not used up. Afterwards the setup runs
  // only once, so a failure is logged once and the point drawing is skipped through Ready().
  if (renderersTried || !GlContextCurrent()) return;
  renderersTried = true;
  meshLayer.SetupRenderer();
  if (!pointRenderer.Setup(&GlProcAddress))
    LogError("dense", "the point renderer could not start (OpenGL 3.3 shader)");
  pointRenderer.gpuBudget = 40000000;
}

void DenseCloudController::SetDtmFolder(const fs::path& folder) {
  int width = 0, height = 0;
  double cell = 0;
  // A folder whose ground model cannot be probed leaves the earlier choice as it was.
  if (!terrain::ProbeDtmTif(folder, width, height, cell)) return;
  dtmChoice.folder = folder;
  dtmChoice.width = width;
  dtmChoice.height = height;
  dtmChoice.cellSize = cell;
  // Contours five cells apart to begin with: a cell of 0.5 gives a step of 2.5.
  dtmChoice.contourStep = static_cast<float>(5 * cell);
  dtmChoice.set = true;
}

// Tells whether a solid surface takes the place of the points. While a cloud run is going its
// folder is passed along, so the tiles can be shown as they form; base cloud and orthophoto jobs
// have cloudRun false and pass none.
bool DenseCloudController::UpdateMeshLayer(const AppSettings& settings) {
  EnsureRenderers();
  DenseMeshLayer::LiveRun live;
  if (mainJob && run.cloudRun) live.runFolder = run.runFolder;
  live.runCounter = run.runCounter;
  return meshLayer.UpdateMeshLayer(settings.denseShowMesh, shownFolder, live);
}

// Draws the shown layer for the 3D view and returns 0 when there is nothing to draw. The nodes are
// chosen before the solid surface is considered, because the stereo view's requests depend on that
// choice in both cases.
unsigned DenseCloudController::DrawView3d(const cloudview::ViewCamera& view, int width, int height,
                                          double referenceHeight, const AppSettings& settings) {
  // The tests are written as !(x > 0) so that NaN is refused as well.
  if (width <= 0 || height <= 0 || !(view.halfHeight > 0) || !(view.aspect > 0)) return 0;
  // The picture of one frame stays within a screen of 8192 pixels a side.
  width = std::min(width, 8192);
  height = std::min(height, 8192);
  EnsureRenderers();
  // The view volume holds the whole cloud before the camera.
  cloudview::ViewCamera camera = view;
  std::vector<int32_t> nodes;
  if (octree && pointRenderer.Ready()) {
    camera.halfDepth = CloudView3d::FarDistance(*octree, camera);
    std::optional<std::pair<double, double>> range;
    double low = 0, high = 0;
    if (LayerHeightRange(low, high)) range = std::make_pair(low, high);
    // Nodes down to 1.5 screen pixels, within 8 million points; the stereo
    // view's stay asked for after them, also while a solid surface is shown.
    constexpr uint64_t kView3dPointBudget = 8'000'000;
    // A pixel covers 2 * halfHeight / height, so the limit is 1.5 pixels: with halfHeight 100 and
    // height 1000 a pixel is 0.2 and the limit 0.3.
    nodes = octree->SelectNodes(CloudView3d::Footprint(*octree, camera, range, referenceHeight),
                                camera.halfHeight * 3 / height, kView3dPointBudget);
    stereo.RequestWith3d(*octree, nodes);
    SetPointAppearance(settings);
  }
  // A solid surface (its live tiles while it forms) is shown in place of the
  // points, also for a layer without a cloud.
  if (UpdateMeshLayer(settings)) return meshLayer.Renderer().Draw3d(camera, width, height);
  if (!octree || !pointRenderer.Ready()) return 0;
  view3d.ApplyPhoto(pointRenderer);
  return pointRenderer.Draw3d(*octree, nodes, camera, width, height, std::clamp(settings.densePointSize, 1.0f, 8.0f));
}

// Chooses the nodes once for both eyes, so it has to run before DrawCloudInEye. The old selection
// is cleared first, which also empties it when the setting is off or no cloud is open.
void DenseCloudController::SelectNodesForStereoView(const pg::StereoPair& pair, const imagestereo::EyeWindow& window,
                                                    int width, int height, double markHeight,
                                                    const AppSettings& settings) {
  stereo.ClearSelection();
  if (!octree || !settings.denseShowStereo) return;
  stereo.SelectNodesForStereoView(*octree, pair, window, width, height, markHeight);
}

// Draws the selection made by SelectNodesForStereoView for one eye, 0 or 1; any other value draws
// nothing.
void DenseCloudController::DrawCloudInEye(const pg::StereoPair& pair, int eye, const imagestereo::EyeWindow& window,
                                         int width, int height, int x, int y, int viewportWidth, int viewportHeight,
                                         int framebufferHeight, const AppSettings& settings) {
  if (!octree || !settings.denseShowStereo || stereo.Selection().empty() || (eye != 0 && eye != 1)) return;
  EnsureRenderers();
  if (!pointRenderer.Ready()) return;
  SetPointAppearance(settings);
  stereo.DrawInEye(*octree, pointRenderer, pair, eye, window, width, height, x, y, viewportWidth, viewportHeight,
                   framebufferHeight, std::clamp(settings.densePointSize, 1.0f, 8.0f));
}

// Besides the values in the octree it asks for a report.json beside the cloud, so a cloud that did
// not come from a dense run, such as the base cloud, is not coloured by confidence.
bool DenseCloudController::LayerHasConfidence() const {
  if (!octree || !octree->HasConfidence() || octree->MaxConfidence() <= 0) return false;
  std::error_code ec;
  return fs::exists(shownFolder / "report.json", ec);
}

void DenseCloudController::SetPointAppearance(const AppSettings& settings) {
  double low = 0, high = 1;
  if (!LayerHeightRange(low, high) && octree) {
    const pg::OctreeReader& r = octree->Reader();
    // Without a height range from the layer the octree's root cube serves: base 10, origin 200 and
    // side 50 give heights from 210 to 260. A side of 0 is taken as 1, so the range does not
    // collapse.
    low = r.rootCube[2] + r.sceneOrigin[2];
    high = low + (r.rootCube[3] > 0 ? r.rootCube[3] : 1);
  }
  const bool confidence = LayerHasConfidence();
  PointAppearance::ApplyPointAppearance(settings, confidence, octree ? octree->MaxConfidence() : 0, low, high,
                                        pointRenderer);
}

// Frees the graphics data of the shown layer. Of the point renderer only the buffers go, so the
// next layer can be drawn without a new setup.
void DenseCloudController::ReleaseGl() {
  meshLayer.ReleaseGl();
  if (pointRenderer.Ready()) pointRenderer.ReleaseBuffers();
  view3d.ReleaseGl();
  overlays.ReleaseGl();
  roofMask.ReleaseGl();
}

void DenseCloudController::DrawProposal(AreaPolygonTool& areaTool, AppSettings& settings,
                                        const SaveSettingsFn& save) {
  // A stopped run is put back first, also while the panel is closed.
  RestoreStoppedRun(settings);
  DenseProposal::Context context;
  context.projectReady = !projectFolder.empty() && block;
  // A running job or a stopped run counts like a finished product, since in both cases the project
  // needs no first proposal.
  context.hasProducts = !layers.empty() || JobRunning() || stoppedRunFound;
  context.productsFolder = productsFolder;
  // The lambda holds references to this call's parameters, so it may be used only while they live.
  // It clears the area tool first, because a run from the proposal covers the whole block.
  context.generate = [this, &areaTool, &settings] {
    areaTool.Clear();
    StartGenerate(nullptr, settings);
  };
  context.traceArea = panel.hooks.traceArea;
  proposal.DrawProposal(estimate, settings, save, context);
}

// ---------------------------------------------------------------- starting jobs

void DenseCloudController::StartGenerate(const DenseArea* area, const AppSettings& settings, int levelOverride) {
  // A level of 0 or more given by the caller marks the navigation run. Such a run uses a fixed
  // folder that is emptied first, takes no area, writes no resume.txt and asks for neither the
  // stereo network nor the solid surface.
  const bool navigation = levelOverride >= 0;
  const int level = navigation ? levelOverride : std::clamp(settings.denseLevel, 0, 3);
  if (navigation) area = nullptr;
  if (JobRunning() || projectFolder.empty() || productsFolder.empty()) return;
  const fs::path densor = DensorPath();
  if (!Exists(densor)) {
    SetStatus(std::string(Translate("lmtr.dense.error_missing")) + " densor", false);
    return;
  }
  const bool mode3d = ObjectIs3d(settings);
  // Made before the folder is chosen, because this text is the key by which a stopped run is
  // found.
  const std::string settingsText = DenseSettingsText(level, mode3d, settings, area);

  std::error_code ec;
  if (navigation) {
    run.runFolder = productsFolder / "densa_navigazione";
    run.navigationLevel = level;
    // The hook is called before the old files are deleted; it is optional.
    if (releaseFolder) releaseFolder(run.runFolder, true);
    fs::remove_all(run.runFolder, ec);
  } else {
    stoppedRunMessage.clear();
    run.runFolder = FindStoppedRun(settingsText);
    if (!run.runFolder.empty()) {
      LogInfo("[dense] resuming the stopped run in %s", Utf8(run.runFolder).c_str());
    } else {
      try {
        run.runFolder = UniqueLayerFolder("densa");
      } catch (const fs::filesystem_error& e) {
        SetStatus(std::string(Translate("lmtr.dense.error_start")) + " " + e.what(), false);
        run.runFolder.clear();
        return;
      }
    }
  }
  if (!navigation && releaseFolder) releaseFolder(run.runFolder, true);
  fs::create_directories(run.runFolder, ec);
  if (!navigation) {
    // While this file is there the run counts as unfinished. EndDenseJob removes it after a
    // success; after a stop or a failure it stays, and the same settings lead back to this folder.
    const base::Status written = base::WriteFileAtomic(run.runFolder / "resume.txt", settingsText);
    if (!written.ok()) LogError("dense", "resume.txt: %s", written.message().c_str());
  }
  run.navigationRun = navigation;
  // The navigation cloud gets its orthophoto whatever the operator's chain setting says; a 3d run
  // gets none.
  run.chainOrtho = navigation ? !mode3d : (!mode3d && settings.denseChainOrtho);

  std::vector<std::string> args = {Utf8(projectFolder), "--out", Utf8(run.runFolder), "--level", std::to_string(level)};
  if (settings.denseDevice == 1) args.push_back("--cpu");
  if (!settings.denseCoarseFill) args.insert(args.end(), {"--coarse-fill", "0"});
  if (mode3d) {
    args.insert(args.end(), {"--mode", "3d"});
  } else {
    if (!settings.denseRoofFill) args.push_back("--no-roof-fill");
    if (!settings.denseSamEdges) args.push_back("--no-sam-edges");
    if (settings.denseStereoNetwork && !navigation) args.insert(args.end(), {"--matcher", "ai"});
    // A negative value means no choice was made: the option is left out and densor decides.
    if (settings.denseRegularize >= 0) args.insert(args.end(), {"--regularize", settings.denseRegularize ? "on" : "off"});
    if (const std::string overlap = PairOverlapText(settings); !overlap.empty())
      args.insert(args.end(), {"--pair-overlap", overlap});
    // densor is told to leave the orthophoto out. When one is wanted, EndDenseJob notes the folder
    // in run.pendingOrtho and Poll starts a job of its own, so the cloud can be shown first.
    args.push_back("--no-ortho");
    if (settings.denseSolid && !navigation) args.push_back("--mesh");
  }
  if (area && area->Usable()) {
    if (area->WriteAreaFile(run.runFolder / "area.txt", nullptr))
      args.insert(args.end(), {"--area-file", Utf8(run.runFolder / "area.txt")});
    // A copy outside the run folder, which RestoreStoppedRun puts back into the area tool when
    // there is no run to resume.
    area->WriteAreaFile(productsFolder / "zona.txt", nullptr);
  }
  if (navigation && mode3d) args.push_back("--no-mesh");
  run.cancelFile = run.runFolder / "cancel.flag";
  // A resumed folder can still hold the flag that stopped it; it has to go before densor starts.
  RemoveFile(run.cancelFile);
  args.insert(args.end(), {"--cancel-file", Utf8(run.cancelFile)});
  run.enoughFile = run.runFolder / "enough.flag";
  RemoveFile(run.enoughFile);
  ResetSolidProgress();
  // What an earlier run in this folder left of its solid surface would otherwise be shown as the
  // progress of this one.
  RemoveFile(run.runFolder / "solid_preview.png");
  RemoveFile(run.runFolder / "solid_progress.json");
  fs::remove_all(run.runFolder / "solid_tiles", ec);
  ++run.runCounter;
  args.insert(args.end(), {"--enough-file", Utf8(run.enoughFile)});
  args.push_back("--las-ready");

  // Poll decides by these fields whether the octree is still to be made, the cloud is already
  // shown and the LAS can go, so nothing of the last run may stay in them.
  run.lasReadyPath.clear();
  run.shownBeforeLaz = false;
  run.octreeFailed = false;
  progress.octreeEnd.clear();
  run.cloudRun = true;
  run.orthoJob = false;
  run.expectedCloud = run.runFolder / "cloud.laz";
  progress.lastOutput.clear();
  status.message.clear();
  status.notes.clear();
  progress.jobStart = Clock::now();
  water.NewRun();
  // When Begin returns true densor is held back with its arguments until the water zones are
  // answered, and FinishWaterZones starts it. Until then no process exists, but run.runFolder
  // stays set for the held run.
  if (!navigation && !mode3d && settings.denseRoofFill && settings.denseWaterAi &&
      water.Begin(productsFolder, densor, args)) {
    progress.BeginPhase("water");
    return;
  }
  if (!StartProcess(densor, args, "start")) run.runFolder.clear();
}

// Works on the shown layer, into its own folder. full goes before level, and level 0 passes no
// level option. The navigation layer is not made at full resolution even when full is true. When
// CanStartOrtho refuses, nothing is said to the operator.
void DenseCloudController::StartOrtho(int level, bool full) {
  if (!CanStartOrtho()) return;
  if (block && block->IsSatellite()) {
    SetStatus(Translate("lmtr.dense.satellite_not_yet"), true);
    LogInfo("[dense] orthophoto not started: a satellite block (docs/RAV_OVAZEZ.md F-S5)");
    return;
  }
  const fs::path densor = DensorPath();
  if (!Exists(densor)) {
    SetStatus(std::string(Translate("lmtr.dense.error_missing")) + " densor", false);
    return;
  }
  run.runFolder = shownFolder;
  if (releaseFolder) releaseFolder(run.runFolder, true);
  run.cloudRun = false;
  run.orthoJob = true;
  run.navigationOrtho = IsNavigationCloudShown();
  run.cancelFile.clear();
  run.expectedCloud.clear();
  progress.lastOutput.clear();
  // The navigation orthophoto starts by itself, so it leaves the operator's last message in place.
  if (!run.navigationOrtho) status.message.clear();
  progress.jobStart = Clock::now();
  const bool fullAsked = full && !run.navigationOrtho;
  std::vector<std::string> args = {"--ortho", Utf8(projectFolder), Utf8(run.runFolder)};
  if (fullAsked)
    args.push_back("--full");
  else if (level > 0)
    args.insert(args.end(), {"--level", std::to_string(level)});
  run.cancelFile = run.runFolder / "cancel.flag";
  RemoveFile(run.cancelFile);
  args.insert(args.end(), {"--cancel-file", Utf8(run.cancelFile)});
  LogInfo("[dense] orthophoto of %s%s", Utf8(run.runFolder).c_str(),
          fullAsked ? " at the full resolution of the images" : "");
  // Without a process EndOrthoJob will not run, so its resets are done here.
  if (!StartProcess(densor, args, "ortho")) {
    run.runFolder.clear();
    run.orthoJob = false;
    run.navigationOrtho = false;
  }
}

// Called by Poll when the water answer is there. An empty run folder means the run was cancelled
// while it waited, and densor is then not started.
void DenseCloudController::FinishWaterZones() {
  const DenseWaterZones::HeldRun held = water.Finish();
  if (held.start && !run.runFolder.empty() && !StartProcess(held.program, held.arguments, "start")) run.runFolder.clear();
}

void DenseCloudController::ProbeGpu() { device.ProbeGpu(DensorPath()); }

// Runs octor in octreeJob, beside densor or after it; the base cloud's octor is the main job
// instead. A failure is only logged: TakeLine ignores it, as Poll tries again with the LAZ once
// densor has ended well, while there a second failure ends the run.
bool DenseCloudController::StartOctor(const fs::path& lasPath) {
  const std::vector<std::string> args = {"--input", Utf8(lasPath), "--output", Utf8(run.runFolder), "--no-outlier-filter"};
  const fs::path octor = OctorPath();
  LogInfo("[dense] start %s %s", Utf8(octor).c_str(), Joined(args).c_str());
  auto record = ChildProcess::Create();
  std::string error;
  if (!record->Start(octor, args, &error)) {
    LogError("dense", "octree: %s", error.c_str());
    return false;
  }
  EndJobRecord(octreeJob);
  octreeJob = std::move(record);
  // A phase of its own: nothing of the matching's last line carried into it.
  progress.BeginPhase("octree");
  return true;
}

// Starts the main job and its phase. The old record is replaced only after the new process has
// started. On failure the status is set here, but the run's fields are not touched: each caller
// clears run.runFolder and its own marks.
bool DenseCloudController::StartProcess(const fs::path& program, const std::vector<std::string>& arguments,
                                        const std::string& phase) {
  run.lastArguments = arguments;
  LogInfo("[dense] start %s %s", Utf8(program).c_str(), Joined(arguments).c_str());
  auto record = ChildProcess::Create();
  std::string error;
  if (!record->Start(program, arguments, &error)) {
    SetStatus(std::string(Translate("lmtr.dense.error_start")) + " " + error, false);
    LogError("dense", "%s", status.message.c_str());
    return false;
  }
  EndJobRecord(mainJob);
  mainJob = std::move(record);
  progress.BeginPhase(phase);
  return true;
}

// ---------------------------------------------------------------- following jobs

// densor's readable progress lines ("avanzamento: ...") beside its PROGRESS
// lines, and its note that the solid surface closes early.
bool DenseCloudController::IsProgressReport(const std::string& line) {
  // rfind with position 0 tests for a prefix only. EndDenseJob uses this to pass over progress
  // lines when it looks for the reason of a failure.
  return line.rfind("avanzamento: ", 0) == 0 || line.rfind("PROGRESS ", 0) == 0 || line.rfind("BASTA ", 0) == 0;
}

void DenseCloudController::KeepOutputLine(std::string line) {
  progress.lastOutput.push_back(std::move(line));
  while (progress.lastOutput.size() > kKeptOutputLines) progress.lastOutput.pop_front();
}

// No limit is applied here: what a process printed just before its end often holds the reason of a
// failure. These lines are not read as progress either.
void DenseCloudController::AppendRemaining(ChildProcess& job) {
  for (std::string& line : job.TakeLines()) progress.lastOutput.push_back(std::move(line));
}

// Sorts one line of output: the announced LAS, a PROGRESS report, a percentage behind a bracketed
// label, and the rest, kept for error messages. followLasReady is true only for densor's output in
// a cloud run.
void DenseCloudController::TakeLine(const std::string& line, bool followLasReady) {
  // The prefix has 9 characters, so substr(9) is valid even when no path follows; a path with
  // spaces is kept whole.
  if (followLasReady && line.size() > 8 && line.rfind("LASREADY ", 0) == 0) {
    const std::string path = line.substr(9);
    run.lasReadyPath = fs::path(std::u8string(path.begin(), path.end()));
    if (!octreeJob) StartOctor(run.lasReadyPath);
    return;
  }
  // While octor is building, its own progress is the one shown; densor's lines would pull the
  // phase away from it.
  if (followLasReady && octreeJob && line.rfind("PROGRESS ", 0) == 0) return;
  char key[32] = {0};
  int done = 0, total = 0, used = 0;
  // "PROGRESS depth 3 12 image" gives key "depth", 3 of 12 and the rest "image". %31s leaves room
  // for the terminator. %n does not count in sscanf's result, so used > 0 confirms that it was
  // reached.
  if (std::sscanf(line.c_str(), "PROGRESS %31s %d %d%n", key, &done, &total, &used) == 3 && used > 0) {
    if (progress.phaseKey != key) {
      progress.phaseKey = key;
      progress.phaseStart = progress.lastProgress = Clock::now();
    } else if (done != progress.doneCount) {
      // Moved only when the count changes, so the time since lastProgress tells how long the work
      // has stood still.
      progress.lastProgress = Clock::now();
    }
    progress.doneCount = done;
    progress.totalCount = total;
    // -1 stands for an unknown share when there is no total; 3 of 12 gives 0.25.
    progress.progressFraction = total > 0 ? static_cast<float>(done) / static_cast<float>(total) : -1.0f;
    std::string rest = line.substr(static_cast<size_t>(used));
    rest.erase(0, rest.find_first_not_of(' ') == std::string::npos ? rest.size() : rest.find_first_not_of(' '));
    progress.progressText = rest.empty() ? std::to_string(done) + "/" + std::to_string(total) : TranslateChildText(rest);
    return;
  }
  char label[32] = {0};
  float percent = 0;
  // "[label] 42%" gives the fraction 0.42. Such a line has no count, so the total is set to 0.
  if (std::sscanf(line.c_str(), " [%31[^]]] %f%%", label, &percent) == 2) {
    progress.totalCount = 0;
    progress.progressFraction = std::clamp(percent / 100.0f, 0.0f, 1.0f);
    progress.progressText = TranslateChildText(label);
    return;
  }
  KeepOutputLine(line);
}

void DenseCloudController::DrainOutput(ChildProcess& job, bool followLasReady) {
  for (const std::string& line : job.TakeLines()) TakeLine(line, followLasReady);
}

// Called again and again to move the jobs along: background answers, a waiting orthophoto, new
// output, then the ends. It returns the seconds since the cancel request while densor is still
// stopping, and 0 otherwise. A finished process is handled by one call, which frees its record
// before any End...Job method runs.
double DenseCloudController::Poll(AppSettings& settings, const SaveSettingsFn& save) {
  device.TakeGpuProbe();
  if (water.AnswerReady()) FinishWaterZones();
  if (!mainJob && !octreeJob && !run.pendingOrtho.empty()) {
    const fs::path folder = run.pendingOrtho;
    // Cleared before the start, so the chain is tried once. If another layer has been shown
    // meanwhile the orthophoto is dropped, since StartOrtho would work on that layer.
    run.pendingOrtho.clear();
    if (folder == shownFolder) {
      if (IsNavigationCloudShown()) {
        // Level 3 gives 2, while levels 0, 1 and 2 all give 1.
        const int level = std::max(1, run.navigationLevel - 1);
        LogInfo("[dense] chain: the navigation orthophoto (images at level %d)", level);
        StartOrtho(level, false);
      } else if (CanStartOrtho()) {
        LogInfo("[dense] chain: the orthophoto of %s", Utf8(folder).c_str());
        run.chainedOrtho = true;
        StartOrtho(0, false);
        // StartOrtho returns nothing, so an empty mainJob tells that it failed. It may have
        // cleared the status by then, so the message of the finished cloud is put back with a
        // note.
        if (!mainJob) {
          run.chainedOrtho = false;
          SetDoneMessage();
          AddStatusNote(Translate("lmtr.dense.ortho_todo"));
        }
      }
    }
  }
  // Output comes before the tests for the end, because a LASREADY line here can start octor and
  // change which branch is taken below.
  if (mainJob) DrainOutput(*mainJob, run.cloudRun);
  if (!mainJob && !octreeJob) return 0;
  if (octreeJob) DrainOutput(*octreeJob, false);

  double result = 0;
  if (mainJob && !mainJob->Finished() && run.cancelRequested) {
    result = SecondsSince(run.cancelTime);
    if (result > kCancelGraceSeconds) {
      LogError("dense", "densor still running %.0f s after the cancel: ended", kCancelGraceSeconds);
      run.cancelRequested = false;
      // The exit is then picked up by this call or a later one, like any other end of densor.
      mainJob->Terminate();
      result = 0;
    }
  }
  if (mainJob && !mainJob->Finished()) {
    // densor is still at work, so only the end of octor matters here: it means the cloud can be
    // shown before the LAZ is complete.
    if (!octreeJob || !octreeJob->Finished()) return result;
    const uint32_t code = octreeJob->ExitCode();
    progress.octreeEnd = DescribeProgramSignal("octor", octreeJob->Signal(), octreeJob->PeakMemoryBytes(), nullptr);
    AppendRemaining(*octreeJob);
    octreeJob.reset();
    if (code != 0) {
      LogError("dense", "octree failed (exit %u): the generation is stopped", code);
      // Set before Cancel, so that EndDenseJob tells this stop from one asked for by the operator.
      run.octreeFailed = true;
      Cancel();
      return 0;
    }
    // From here on a failure of densor costs only the LAZ, and EndDenseJob words its message
    // accordingly.
    run.shownBeforeLaz = true;
    ScanLayers();
    ShowLayer(run.runFolder);
    SetStatus(Translate("lmtr.dense.shown_laz_pending"), true);
    LogInfo("[dense] layer shown, the LAZ still being written");
    return 0;
  }

  uint32_t code = 0;
  progress.endSignal = 0;
  progress.endPeakMemory = 0;
  if (mainJob) {
    code = mainJob->ExitCode();
    progress.endSignal = mainJob->Signal();
    progress.endPeakMemory = mainJob->PeakMemoryBytes();
    LogInfo("[dense] densor ended: exit %u, peak %s", code,
            progress.endPeakMemory > 0 ? MemoryText(progress.endPeakMemory).c_str() : "?");
    AppendRemaining(*mainJob);
    mainJob.reset();
    if (octreeJob) {
      if (code == 0) return 0;  // octor still works on the announced cloud
      // densor failed, so the octree of its cloud is no longer wanted; octor is ended and the run
      // goes on to its failed end.
      EndJobRecord(octreeJob);
    } else if (run.shownBeforeLaz && code == 0 && !run.lasReadyPath.empty() && Exists(run.expectedCloud)) {
      // The octree is shown and the LAZ exists, so the announced LAS is no longer needed.
      RemoveAnnouncedLas(run.lasReadyPath, run.runFolder);
    } else if (run.cloudRun && code == 0 && progress.phaseKey != "octree" && Exists(run.expectedCloud)) {
      RemoveFile(run.cancelFile);
      // No octree was made during the run, so it is built from the LAZ now. mainJob is empty from
      // here, and the run ends in the branch below when octor is done.
      if (StartOctor(run.expectedCloud)) return 0;
      code = 1;
      run.octreeFailed = true;
    }
  } else {
    if (!octreeJob->Finished()) return result;
    code = octreeJob->ExitCode();
    progress.octreeEnd = DescribeProgramSignal("octor", octreeJob->Signal(), octreeJob->PeakMemoryBytes(), nullptr);
    AppendRemaining(*octreeJob);
    octreeJob.reset();
    RemoveFile(run.cancelFile);
    // A terminated octor is a cancel, not a failed octree.
    if (code != 0 && code != ChildProcess::kTerminatedExitCode) run.octreeFailed = true;
    // The LAS goes only when the LAZ is there; without it the LAS may be the only copy of the
    // points.
    if (!run.lasReadyPath.empty() && Exists(run.expectedCloud)) RemoveAnnouncedLas(run.lasReadyPath, run.runFolder);
  }
  const double seconds = SecondsSince(progress.jobStart);
  // Done before the job's end is handled, because EndDenseJob clears run.runFolder, where the
  // report is read from.
  if (code == 0 && run.cloudRun) LearnTimeModel(settings, save);
  if (baseCloud.tieCloudJob)
    EndTieCloudJob(code, seconds);
  else if (run.orthoJob)
    EndOrthoJob(code, seconds);
  else
    EndDenseJob(code, seconds, settings);
  return 0;
}

// Learns how many seconds a matched megapixel takes, separately for GPU and CPU. The solid
// surface's time is taken out: total 700 s, solid 100 s and 300 megapixels give 2.0. A run with
// the stereo network is left out, as its time would not fit runs without it.
void DenseCloudController::LearnTimeModel(AppSettings& settings, const SaveSettingsFn& save) {
  const auto report = ReadJson(run.runFolder / "report.json");
  if (!report) return;
  if (const json* network = Object(*report, "stereoNetwork"); network && Number(*network, "pairs") > 0) {
    LogInfo("[dense] time model unchanged: a run with the stereo network");
    return;
  }
  const double mpx = Number(*report, "matchedMpx");
  const json* seconds = Object(*report, "seconds");
  // A run of one megapixel or less is not learned from: fixed costs would weigh too much, and a
  // missing value reads as 0.
  if (mpx <= 1.0 || !seconds) return;
  const json* solid = Object(*report, "solid");
  const double solidSeconds = solid ? Number(*solid, "seconds") : 0;
  const double perMpx = std::max(Number(*seconds, "total") - solidSeconds, 0.0) / mpx;
  if (perMpx <= 0) return;
  const bool gpu = Text(*report, "sgmDevice").rfind("GPU", 0) == 0;
  double& stored = gpu ? settings.denseSecondsPerMpxGpu : settings.denseSecondsPerMpx;
  // The first measure is taken as it is, later ones count for half: stored 2.0 and a run of 3.0
  // give 2.5.
  stored = stored <= 0 ? perMpx : 0.5 * stored + 0.5 * perMpx;
  LogInfo("[dense] time model (%s): %.3f s per matched megapixel (this run %.3f)", gpu ? "GPU" : "CPU", stored, perMpx);
  if (save) save("dense time model");
}

// Ends one of three jobs: the navigation orthophoto, which only goes to the log; one chained to a
// cloud, which joins that cloud's message; or one the operator asked for, with a message of its
// own.
void DenseCloudController::EndOrthoJob(uint32_t code, double seconds) {
  run.orthoJob = false;
  // Both the exit code and the file are asked for.
  const bool made = code == 0 && Exists(run.runFolder / "ortho.tif");
  // Read before cancelRequested is cleared below. An orthophoto finished in spite of a late cancel
  // counts as made.
  const bool stopped = !made && run.cancelRequested;
  run.cancelRequested = false;
  if (!run.cancelFile.empty()) {
    RemoveFile(run.cancelFile);
    run.cancelFile.clear();
  }
  const std::string lastLine = progress.lastOutput.empty() ? std::string() : progress.lastOutput.back();
  if (run.navigationOrtho) {
    run.navigationOrtho = run.chainedOrtho = false;
    if (!made && !lastLine.empty())
      LogError("dense", "navigation orthophoto: exit %u: %s", code, lastLine.c_str());
    LogInfo("[dense] navigation orthophoto: exit %u after %.1f s", code, seconds);
    run.runFolder.clear();
    return;
  }
  if (made) run.orthoPath = run.runFolder / "ortho.tif";
  if (run.chainedOrtho) {
    run.chainedOrtho = false;
    // The message gives one time for cloud and orthophoto together: 300 s and 40 s show as 340.
    progress.lastJobSeconds += seconds;
    if (made) {
      const std::string item = Translate("lmtr.dense.done_ortho");
      // Goes in third place: points, surface model and solid become points, surface model,
      // orthophoto and solid. With fewer than two results it goes to the end.
      progress.results.insert(progress.results.size() < 2 ? progress.results.end() : progress.results.begin() + 2, item);
    }
    SetDoneMessage();
    if (!made) {
      AddStatusNote(Translate("lmtr.dense.ortho_todo"));
      if (!lastLine.empty()) LogError("dense", "chained orthophoto: exit %u: %s", code, lastLine.c_str());
    }
  } else {
    std::string message;
    if (stopped)
      message = Translate("lmtr.dense.ortho_stopped");
    else if (made)
      message = TranslateFormat("lmtr.dense.ortho_done", seconds);
    else if (progress.endSignal != 0)
      message = DescribeProgramSignal("densor", progress.endSignal, progress.endPeakMemory, "lmtr.dense.memory_advice");
    else
      message = TranslateFormat("lmtr.dense.failed", static_cast<int>(code));
    // The last line of output is added only when the exit code is all there is; after a stop or a
    // signal the message already names the reason.
    if (code != 0 && !stopped && progress.endSignal == 0 && !lastLine.empty()) message += "\n" + lastLine;
    SetStatus(message, code == 0 || stopped);
  }
  LogInfo("[dense] ortho job end: exit %u after %.1f s", code, seconds);
  run.runFolder.clear();
}

// Turns the exit code and report.json into the status, the notes and the shown layer, then clears
// the run for the next one. On failure the order of the tests matters: a cloud already on screen
// comes first, then a failed octree, then a cancel, a signal and the plain exit code.
void DenseCloudController::EndDenseJob(uint32_t code, double seconds, AppSettings& settings) {
  std::error_code ec;
  // A navigation run cannot be resumed, so what it left is deleted. Any other run keeps its folder
  // and resume.txt.
  if (run.navigationRun && code != 0) fs::remove_all(run.runFolder, ec);
  if (code != 0) {
    if (run.shownBeforeLaz) {
      SetStatus(Translate("lmtr.dense.shown_no_laz"), true);
      AddStatusNote(Translate("lmtr.dense.laz_todo"));
    } else if (run.octreeFailed) {
      SetStatus(Translate("lmtr.dense.octree_failed"), true);
      // octor ended by the system: why, before what to do.
      if (!progress.octreeEnd.empty()) AddStatusNote(progress.octreeEnd);
      AddStatusNote(Translate("lmtr.dense.octree_todo"));
    } else if (code == ChildProcess::kTerminatedExitCode) {
      SetStatus(Translate("lmtr.dense.cancelled"), true);
    } else if (progress.endSignal != 0) {
      // Its last lines are progress, not the reason.
      SetStatus(DescribeProgramSignal("densor", progress.endSignal, progress.endPeakMemory, "lmtr.dense.memory_advice"), false);
    } else {
      std::string message = TranslateFormat("lmtr.dense.failed", static_cast<int>(code));
      std::string detail;
      for (size_t i = 0; i < progress.lastOutput.size(); ++i)
        if (progress.lastOutput[i].find("== ERRORE") != std::string::npos) {
          // The heading has no detail of its own; the reason is on the line after it, if there is
          // one.
          if (i + 1 < progress.lastOutput.size()) detail = progress.lastOutput[i + 1];
          break;
        }
      // Else the last line that is not a progress report.
      for (auto it = progress.lastOutput.rbegin(); detail.empty() && it != progress.lastOutput.rend(); ++it)
        if (!IsProgressReport(*it)) detail = *it;
      if (!detail.empty()) message += "\n" + detail;
      SetStatus(message, false);
    }
  } else {
    // A first message, kept as it is by a navigation run, which fills no results; for other runs
    // SetDoneMessage replaces it below when there are any.
    SetStatus(TranslateFormat(run.navigationRun ? "lmtr.dense.navigation_done" : "lmtr.dense.done", seconds), true);
    status.notes.clear();
    progress.results.clear();
    progress.lastJobSeconds = seconds;
    // Gathered here and added only after the final message is set, since the notes belong to the
    // message stored in notesOf.
    std::vector<std::string> notes;
    if (const auto report = ReadJson(run.runFolder / "report.json")) {
      const json& r = *report;
      if (!run.navigationRun) {
        if (Number(r, "points") > 0) progress.results.push_back(TranslateFormat("lmtr.dense.done_points", Number(r, "points") / 1e6));
        if (Number(r, "dsmCell") > 0 && Exists(run.runFolder / "dsm.tif"))
          progress.results.push_back(TranslateFormat("lmtr.dense.done_dsm", Number(r, "dsmCell") * 100));
      }
      if (const json* solid = Object(r, "solid")) {
        const double voxel = Number(*solid, "voxel", 0), growth = Number(*solid, "voxelGrowth", 1.0);
        if (!run.navigationRun && Flag(*solid, "ok") && !Text(*solid, "mesh").empty())
          progress.results.push_back(Translate("lmtr.dense.done_solid"));
        if (Flag(*solid, "tooLarge"))
          notes.push_back(TranslateFormat("lmtr.dense.solid_refused", Number(*solid, "estimatedPoints") / 1e6));
        else if (Flag(*solid, "ok") && growth > 1.01)
          notes.push_back(TranslateFormat("lmtr.dense.solid_reduced", voxel * 100, voxel * 100 / growth));
      }
      if (water.Failed() && !run.navigationRun) notes.push_back(Translate("lmtr.dense.water_todo"));
      if (const json* unmeasured = Object(r, "unmeasured"); unmeasured && Number(*unmeasured, "areaM2") > 0)
        notes.push_back(TranslateFormat("lmtr.dense.unmeasured_todo", Number(*unmeasured, "areaM2")));
      // A large share of the ground seen twice without a height, and the setting that would pair it.
      if (const json* coverage = Object(r, "coverage"); coverage && !run.navigationRun) {
        // The covered share as an empty percentage: 0.85 gives 15. A missing value counts as fully
        // covered.
        const double empty = 100.0 * (1.0 - Number(*coverage, "coveredShare", 1.0));
        const std::string setting = CoverageSettingText(Text(*coverage, "setting"));
        if (Flag(*coverage, "largeEmpty") && !setting.empty())
          notes.push_back(TranslateFormat("lmtr.dense.coverage_todo", empty, setting.c_str()));
        else if (Flag(*coverage, "largeEmpty"))
          notes.push_back(TranslateFormat("lmtr.dense.coverage_unmatched", empty));
      }
      if (const json* check = Object(r, "orientationCheck")) {
        const auto it = check->find("misoriented");
        if (it != check->end() && it->is_array()) {
          std::string names;
          int count = 0;
          for (const json& item : *it)
            if (item.is_string()) {
              if (!names.empty()) names += ", ";
              names += item.get<std::string>();
              ++count;
            }
          if (count > 0) notes.push_back(TranslateFormat("lmtr.dense.misoriented_todo", count, names.c_str()));
        }
      }
      if (const json* network = Object(r, "stereoNetwork"); network && !run.navigationRun) {
        const int pairs = static_cast<int>(Number(*network, "pairs"));
        const int sgmPairs = static_cast<int>(Number(*network, "sgmPairs"));
        // No network pairs and an error text mean that the network did not run at all. Otherwise
        // the note gives the pairs matched without it: pairs 8 and sgmPairs 2 read as 2 of 10.
        if (pairs == 0 && !Text(*network, "error").empty())
          notes.push_back(TranslateFormat("lmtr.dense.network_unavailable_todo", Text(*network, "error").c_str()));
        else if (sgmPairs >= 1)
          notes.push_back(TranslateFormat("lmtr.dense.network_partial_todo", sgmPairs, pairs + sgmPairs));
      }
    }
    if (!progress.results.empty()) SetDoneMessage();
    status.notesOf = status.message;
    for (const std::string& note : notes) {
      AddStatusNote(note);
      LogInfo("[dense] %s", note.c_str());
    }
    if (run.shownBeforeLaz && run.runFolder == shownFolder) {
      // The cloud is shown already; the list learns of the DSM written since.
      ScanLayers();
      ReadLayerGsd();
    } else {
      ScanLayers();
      ShowLayer(run.runFolder);
    }
    settings.denseShowPlan = true;
    // Without this file the folder no longer counts as a stopped run, so neither the search nor
    // the panel offers to resume it.
    if (run.cloudRun) RemoveFile(run.runFolder / "resume.txt");
    // Only noted here: the fields of this run are still in use, so Poll starts the orthophoto at a
    // later call. A satellite block is left out because StartOrtho would refuse it.
    if (run.cloudRun && run.chainOrtho && Exists(run.runFolder / "dsm.tif") && !(block && block->IsSatellite()))
      run.pendingOrtho = run.runFolder;
  }
  // Success and failure both end here. pendingOrtho is not cleared, since Poll still needs it.
  run.octreeFailed = false;
  progress.octreeEnd.clear();
  run.cancelRequested = false;
  RemoveFile(run.enoughFile);
  run.enoughFile.clear();
  ResetSolidProgress();
  LogInfo("[dense] %sjob end: exit %u after %.1f s: %s", run.navigationRun ? "navigation cloud " : "", code, seconds,
          status.message.c_str());
  run.navigationRun = false;
  // Cleared near the end, after the steps above that read or remove files in the folder.
  run.runFolder.clear();
  run.shownBeforeLaz = false;
}

}  // namespace lumetra
