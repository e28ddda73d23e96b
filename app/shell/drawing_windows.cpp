// The open project's drawing in the shell: the drawing the session is lent,
// the hosts of the drawing's panels and the records lent to the CAD and
// terrain tools.
#include "app/shell/drawing_windows.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/engine_location.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/panels/cad_entity_windows.h"
#include "app/cadhost/panels/snap_bar.h"
#include "app/cadhost/project_drawing.h"
#include "app/cadhost/tools/drawing_levels.h"
#include "app/cadhost/tools/drawing_tree.h"
#include "app/cadhost/tools/engine_access.h"
#include "app/dense/dense_controller.h"
#include "app/features/feature_coding.h"
#include "app/features/feature_store.h"
#include "app/foundation/background_job.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "app/shell/drawing_panel.h"
#include "app/shell/drawing_panel_3d.h"
#include "app/shell/menu_model.h"
#include "app/shell/plan_coupling.h"
#include "app/shell/shell_text.h"
#include "app/shell/stereo_link.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/stereo_view_geometry.h"
#include "app/support/tutorial_player.h"
#include "pg/ground/coarse_surface.h"
#include "project/session.h"

namespace lumetra {

namespace fs = std::filesystem;

// The drawing as the session sees it. A drawing the view cannot open is
// reported to the session with the view's reason (also kept in openError and
// shown); the session then keeps the project open without it. The other
// drawings of the levels list are merged beside the active one; their
// failures never fail the open.
class DrawingWindows::SessionLink : public project::SessionDrawing {
 public:
  explicit SessionLink(DrawingWindows& owner) : owner_(owner) {}
  bool Open(const project::Qv3dProject& project, const fs::path& drawing, std::string* error) override;
  void Close() override;
  void CloseDocument() override;
  bool IsOpen() const override;
  bool Save(std::string* error) override;
  bool Modified() const override;
  bool GetViewRect(project::PlanRect* rect) const override;
  void SetViewRect(const project::PlanRect& rect) override;
  bool DocumentModified() const override;
  void SetDocumentModified(bool modified) override;
  bool SaveCopy(const fs::path& path, std::string* error) override;
  bool OpenSnapshot(const project::Qv3dProject& project, const fs::path& snapshot, const fs::path& saveInto,
                    std::string* error) override;
  bool Ensure(const fs::path& folder, const std::string& relativePath, std::string* error) override;
  bool Usable(const fs::path& drawing) const override { return IsUsableDrawingFile(drawing); }

  // The feature codes and attribute values of the drawing's entities, kept
  // beside the drawing file.
  features::FeatureStore features;
  bool featuresNotLoaded = false;  // unreadable at open: saving leaves the file alone
  fs::path featuresPath;
  // The drawing levels read at the latest open (their editable levels are
  // saved with the drawing) and a message about them for the operator, which
  // the levels panel takes once.
  alventokits::drawingstack::DrawingTree levels;
  std::string levelsNotice;
  // Why the project's drawing did not open at the latest open; empty after a good one.
  std::string openError;

