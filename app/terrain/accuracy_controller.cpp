/*
 * Runs the accuracy panel: it imports reference surfaces into the project, compares a product's
 * surface with a reference or another product, and lists the reports found on disk. StartImport
 * and StartCompare create the single job and give it to a worker thread, and while a job exists no
 * other starts. The worker stores its outcome and sets done last; Poll, called first in DrawPanel,
 * then joins the thread, takes the outcome and reads the folders again. The phase text is shared
 * under the job's mutex, and cancelling is a flag the worker looks at when it reports progress.
 */
#include "app/assistant/ask_buttons.h"
#include "app/terrain/accuracy_controller.h"

#include "app/dense/area_polygon_tool.h"
#include "app/dense/product_files.h"

#include <GL/gl.h>
#include <gdal_priv.h>
#include <imgui.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include "base/json.h"

#include "app/foundation/file_dialog.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"
#include "app/terrain/terrain_folder.h"
#include "app/support/desktop_open.h"
#include "base/atomic_file.h"
#include "base/path_text.h"
#include "base/text.h"
#include "pg/image_pyramid.h"
#include "pg/proj_data.h"
#include "pg/terrain/surface_compare.h"
#include "project/layout.h"

namespace lumetra {

namespace fs = std::filesystem;
using nlohmann::json;

// Makes a folder name from free text. It works by bytes, so a two-byte UTF-8 letter becomes two
// underscores: "Zoë 1" gives "Zo___1". The result has 1 to 40 characters, with "x" for empty text.
std::string SanitizeName(const std::string& text) {
  std::string out;
  // The unsigned type matters: std::isalnum is undefined for the negative values a plain char can
  // hold.
  for (unsigned char c : text) out += (std::isalnum(c) && c < 128) || c == '-' || c == '_' ? static_cast<char>(c) : '_';
  if (out.size() > 40) out.resize(40);
  return out.empty() ? "x" : out;
}

// Lists a dsm.tif lying directly in the active products folder first, then those of its subfolders
// in path order. Without a project or a products folder the list is empty.
std::vector<AccuracyProduct> ProjectSurfaceProducts(const fs::path& projectFolder) {
  std::vector<AccuracyProduct> out;
  if (projectFolder.empty()) return out;
  const fs::path products = project::ProjectLayout::ActiveProductsFolder(projectFolder);
  if (products.empty()) return out;
  std::error_code ec;
  std::vector<fs::path> folders;
  // increment sets ec anew before the condition reads it, so an error from testing one entry does
  // not end the loop; an error of the listing itself does, and keeps what was found so far.
  for (fs::directory_iterator it(products, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_directory(ec) && fs::is_regular_file(it->path() / "dsm.tif", ec) &&
        denseproducts::ProductFolderReadable(it->path(), "accuracy"))
      folders.push_back(it->path());
  // A directory listing has no fixed order; sorting keeps the positions in the product list the
  // same from call to call.
  std::sort(folders.begin(), folders.end());
  if (fs::is_regular_file(products / "dsm.tif", ec)) out.push_back({products.filename().string(), products / "dsm.tif"});
  for (const auto& f : folders) out.push_back({f.filename().string(), f / "dsm.tif"});
  return out;
}

namespace {

// A file or folder name as the lists, labels and reports show it: UTF-8, with
// U+FFFD for the bytes of a name written in another encoding (the report's
// JSON writer refuses anything else).
std::string NameText(const fs::path& name) { return base::SanitizeUtf8(base::PathText(name)); }

// Does not throw on bad content: a file that cannot be opened gives null and malformed text a
// discarded value. Neither is an object, so the callers' is_object test covers both.
json ReadJson(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return json();
  return json::parse(in, nullptr, false);
}

// A missing or non-numeric entry counts as 0, so the panel shows 0.00 for a figure the report
// lacks.
double Number(const json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_number() ? it->get<double>() : 0.0;
}

std::string Text(const json& o, const char* key, const std::string& fallback) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// The worker replaces the string while the panel may be copying it, so both sides hold the mutex.
void SetPhase(AccuracyJob* j, const char* phase) {
  std::lock_guard<std::mutex> lock(j->mutex);
  j->phase = phase;
}

// Body of the import thread: reads the source into a height grid, then writes reference.tif and
// meta.json into target. Each way out sets the message before done, because Poll reads the message
// as soon as it sees done.
void ImportWorker(AccuracyJob* j, dense::SurfaceSource source, fs::path target) {
  dense::SurfaceGrid grid;
  std::string error;
  auto progress = [j](double f, const char* p) {
    // The "cloud" phase fills the bar from 0 to 1, while any other phase counts half: 0.6 of it
    // shows as 0.3.
    j->fraction = std::string(p) == "cloud" ? f : f / 2;
    SetPhase(j, p);
    // The return value carries the cancel flag back to the loader: false once cancelling was asked
    // for.
    return !j->cancel.load();
  };
  if (!dense::LoadSurface(source, 0, grid, progress, &error)) {
    j->message = error;
    j->done = true;
    return;
  }
  SetPhase(j, "write");
  std::error_code ec;
  // The error is not looked at here: without the folder the raster cannot be created, and that
  // failure is reported below.
  fs::create_directories(target, ec);
  // With no drivers registered the lookup below would give null and the import would end as
  // unwritable.
  if (GDALGetDriverCount() == 0) GDALAllRegister();
  GDALDriver* drv = GetGDALDriverManager()->GetDriverByName("GTiff");
  pg::GdalDatasetPtr ds(drv ? drv->Create((target / "reference.tif").string().c_str(), grid.cols, grid.rows, 1,
                                           GDT_Float32, nullptr)
                             : nullptr);
  if (!ds) {
    j->message = "cannot write reference.tif";
    j->done = true;
    return;
  }
  double gt[6];
  std::copy(grid.transform.begin(), grid.transform.end(), gt);
  ds->SetGeoTransform(gt);
  OGRSpatialReference srs;
  // A reference system that cannot be read leaves the raster without one; its text still goes into
  // meta.json, which ReloadReferences reads.
  if (pg::ReadCrsText(grid.crs, srs)) {
    char* wkt = nullptr;
    srs.exportToWkt(&wkt);
    if (wkt) ds->SetProjection(wkt);
    // exportToWkt allocates the text and leaves it to the caller to free; CPLFree accepts null.
    CPLFree(wkt);
  }
  GDALRasterBand* band = ds->GetRasterBand(1);
  band->SetNoDataValue(-32767);
  bool written = band->RasterIO(GF_Write, 0, 0, grid.cols, grid.rows, grid.heights.data(), grid.cols, grid.rows,
                                GDT_Float32, 0, 0) == CE_None;
  // The cached blocks and the directory reach the disk only when the file
  // closes; a failure there leaves the heights unwritten as well.
  if (!pg::CloseWrittenDataset(ds, nullptr)) written = false;
  const std::string label = NameText(fs::path(source.path).filename());
  // ReloadReferences reads "label", "source", "crs" and "heightsAboveSea" back, so a key renamed
  // here must be renamed there. The texts are made valid UTF-8 first because dump throws on
  // anything else.
  const json meta = {{"cell", std::abs(grid.transform[1])},
                     {"crs", base::SanitizeUtf8(source.crs)},
                     {"heightsAboveSea", source.heightsAboveSea},
                     {"label", label},
                     {"source", base::SanitizeUtf8(source.path)}};
  // The description is written whether or not the heights were; a folder
  // that refuses it is left without one.
  (void)base::WriteFileAtomic(target / "meta.json", meta.dump(2) + "\n");
  j->ok = written;
  j->message = written ? TranslateFormat("lmtr.acc.imported", label.c_str()) : "cannot write reference.tif";
  j->fraction = 1.0;
  // Stays the last write: Poll takes the fields once done is set and would miss a later change.
  j->done = true;
}

// Body of the comparison thread: loads both surfaces, compares them and writes the report into
// folder. The arguments are copies of its own, so changes in the panel during the run do not reach
// it.
void CompareWorker(AccuracyJob* j, dense::SurfaceSource product, dense::SurfaceSource reference,
                   dense::CompareSettings settings, fs::path folder, std::string language) {
  dense::CompareResult result;
  result.productName = product.label;
  result.referenceName = reference.label;
  dense::SurfaceGrid pg, rg;
  std::string error;
  // Maps the 0 to 1 of one step onto its share of the whole bar. The reference load has 0.15 to
  // 0.30, so half of it shows as 0.15 + 0.15 * 0.5 = 0.225.
  auto stage = [j](double lo, double hi) {
    return [j, lo, hi](double f, const char* p) {
      j->fraction = lo + (hi - lo) * f;
      SetPhase(j, p);
      return !j->cancel.load();
    };
  };
  // The steps are chained so that the first one to fail skips the rest and its text stays in
  // error.
  const bool ok = dense::LoadSurface(product, 0, pg, stage(0, 0.15), &error) &&
                  dense::LoadSurface(reference, 0, rg, stage(0.15, 0.30), &error) &&
                  dense::CompareSurfaces(pg, product.heightsAboveSea, rg, reference.heightsAboveSea, settings, result,
                                         stage(0.30, 0.92), &error);
  if (ok) {
    SetPhase(j, "write");
    j->fraction = 0.95;
    if (dense::WriteComparisonReport(folder.string(), result, language, &error)) {
      char b[256];
      // The translated text is the format itself: in every language it may hold one conversion,
      // for a double, and no other.
      std::snprintf(b, sizeof b, Translate("lmtr.acc.done"), result.all.nmad);
      j->message = b;
      j->ok = true;
      j->fraction = 1.0;
    } else {
      j->message = error;
    }
  } else {
    j->message = error;
  }
  j->done = true;
}

}  // namespace

// Ends the job but makes no OpenGL calls. The textures are released in Shutdown, which has to run
// while the OpenGL context is still current.
AccuracyController::~AccuracyController() { FreeJob(); }

void AccuracyController::Shutdown() {
  FreeJob();
  for (uint32_t* texture : {&referenceTexture, &differenceTexture}) {
    // 0 means no texture, so a second Shutdown deletes nothing.
    if (*texture == 0) continue;
    const GLuint name = *texture;
    glDeleteTextures(1, &name);
    *texture = 0;
  }
  referenceKey.clear();
  differenceKey.clear();
}

// Asks the worker to stop and waits for it, so the caller blocks until the worker next looks at
// the flag and returns. The outcome is dropped; Poll copies what it needs beforehand.
void AccuracyController::FreeJob() {
  if (!job) return;
  job->cancel = true;
  // The worker holds a plain pointer to the job, so the job may be destroyed only after the join.
  // A job whose thread was refused has nothing to join.
  if (job->thread.Running()) job->thread.Join();
  job.reset();
}

// Takes the height setting on every call, but resets the rest only when the folder changes, so
// repeating the call with the same folder keeps a running job and the selections.
void AccuracyController::SetProject(const fs::path& folder, bool heightsAboveSea) {
  projectHeightsAboveSea = heightsAboveSea;
  if (folder == projectFolder) return;
  // Before the path changes: the worker is still writing into the old project, and its result must
  // not be reported under the new one.
  FreeJob();
  projectFolder = folder;
  // -1 means nothing chosen, which lets the two reloads below select their first entry.
  selectedReference = -1;
  selectedRun = -1;
  statusText.clear();
  referenceOverlay = OverlayGrid{};
  differenceOverlay = OverlayGrid{};
  referenceKey.clear();
  differenceKey.clear();
  loadedReference = loadedRun = -1;
  loadedRunFolder.clear();
  ReloadReferences();
  ReloadRuns();
}

void AccuracyController::SetProducts(std::vector<AccuracyProduct> list) {
  products = std::move(list);
  for (AccuracyProduct& p : products)
    if (!base::IsValidUtf8(p.name)) p.name = base::SanitizeUtf8(p.name);
  // With an empty list the upper bound becomes 0 instead of -1, since clamp needs ordered bounds.
  // Index 0 then points at nothing, so users of the index test for an empty list first.
  productIndex = std::clamp(productIndex, 0, std::max(0, static_cast<int>(products.size()) - 1));
}

// Builds the list anew from the folders on disk, in the order the directory gives them. The first
// entry is selected only when nothing was selected before.
void AccuracyController::ReloadReferences() {
  references.clear();
  const fs::path dir = projectFolder / "riferimento";
  std::error_code ec;
  if (projectFolder.empty() || !fs::is_directory(dir, ec)) return;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // Anything named reference.tif makes a reference folder, a link that leads
    // nowhere too (its raster then shows nothing).
    if (!it->is_directory(ec) || !fs::exists(fs::symlink_status(it->path() / "reference.tif", ec))) continue;
    ReferenceEntry e;
    e.folderName = NameText(it->path().filename());
    e.folder = it->path();
    e.rasterPath = it->path() / "reference.tif";
    const json meta = ReadJson(it->path() / "meta.json");
    // Set before the description is looked at, so a reference without a usable meta.json still has
    // a label.
    e.label = e.folderName;
    if (meta.is_object()) {
      e.label = Text(meta, "label", e.folderName);
      e.source = Text(meta, "source", "");
      e.crs = Text(meta, "crs", "");
      auto h = meta.find("heightsAboveSea");
      // Only a JSON true counts; a missing entry or the text "true" gives false.
      e.heightsAboveSea = h != meta.end() && h->is_boolean() && h->get<bool>();
    }
    references.push_back(std::move(e));
  }
  if (!references.empty() && selectedReference < 0) SelectReference(0);
}

// Builds the list of comparisons from their report.json files, newest first, and selects the
// newest when nothing is selected.
void AccuracyController::ReloadRuns() {
  runs.clear();
  const fs::path dir = projectFolder / "accuratezza";
  std::error_code ec;
  if (projectFolder.empty() || !fs::is_directory(dir, ec)) return;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const json r = ReadJson(it->path() / "report.json");
    // Plain files, and folders of comparisons that ended before their report was written, give no
    // object here and are passed over.
    if (!r.is_object() || !r.contains("all") || !r["all"].is_object()) continue;
    RunEntry e;
    e.product = Text(r, "product", "");
    e.reference = Text(r, "reference", "");
    e.completeness = Number(r, "completeness");
    e.allMedian = Number(r["all"], "median");
    e.allNmad = Number(r["all"], "nmad");
    e.allRmse = Number(r["all"], "rmse");
    e.allShape1 = Number(r["all"], "shape1");
    // "flat" and "shift" may be absent from a report; the entry is listed all the same.
    if (r.contains("flat") && r["flat"].is_object()) {
      e.flatMedian = Number(r["flat"], "median");
      e.flatNmad = Number(r["flat"], "nmad");
      e.flatShape1 = Number(r["flat"], "shape1");
    }
    if (r.contains("shift") && r["shift"].is_object()) {
      e.shiftX = Number(r["shift"], "x");
      e.shiftY = Number(r["shift"], "y");
    }
    e.folder = it->path();
    runs.push_back(std::move(e));
  }
  // Folder names begin with the time stamp of StartCompare, year first, so descending path order
  // puts the newest first. LatestRunSummary and the selection after a comparison rely on it.
  std::sort(runs.begin(), runs.end(), [](const RunEntry& a, const RunEntry& b) { return a.folder > b.folder; });
  if (!runs.empty() && selectedRun < 0) {
    selectedRun = loadedRun = 0;
    SelectRun(runs[0].folder);
  }
}

