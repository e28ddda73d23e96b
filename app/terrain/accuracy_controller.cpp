#include "app/assistant/ask_buttons.h"
#include "app/terrain/accuracy_controller.h"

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
#include "app/terrain/terrain_folder.h"
#include "app/support/desktop_open.h"
#include "pg/terrain/surface_compare.h"
#include "project/layout.h"

namespace lumetra {

namespace fs = std::filesystem;
using nlohmann::json;

std::string SanitizeName(const std::string& text) {
  std::string out;
  for (unsigned char c : text) out += (std::isalnum(c) && c < 128) || c == '-' || c == '_' ? static_cast<char>(c) : '_';
  if (out.size() > 40) out.resize(40);
  return out.empty() ? "x" : out;
}

std::vector<AccuracyProduct> ProjectSurfaceProducts(const fs::path& projectFolder) {
  std::vector<AccuracyProduct> out;
  if (projectFolder.empty()) return out;
  const fs::path products = project::ProjectLayout::ActiveProductsFolder(projectFolder);
  if (products.empty()) return out;
  std::error_code ec;
  std::vector<fs::path> folders;
  for (fs::directory_iterator it(products, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_directory(ec) && fs::is_regular_file(it->path() / "dsm.tif", ec)) folders.push_back(it->path());
  std::sort(folders.begin(), folders.end());
  if (fs::is_regular_file(products / "dsm.tif", ec)) out.push_back({products.filename().string(), products / "dsm.tif"});
  for (const auto& f : folders) out.push_back({f.filename().string(), f / "dsm.tif"});
  return out;
}

namespace {

json ReadJson(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return json();
  return json::parse(in, nullptr, false);
}

double Number(const json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_number() ? it->get<double>() : 0.0;
}

std::string Text(const json& o, const char* key, const std::string& fallback) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : fallback;
}

void SetPhase(AccuracyJob* j, const char* phase) {
  std::lock_guard<std::mutex> lock(j->mutex);
  j->phase = phase;
}

void ImportWorker(AccuracyJob* j, dense::SurfaceSource source, fs::path target) {
  dense::SurfaceGrid grid;
  std::string error;
  auto progress = [j](double f, const char* p) {
    j->fraction = std::string(p) == "cloud" ? f : f / 2;
    SetPhase(j, p);
    return !j->cancel.load();
  };
  if (!dense::LoadSurface(source, 0, grid, progress, &error)) {
    j->message = error;
    j->done = true;
    return;
  }
  SetPhase(j, "write");
  std::error_code ec;
  fs::create_directories(target, ec);
  if (GDALGetDriverCount() == 0) GDALAllRegister();
  GDALDriver* drv = GetGDALDriverManager()->GetDriverByName("GTiff");
  GDALDataset* ds = drv ? drv->Create((target / "reference.tif").string().c_str(), grid.cols, grid.rows, 1, GDT_Float32,
                                      nullptr)
                        : nullptr;
  if (!ds) {
    j->message = "cannot write reference.tif";
    j->done = true;
    return;
  }
  double gt[6];
  std::copy(grid.transform.begin(), grid.transform.end(), gt);
  ds->SetGeoTransform(gt);
  OGRSpatialReference srs;
  if (!grid.crs.empty() && srs.SetFromUserInput(grid.crs.c_str()) == OGRERR_NONE) {
    char* wkt = nullptr;
    srs.exportToWkt(&wkt);
    if (wkt) ds->SetProjection(wkt);
    CPLFree(wkt);
  }
  GDALRasterBand* band = ds->GetRasterBand(1);
  band->SetNoDataValue(-32767);
  const bool written = band->RasterIO(GF_Write, 0, 0, grid.cols, grid.rows, grid.heights.data(), grid.cols, grid.rows,
                                      GDT_Float32, 0, 0) == CE_None;
  GDALClose(ds);
  const json meta = {{"cell", std::abs(grid.transform[1])},
                     {"crs", source.crs},
                     {"heightsAboveSea", source.heightsAboveSea},
                     {"label", fs::path(source.path).filename().string()},
                     {"source", source.path}};
  std::ofstream(target / "meta.json", std::ios::binary) << meta.dump(2) << "\n";
  j->ok = written;
  j->message = written ? TranslateFormat("lmtr.acc.imported", fs::path(source.path).filename().string().c_str())
                       : "cannot write reference.tif";
  j->fraction = 1.0;
  j->done = true;
}

void CompareWorker(AccuracyJob* j, dense::SurfaceSource product, dense::SurfaceSource reference, fs::path folder,
                   std::string language) {
  dense::CompareResult result;
  result.productName = product.label;
  result.referenceName = reference.label;
  dense::SurfaceGrid pg, rg;
  std::string error;
  auto stage = [j](double lo, double hi) {
    return [j, lo, hi](double f, const char* p) {
      j->fraction = lo + (hi - lo) * f;
      SetPhase(j, p);
      return !j->cancel.load();
    };
  };
  dense::CompareSettings settings;
  const bool ok = dense::LoadSurface(product, 0, pg, stage(0, 0.15), &error) &&
                  dense::LoadSurface(reference, 0, rg, stage(0.15, 0.30), &error) &&
                  dense::CompareSurfaces(pg, product.heightsAboveSea, rg, reference.heightsAboveSea, settings, result,
                                         stage(0.30, 0.92), &error);
  if (ok) {
    SetPhase(j, "write");
    j->fraction = 0.95;
    if (dense::WriteComparisonReport(folder.string(), result, language, &error)) {
      char b[256];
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

AccuracyController::~AccuracyController() { FreeJob(); }

void AccuracyController::Shutdown() {
  FreeJob();
  for (uint32_t* texture : {&referenceTexture, &differenceTexture}) {
    if (*texture == 0) continue;
    const GLuint name = *texture;
    glDeleteTextures(1, &name);
    *texture = 0;
  }
  referenceKey.clear();
  differenceKey.clear();
}

void AccuracyController::FreeJob() {
  if (!job) return;
  job->cancel = true;
  if (job->thread.joinable()) job->thread.join();
  job.reset();
}

void AccuracyController::SetProject(const fs::path& folder, bool heightsAboveSea) {
  projectHeightsAboveSea = heightsAboveSea;
  if (folder == projectFolder) return;
  FreeJob();
  projectFolder = folder;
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
  productIndex = std::clamp(productIndex, 0, std::max(0, static_cast<int>(products.size()) - 1));
}

void AccuracyController::ReloadReferences() {
  references.clear();
  const fs::path dir = projectFolder / "riferimento";
  std::error_code ec;
  if (projectFolder.empty() || !fs::is_directory(dir, ec)) return;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec) || !fs::exists(it->path() / "reference.tif", ec)) continue;
    ReferenceEntry e;
    e.folderName = it->path().filename().string();
    e.folder = it->path();
    e.rasterPath = it->path() / "reference.tif";
    const json meta = ReadJson(it->path() / "meta.json");
    e.label = e.folderName;
    if (meta.is_object()) {
      e.label = Text(meta, "label", e.folderName);
      e.source = Text(meta, "source", "");
      e.crs = Text(meta, "crs", "");
      auto h = meta.find("heightsAboveSea");
      e.heightsAboveSea = h != meta.end() && h->is_boolean() && h->get<bool>();
    }
    references.push_back(std::move(e));
  }
  if (!references.empty() && selectedReference < 0) selectedReference = 0;
}

void AccuracyController::ReloadRuns() {
  runs.clear();
  const fs::path dir = projectFolder / "accuratezza";
  std::error_code ec;
  if (projectFolder.empty() || !fs::is_directory(dir, ec)) return;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const json r = ReadJson(it->path() / "report.json");
    if (!r.is_object() || !r.contains("all") || !r["all"].is_object()) continue;
    RunEntry e;
    e.product = Text(r, "product", "");
    e.reference = Text(r, "reference", "");
    e.completeness = Number(r, "completeness");
    e.allMedian = Number(r["all"], "median");
    e.allNmad = Number(r["all"], "nmad");
    e.allRmse = Number(r["all"], "rmse");
    e.allShape1 = Number(r["all"], "shape1");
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
  std::sort(runs.begin(), runs.end(), [](const RunEntry& a, const RunEntry& b) { return a.folder > b.folder; });
  if (!runs.empty() && selectedRun < 0) selectedRun = 0;
}

void AccuracyController::StartImport() {
  if (projectFolder.empty() || job || referencePathText.empty()) return;
  dense::SurfaceSource src{referencePathText, referenceCrsText, heightsMode == 1, ""};
  const std::string name = SanitizeName(fs::path(referencePathText).stem().string());
  fs::path target = projectFolder / "riferimento" / name;
  std::error_code ec;
  for (int n = 2; fs::exists(target, ec); ++n) target = projectFolder / "riferimento" / (name + "_" + std::to_string(n));
  job = std::make_unique<AccuracyJob>();
  job->isImport = true;
  job->resultFolder = target;
  LogInfo("[accuracy] import reference %s -> %s", referencePathText.c_str(), target.string().c_str());
  job->thread = std::thread(ImportWorker, job.get(), src, target);
}

void AccuracyController::StartCompare() {
  if (projectFolder.empty() || job || products.empty()) return;
  const auto& p = products[std::clamp(productIndex, 0, static_cast<int>(products.size()) - 1)];
  dense::SurfaceSource product{p.dsmPath.string(), "", projectHeightsAboveSea, p.name};
  dense::SurfaceSource reference;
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
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const fs::path folder =
      projectFolder / "accuratezza" / (std::string(stamp) + "_" + SanitizeName(product.label) + "_" + SanitizeName(reference.label));
  job = std::make_unique<AccuracyJob>();
  job->resultFolder = folder;
  LogInfo("[accuracy] compare %s against %s -> %s", product.path.c_str(), reference.path.c_str(),
          folder.string().c_str());
  job->thread = std::thread(CompareWorker, job.get(), product, reference, folder, language);
}

void AccuracyController::Poll() {
  if (!job || !job->done) return;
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
    for (size_t i = 0; i < references.size(); ++i)
      if (references[i].folder == folder) selectedReference = againstIndex = static_cast<int>(i);
  } else {
    comparisonDone = true;
    selectedRun = -1;
    ReloadRuns();
  }
}

std::string AccuracyController::JobStatusLine() const {
  if (!job) return {};
  std::string phase;
  {
    std::lock_guard<std::mutex> lock(job->mutex);
    phase = job->phase;
  }
  char b[256];
  std::snprintf(b, sizeof b, "%s: %s %.0f%%", Translate("lmtr.acc.title"), phase.c_str(), 100 * job->fraction.load());
  return b;
}

bool AccuracyController::LatestRunSummary(double& nmad, double& median, double& flatNmad, fs::path& report) const {
  if (runs.empty()) return false;
  nmad = runs[0].allNmad;
  median = runs[0].allMedian;
  flatNmad = runs[0].flatNmad;
  report = runs[0].folder / "report.html";
  return true;
}

void AccuracyController::DrawPanel(bool* open, GLFWwindow* owner) {
  Poll();
  if (!open || !*open) return;
  const std::string title = std::string(Translate("lmtr.acc.title")) + "##Accuracy";
  ImGui::SetNextWindowSize(ImVec2(40 * ImGui::GetFontSize(), 0), ImGuiCond_FirstUseEver);
  if (!ImGui::Begin(title.c_str(), open)) {
    ImGui::End();
    return;
  }
  ::DrawAskAssistantButton(AskTopic::Accuracy, false, false);
  if (projectFolder.empty()) {
    ImGui::TextUnformatted(Translate("lmtr.acc.no_project"));
    ImGui::End();
    return;
  }
  const bool busy = job != nullptr;
  ImGui::BeginDisabled(busy);
  ImGui::Separator();
  ImGui::TextUnformatted(Translate("lmtr.acc.import"));
  char buf[1024];
  std::snprintf(buf, sizeof buf, "%s", referencePathText.c_str());
  if (ImGui::InputText(Translate("lmtr.acc.file"), buf, sizeof buf)) referencePathText = buf;
  ImGui::SameLine();
  if (ImGui::Button(Translate("lmtr.mapupd.browse"))) {
    FileDialogRequest r;
    r.defaultExtension = "";
    r.filters = FileDialogFilterText({{"GeoTIFF, LAS", "*.tif;*.tiff;*.las"}});
    RequestFileDialog(r, owner, [this](const Win32FileDialogDeferredResult& res) {
      if (res.kind == 1 && res.path) referencePathText = res.path->string();
    });
  }
  char crs[128];
  std::snprintf(crs, sizeof crs, "%s", referenceCrsText.c_str());
  if (ImGui::InputText(Translate("lmtr.mapupd.crs"), crs, sizeof crs)) referenceCrsText = crs;
  ImGui::RadioButton(Translate("lmtr.acc.ellipsoidal"), &heightsMode, 0);
  ImGui::SameLine();
  ImGui::RadioButton(Translate("lmtr.acc.above_sea"), &heightsMode, 1);
  ImGui::BeginDisabled(referencePathText.empty());
  if (ImGui::Button(Translate("lmtr.acc.import_button"))) StartImport();
  ImGui::EndDisabled();

  ImGui::Separator();
  ImGui::TextUnformatted(Translate("lmtr.acc.compare"));
  if (products.empty()) {
    ImGui::TextUnformatted(Translate("lmtr.acc.no_products"));
  } else {
    const int R = static_cast<int>(references.size());
    const int total = R + static_cast<int>(products.size());
    auto productName = [&](int i) { return products[i].name.c_str(); };
    if (ImGui::BeginCombo(Translate("lmtr.acc.product"), productName(productIndex))) {
      for (int i = 0; i < static_cast<int>(products.size()); ++i)
        if (ImGui::Selectable(productName(i), i == productIndex)) productIndex = i;
      ImGui::EndCombo();
    }
    againstIndex = std::clamp(againstIndex, 0, std::max(0, total - 1));
    auto againstName = [&](int i) { return i < R ? references[i].label.c_str() : productName(i - R); };
    if (ImGui::BeginCombo(Translate("lmtr.acc.against"), againstName(againstIndex))) {
      for (int i = 0; i < total; ++i)
        if (ImGui::Selectable(againstName(i), i == againstIndex)) againstIndex = i;
      ImGui::EndCombo();
    }
    ImGui::BeginDisabled(againstIndex - R == productIndex);
    if (ImGui::Button(Translate("lmtr.acc.compare_button"))) StartCompare();
    ImGui::EndDisabled();
  }
  ImGui::EndDisabled();
  if (busy) {
    ImGui::ProgressBar(static_cast<float>(job->fraction.load()), ImVec2(-1, 0), JobStatusLine().c_str());
    if (ImGui::Button(Translate("common.cancel"))) job->cancel = true;
  } else if (!statusText.empty()) {
    ImGui::TextColored(statusOk ? ImVec4(0.6f, 0.9f, 0.6f, 1) : ImVec4(1, 0.45f, 0.4f, 1), "%s", statusText.c_str());
  }
  ImGui::Separator();
  ImGui::TextUnformatted(Translate("lmtr.acc.runs"));
  for (int i = 0; i < static_cast<int>(runs.size()); ++i) {
    const auto& r = runs[i];
    char line[512];
    std::snprintf(line, sizeof line, "%s / %s: median %.2f m, NMAD %.2f m, shift %.2f %.2f m##run%d", r.product.c_str(),
                  r.reference.c_str(), r.allMedian, r.allNmad, r.shiftX, r.shiftY, i);
    if (ImGui::Selectable(line, i == selectedRun)) selectedRun = i;
  }
  ImGui::BeginDisabled(selectedRun < 0 || selectedRun >= static_cast<int>(runs.size()));
  if (ImGui::Button(Translate("lmtr.mapupd.open_report"))) {
    const fs::path report = runs[selectedRun].folder / "report.html";
    std::string error;
    if (!(opener ? opener(report) : OpenWithDesktop(report.string(), &error))) {
      LogError("accuracy", "report could not be opened: %s", report.string().c_str());
      // Without a program for it the panel says so, with the report's path.
      if (!error.empty()) {
        statusText = error;
        statusOk = false;
      }
    }
  }
  ImGui::EndDisabled();
  ImGui::End();
}

}  // namespace lumetra
