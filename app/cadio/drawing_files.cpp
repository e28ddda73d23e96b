/*
 * Does each drawing job in an engine instance of its own: the library is bound, a drawing is
 * created and a file is opened in it, and both are given up when the function returns. The
 * resulting summary feeds the log lines, the placeholder test and the merge, which compares entity
 * counts to see whether the import arrived. The merge opens, merges, counts, resolves tags,
 * regenerates and saves, in that order, so that a failed count check returns before anything is
 * written.
 */
#include "app/cadio/drawing_files.h"

#include <cinttypes>
#include <cstdio>
#include <system_error>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/engine_location.h"
#include "app/cadio/xdata_side_file.h"

namespace lumetra::cadio {

namespace fs = std::filesystem;

namespace {

// One private engine drawing, deleted with its table released at the end.
struct PrivateDrawing {
  DrafcoreApi api;
  CadDwg drawing = nullptr;
  ~PrivateDrawing() {
    // The drawing goes first, because CadDelete is called through the table that Release gives up.
    if (drawing && api.CadDelete) api.CadDelete(drawing);
    if (api.module) api.Release();
  }
};

// The two attempts differ only in the last argument, 1 and then 0. Without retry the first failure
// is final.
bool OpenInEngine(const DrafcoreApi& api, CadDwg drawing, const std::string& path, bool retry) {
  if (api.CadFileOpen(drawing, nullptr, path.c_str(), 1)) return true;
  return retry && api.CadFileOpen(drawing, nullptr, path.c_str(), 0);
}

}  // namespace

// The table is assigned only on success; on failure the caller's stays as it was. The caller has
// to release it, as PrivateDrawing does in its destructor.
bool BindPrivateEngine(DrafcoreApi& api, std::string* error) {
  const std::optional<fs::path> library = FindCadEngineLibrary();
  if (!library) {
    SetError(error, "libdrafcore.so not found");
    return false;
  }
  std::string why;
  std::optional<DrafcoreApi> bound = BindCadEngine(library, &why);
  if (!bound) {
    SetError(error, "Failed to load libdrafcore.so from " + library->string() + ": " + why);
    return false;
  }
  api = *bound;
  return true;
}

std::string EngineFilePath(const fs::path& path) {
  // Normalizing works on the text alone, so the file need not exist yet and links are not
  // resolved. The limit counts bytes: 255 pass, 256 give the empty string that callers test for.
  std::string text = fs::absolute(path).lexically_normal().string();
  if (text.size() >= 256) return {};
  return text;
}

const char* StageKey(CadImportStage stage) {
  switch (stage) {
    case CadImportStage::Analyze: return "cad.file_job.step_analyze";
    case CadImportStage::Recover: return "cad.file_job.step_recover";
    case CadImportStage::Convert: return "cad.file_job.step_convert";
    default: return "cad.file_job.step_merge";
  }
}

// Four stages take a quarter each: stage 1 with 5 of 10 done gives (1 + 0.5) * 0.25 = 0.375.
// Values outside 0 to 2 count as the last stage, like the default in StageKey, and a total of 0
// stands at the start of its stage.
float StageFraction(CadImportStage stage, int done, int total) {
  int index = static_cast<int>(stage);
  if (index < 0 || index > 2) index = 3;
  const double part = total > 0 ? static_cast<double>(done) / total : 0.0;
  return static_cast<float>((index + part) * 0.25);
}

CadFileSummary SummarizeDrawingFile(const fs::path& path) {
  CadFileSummary s;
  PrivateDrawing d;
  if (!BindPrivateEngine(d.api, nullptr) || !d.api.CadCreate || !d.api.CadFileOpen) return s;
  const DrafcoreApi& api = d.api;
  d.drawing = api.CadCreate(0);
  if (!d.drawing) return s;
  const std::string narrow = EngineFilePath(path);
  if (narrow.empty()) return s;
  if (!OpenInEngine(api, d.drawing, narrow, true)) {
    // Set only when the engine itself turned the file down, which tells this case from a missing
    // engine or an overlong path.
    s.refused = true;
    return s;
  }
  s.opened = true;
  if (api.CadGetNumEntities) s.entities = api.CadGetNumEntities(d.drawing);
  if (api.CadGetFirstLayer && api.CadGetNextLayer) {
    int32_t n = 0;
    for (CadLayer l = api.CadGetFirstLayer(d.drawing); l && n <= 16384; l = api.CadGetNextLayer(d.drawing, l))
      if (!api.CadLayerGetDeleted || !api.CadLayerGetDeleted(l)) ++n;
    s.layers = n;
  }
  if (api.CadGetFirstEntity && api.CadGetNextEntity) {
    int32_t live = 0;
    int64_t visited = 0;
    // Deleted entities count as visited too, so the limit bounds the walk and not just the result.
    for (CadEnt e = api.CadGetFirstEntity(d.drawing); e && visited < 5000000;
         e = api.CadGetNextEntity(d.drawing, e), ++visited)
      if (!api.CadEntityGetDeleted || !api.CadEntityGetDeleted(e)) ++live;
    s.liveEntities = live;
  }
  if (api.CadGetExtentRect) {
    api.CadGetExtentRect(d.drawing, &s.rectXmin, &s.rectYmin, &s.rectXmax, &s.rectYmax);
    // Both sides must be longer than zero: a single point or a horizontal line has no valid
    // rectangle.
    s.rectValid = s.rectXmax > s.rectXmin && s.rectYmax > s.rectYmin;
  }
  if (api.CadGetExtentXmin && api.CadGetExtentYmin && api.CadGetExtentXmax && api.CadGetExtentYmax) {
    s.storedXmin = api.CadGetExtentXmin(d.drawing);
    s.storedYmin = api.CadGetExtentYmin(d.drawing);
    s.storedXmax = api.CadGetExtentXmax(d.drawing);
    s.storedYmax = api.CadGetExtentYmax(d.drawing);
    s.storedValid = s.storedXmax > s.storedXmin && s.storedYmax > s.storedYmin;
  }
  return s;
}

// Each of these two opens the whole file again; take one summary where both counts are needed.
int32_t CountLiveEntities(const fs::path& path) { return SummarizeDrawingFile(path).liveEntities; }
int32_t CountDrawingEntities(const fs::path& path) { return SummarizeDrawingFile(path).entities; }

std::string ImportStepLine(const std::string& step, const fs::path& path, const CadFileSummary& s) {
  const unsigned long long bytes = RegularFileSize(path);
  const std::string name = path.filename().string();
  char line[512];
  if (s.rectValid) {
    std::snprintf(line, sizeof line,
                  "[cad-import] step=%s path=%s ents=%d layers=%d bytes=%llu ext=(%.3f,%.3f)-(%.3f,%.3f)",
                  step.c_str(), name.c_str(), s.entities, s.layers, bytes, s.rectXmin, s.rectYmin, s.rectXmax,
                  s.rectYmax);
  } else {
    // With no extents the line adds opened=, which tells a file that did not open from one without
    // a usable rectangle.
    std::snprintf(line, sizeof line, "[cad-import] step=%s path=%s ents=%d layers=%d bytes=%llu ext=none opened=%d",
                  step.c_str(), name.c_str(), s.entities, s.layers, bytes, s.opened ? 1 : 0);
  }
  return line;
}

void LogImportStep(const LogCallback& log, const std::string& step, const fs::path& path, const CadFileSummary& s) {
  if (log) log(ImportStepLine(step, path, s));
}

bool IsPlaceholderDrawing(const CadFileSummary& s) {
  if (!s.opened || s.entities <= 0) return false;
  // Deleted entities are left out when a live count exists: 40 entities with 3 live count as 3 and
  // can pass.
  const int32_t count = s.liveEntities > 0 ? s.liveEntities : s.entities;
  if (count < 1 || count > 8) return false;
  double x0, y0, x1, y1;
  if (s.storedValid) {
    x0 = s.storedXmin, y0 = s.storedYmin, x1 = s.storedXmax, y1 = s.storedYmax;
  } else if (s.rectValid) {
    x0 = s.rectXmin, y0 = s.rectYmin, x1 = s.rectXmax, y1 = s.rectYmax;
  } else {
    return false;
  }
  // The side limit applies besides the corner limits: -1 to 149 passes, while -1 to 150 is 151
  // wide and fails.
  return x0 >= -1 && y0 >= -1 && x1 <= 150 && y1 <= 150 && x1 - x0 <= 150 && y1 - y0 <= 150;
}

bool MergeIntoProjectDrawing(const fs::path& projectDrawing, const fs::path& tempVec, std::string* error,
                             const LogCallback& log, const XdataTagMap& tags,
                             std::vector<qv3d::cad::CadXdataRecord>* records) {
  const CadFileSummary source = SummarizeDrawingFile(tempVec);
  LogImportStep(log, "merge_source", tempVec, source);
  // Looked up separately because the bind below discards its reason; this keeps a missing library
  // apart from a missing merge function.
  if (!FindCadEngineLibrary()) {
    SetError(error, "libdrafcore.so not found");
    return false;
  }
  PrivateDrawing d;
  if (!BindPrivateEngine(d.api, nullptr) || !d.api.CadMergeDrawingFile || !d.api.CadFileSaveAs) {
    SetError(error, "drafcore merge API unavailable (rebuild Drafcore)");
    return false;
  }
  const DrafcoreApi& api = d.api;
  d.drawing = api.CadCreate(0);
  if (!d.drawing) {
    SetError(error, "CadCreate failed");
    return false;
  }
  const std::string mainPath = EngineFilePath(projectDrawing);
  const std::string sourcePath = EngineFilePath(tempVec);
  if (mainPath.empty() || sourcePath.empty()) {
    SetError(error, "CAD path too long for Drafcore (max 255 characters)");
    return false;
  }
  // A project file under 64 bytes counts as no drawing. The converted file is then opened in its
  // place and saved under the project's name, with no merge.
  const bool hadMain = RegularFileSize(projectDrawing) >= 64;
  const bool opened = hadMain ? OpenInEngine(api, d.drawing, mainPath, true)
                              : OpenInEngine(api, d.drawing, sourcePath, false);
  if (!opened) {
    SetError(error, "CadFileOpen failed while preparing project drawing");
    return false;
  }
  const int before = api.CadGetNumEntities ? api.CadGetNumEntities(d.drawing) : -1;
  Say(log, "[cad-import] step=merge_open main=" + projectDrawing.filename().string() +
               " hadMain=" + (hadMain ? "1" : "0") + " entsBefore=" + std::to_string(before));
  if (hadMain && mainPath != sourcePath && !api.CadMergeDrawingFile(d.drawing, sourcePath.c_str())) {
    SetError(error, "CadMergeDrawingFile failed");
    return false;
  }
  const int after = api.CadGetNumEntities ? api.CadGetNumEntities(d.drawing) : -1;
  Say(log, "[cad-import] step=merge_done entsAfter=" + std::to_string(after) +
               " delta=" + std::to_string(after - before));
  // With 120 entities before and 30 in the source, 120 after is a failure and 121 passes. Without
  // a main drawing the count before already includes the source, so the test does not apply.
  if (hadMain && source.entities >= 1 && after <= before) {
    Say(log, "[cad-import] ERROR step=merge_no_entities reason=import had " + std::to_string(source.entities) +
                 " entities but merge added none (check layer visibility / CbEnable)");
    SetError(error, "merge added no entities from import file");
    return false;
  }
  if (source.entities == 0) {
    Say(log,
        "[cad-import] ERROR step=convert_empty reason=converted VEC has 0 entities (unsupported DXF content or "
        "empty model space)");
    SetError(error, "import produced 0 entities (unsupported or empty DXF content)");
    return false;
  }
  if (!tags.empty()) {
    const int tagged = ResolveXdataTags(api, d.drawing, tags, records);
    Say(log, "[cad-import] step=xdata entities=" + std::to_string(tagged));
  }
  if (api.CadExecute) {
    api.CadExecute(d.drawing, nullptr, 912);
  } else if (api.CadRegen) {
    api.CadRegen(d.drawing);
  }
  // Written beside the project drawing and moved over it once complete, so
  // that a failed save leaves the drawing as it was. Where the staging name
  // would pass the engine's 255 characters, the drawing is saved in place.
  fs::path staged = projectDrawing;
  // The staging file shares the folder, so the rename stays within one directory: "plan.vec" is
  // staged as "_merge_temp.vec".
  staged.replace_filename("_merge_temp" + projectDrawing.extension().string());
  std::string stagedPath = EngineFilePath(staged);
  if (stagedPath.empty()) {
    staged = projectDrawing;
    stagedPath = mainPath;
  }
  const bool inPlace = stagedPath == mainPath;
  std::error_code ec;
  // The engine's success is not enough; a result under 64 bytes also counts as failed. A file
  // saved in place is not removed, since it is the project drawing.
  if (!api.CadFileSaveAs(d.drawing, nullptr, stagedPath.c_str()) || RegularFileSize(staged) < 64) {
    if (!inPlace) fs::remove(staged, ec);
    SetError(error, "CadFileSaveAs failed: " + projectDrawing.string());
    return false;
  }
  // The rename replaces the existing drawing. After a save in place ec is still clear, so the test
  // below passes.
  if (!inPlace) fs::rename(staged, projectDrawing, ec);
  if (ec) {
    fs::remove(staged, ec);
    SetError(error, "CadFileSaveAs failed: " + projectDrawing.string());
    return false;
  }
  // Read back from disk in another engine instance for the log only; it does not change the
  // result.
  LogImportStep(log, "merge_saved", projectDrawing, SummarizeDrawingFile(projectDrawing));
  return true;
}

}  // namespace lumetra::cadio