namespace {

// The translation key of a job's phase word.
const char* PhaseTextKey(const std::string& phase) {
  if (phase == "cloud") return "lmtr.acc.phase_cloud";
  if (phase == "grid") return "lmtr.acc.phase_grid";
  if (phase == "statistics") return "lmtr.acc.phase_statistics";
  if (phase == "shift") return "lmtr.acc.phase_shift";
  if (phase == "write") return "lmtr.acc.phase_write";
  // Any other word, the empty one included, ends here, so a new phase shows this text until it
  // gets a key of its own.
  return "lmtr.acc.phase_read";
}

// A job whose thread the system refused is done at once, failed, and its
// message says why (Poll reports it as any failure).
void EndRefused(AccuracyJob& job, const lumetra::base::Status& refusal) {
  // The system's reason goes to the log only; the panel shows the translated sentence set below.
  LogThreadRefused("accuracy", job.isImport ? "the import of the reference" : "the comparison",
                   refusal.message());
  job.ok = false;
  job.message = Translate("lmtr.thread.refused");
  job.done = true;
}

}  // namespace

// Starts the import of the file named in the panel into a new folder of the project. Without a
// project or a file name, or while a job exists, it does nothing and says nothing.
void AccuracyController::StartImport() {
  if (projectFolder.empty() || job || referencePathText.empty()) return;
  // heightsMode is 1 for heights above the sea and 0 for ellipsoidal ones, as the panel's two
  // buttons set it.
  dense::SurfaceSource src{referencePathText, referenceCrsText, heightsMode == 1, ""};
  const std::string name = SanitizeName(fs::path(referencePathText).stem().string());
  fs::path target = projectFolder / "riferimento" / name;
  // Any entry takes the name, a link that leads nowhere too.
  const auto taken = [](const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
  };
  // An earlier reference is not overwritten: if "dsm" is taken the import goes to "dsm_2", then
  // "dsm_3" and so on.
  for (int n = 2; taken(target); ++n) target = projectFolder / "riferimento" / (name + "_" + std::to_string(n));
  job = std::make_unique<AccuracyJob>();
  job->isImport = true;
  // Poll finds the new reference by comparing this path with the listed folders, so both must be
  // built from projectFolder / "riferimento" in the same way.
  job->resultFolder = target;
  LogInfo("[accuracy] import reference %s -> %s", referencePathText.c_str(), target.string().c_str());
  // The thread gets copies of the source and the target and a plain pointer to the job; the
  // pointer holds because FreeJob joins before it destroys the job.
  const lumetra::base::Status started =
      job->thread.Start("accuracy", [j = job.get(), src, target] { ImportWorker(j, src, target); });
  if (!started) EndRefused(*job, started);
}

