#include "app/shell/stereo_windows.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/dense/dense_controller.h"
#include "app/dense/node_cache.h"
#include "app/display/stereo_output_controller.h"
#include "app/foundation/log.h"
#include "app/foundation/panel_places.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "app/shell/frame_actions.h"
#include "app/shell/menu_model.h"
#include "app/shell/plan_coupling.h"
#include "app/stereo/auto_z_controller.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/overview_window.h"
#include "app/stereo/stereo_navigation.h"
#include "app/stereo/stereo_view_geometry.h"
#include "pg/ground/coarse_surface.h"

namespace lumetra {

StereoWindows::StereoWindows(Host host)
    : host_(std::move(host)),
      panel(std::make_unique<ImageStereoPanel>()),
      autoZ(std::make_unique<AutoZController>()),
      overview(std::make_unique<OverviewWindowState>()),
      surfaces(SurfacesHost()),
      presenter(*panel, *autoZ, PresenterHost()),
      link(&presenter.PanelLink()),
      outputLink(&presenter.OutputLink()),
      switches(SwitchesHost()),
      monoImage(MonoImageHost()) {
  navigator = MakeNavigator();
}

StereoWindows::~StereoWindows() = default;

void StereoWindows::Init() {
  ApplyAutoZSettings();
  // A measurement the images refuse follows the dense surface model along
  // the mark's ray instead of keeping the height of the last place measured.
  autoZ->cloudHeight = [this](double x, double y) {
    DenseCloudController* dense = host_.dense();
    return dense ? dense->DsmHeightAt(x, y) : std::optional<double>();
  };
  // Without a dense surface model the block's navigation surface (made from
  // its tie points) is the ground it follows.
  autoZ->groundHeight = [this](double x, double y) { return surfaces.StereoSurfaceHeight(x, y); };
  panel->heightQuery = [this](double x, double y) { return surfaces.StereoSurfaceHeight(x, y); };
}

NavigationSurfaces::Host StereoWindows::SurfacesHost() {
  NavigationSurfaces::Host host;
  host.panel = panel.get();
  host.stereo = [this]() -> StereoLink& { return *link; };
  host.projectFolder = [this] { return host_.projectOpen() ? host_.projectFolder() : std::filesystem::path(); };
  host.dense = [this] { return host_.dense(); };
  host.setStatus = [this](const std::string& text) { host_.setStatus(text); };
  host.modalJobRunning = [this] { return host_.modalJobRunning && host_.modalJobRunning(); };
  host.surfaceShown = [this] { host_.surfaceShown(); };
  host.worldToDrawing = [this](double x, double y) { return host_.worldToDrawing(x, y); };
  return host;
}

StereoSwitches::Host StereoWindows::SwitchesHost() {
  StereoSwitches::Host host;
  host.switched = [this](bool on) { host_.stereoSwitched(on); };
  host.holdChanged = [this](bool held) { host_.coupler().HoldChanged(held); };
  host.hasPair = [this] { return link->HasPair(); };
  host.commandBusy = [this] { return host_.commandBusy(); };
  host.roaming = [this] { return host_.coupler().Roaming(); };
  host.endRoaming = [this] { host_.coupler().SetRoaming(false, "Esc"); };
  host.lastCommandEsc = [this] { return host_.coupler().LastCommandEsc(); };
  host.status = [this](const std::string& text) { host_.setStatus(text); };
  return host;
}

StereoPresenter::Host StereoWindows::PresenterHost() {
  StereoPresenter::Host host{host_.settings,
          [this] { return host_.window(); },
          [this] { return host_.settingsPersistent(); },
          [this](const char* reason) { host_.saveSettings(reason); },
          [this] { return switches.On(); },
          [this] { return FrameShown(); },
          [this] {
            switches.SetOn(false, "3D window closed from the taskbar or Alt+F4");
            host_.setStatus(Translate("lmtr.stereo.panel_closed"));
          },
          [this]() -> StereoLink& { return *link; },
          [this]() -> StereoOutputLink& { return *outputLink; },
          [this] { return CloudPointsInStereo(); },
          [this](int w, int h, uint32_t drawing[2]) { host_.bakeEyes(w, h, drawing); },
          [this] { return host_.dense(); },
          [this] { return surfaces.NavigationCoarseSurface(); },
          [this] { return switches.Held(); },
          [this] { return navigator ? navigator->StereoHintText() : std::string(); }};
  host.terrainFence = [this] { return host_.terrainFence ? host_.terrainFence() : nullptr; };
  return host;
}

MonoImageWindow::Host StereoWindows::MonoImageHost() {
  return {[this]() -> StereoLink& { return *link; },
          host_.settings,
          imageViewOpen,
          [this](double factor) { host_.coupler().ZoomStereoStep(factor); },
          [this] { host_.mouseOverView(); },
          [this] { return host_.commandRunning(); },
          [this](const std::string& text) { host_.cadMessage(text); },
          [this] { host_.feedClickToCommand(); },
          [this] {
            if (host_.drawingKeys) host_.drawingKeys();
          },
          [this] { KeepCursorPoint(); }};
}

std::unique_ptr<StereoNavigator> StereoWindows::MakeNavigator() {
  NavigatorHost host;
  host.panel = panel.get();
  host.stereoOn = [this] { return switches.On(); };
  host.drawingOpen = [this] { return host_.drawingReady(); };
  host.markHeld = [this] { return switches.Held(); };
  host.holdMark = [this] {
    switches.PutHeld(true);
    host_.coupler().EndFinePointing();
  };
  host.resumeMark = [this] {
    switches.PutHeld(false);
    host_.coupler().MarkResumed();
  };
  host.setStatus = [this](const std::string& text) { host_.setStatus(text); };
  host.saveSettings = [this](const char* reason) { host_.saveSettings(reason); };
  host.settingsPersistent = [this] { return host_.settingsPersistent(); };
  host.navCardSeen = &host_.settings.stereoNavCardSeen;
  host.navHints = &host_.settings.stereoNavHints;
  host.framePlan = [this](double x, double y, double metresPerPixel, bool history) {
    host_.framePlan(x, y, metresPerPixel, history);
  };
  // After a visit the pointer goes onto the mark when it is next over the plan
  // or the 3D view, so that the mark stays where the visit put it.
  host.requestRecentre = [this] { host_.coupler().RequestPointerToMark(); };
  host.setPlanFollowPoint = [this](pg::Vec3 p) { host_.coupler().SetFollowPoint(p.x, p.y); };
  host.clearCentrePlanRequest = [this] { host_.centreOnCursorDone(); };
  host.view3dMetresPerPixel = [this] { return host_.view3dMetresPerPixel(); };
  host.zoom3dView = [this](double factor) { host_.zoom3dView(factor); };
  host.shortcutText = [this](const char* action) { return ActionShortcutText(host_.settings, action); };
  host.mouseAwaySeconds = [this] { return host_.mouseAwaySeconds(); };
  host.mouseEdgeSeconds = [this] { return host_.mouseEdgeSeconds(); };
  // A visit's height: the block's reference surface, then the loaded surface model.
  host.surfaceHeightAt = [this](double x, double y) -> std::optional<double> {
    const surface::CoarseSurface* s = surfaces.NavigationCoarseSurface();
    return s ? s->HeightAt(x, y) : std::nullopt;
  };
  host.dsmHeightAt = [this](double x, double y) -> std::optional<double> {
    DenseCloudController* dense = host_.dense();
    return dense ? dense->DsmHeightAt(x, y) : std::nullopt;
  };
  host.keepMeasuredPoint = [this](pg::Vec3) { panel->RememberCursorPoint(); };
  host.stereoFixedMark = &host_.settings.stereoFixedMark;
  host.displayScale = [this] { return link->PlanToStereoRatio(); };
  // Roaming comes on by itself when the pointer goes onto a monitor that shows
  // the eyes and not the main window.
  host.roamingBlockedByOutput = [this] { return !presenter.Started() || !presenter.Controller().HasStereoOutput(); };
  host.eyeHostWindows = [this] {
    std::vector<PixelRectangle> windows;
    for (const PixelRect& r : presenter.EyeHostWindows()) windows.push_back({r.x, r.y, r.width, r.height});
    return windows;
  };
  host.mainWindow = [this] {
    PixelRectangle r;
    if (GLFWwindow* w = host_.window()) {
      glfwGetWindowPos(w, &r.x, &r.y);
      glfwGetWindowSize(w, &r.width, &r.height);
    }
    return r;
  };
  host.pointer = [this]() -> std::optional<std::pair<int, int>> {
    GLFWwindow* w = host_.window();
    if (!w) return std::nullopt;
    // The window system reports the pointer relative to the window, also
    // when it lies outside it.
    double x = 0, y = 0;
    int left = 0, top = 0;
    glfwGetCursorPos(w, &x, &y);
    glfwGetWindowPos(w, &left, &top);
    return std::pair<int, int>{left + static_cast<int>(std::floor(x)), top + static_cast<int>(std::floor(y))};
  };
  return std::make_unique<StereoNavigator>(std::move(host));
}

bool StereoWindows::Linked() const {
  const imagestereo::StereoViewGeometry* geometry = link->Geometry();
  return switches.On() && link->HasPair() && geometry && geometry->ready;
}

bool StereoWindows::OverviewMayDriveMark() const { return Linked() && !switches.Held(); }

// The cloud's points go over the stereo eyes while the stereo navigates on
// the cloud and the cloud's shaded relief does not stand for them.
bool StereoWindows::CloudPointsInStereo() const {
  return host_.settings.denseShowStereo && link->Navigation() == StereoNavigation::Cloud && !denseUnder.cloud;
}

void StereoWindows::SetAutoZMode(int mode) {
  host_.settings.stereoAutoZMode = std::clamp(mode, 0, 2);
  ApplyAutoZSettings();
  host_.saveSettings("automatic elevation mode");
}

void StereoWindows::ApplyAutoZSettings() {
  const AppSettings& s = host_.settings;
  link->SetAutoZ(s.stereoAutoZMode, s.stereoAutoZAtClick, s.stereoAutoZMultiRescue, s.stereoAutoZLsmRescue);
}

void StereoWindows::StepMarkElevation(double steps, bool fine) {
  if (steps == 0) return;
  PlanStereoCoupler& coupler = host_.coupler();
  imagestereo::StereoViewGeometry* g = link->Geometry();
  const bool stereoShown = link->HasPair() && g && g->ready && (switches.On() || host_.view3dOn());
  if (stereoShown) {
    // With the stereo off the height of the point pointed at (the one chosen so far
    // when there is one) moves with the mark the 3D view shows.
    std::optional<double> chosen;
    const double markBefore = host_.markHeightForDrawing ? host_.markHeightForDrawing() : 0.0;
    if (!switches.On() && host_.markHeightForDrawing) {
      if (const auto cursor = host_.cursorPoint(); cursor && std::isfinite((*cursor)[2])) chosen = (*cursor)[2];
    }
    coupler.DropHeightSetWithStereoOff();
    // With the stereo off the operator watches the mark in the 3D view: a
    // notch is the step the stereo makes at the 3D view's scale, the scale
    // it takes when it comes on, not the step of its own image window
    // (fitted to the whole image, some fifteen times coarser than a side
    // view looked at closely, so that a few notches would lift the mark out
    // of the view).
    double factor = 1.0;
    if (!switches.On() && g->metresPerPixel > 0) {
      const double shown = host_.view3dMetresPerPixel();
      const double ratio = link->PlanToStereoRatio();
      if (shown > 0 && ratio > 0) factor = shown / ratio / g->metresPerPixel;
    }
    g->StepParallax(steps, fine, factor);
    KeepCursorPoint();
    // That height is the one chosen with the stereo off: the point pointed at takes
    // it, and the stereo comes on at it.
    if (chosen) {
      const double moved = host_.markHeightForDrawing() - markBefore;
      if (std::isfinite(moved)) coupler.SetHeightWithStereoOff(*chosen + moved);
    }
    return;
  }
  // Without the stereo the plan's cursor keeps a height of its own.
  std::optional<double> z = coupler.HeightSetWithStereoOff();
  if (!z) {
    const auto cursor = host_.cursorPoint();
    if (cursor && std::isfinite((*cursor)[2])) {
      z = (*cursor)[2];
    } else {
      z = g ? g->MarkHeight() : 0.0;
    }
  }
  coupler.SetHeightWithStereoOff(*z + steps * 0.1 * (fine ? 0.1 : 1.0));
}

void StereoWindows::RunPendingVisit(const PlanRect* view) {
  if (!navigator->pending.valid || !Linked()) return;
  std::function<bool(pg::Vec3)> inView;
  if (view) {
    inView = [this, view](pg::Vec3 p) {
      const PlanPoint d = host_.worldToDrawing(p.x, p.y);
      return d.x > view->xmin && d.x < view->xmax && d.y > view->ymin && d.y < view->ymax;
    };
  }
  std::string message;
  if (!navigator->RunPendingVisit(inView, &message) && !message.empty()) host_.setStatus(message);
}

void StereoWindows::DrawMarkControls() {
  StereoMarkStyle& m = host_.settings.stereoMarkStyle;
  bool changed = false;
  const char* shapes[5] = {"lmtr.mark.point", "lmtr.mark.point_cross", "lmtr.mark.point_x", "lmtr.mark.cross",
                           "lmtr.mark.x"};
  for (int i = 0; i < 5; ++i) {
    if (ImGui::RadioButton(Translate(shapes[i]), static_cast<int>(m.shape) == i)) {
      m.shape = static_cast<MarkShape>(i);
      changed = true;
    }
  }
  changed |= ImGui::Checkbox(Translate("lmtr.mark.ring"), &m.ring);
  ImGui::Separator();
  ImGui::ColorEdit4(Translate("lmtr.mark.color"), m.color.data(), ImGuiColorEditFlags_AlphaBar);
  changed |= ImGui::IsItemDeactivatedAfterEdit();
  ImGui::SliderFloat(Translate("lmtr.mark.dot"), &m.radiusPx, 0, 10, "%.1f px");
  changed |= ImGui::IsItemDeactivatedAfterEdit();
  ImGui::SliderFloat(Translate("lmtr.mark.size"), &m.crossArmHalfPx, 4, 48, "%.0f px");
  changed |= ImGui::IsItemDeactivatedAfterEdit();
  ImGui::SliderFloat(Translate("lmtr.mark.thickness"), &m.thicknessPx, 1, 8, "%.1f px");
  changed |= ImGui::IsItemDeactivatedAfterEdit();
  ImGui::Separator();
  changed |= ImGui::Checkbox(Translate("lmtr.mark.coords"), &m.coordsEnabled);
  ImGui::SliderFloat(Translate("lmtr.mark.coords_height"), &m.coordsHeightPx, 5, 80, "%.0f px");
  changed |= ImGui::IsItemDeactivatedAfterEdit();
  if (changed) host_.saveSettings("stereo mark look changed from the Stereo menu");
}

// The stereo panel hears of each open and close from the session (its block
// is loaded and forgotten there); its jobs and tiles advance once per frame.
void StereoWindows::PanelStep() {
  if (!host_.projectOpen()) {
    // A closed project's surface jobs end with it.
    surfaces.Reset();
    panel->SetSurfaceColourSource({}, nullptr);
  } else {
    panel->groundKnown = panel->EstimatedGround().done;
    panel->followSurface = host_.settings.stereoFollowSurface;
    panel->TakeFirstPairOpen();
    panel->Update();
    surfaces.UpdateReferenceSurface();
    surfaces.UpdateSurfaceTexture();
  }
  surfaces.UploadSurfaceTexture();
}

void StereoWindows::DrawImageWindow() {
  if (imageViewOpen) monoImage.Draw();
}

// The block's overview beside the drawing: the drawing's extent, the stereo's
// footprint and the mark, and the points it sends the stereo to.
void StereoWindows::OverviewStep() {
  const std::vector<pg::Vec2> extent = host_.drawingExtent();
  // Without docking the overview takes, on first use, the place the dock
  // layout gives it: the lower part of a right column.
  const PanelPlace place = OverviewPanelPlace(CurrentWorkArea());
  ImGui::SetNextWindowPos(ImVec2(place.x, place.y), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(place.w, place.h), ImGuiCond_FirstUseEver);
  const AppSettings& settings = host_.settings;
  const OverviewOverlay overlay = OverviewOverlayAt(std::chrono::steady_clock::now());
  const int answer = DrawOverviewWindow(*overview, *panel, 0, extent, settings.stereoFixedMark, OverviewMayDriveMark(), overlay);
  if (overview->goRequested) {
    overview->goRequested = false;
    navigator->GoToPoint(overview->goPoint, answer == kOverviewGo, &overview->message);
    // Back on the plan, the pointer starts from the mark the Overview moved.
    if (Linked()) host_.coupler().RequestPointerToMark();
  }
  if (overview->driving && Linked()) host_.coupler().RequestPointerToMark();
  if (overview->visitRequested) {
    overview->visitRequested = false;
    if (host_.startVisit) host_.startVisit();
  }
}

OverviewOverlay StereoWindows::OverviewOverlayAt(std::chrono::steady_clock::time_point now) const {
  OverviewOverlay overlay;
  if (!surfaces.MosaicOnGround(&overlay.texture, &overlay.left, &overlay.top, &overlay.right, &overlay.bottom))
    overlay.texture = 0;
  if (host_.groundPoints) overlay.groundPoints = host_.groundPoints();
  if (panel->cursorRemembered && now - panel->rememberedCursorTime < std::chrono::seconds(24)) {
    overlay.rememberedPoint = panel->rememberedCursor;
    overlay.rememberedShown = true;
  }
  overlay.stereoShown = switches.On() && panel->GeometrySetUp();
  int w = 0, h = 0;
  if (outputLink && outputLink->EyeSize(w, h) && w > 0 && h > 0) {
    overlay.outputWidth = w;
    overlay.outputHeight = h;
  }
  overlay.fixedMark = host_.settings.stereoFixedMark;
  return overlay;
}

// The roaming of the stereo from pair to pair, and the points the overview
// and the visit send the stereo to.
bool StereoWindows::NavigationCardStep() {
  // The card comes whenever it is asked for: the Stereo menu offers it also
  // before a drawing is open.
  navigator->DrawNavigationCard();
  if (!host_.drawingReady()) {
    if (navigator->visitWindowOpen) {
      navigator->visitWindowOpen = false;
      navigator->FreeMark();
    }
    return false;
  }
  return true;
}

void StereoWindows::RoamStep() {
  // Roaming comes on when the pointer reaches the stereo monitor (or is asked
  // to as if it had). A pointer that reaches it while roaming is on is taken
  // back to the view's centre. A switch of roaming has already made its own
  // request to the coupler.
  const bool wasRoaming = navigator->roaming;
  navigator->roamingCentreRequest = false;
  navigator->AutoRoam();
  host_.coupler().FollowNavigatorRoaming(wasRoaming, std::exchange(navigator->roamingCentreRequest, false));
}

// The automatic elevation follows the mark while a pair is shown.
void StereoWindows::AutoZStep() {
  if (host_.projectOpen() && host_.drawingReady() && panel->HasPair() && link == &presenter.PanelLink()) {
    autoZ->Update(*panel, rememberCursorPoint_);
    if (rememberCursorPoint_) panel->RememberCursorPoint();
  }
  rememberCursorPoint_ = false;
}

// The dense cloud under the stereo: its points are drawn once they lie more
// than 3 pixels apart on screen; the stereo on the cloud draws the surface
// model, except under a cloud of the project's own whose points already fill
// the view.
void StereoWindows::DenseUnderStereoStep() {
  DenseCloudController* const dense = host_.dense();
  const imagestereo::StereoViewGeometry* g = link->Geometry();
  const double spacing = dense ? dense->CloudSpacing() : 0;
  const double ratio =
      g && g->pair && g->ready && g->metresPerPixel > 0 && spacing > 0 ? spacing / g->metresPerPixel : 0;
  const NodeCache* cloud = dense ? dense->ShownOctree() : nullptr;
  const bool points = cloud && cloud->Reader().pointCount > 0;
  const surface::CoarseSurface* surface = surfaces.NavigationCoarseSurface();
  const bool nodes = surface && surface->cols > 0 && surface->rows > 0;
  denseUnder = NextDenseUnderStereo(denseUnder, points, ratio,
                                    dense && dense->HasCloud() && !dense->IsNavigationCloudShown(), nodes);
  panel->cloudAvailable = denseUnder.surface;
}

bool StereoWindows::CloudNavigationAvailable() const {
  return surfaces.CloudNavigationAvailable() || link->HasReferenceGrid();
}

void StereoWindows::CloudNavigationRequestStep(bool stereoFrame) {
  const imagestereo::StereoViewGeometry* g = link->Geometry();
  if (!stereoFrame || !link->CloudNavigationRequested() || !g || !g->ready || !CloudNavigationAvailable()) return;
  if (link->SetNavigation(StereoNavigation::Cloud)) LogInfo("[stereo] navigation on the cloud, as the stereo state asked");
}

bool StereoWindows::FrameShown() const {
  return switches.On() && host_.drawingReady() && link->HasPair() && !host_.modalJobRunning();
}

void StereoWindows::Present(bool stereoFrame) {
  presenter.Present(stereoFrame);
  reliefShaded = stereoFrame && link == &presenter.PanelLink() && panel->eyesDrawnAsRelief && !CloudPointsInStereo();
}

// The panel loads the block as the project opens; its jobs and tiles advance
// in the frame's stereo step. With the project's drawing the image window
// opens when no stereo output presents (an ordinary monitor), before the
// windows placed beside it first appear; a drawing not ready yet or a modal
// job makes it wait for the end of a frame without them.
void StereoWindows::ProjectOpened(const project::Qv3dProject& project) {
  const auto choose = [this] {
    if (outputLink->Presenting() || imageViewOpen) return;
    imageViewOpen = true;
    LogInfo("[ui] no stereo output: the image window shows the left eye of the pair");
  };
  if (!host_.modalJobRunning() && host_.drawingReady()) {
    choose();
  } else {
    host_.frameActions->Post("image-window-choice", choose, [this] {
      return host_.projectOpen() && !host_.modalJobRunning() && host_.drawingReady();
    });
  }
  LoadBlock(project.folder);
}

void StereoWindows::LoadBlock(const std::filesystem::path& folder) {
  blockFolder = folder;
  panel->LoadBlock(blockFolder);
}

void StereoWindows::ProjectClosed(const std::filesystem::path&) {
  // Nothing to forget once the shell has released the panel's resources.
  if (blockFolder.empty()) return;
  panel->Reset();
  blockFolder.clear();
}

}  // namespace lumetra
