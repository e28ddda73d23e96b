// The UCS view window: a second engine view of the project drawing, seen from
// one of its four sides, from below or in plan, with its own zoom, centre and
// projection. Clicks and keys over the picture go to the engine's tools there.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_ucs_view.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/shell/app_shell.h"

namespace lumetra {

namespace {

using qv3d::cadviews::MainMonoUcsView;
using qv3d::cadviews::ViewFrame;

// The frame of a side about the local origin (0 south, 1 north, 2 west, 3 east, 4 plan, 5 below).
ViewFrame SideFrame(int side) {
  // Both angles start at zero and are filled in by SideViewAngles; the frame is then built about
  // {0, 0, 0}, which is the local origin handed over when the view opens.
  double yaw = 0, pitch = 0;
  qv3d::cadviews::SideViewAngles(side, 0, yaw, pitch);
  ViewFrame f;
  qv3d::cadviews::ViewFrameFromYawPitch({0, 0, 0}, yaw, pitch, f);
  return f;
}

}  // namespace

// Does nothing without a main view, its engine API and a drawing. When the engine refuses to open,
// the reason goes to the status line and the log, and the open flag, side and remembered drawing
// are left untouched.
void AppShell::OpenUcsView() {
  qv3d::cadviews::MainMonoWcsView* main = CadView();
  if (!main || !main->Api() || !main->Drawing()) return;
  // The view object outlives a close, so a later opening reuses it and the log sink is set only
  // once.
  if (!ucsView) {
    ucsView = std::make_unique<MainMonoUcsView>();
    ucsView->SetLogSink([](const std::string& line) { LogInfo("[mono-ucs] %s", line.c_str()); });
  }
  qv3d::cadviews::UcsAttachOptions o;
  if (project) {
    o.localOrigin = {project->manifest.sceneOrigin.x, project->manifest.sceneOrigin.y, 0};
  }
  o.georef = true;
  o.viewKind = 4;
  double r[4];
  if (main->GetViewRect(r[0], r[1], r[2], r[3])) {
    o.hasHostRect = true;
    std::copy(r, r + 4, o.hostRect);
  }
  // A provisional size for opening; UcsViewStep replaces it each frame with the room the window
  // really has.
  ucsView->SetPanelSize(640, 480);
  std::string error;
  if (!ucsView->Open(o, *main->Api(), main->Drawing(), &error)) {
    SetStatus(TranslateFormat("lmtr.ucsview.failed", error.c_str()));
    LogInfo("[mono-ucs] the UCS view did not open: %s", error.c_str());
    return;
  }
  // Remembered so that later steps can tell when the main view has moved on to another drawing.
  ucsViewDrawing = main->Drawing();
  ucsViewOpen = true;
  ucsViewSide = 0;
  ucsView->SetOrientFrame(SideFrame(ucsViewSide));
  SetStatus(Translate("lmtr.ucsview.opened"));
  LogInfo("[mono-ucs] UCS view opened");
}

void AppShell::CloseUcsView() {
  if (ucsView) {
    // A drawing that went away meanwhile is not the engine's to be asked about.
    qv3d::cadviews::MainMonoWcsView* main = cadView.get();
    // Close is used only while the main view still holds the same drawing; otherwise the view just
    // drops its pointer.
    if (ucsView->Drawing() && (!main || main->Drawing() != ucsViewDrawing)) ucsView->ForgetDrawing();
    else ucsView->Close();
  }
  ucsViewOpen = false;
  ucsViewDrawing = nullptr;
}

void AppShell::UcsViewStep() {
  if (!ucsViewOpen) return;
  qv3d::cadviews::MainMonoWcsView* main = CadView();
  // Checked before anything is drawn: a view over a drawing the main view no longer shows is
  // closed.
  if (!ucsView || !main || main->Drawing() != ucsViewDrawing || !ucsView->IsOpen()) {
    CloseUcsView();
    return;
  }
  ImGui::SetNextWindowSize(ImVec2(660, 560), ImGuiCond_FirstUseEver);
  bool open = true;
  if (!ImGui::Begin(Translate("lmtr.ucsview.title"), &open)) {
    // ImGui wants End after every Begin, also when the window is collapsed and Begin returns
    // false.
    ImGui::End();
    if (!open) CloseUcsView();
    return;
  }
  static const char* kSides[] = {"lmtr.ucsview.south", "lmtr.ucsview.north", "lmtr.ucsview.west",
                                 "lmtr.ucsview.east",  "lmtr.ucsview.plan",  "lmtr.ucsview.below"};
  for (int side = 0; side < 6; ++side) {
    if (side) ImGui::SameLine();
    // RadioButton also reports a click on the side already chosen; the second test keeps that from
    // setting the orientation again.
    if (ImGui::RadioButton(Translate(kSides[side]), ucsViewSide == side) && ucsViewSide != side) {
      ucsViewSide = side;
      ucsView->SetOrientFrame(SideFrame(side));
    }
  }
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImVec2 size = ImGui::GetContentRegionAvail();
  // ImGui does not accept a button of zero size, so a tiny window still gets 16 pixels each way.
  size.x = std::max(size.x, 16.0f);
  size.y = std::max(size.y, 16.0f);
  ImGui::InvisibleButton("##ucsview", size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                                               ImGuiButtonFlags_MouseButtonMiddle);
  const bool hovered = ImGui::IsItemHovered();
  ucsView->SetPanelSize(int(size.x), int(size.y));
  ImGuiIO& io = ImGui::GetIO();
  const double mx = io.MousePos.x - origin.x, my = io.MousePos.y - origin.y;
  if (hovered) {
    // The zoom counts y from the bottom: at height 480, a pointer 100 below the top gives 380. One
    // notch forward scales by 0.8, one back by 1.25.
    if (io.MouseWheel != 0) ucsView->ZoomAtPixel(mx, size.y - my, std::pow(0.8, double(io.MouseWheel)));
    if (ImGui::IsMouseDragging(ImGuiMouseButton_Middle, 0)) ucsView->PanPixels(-io.MouseDelta.x, io.MouseDelta.y);
    for (int b = 0; b < 2; ++b) {
      if (ImGui::IsMouseClicked(b)) ucsView->SendMouseButton(b, true, mx, my);
      if (ImGui::IsMouseReleased(b)) ucsView->SendMouseButton(b, false, mx, my);
    }
    if (io.MouseDelta.x != 0 || io.MouseDelta.y != 0) ucsView->SendMouseMove(mx, my);
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) ucsView->SendKey(27, true);
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false)) ucsView->SendKey(13, true);
  }
  // Rendered after the input, so the picture already carries this frame's zoom, pan and side.
  ucsView->Render();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 end(origin.x + size.x, origin.y + size.y);
  // The dark ground shows through wherever the picture is transparent, and stands alone while
  // there is no texture.
  draw->AddRectFilled(origin, end, IM_COL32(24, 28, 32, 255));
  if (ucsView->TextureId())
    draw->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(ucsView->TextureId())), origin, end);
  ImGui::End();
  if (!open) CloseUcsView();
}

}  // namespace lumetra