// Starts the comparison of the chosen product with the chosen entry of the "against" list, into a
// folder named after the time and both names. It returns without a job when a choice is missing or
// a job exists.
void AccuracyController::StartCompare(const AreaPolygonTool* area) {
  if (projectFolder.empty() || job || products.empty()) return;
  const auto& p = products[std::clamp(productIndex, 0, static_cast<int>(products.size()) - 1)];
  // Products follow the project's height setting, while an imported reference brings its own from
  // meta.json.
  dense::SurfaceSource product{p.dsmPath.string(), "", projectHeightsAboveSea, p.name};
  dense::SurfaceSource reference;
  // againstIndex counts the references first and the products after them: with 2 references, 3
  // means products[1].
  const int R = static_cast<int>(references.size());
  if (againstIndex >= 0 && againstIndex < R) {
    const auto& r = references[againstIndex];
    reference = {r.rasterPath.string(), r.crs, r.heightsAboveSea, r.label};
  } else if (againstIndex - R >= 0 && againstIndex - R < static_cast<int>(products.size())) {
    const auto& q = products[againstIndex - R];
    reference = {q.dsmPath.string(), "", projectHeightsAboveSea, q.name};
  } else {
    return;
  }
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Always 15 characters. The list of runs shows just those of the folder name, and ReloadRuns
  // sorts by them, so a change of format affects both.
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string name = std::string(stamp) + "_" + SanitizeName(product.label) + "_" + SanitizeName(reference.label);
  fs::path folder = projectFolder / "accuratezza" / name;
  // A second comparison within the same second keeps the first one's report.
  std::error_code ec;
  for (int n = 2; fs::exists(folder, ec) && n < 1000; ++n)
    folder = projectFolder / "accuratezza" / (name + "_" + std::to_string(n));
  job = std::make_unique<AccuracyJob>();
  job->resultFolder = folder;
  LogInfo("[accuracy] compare %s against %s -> %s", product.path.c_str(), reference.path.c_str(),
          folder.string().c_str());
  dense::CompareSettings settings;
  // The corners are copied, without their height, so editing the polygon during the run does not
  // disturb the worker. Otherwise settings.area is left as it was constructed.
  if (insideArea && area && area->Usable())
    for (const base::Vec3& v : area->vertices) settings.area.push_back({v.x, v.y});
  // The lambda is mutable because the settings are moved in and then moved on to the worker; a
  // const capture would be copied instead.
  const lumetra::base::Status started = job->thread.Start(
      "accuracy", [j = job.get(), product, reference, settings = std::move(settings), folder,
                   language = language]() mutable {
        CompareWorker(j, product, reference, std::move(settings), folder, language);
      });
  if (!started) EndRefused(*job, started);
}