 private:
  void LoadLevels();
  // Reads the owner's pointer afresh on each call and gives null until a first open has made the
  // view, so callers test it or call IsOpen first.
  qv3d::cadviews::MainMonoWcsView* View() const { return owner_.cadView.get(); }
  // The owner holds this link in session_, so the reference stays good for the link's whole life.
  DrawingWindows& owner_;
};

// The project argument is ignored, because OpenProjectDrawing takes the project from the host.
// Codes and levels are emptied before the attempt, so a failed open leaves none of the previous
// drawing's behind. Only a view that does not open makes this return false; trouble with the
// levels or the codes is logged or kept as a notice.
bool DrawingWindows::SessionLink::Open(const project::Qv3dProject&, const fs::path& drawing, std::string* error) {
  owner_.host_.projectOpening();
  features.Clear();
  levels = {};
  if (!owner_.OpenProjectDrawing()) {
    // openError is still empty when the host had no project, since OpenProjectDrawing clears it
    // and returns before setting a reason; the fixed text covers that case.
    if (error) *error = openError.empty() ? "the engine did not open it" : openError;
    return false;
  }
  // Must follow the open, as the other levels are merged into the drawing the view now holds.
  LoadLevels();
  featuresPath = features::FeatureStorePath(drawing);
  std::string reason;
  // The flag is set anew at each good open. While it is true, Save returns before it reaches the
  // codes file, so an unreadable file is not replaced by the emptied store.
  featuresNotLoaded = !features.Load(featuresPath, reason);
  if (featuresNotLoaded) {
    LogError("features", "%s: codes and attributes not loaded", reason.c_str());
  } else if (features.size() > 0) {
    LogInfo("[features] %zu coded entities loaded", features.size());
  }
  return true;
}

// Merges the project's other levels into the drawing just opened. Without a project or an engine
// interface it returns early, and the levels stay as empty as Open made them.
void DrawingWindows::SessionLink::LoadLevels() {
  const DrafcoreApi* api = View() ? View()->Api() : nullptr;
  const project::Qv3dProject* project = owner_.host_.project();
  if (!project || !api) return;
  const fs::path folder = project->folder;
  const auto log = [](const std::string& line) { LogInfo("%s", line.c_str()); };
  // The tree is kept in the member and not in a local, because Save later hands the same tree to
  // SaveEditableLevels.
  levels = alventokits::drawingstack::LoadDrawingTree(folder, log);
  const alventokits::drawingstack::LevelsLoadResult loaded = alventokits::drawingstack::LoadLevelsBesideActive(
      *api, View()->Drawing(), folder, project->manifest.cad.path, levels, log);
  // Merging the other levels is not an edit of the operator's.
  if (loaded.references + loaded.editables > 0 && api->CadPutDirty) api->CadPutDirty(View()->Drawing(), 0);
  // There is room for one notice, so an engine too old for levels takes precedence over the count
  // of missing ones. With 2 levels missing and a suitable engine, the text is formatted with 2.
  if (loaded.engineTooOld) {
    levelsNotice = Translate("drawlevels.msg.engine_old");
  } else if (loaded.missing > 0) {
    levelsNotice = TranslateFormat("drawlevels.msg.missing", static_cast<int>(loaded.missing));
  }
}

// Goes further than CloseDocument: the codes are dropped as well, while CloseDocument leaves them
// in memory.
void DrawingWindows::SessionLink::Close() {
  CloseDocument();
  features.Clear();
}

// Closes the document but keeps the view object, which OpenProjectDrawing and OpenSnapshot use
// again instead of making a new one.
void DrawingWindows::SessionLink::CloseDocument() {
  if (View()) View()->Close();
}

// A true result also proves that View() is not null; the methods below rely on this and use the
// view without a second test.
bool DrawingWindows::SessionLink::IsOpen() const { return View() && View()->IsOpen(); }

// Writes in three steps: the active drawing, the editable levels, then the codes and attributes.
// The first failure ends the save with its reason, and steps already done are not undone, so an
// error about the codes means that the drawing itself was written. With nothing open there is
// nothing to save, and that counts as success.
bool DrawingWindows::SessionLink::Save(std::string* error) {
  if (!IsOpen()) return true;
  if (std::string reason; !View()->Save(&reason)) {
    if (error) *error = "cannot save the drawing: " + reason;
    return false;
  }
  const project::Qv3dProject* project = owner_.host_.project();
  // The levels are written relative to the project folder, so this step is passed over when no
  // project is open or the engine interface is absent.
  if (const DrafcoreApi* levelsApi = View()->Api(); levelsApi && project) {
    std::string failedName;
    const int failed = alventokits::drawingstack::SaveEditableLevels(
        *levelsApi, View()->Drawing(), project->folder, levels,
        [](const std::string& line) { LogInfo("%s", line.c_str()); }, &failedName);
    // The result is a count of levels that failed, not a yes or no. Any failure stops the save
    // here, before the codes file is touched.
    if (failed > 0) {
      if (error) *error = "cannot save the drawing " + failedName;
      return false;
    }
  }
  if (featuresNotLoaded) return true;
  const DrafcoreApi* api = View()->Api();
  CadDwg drawing = View()->Drawing();
  // The engine's entry points can be null and are tested before use. Without this one no record
  // can be checked against the drawing, so the whole store is saved as it stands.
  if (api && api->CadGetEntityByID) {
    // A record whose entity id the engine no longer finds is taken as erased. With records for ids
    // 10, 11 and 12 and a null answer for 11, the record of 11 goes and dropped is 1. This runs
    // before features.Save so that the file does not carry dead records.
    const size_t dropped =
        features.DropErasedEntities([&](uint32_t id) { return api->CadGetEntityByID(drawing, id) != nullptr; });
    if (dropped > 0) LogInfo("[features] %zu records of erased entities dropped", dropped);
  }
  std::string reason;
  if (!features.Save(featuresPath, reason)) {
    if (error) *error = "cannot save the codes and attributes: " + reason;
    return false;
  }
  return true;
}

// Counts a change in the codes as well as the engine's dirty flag, since Save writes both. A
// drawing with no geometry edits but a newly changed code is therefore modified, while
// DocumentModified still says no.
bool DrawingWindows::SessionLink::Modified() const {
  if (!IsOpen()) return false;
  if (features.changed) return true;
  const DrafcoreApi* api = View()->Api();
  return api && api->CadGetDirty && api->CadGetDirty(View()->Drawing()) != 0;
}

// With no drawing open it returns false and leaves the caller's rectangle as it was, so the result
// must be tested before the values are used.
bool DrawingWindows::SessionLink::GetViewRect(project::PlanRect* rect) const {
  return IsOpen() && View()->GetViewRect(rect->xmin, rect->ymin, rect->xmax, rect->ymax);
}

void DrawingWindows::SessionLink::SetViewRect(const project::PlanRect& rect) {
  if (IsOpen()) View()->SetViewRect(rect.xmin, rect.ymin, rect.xmax, rect.ymax);
}

// Asks only about the engine's document. It answers false when the engine has no dirty flag to
// read, which means "not known to be modified" in that case.
bool DrawingWindows::SessionLink::DocumentModified() const {
  if (!IsOpen()) return false;
  const DrafcoreApi* api = View()->Api();
  return api && api->CadGetDirty && api->CadGetDirty(View()->Drawing()) != 0;
}

// Sets the engine's flag alone. Clearing it does not touch features.changed, so Modified can still
// be true afterwards.
void DrawingWindows::SessionLink::SetDocumentModified(bool modified) {
  if (!IsOpen()) return;
  const DrafcoreApi* api = View()->Api();
  if (api && api->CadPutDirty) api->CadPutDirty(View()->Drawing(), modified ? 1 : 0);
}

// Writes the open document to another path by calling the engine directly instead of View()->Save.
// The editable levels and the codes file are not part of the copy, and the view's own drawing path
// is not set here.
bool DrawingWindows::SessionLink::SaveCopy(const fs::path& path, std::string* error) {
  const DrafcoreApi* api = IsOpen() ? View()->Api() : nullptr;
  if (!api || !View()->Drawing() || !api->CadFileSaveAs) {
    if (error) *error = "the engine cannot save the drawing";
    return false;
  }
  // The engine takes the platform's narrow path, UTF-8 here.
  if (api->CadFileSaveAs(View()->Drawing(), nullptr, PathText(path).c_str()) == 0) {
    // The engine reports failure as 0, so any other result is taken as a written copy.
    if (error) *error = "CadFileSaveAs failed: " + PathText(path);
    return false;
  }
  return true;
}

// Opens the snapshot's contents under another file's name: the view reads from snapshot but is
// then given saveInto as its drawing path. Unlike Open, it leaves the codes, the levels and
// openError alone, and it neither frames the panel nor restores the snap settings.
bool DrawingWindows::SessionLink::OpenSnapshot(const project::Qv3dProject& project, const fs::path& snapshot,
                                               const fs::path& saveInto, std::string* error) {
  std::unique_ptr<qv3d::cadviews::MainMonoWcsView>& view = owner_.cadView;
  // The view may not exist yet if no project drawing was opened before; it is made with the same
  // log sink as in OpenProjectDrawing.
  if (!view) {
    view = std::make_unique<qv3d::cadviews::MainMonoWcsView>();
    view->SetLogSink([](const std::string& line) { LogInfo("[cad] %s", line.c_str()); });
  }
  qv3d::cadviews::MainMonoWcsView::OpenOptions options;
  options.path = PathText(snapshot);
  options.originX = project.manifest.sceneOrigin.x;
  options.originY = project.manifest.sceneOrigin.y;
  // A fixed starting size, the same one OpenProjectDrawing uses before the canvas is laid out.
  options.width = 1280;
  options.height = 720;
  if (!view->Open(options, error)) return false;
  // Follows a successful open, since options.path was the snapshot. Without this line the view
  // would not be told that the drawing belongs at saveInto.
  view->SetDrawingPath(PathText(saveInto));
  view->DisableAutoPan();
  return true;
}

// Needs no open view or project; it passes the request to the helper that OpenProjectDrawing also
// calls before each open.
bool DrawingWindows::SessionLink::Ensure(const fs::path& folder, const std::string& relativePath,
                                         std::string* error) {
  return EnsureProjectDrawing(folder, relativePath, error);
}

// The link is given *this while the object is still being built, which works because its
// constructor only stores the reference. The link and the callbacks made in this class hold the
// object's address, so it must not be moved or copied while they are in use.
DrawingWindows::DrawingWindows(Host host) : host_(std::move(host)), session_(std::make_unique<SessionLink>(*this)) {
  // The program's own words reach the command line before the engine's.
  cadLine.hostWord = [this](const std::string& word) { return cadCommands.TakeHostWord(word); };
}

// Defined here and not in the header because SessionLink is complete only in this file, and
// deleting it through session_ needs the complete class.
DrawingWindows::~DrawingWindows() = default;

project::SessionDrawing& DrawingWindows::SessionDrawing() { return *session_; }

fs::path DrawingWindows::ProjectFolder() const { return host_.session->FolderIfOpen(); }

// Stricter than the link's IsOpen, which asks only about the view: here a project must be open as
// well.
bool DrawingWindows::DrawingReady() const { return host_.project() && cadView && cadView->IsOpen(); }

// Null whenever the drawing is not ready, even if the view object exists. The callbacks below ask
// for it on each call, so they do not hold on to a view that has since closed.
qv3d::cadviews::MainMonoWcsView* DrawingWindows::CadView() const { return DrawingReady() ? cadView.get() : nullptr; }

// Opens, or reopens, the drawing named in the project's manifest. Without a project it returns
// false silently with an empty openError; the later failures fill openError and are also shown to
// the operator.
bool DrawingWindows::OpenProjectDrawing() {
  std::string& drawingError = session_->openError;
  drawingError.clear();
  const project::Qv3dProject* project = host_.project();
  if (!project) return false;
  std::string error;
  const fs::path path = project->CadFilePath(&error);
  // The session made a missing drawing of a project it opened; a drawing
  // gone since (a reopen after an import or a change of levels) is made here.
  if (path.empty() || !EnsureProjectDrawing(project->folder, project->manifest.cad.path, &error)) {
    drawingError = error.empty() ? "no drawing" : error;
    host_.showError("the drawing cannot be opened: " + drawingError);
    return false;
  }
  // Made at the first open and used again for later ones, so the log sink is attached just once.
  if (!cadView) {
    cadView = std::make_unique<qv3d::cadviews::MainMonoWcsView>();
    cadView->SetLogSink([](const std::string& line) { LogInfo("[cad] %s", line.c_str()); });
  }
  DrawingPanel& panel = host_.panel();
  const AppSettings& settings = *host_.settings;
  qv3d::cadviews::MainMonoWcsView::OpenOptions options;
  options.path = PathText(path);
  options.originX = project->manifest.sceneOrigin.x;
  options.originY = project->manifest.sceneOrigin.y;
  // The plan's canvas once it has been laid out; before the first frame (a
  // project opened from the command line) the engine's window starts at
  // 1280 x 720 and follows the canvas from its first frame on.
  const DrawingPanelState& canvas = panel.State();
  // The canvas edges decide whether it was laid out, and the size is then held to at least 64.
  // Edges that are all 0 give 1280 x 720; a laid-out canvas 40 wide and 500 high gives 64 x 500.
  const bool laidOut = canvas.canvasRight > canvas.canvasLeft && canvas.canvasBottom > canvas.canvasTop;
  options.width = laidOut ? std::max(canvas.canvasWidth, 64) : 1280;
  options.height = laidOut ? std::max(canvas.canvasHeight, 64) : 720;
  if (!cadView->Open(options, &error)) {
    drawingError = error.empty() ? "the engine did not open it" : error;
    host_.showError("the drawing cannot be opened: " + drawingError);
    return false;
  }
  cadView->SetDrawingPath(options.path);
  // The operator's drafting aids and point symbol go to every drawing opened.
  RestoreSnapAndPointStyle(*cadView, settings);
  // Done last, when the view has the new drawing open.
  panel.FrameBlock();
  return true;
}

// Saves as much as the project has. No project counts as success, so a caller may use this without
// asking first.
bool DrawingWindows::SaveProjectFiles(std::string* error) {
  project::Qv3dProject* project = host_.project();
  if (!project) return true;
  // The session's own readiness decides here, not DrawingWindows::DrawingReady. When the session
  // is ready its Save takes over and the manifest branch below is not reached.
  if (host_.session->DrawingReady()) return host_.session->Save(error);
  // Without its drawing the project keeps at least its manifest.
  if (!project->Save()) {
    if (error) *error = "cannot save the project manifest in " + PathText(project->folder);
    return false;
  }
  return true;
}

// Clears the recorded reason too, so DrawingError does not go on reporting a failure of a drawing
// that has been closed. The codes held by the link are not cleared here.
void DrawingWindows::CloseDrawing() {
  if (cadView) cadView->Close();
  session_->openError.clear();
}

const std::string& DrawingWindows::DrawingError() const { return session_->openError; }

// Never null, and the address stays the same as long as this object lives. The contents are
// emptied and reloaded by the link's Open, so pointers into the store should not be kept across a
// reopen.
features::FeatureStore* DrawingWindows::DrawingFeatures() { return &session_->features; }

void DrawingWindows::CadMessage(const std::string& text) { cadLine.AppendHistory(text); }

// The step comes first so that the drawing shows the state reached with this frame's seconds.
void DrawingWindows::TutorialStep(float seconds) {
  tutorial.Step(seconds);
  tutorial.Draw();
}

void DrawingWindows::PanelsStep() {
  commandLineWindow.Draw();
  cadPanels.Draw();
}

// Gives 0 when there is no ready drawing, when the engine lacks the call, and when the engine
// answers with a negative number, so callers can treat the result as a plain count.
int DrawingWindows::DrawingEntityCount() {
  qv3d::cadviews::MainMonoWcsView* view = CadView();
  const DrafcoreApi* api = view ? view->Api() : nullptr;
  if (!api || !api->CadGetNumEntities || !view->Drawing()) return 0;
  const int n = api->CadGetNumEntities(view->Drawing());
  return n > 0 ? n : 0;
}

// Only x and y go from drawing to world coordinates; the height of each vertex is passed on
// unchanged.
std::vector<std::vector<pg::Vec3>> DrawingWindows::SelectedClosedPolylines() const {
  std::vector<std::vector<pg::Vec3>> lines;
  for (const std::vector<cadtools::Point3>& ring : cadtools::SelectedClosedRings(CadView())) {
    std::vector<pg::Vec3> points;
    for (const cadtools::Point3& p : ring) {
      const PlanPoint w = host_.drawingToWorld(p.x, p.y);
      points.push_back({w.x, w.y, p.z});
    }
    lines.push_back(std::move(points));
  }
  return lines;
}

// Tries three sources in turn: the 3D view's surface point, the pointer over the plan, then the
// stereo mark. The first that has a point wins. With the stereo off, the pointer at 500, 200, no
// height set and a surface height of 112.4, the result is 500, 200, 112.4. With none of the
// sources available it is empty.
std::optional<std::array<double, 3>> DrawingWindows::CursorPoint() const {
  StereoLink* stereo = host_.stereo();
  const imagestereo::StereoViewGeometry* g = stereo->Geometry();
  // All parts are needed before the mark's height can be used: the stereo on, a pair loaded and
  // its geometry ready. The null test comes before g->ready for that reason.
  const bool live = host_.stereoOn() && stereo->HasPair() && g && g->ready;
  // In the 3D view: the surface point under the pointer, at the mark's height
  // while the stereo runs, else at a height chosen with the stereo off.
  DrawingPanel3d& view3d = host_.view3d();
  // When the 3D view is on but has no centre to give, control falls through to the plan and stereo
  // sources.
  if (view3d.On() && view3d.View()) {
    if (const std::optional<Vec3d> centre = view3d.View()->OrbitCentre()) {
      // The surface's own height is the starting value and stays when the stereo is not live and
      // no height was set with it off.
      double z = (*centre)[2];
      if (live) {
        z = host_.cursorZForDrawing();
      } else if (const std::optional<double> kept = host_.planStereo().HeightSetWithStereoOff()) {
        z = *kept;
      }
      return std::array<double, 3>{(*centre)[0], (*centre)[1], z};
    }
  }
  const DrawingPanel& panel = host_.panel();
  if (panel.State().planMouseValid) {
    // Not-a-number stands for "position known, height unknown". It stays if neither the mark, a
    // kept height nor the surface model gives a value, so users of the point must test z with
    // std::isnan, because comparing it with == is always false.
    double z = std::numeric_limits<double>::quiet_NaN();
    if (live) {
      z = host_.cursorZForDrawing();
    } else if (const std::optional<double> kept = host_.planStereo().HeightSetWithStereoOff()) {
      z = *kept;
    } else if (const std::optional<double> h = host_.planMouseDsmHeight()) {
      z = *h;
    }
    return std::array<double, 3>{panel.State().planMouseX, panel.State().planMouseY, z};
  }
  // Reached when the pointer is on neither view. The mark's point is in world coordinates and is
  // converted, so this source answers in drawing coordinates.
  if (live) {
    if (const auto w = g->CursorWorldPoint()) {
      return host_.worldToDrawing3(w->x, w->y, w->z);
    }
  }
  return std::nullopt;
}

// Compares the engine's extents with the rectangle the view shows, and logs both so that a failed
// check can be read from the log. A drawing that is not ready, or an engine without the four
// extent calls, gives false.
bool DrawingWindows::DrawingFitsView() const {
  const qv3d::cadviews::MainMonoWcsView* view = CadView();
  const DrafcoreApi* api = view ? view->Api() : nullptr;
  if (!api || !api->CadGetExtentXmin || !api->CadGetExtentYmin || !api->CadGetExtentXmax || !api->CadGetExtentYmax) {
    return false;
  }
  CadDwg d = view->Drawing();
  const PlanRect e{api->CadGetExtentXmin(d), api->CadGetExtentYmin(d), api->CadGetExtentXmax(d),
                   api->CadGetExtentYmax(d)};
  PlanRect v;
  view->GetViewRect(v.xmin, v.ymin, v.xmax, v.ymax);
  LogInfo("[smoke-shots] drawing %.3f %.3f .. %.3f %.3f, view %.3f %.3f .. %.3f %.3f", e.xmin, e.ymin, e.xmax,
          e.ymax, v.xmin, v.ymin, v.xmax, v.ymax);
  // An empty extent is refused before the comparison, so a drawing with nothing in it does not
  // count as fitting.
  return !e.Empty() && ExtentInsideView(e, v);
}

// The view pointer is fixed at the moment of this call, while the callbacks look things up when
// they run. A kept copy therefore does not follow a later open or close; callers ask for a new one
// through their hostEnv callbacks.
cadtools::HostToolEnv DrawingWindows::HostEnv() {
  cadtools::HostToolEnv env;
  env.view = CadView();
  env.onMessage = [this](const std::string& text) {
    CadMessage(text);
    host_.setStatus(text);
  };
  // The drape reads the project's coarse reference surface once the program
  // holds one; without it surfaceHeight stays empty.
  if (host_.navigationSurface()) {
    // The surface is looked up again at each call, because it may have gone since this environment
    // was made; the answer is then empty instead of a read through an old pointer.
    env.surfaceHeight = [this](double x, double y) -> std::optional<double> {
      if (const surface::CoarseSurface* s = host_.navigationSurface()) return s->HeightAt(x, y);
      return std::nullopt;
    };
  }
  env.cursorPoint = [this]() -> std::optional<std::array<double, 3>> {
    const imagestereo::StereoViewGeometry* g = host_.stereo()->Geometry();
    if (!host_.stereoOn() || !g || !g->ready) return std::nullopt;
    const auto p = g->CursorWorldPoint();
    if (!p) return std::nullopt;
    return std::array<double, 3>{p->x, p->y, p->z};
  };
  return env;
}

// Joins the terrain tools to the shell. The callbacks capture this object and read its state when
// called, so they see the project and views of that moment.
TerrainHost DrawingWindows::TerrainHostEnv() {
  TerrainHost host;
  host.status = [this](const std::string& text) {
    CadMessage(text);
    host_.setStatus(text);
  };
  // The two corners may come in any order. For x0 = 120 and x1 = 100 the stereo goes to 110 and
  // the plan box runs from 100 to 120. The label may be null or empty.
  host.showArea = [this](double x0, double y0, double x1, double y1, const char* label) {
    DrawingPanel& panel = host_.panel();
    panel.Focus();
    panel.State().view3dEnteredAutomatically = true;
    // The stereo goes to the box's centre (at the terrain's height there).
    host_.visitArea(0.5 * (x0 + x1), 0.5 * (y0 + y1), label);
    qv3d::cadviews::MainMonoWcsView* view = CadView();
    // The stereo has already been sent to the area by now; without a ready drawing only the plan
    // zoom and the status text are left out.
    if (!view) return;
    // Sorted in world coordinates first; the box is then taken over to drawing coordinates through
    // worldToDrawing for the zoom.
    const PlanRect world{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    host_.zoomPlanToBox(BoxOfCorners(world, [this](double x, double y) { return host_.worldToDrawing(x, y); }),
                        label && *label ? label : "terrain area");
    if (label && *label) host_.setStatus(label);
  };
  host.polylines = [this] { return SelectedClosedPolylines(); };
  // Shared by leaveViews and leave3d, which each keep their own copy. Toggle switches either way,
  // so it is called only when the 3D view is on; otherwise leaving would turn it on.
  const auto leave3d = [this] {
    if (host_.view3d().On()) host_.view3d().Toggle();
    host_.panel().Focus();
    host_.panel().State().view3dEnteredAutomatically = true;
  };
  // A trace of the terrain tools starts alone: the dense area being traced ends.
  host.leaveViews = [this, leave3d] {
    if (DenseCloudController* dense = host_.dense(); dense && dense->area.tracing) dense->area.Cancel();
    leave3d();
  };
  // A corrected terrain of the shown cloud's folder becomes the cloud's terrain,
  // and the plan shows the terrain layer.
  host.takeTerrain = [this](const fs::path& file) {
    if (DenseCloudController* dense = host_.dense(); dense && file.parent_path() == dense->ShownFolder())
      dense->ReloadTerrainLayer();
    // Settings are written only when the layer was off, so repeated corrections do not save them
    // again. This applies to a terrain from any folder, while the reload above needs the shown
    // cloud's folder.
    if (!host_.settings->planShowDtm) {
      host_.settings->planShowDtm = true;
      host_.saveSettings("plan layers: the corrected terrain on");
    }
  };
  host.shortcutText = [this](const char* action) { return ActionShortcutText(*host_.settings, action); };
  host.saveSettings = [this](const char* reason) { host_.saveSettings(reason); };
  host.leave3d = leave3d;
  return host;
}

// The project is asked for inside each callback and not captured, so this host can be built before
// a project is open and goes on working after another is opened.
DrawingTransferDialogs::Host DrawingWindows::TransferHost() {
  DrawingTransferDialogs::Host host;
  host.drawingReady = [this] { return DrawingReady(); };
  host.modalJobRunning = [this] { return host_.modalJobRunning(); };
  host.startModal = [this](std::unique_ptr<BackgroundJob> job) { host_.startModalJob(std::move(job)); };
  host.window = [this] { return host_.window(); };
  host.projectFolder = [this] {
    const project::Qv3dProject* project = host_.project();
    // Both branches give a path by value, empty without a project, so the result does not depend
    // on the project staying open.
    return project ? project->folder : fs::path();
  };
  host.projectName = [this] {
    const project::Qv3dProject* project = host_.project();
    return project ? project->manifest.name : std::string();
  };
  // Returns a pointer into the open project, null without one. It is for immediate use and must
  // not be kept past the closing of the project.
  host.manifest = [this]() -> const project::ProjectManifest* {
    const project::Qv3dProject* project = host_.project();
    return project ? &project->manifest : nullptr;
  };
  host.blockEpsg = [this] { return host_.stereo()->BlockEpsg(); };
  host.blockWkt = [this] { return host_.stereo()->BlockWkt(); };
  host.dense = [this] { return host_.dense(); };
  host.navigationSurface = [this] { return host_.navigationSurface(); };
  host.viewBeforeImportPending = [this] { return host_.session->ViewBeforeImportPending(); };
  host.cadView = [this] { return CadView(); };
  host.drawingOnAgain = [this](const char* reason) { host_.drawingOnAgain(reason); };
  host.zoomExtents = [this] { return host_.zoomExtents(); };
  host.status = [this](const std::string& text) { host_.setStatus(text); };
  return host;
}

DrawingOrthophotoLayer::Host DrawingWindows::OrthophotoHost() {
  DrawingOrthophotoLayer::Host host;
  host.openDrawing = [this] { return CadView(); };
  host.projectFolder = [this] {
    const project::Qv3dProject* project = host_.project();
    return project ? project->folder : fs::path();
  };
  // Empty when no project is open or its manifest names no drawing; without the second test the
  // join would give the folder itself. A folder "site" with the path "cad/plan.dwg" gives
  // "site/cad/plan.dwg". The manifest's text is UTF-8, hence the conversion before the join.
  host.drawingFile = [this] {
    const project::Qv3dProject* project = host_.project();
    if (!project || project->manifest.cad.path.empty()) return fs::path();
    return project->folder / PathFromUtf8(project->manifest.cad.path);
  };
  host.dense = [this] { return host_.dense(); };
  host.modalJobRunning = [this] { return host_.modalJobRunning(); };
  host.status = [this](const std::string& text) { host_.setStatus(text); };
  host.orthoLayerShown = [this] { return host_.settings->planShowOrtho; };
  host.showOrthoLayer = [this] {
    host_.settings->planShowOrtho = true;
    host_.saveSettings("plan layers: the new orthophoto on");
  };
  host.frameActions = host_.frameActions;
  return host;
}

// Gives the command words their way to the views, panels, coding and tutorial. Most entries are
// callbacks because the view and the modal state change between two commands.
CadCommands::Host DrawingWindows::CommandsHost() {
  CadCommands::Host host;
  host.cadView = [this] { return CadView(); };
  host.modalJobRunning = [this] { return host_.modalJobRunning(); };
  // A plain pointer to a member, which is good as long as this object lives.
  host.line = &cadLine;
  // The return type is written out because a lambda would otherwise deduce a value and not a
  // reference to the panel. The same holds for the other callbacks here that return references.
  host.view3d = [this]() -> DrawingPanel3d& { return host_.view3d(); };
  host.reenterView3d = [this] { host_.panel().ReenterView3d(); };
  host.zoomExtents = [this] { host_.zoomExtents(); };
  host.planViewCommand = [this](int command) { return host_.planViewCommand(command); };
  host.layouts = [this]() -> CadUiState& { return cadUi.State(); };
  host.layoutsChanged = [this] { cadUi.MarkChanged(); };
  host.focusWindow = [this](const std::string& window) { host_.focusWindow(window); };
  host.focusCommandLine = [this] { commandLineWindow.RequestFocus(); };
  host.status = [this](const std::string& text) { host_.setStatus(text); };
  // Built anew for each request, so a tool starts with the present view and surface.
  host.hostEnv = [this] { return HostEnv(); };
  host.startTool = [this](int tool) { cadPanels.StartTool(tool); };
  host.shellServices = [this] { return cadPanels.ShellServices(); };
  host.openVertexEditor = [this] { host_.openVertexEditor(); };
  host.openTutorials = [this] { tutorial.Open(); };
  // The target is fetched for each word, so a code goes to the drawing and store that are open at
  // that moment.
  host.codingWord = [this](const std::string& word) { return coding.Coding().RunCommandWord(coding.Target(), word); };
  return host;
}

CadEyeDrawing::Host DrawingWindows::EyesHost() {
  CadEyeDrawing::Host host;
  host.cadView = [this] { return CadView(); };
  host.stereo = [this] { return host_.stereo(); };
  // True while either the left or the right button is being passed on; both flags are read from
  // the plan panel's input state at the time of the call.
  host.mouseForwarded = [this] {
    const CanvasInputState& input = host_.panel().State().input;
    return input.leftForwarded || input.rightForwarded;
  };
  host.window = [this] { return host_.window(); };
  return host;
}

EyePictureWriter::Host DrawingWindows::EyePicturesHost() {
  EyePictureWriter::Host host;
  host.settings = host_.settings;
  host.stereo = [this]() -> ImageStereoPanel& { return host_.imageStereo(); };
  host.dense = [this] { return host_.dense(); };
  host.cloudUnderStereo = [this] { return host_.cloudUnderStereo(); };
  host.window = [this] { return host_.window(); };
  host.cadEyes = [this]() -> CadEyeDrawing& { return cadEyes; };
  host.cadView = [this] { return CadView(); };
  return host;
}

// The widest of these hosts: it links the drawing panels with the command line, the layouts, the
// coding and the tutorial, and lends them the session and the settings by reference.
CadPanels::Host DrawingWindows::PanelsHost() {
  CadPanels::Host host;
  host.drawingReady = [this] { return DrawingReady(); };
  host.modalJobRunning = [this] { return host_.modalJobRunning(); };
  host.cadView = [this] { return CadView(); };
  host.hostEnv = [this] { return HostEnv(); };
  host.cursorPoint = [this] { return CursorPoint(); };
  host.commands = [this]() -> CadCommands& { return cadCommands; };
  host.line = [this]() -> CadCommandLine& { return cadLine; };
  host.layouts = [this]() -> CadUiLayouts& { return cadUi; };
  host.canvas = [this] { return host_.panel().CanvasRect(); };
  // The order in the pair is top, then right; whoever reads it must keep to that order.
  host.snapRow = [this] {
    const DrawingPanelState& p = host_.panel().State();
    return std::array<float, 2>{p.snapRowTop, p.snapRowRight};
  };
  host.settings = [this]() -> AppSettings& { return *host_.settings; };
  host.saveSettings = [this](const char* reason) { host_.saveSettings(reason); };
  host.imageViewOpen = [this] { return host_.imageViewOpen(); };
  // Only leaves the code with the coding part as a request; nothing is run in this call.
  host.dressingRequest = [this](const std::string& code) { coding.Coding().dressingRequest = code; };
  host.session = [this]() -> project::ProjectSession& { return *host_.session; };
  host.window = [this] { return host_.window(); };
  host.projectFolder = [this] { return ProjectFolder(); };
  // The path as the manifest holds it, not joined to the project folder as in the orthophoto's
  // drawingFile. Empty without a project.
  host.manifestDrawing = [this] {
    const project::Qv3dProject* project = host_.project();
    return project ? project->manifest.cad.path : std::string();
  };
  // Hands over the text and empties the member in one step, so a second call gives an empty string
  // until another open leaves a new notice.
  host.takeLevelsNotice = [this] { return std::exchange(session_->levelsNotice, std::string()); };
  host.status = [this](const std::string& text) { host_.setStatus(text); };
  host.gisOptions = [this] { return transferDialogs.ProjectGisCrs(); };
  host.tutorialRunning = [] { return TutorialPlayer::IsActive(); };
  host.openTutorial = [this] { tutorial.Open(); };
  return host;
}

// Settings, layouts and session are pointers taken now and must outlive the tutorial; the other
// entries are evaluated when called.
TutorialStage::Host DrawingWindows::TutorialHost() {
  TutorialStage::Host host;
  host.settings = host_.settings;
  host.layouts = &cadUi.State();
  host.session = host_.session;
  host.cadView = [this] { return CadView(); };
  // The 3D view counts as busy along with a running job.
  host.busy = [this] { return host_.modalJobRunning() || host_.view3d().On(); };
  host.planCanvas = [this] {
    const DrawingPanel& panel = host_.panel();
    return TutorialStage::PlanCanvas{panel.State().canvasLeft, panel.State().canvasTop, panel.State().canvasWidth,
                                     panel.State().canvasHeight};
  };
  host.cursorPoint = [this] { return CursorPoint(); };
  host.submitLine = [this](const std::string& line) { cadCommands.SubmitLine(line); };
  host.hostEnv = [this] { return HostEnv(); };
  host.runCadCommand = [this](int command, const char* name) { cadCommands.Run(command, name); };
  host.saveSettings = [this](const char* reason) { host_.saveSettings(reason); };
  host.setStatus = [this](const std::string& text) {
    host_.setStatus(text);
    CadMessage(text);
  };
  host.showError = [this](const std::string& text) { host_.showError(text); };
  return host;
}

FeatureCodingPanel::Host DrawingWindows::CodingHost() {
  FeatureCodingPanel::Host host;
  // The target is put together at each call. With no project neither part is set; with a project
  // whose drawing did not open only the store is set; with a ready drawing both the view and the
  // store are.
  host.target = [this] {
    features::CodingProject target;
    const bool open = host_.project() != nullptr;
    if (open && DrawingReady()) target.view = CadView();
    if (open && session_) target.store = &session_->features;
    return target;
  };
  host.settingsPersistent = [this] { return host_.settingsPersistent(); };
  host.modalJobRunning = [this] { return host_.modalJobRunning(); };
  host.window = [this] { return host_.window(); };
  host.runCommand = [this](int command) { cadCommands.Run(command); };
  host.message = [this](const std::string& text) {
    CadMessage(text);
    host_.setStatus(text);
  };
  host.keyLabel = [this](const char* actionId) { return ActionShortcutText(*host_.settings, actionId); };
  return host;
}

CadUiLayouts::Host DrawingWindows::CadUiHost() {
  CadUiLayouts::Host host;
  host.save = [this](const char* reason) { host_.saveSettings(reason); };
  host.frameActions = host_.frameActions;
  return host;
}

CommandLineWindow::Host DrawingWindows::CommandLineHost() {
  CommandLineWindow::Host host;
  host.cadView = [this] { return CadView(); };
  // Typed lines take the same SubmitLine as the tutorial's, so both are handled alike; here its
  // result also goes back to the window.
  host.submit = [this](const std::string& line) { return cadCommands.SubmitLine(line); };
  host.commandEscaped = [this] { host_.planStereo().CommandEscaped(); };
  return host;
}

}  // namespace lumetra