// Fills the panel's fields and starts the import as its button would.
bool AccuracyController::ImportReferenceFrom(const fs::path& file, const std::string& crs, int mode) {
  // 1023 and 127 bytes are what the panel's text buffers of 1024 and 128 hold beside the closing
  // zero.
  referencePathText = file.string().substr(0, 1023);
  referenceCrsText = crs.substr(0, 127);
  heightsMode = mode;
  StartImport();
  return job != nullptr;
}

bool AccuracyController::CompareProduct(int index, const AreaPolygonTool* area) {
  productIndex = index;
  // The first entry of the "against" list: the first reference or, when there are none, the first
  // product.
  againstIndex = 0;
  StartCompare(area);
  return job != nullptr;
}

// Takes the outcome of a finished job; does nothing while there is no job or it still runs. A
// failure changes the status only and leaves lists and selections alone.
void AccuracyController::Poll() {
  if (!job || !job->done) return;
  // Copied first, because FreeJob destroys the job these values live in.
  const bool ok = job->ok, isImport = job->isImport;
  const std::string message = job->message;
  const fs::path folder = job->resultFolder;
  FreeJob();
  statusText = message;
  statusOk = ok;
  if (!ok) {
    LogError("accuracy", "%s", message.c_str());
    return;
  }
  LogInfo("[accuracy] %s", message.c_str());
  if (isImport) {
    referenceImported = true;
    ReloadReferences();
    // The new reference is selected and becomes what the product is compared
    // with, wherever the listing puts it.
    for (size_t i = 0; i < references.size(); ++i)
      if (references[i].folder == folder) {
        SelectReference(static_cast<int>(i));
        againstIndex = static_cast<int>(i);
      }
  } else {
    comparisonDone = true;
    // Makes ReloadRuns select its first entry, which is the comparison just finished.
    selectedRun = -1;
    ReloadRuns();
  }
}

std::string AccuracyController::JobStatusLine() const {
  if (!job) return {};
  std::string phase;
  {
    // Held for the copy only, so the worker does not wait for the translation and formatting.
    std::lock_guard<std::mutex> lock(job->mutex);
    phase = job->phase;
  }
  char b[256];
  std::snprintf(b, sizeof b, "%s: %s %.0f%%", Translate("lmtr.acc.title"), Translate(PhaseTextKey(phase)),
                100 * job->fraction.load());
  return b;
}

// Gives the figures of the newest comparison, the first in the order ReloadRuns keeps. On false
// the arguments are left untouched.
bool AccuracyController::LatestRunSummary(double& nmad, double& median, double& flatNmad, fs::path& report) const {
  if (runs.empty()) return false;
  nmad = runs[0].allNmad;
  median = runs[0].allMedian;
  flatNmad = runs[0].flatNmad;
  report = runs[0].folder / "report.html";
  return true;
}

namespace {

// Takes a share of 1, not a percentage: 0.873 gives "87 %".
std::string FormatPercent(double share) {
  char b[32];
  std::snprintf(b, sizeof b, "%.0f %%", 100 * share);
  return b;
}

// label and tip are translation keys, while the two figures come ready formatted; an empty one
// leaves its cell blank.
void DrawResultRow(const char* label, const char* tip, const std::string& all, const std::string& flat) {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::TextUnformatted(Translate(label));
  ShowTooltip(tip);
  ImGui::TableSetColumnIndex(1);
  ImGui::TextUnformatted(all.c_str());
  ImGui::TableSetColumnIndex(2);
  ImGui::TextUnformatted(flat.c_str());
}

// One entry of the "against" list: the references first, then the products.
std::string AgainstLabel(const std::vector<ReferenceEntry>& references, const std::vector<AccuracyProduct>& products,
                         int i) {
  const int r = static_cast<int>(references.size());
  return i < r ? std::string(Translate("lmtr.acc.reference_word")) + ": " + references[static_cast<size_t>(i)].label
               : std::string(Translate("lmtr.acc.product_word")) + ": " + products[static_cast<size_t>(i - r)].name;
}

// The format must hold exactly one conversion, for a double.
std::string AccuracyFigure(const char* format, double v) {
  char b[32];
  std::snprintf(b, sizeof b, format, v);
  return b;
}

void AccuracySection(const char* text) {
  ImGui::Separator();
  ImGui::TextUnformatted(text);
}

// Wraps at 30 font sizes: the panel sizes itself to its content, and one long line would otherwise
// widen the whole window.
void AccuracyWrapped(const char* text, const ImVec4* colour = nullptr) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 30 * ImGui::GetFontSize());
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, *colour);
  ImGui::TextUnformatted(text);
  // Popped under the same condition as it was pushed, since ImGui's style stack has to balance.
  if (colour) ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
}

}  // namespace

void AccuracyController::DrawPanel(bool* open, GLFWwindow* owner, const AreaPolygonTool* area) {
  // Stands before the test for a closed panel, so a job that ends while the panel is hidden is
  // still taken over.
  Poll();
  if (!open || !*open) return;
  const float em = ImGui::GetFontSize();
  // The panel grows with its content; the limit keeps it two font sizes lower than the work area.
  ImGui::SetNextWindowSizeConstraints(ImVec2(24 * em, 0),
                                      ImVec2(FLT_MAX, ImGui::GetMainViewport()->WorkSize.y - 2 * em));
  const std::string title = std::string(Translate("lmtr.acc.title")) + "##accuracy";
  if (!ImGui::Begin(title.c_str(), open, ImGuiWindowFlags_AlwaysAutoResize)) {
    // ImGui wants End after every Begin, also after one that returned false.
    ImGui::End();
    return;
  }
  ImGui::Dummy(ImVec2(0, 0));
  ::DrawAskAssistantButton(AskTopic::Accuracy, false, false);
  if (projectFolder.empty()) {
    ImGui::TextUnformatted(Translate("lmtr.acc.no_project"));
    ImGui::End();
    return;
  }
  // Read once for the whole frame. The buttons below may create a job midway, and the disabled
  // blocks and the progress part must all see the same answer; a new job therefore shows from the
  // next frame on.
  const bool busy = job != nullptr;

  // The reference.
  AccuracySection(Translate("lmtr.acc.ref_header"));
  ImGui::BeginDisabled(busy);
  // ImGui edits a buffer of fixed size, so the text is copied in each frame and copied back only
  // after a change.
  char buf[1024];
  std::snprintf(buf, sizeof buf, "%s", referencePathText.c_str());
  ImGui::SetNextItemWidth(25 * em);
  if (ImGui::InputText("##refFile", buf, sizeof buf)) referencePathText = buf;
  ShowTooltip("lmtr.acc.ref_file_tip");
  ImGui::SameLine();
  if (ImGui::Button(Translate("lmtr.acc.browse"))) {
    FileDialogRequest r;
    r.title = Translate("lmtr.acc.ref_header");
    r.defaultExtension = "";
    r.filters = FileDialogFilterText({{"DSM GeoTIFF / LAS / LAZ", "*.tif;*.tiff;*.las;*.laz"}, {"*.*", "*.*"}});
    // The callback holds this, so the controller must still exist when the dialog answers.
    RequestFileDialog(r, owner, [this](const Win32FileDialogDeferredResult& res) {
      if (res.kind == 1 && res.path) referencePathText = res.path->string().substr(0, 1023);
    });
  }
  char crs[128];
  std::snprintf(crs, sizeof crs, "%s", referenceCrsText.c_str());
  ImGui::SetNextItemWidth(12 * em);
  if (ImGui::InputTextWithHint("##refCrs", Translate("lmtr.acc.ref_crs_hint"), crs, sizeof crs)) referenceCrsText = crs;
  ShowTooltip("lmtr.acc.ref_crs_tip");
  ImGui::SameLine();
  ImGui::RadioButton(Translate("lmtr.acc.heights_ell"), &heightsMode, 0);
  ImGui::SameLine();
  ImGui::RadioButton(Translate("lmtr.acc.heights_sea"), &heightsMode, 1);
  // Nested in the block above: the button needs both a file name and no running job.
  ImGui::BeginDisabled(referencePathText.empty());
  if (ImGui::Button(Translate("lmtr.acc.import"))) StartImport();
  ImGui::EndDisabled();
  ShowTooltip("lmtr.acc.import_tip");
  ImGui::EndDisabled();
  if (references.empty()) {
    ImGui::TextUnformatted(Translate("lmtr.acc.refs_none"));
  } else {
    for (int i = 0; i < static_cast<int>(references.size()); ++i) {
      const ReferenceEntry& r = references[i];
      // The part after "##" is not shown but belongs to the identifier, so two references with the
      // same label stay separate entries.
      const std::string line = r.label + "  (" +
                               Translate(r.heightsAboveSea ? "lmtr.acc.heights_sea" : "lmtr.acc.heights_ell") +
                               ")##ref" + std::to_string(i);
      if (ImGui::Selectable(line.c_str(), i == selectedReference)) SelectReference(i);
      // The path is passed through "%s" so that a percent sign in it is not read as a format.
      if (!r.source.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.source.c_str());
    }
  }

  // The comparison.
  AccuracySection(Translate("lmtr.acc.compare_header"));
  const int R = static_cast<int>(references.size());
  const int P = static_cast<int>(products.size());
  if (products.empty()) {
    AccuracyWrapped(Translate("lmtr.acc.no_products"));
  } else {
    ImGui::BeginDisabled(busy);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(Translate("lmtr.acc.product"));
    ImGui::SameLine(6 * em);
    ImGui::SetNextItemWidth(24 * em);
    if (ImGui::BeginCombo("##product", products[std::clamp(productIndex, 0, P - 1)].name.c_str())) {
      for (int i = 0; i < P; ++i)
        if (ImGui::Selectable(products[i].name.c_str(), i == productIndex)) productIndex = i;
      ImGui::EndCombo();
    }
    // The lists may have shrunk since the choice was made, so the index is brought back into range
    // before it is used for the label.
    againstIndex = std::clamp(againstIndex, 0, std::max(0, R + P - 1));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(Translate("lmtr.acc.against"));
    ImGui::SameLine(6 * em);
    ImGui::SetNextItemWidth(24 * em);
    const std::string preview = R + P > 0 ? AgainstLabel(references, products, againstIndex) : std::string();
    if (ImGui::BeginCombo("##against", preview.c_str())) {
      for (int i = 0; i < R + P; ++i)
        if (ImGui::Selectable(AgainstLabel(references, products, i).c_str(), i == againstIndex)) againstIndex = i;
      ImGui::EndCombo();
    }
    ShowTooltip("lmtr.acc.against_tip");
    // While disabled the box keeps its tick; StartCompare tests the polygon again for itself.
    ImGui::BeginDisabled(!(area && area->Usable()));
    ImGui::Checkbox(Translate("lmtr.acc.inside_area"), &insideArea);
    ImGui::EndDisabled();
    ShowTooltip("lmtr.acc.inside_area_tip");
    // Blocks comparing a product with itself: with 2 references and product 1 chosen, entry 3 is
    // that same product.
    ImGui::BeginDisabled(R + P == 0 || (againstIndex >= R && againstIndex - R == productIndex));
    if (ImGui::Button(Translate("lmtr.acc.compare"))) StartCompare(area);
    ImGui::EndDisabled();
    ShowTooltip("lmtr.acc.compare_tip");
    ImGui::EndDisabled();
  }

  // The job, or the status of the last one.
  if (busy) {
    std::string phase;
    {
      std::lock_guard<std::mutex> lock(job->mutex);
      phase = job->phase;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - job->started).count();
    char overlay[256];
    std::snprintf(overlay, sizeof overlay, "%s  %.0f s", Translate(PhaseTextKey(phase)), elapsed);
    ImGui::ProgressBar(static_cast<float>(job->fraction.load()), ImVec2(24 * em, 0), overlay);
    ImGui::SameLine();
    // Only raises the flag. The job stays, and the panel busy, until the worker has ended and Poll
    // has cleared it.
    if (ImGui::Button(Translate("lmtr.acc.cancel"))) job->cancel = true;
  } else if (!statusText.empty()) {
    const ImVec4 colour = statusOk ? ImVec4(0.55f, 0.85f, 0.75f, 1.0f) : ImVec4(1.0f, 0.55f, 0.45f, 1.0f);
    AccuracyWrapped(statusText.c_str(), &colour);
  }

  // The comparisons made.
  if (!runs.empty()) {
    AccuracySection(Translate("lmtr.acc.runs_header"));
    auto runLabel = [&](int i) { return runs[i].product + "  /  " + runs[i].reference; };
    const std::string preview = selectedRun >= 0 && selectedRun < static_cast<int>(runs.size()) ? runLabel(selectedRun)
                                                                                             : std::string();
    ImGui::SetNextItemWidth(30 * em);
    if (ImGui::BeginCombo("##runs", preview.c_str())) {
      for (int i = 0; i < static_cast<int>(runs.size()); ++i) {
        // The time stamp tells apart runs of the same pair, and the number after "##run" keeps the
        // identifiers distinct.
        const std::string entry = runLabel(i) + "   " + runs[i].folder.filename().string().substr(0, 15) + "##run" +
                                  std::to_string(i);
        if (ImGui::Selectable(entry.c_str(), i == selectedRun)) {
          selectedRun = i;
          SelectRun(runs[i].folder);
        }
      }
      ImGui::EndCombo();
    }
    // The selection can be -1, or past the end after a reload that found fewer runs; nothing is
    // drawn then.
    if (selectedRun >= 0 && selectedRun < static_cast<int>(runs.size())) {
      const RunEntry& r = runs[selectedRun];
      if (ImGui::BeginTable("##accRes", 3, ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 15 * em);
        ImGui::TableSetupColumn(Translate("lmtr.acc.col_all"), ImGuiTableColumnFlags_WidthFixed, 6 * em);
        ImGui::TableSetupColumn(Translate("lmtr.acc.col_flat"), ImGuiTableColumnFlags_WidthFixed, 6 * em);
        ImGui::TableHeadersRow();
        DrawResultRow("lmtr.acc.r_nmad", "lmtr.acc.r_nmad_tip", AccuracyFigure("%.2f m", r.allNmad), AccuracyFigure("%.2f m", r.flatNmad));
        DrawResultRow("lmtr.acc.r_median", "lmtr.acc.r_median_tip", AccuracyFigure("%.2f m", r.allMedian),
                      AccuracyFigure("%.2f m", r.flatMedian));
        DrawResultRow("lmtr.acc.r_shape", "lmtr.acc.r_shape_tip", FormatPercent(r.allShape1), FormatPercent(r.flatShape1));
        // This figure and the two below exist for the whole surface only, so their last cell stays
        // blank.
        DrawResultRow("lmtr.acc.r_rmse", "lmtr.acc.r_rmse_tip", AccuracyFigure("%.2f m", r.allRmse), "");
        DrawResultRow("lmtr.acc.r_complete", "lmtr.acc.r_complete_tip", FormatPercent(r.completeness), "");
        char shift[64];
        // The sign is always printed, so the direction can be read: 0.5 and -0.25 give "+0.50,
        // -0.25 m".
        std::snprintf(shift, sizeof shift, "%+.2f, %+.2f m", r.shiftX, r.shiftY);
        DrawResultRow("lmtr.acc.r_shift", "lmtr.acc.r_shift_tip", shift, "");
        ImGui::EndTable();
      }
      auto openPath = [this](const fs::path& path) {
        std::string error;
        // opener, when set, takes the place of the desktop call. It gives no error text, so a
        // failure then shows the panel's own sentence with the path.
        if (!(opener ? opener(path) : OpenWithDesktop(path.string(), &error))) {
          LogError("accuracy", "could not be opened: %s", path.string().c_str());
          // Without a program for it the panel says so, with the path.
          statusText = error.empty() ? std::string(Translate("lmtr.acc.open_failed")) + " " + path.string() : error;
          statusOk = false;
        }
      };
      if (ImGui::Button(Translate("lmtr.acc.open_report"))) openPath(r.folder / "report.html");
      ShowTooltip("lmtr.acc.open_report_tip");
      ImGui::SameLine();
      if (ImGui::Button(Translate("lmtr.acc.open_folder"))) openPath(r.folder);
    }
  }
  ImGui::End();
}

}  // namespace lumetra
