#pragma once
// The open project's drawing in the shell: the engine's view of it and what
// the session is lent of it (open, save, the feature codes and the drawing
// levels beside it), the engine commands and the command line, the CAD
// panels and layouts, the CAD tutorial, the feature coding, the drawing in
// the stereo eyes and the eye pictures, the drawing import and export
// dialogs and the orthophotos put into the drawing.
//
// The object builds the hosts of its panels itself and wires them to each
// other; what it needs of the rest of the program comes through its Host.
// The session opens and saves the drawing through SessionDrawing(), which the
// shell hands to the session before the first open.
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cadhost/panels/cad_command_line.h"
#include "app/shell/cad_dispatch.h"
#include "app/shell/cad_eye_drawing.h"
#include "app/shell/cad_panels.h"
#include "app/shell/cad_ui_layouts.h"
#include "app/shell/command_line_window.h"
#include "app/shell/drawing_canvas.h"
#include "app/shell/drawing_orthophoto_layer.h"
#include "app/shell/drawing_transfer.h"
#include "app/shell/eye_picture_writer.h"
#include "app/shell/feature_coding_panel.h"
#include "app/shell/host_env.h"
#include "app/shell/tutorial_stage.h"

struct GLFWwindow;
class BackgroundJob;

namespace qv3d::cadviews {
class MainMonoWcsView;
}

namespace lumetra::project {
class ProjectSession;
class SessionDrawing;
struct Qv3dProject;
}

namespace lumetra::surface {
struct CoarseSurface;
}

namespace lumetra::features {
class FeatureStore;
}

namespace lumetra {

struct AppSettings;
class DenseCloudController;
class DrawingPanel;
class DrawingPanel3d;
class FrameActions;
class ImageStereoPanel;
class PlanStereoCoupler;
class StereoLink;

class DrawingWindows {
 public:
  // What the drawing needs of the program around it.
  struct Host {
    AppSettings* settings = nullptr;
    project::ProjectSession* session = nullptr;
    FrameActions* frameActions = nullptr;
    // The shell's record of the open project; null while none is open.
    std::function<project::Qv3dProject*()> project;
    // The session opens a project: the shell takes its record before the drawing opens.
    std::function<void()> projectOpening;
    std::function<bool()> settingsPersistent;
    std::function<void(const char*)> saveSettings;
    std::function<GLFWwindow*()> window;
    std::function<bool()> modalJobRunning;
    std::function<void(std::unique_ptr<BackgroundJob>)> startModalJob;
    std::function<void(const std::string&)> setStatus;
    std::function<void(const std::string&)> showError;
    std::function<void(const std::string&)> focusWindow;
    // The drawing panel with its plan canvas, and its 3D view.
    std::function<DrawingPanel&()> panel;
    std::function<DrawingPanel3d&()> view3d;
    // The plan's own view commands (103..106, 108, 112) and the zoom to the drawing's extent.
    std::function<bool(int)> planViewCommand;
    std::function<bool()> zoomExtents;
    std::function<void()> openVertexEditor;
    std::function<void(const char*)> drawingOnAgain;
    std::function<bool()> imageViewOpen;
    // The stereo: the panel, its link (never null) and whether it is on.
    std::function<ImageStereoPanel&()> imageStereo;
    std::function<StereoLink*()> stereo;
    std::function<bool()> stereoOn;
    std::function<PlanStereoCoupler&()> planStereo;
    // The stereo goes to a world point for a label (terrain tools' areas).
    std::function<void(double, double, const char*)> visitArea;
    // The plan framed on a drawing box, the view before kept for Zoom previous.
    std::function<void(const PlanRect&, const char*)> zoomPlanToBox;
    // The cursor's height as the drawing sees it, and the dense surface's under the plan mouse.
    std::function<double()> cursorZForDrawing;
    std::function<std::optional<double>()> planMouseDsmHeight;
    std::function<PlanPoint(double, double)> worldToDrawing;
    std::function<std::array<double, 3>(double, double, double)> worldToDrawing3;
    std::function<PlanPoint(double, double)> drawingToWorld;
    std::function<DenseCloudController*()> dense;
    // The dense cloud's points are drawn under the stereo this frame.
    std::function<bool()> cloudUnderStereo;
    std::function<const surface::CoarseSurface*()> navigationSurface;
  };

  explicit DrawingWindows(Host host);
  ~DrawingWindows();
  DrawingWindows(const DrawingWindows&) = delete;
  DrawingWindows& operator=(const DrawingWindows&) = delete;

  // What the session is lent: it opens, saves and closes the drawing through it.
  project::SessionDrawing& SessionDrawing();

  // The project has a drawing and its engine view has it open.
  bool DrawingReady() const;
  // The open drawing's view; null while no drawing is open.
  qv3d::cadviews::MainMonoWcsView* CadView() const;
  // Writes the drawing and the manifest; false with the reason.
  bool SaveProjectFiles(std::string* error);
  // The view closes its drawing as the project closes; the reason of an
  // earlier failure is forgotten.
  void CloseDrawing();
  // Why the open project has no drawing; empty when it has one.
  const std::string& DrawingError() const;
  // The feature codes of the open drawing.
  features::FeatureStore* DrawingFeatures();
  // A line of the CAD messages (the command line's history).
  void CadMessage(const std::string& text);
  // The drawing's entity count (0 without a drawing).
  int DrawingEntityCount();
  // The selected closed polylines of at least 3 vertices, in world x, y with
  // their heights; empty without an open drawing.
  std::vector<std::vector<pg::Vec3>> SelectedClosedPolylines() const;
  // The point the operator points at, in drawing coordinates (z NaN when no
  // height is known); nothing without one.
  std::optional<std::array<double, 3>> CursorPoint() const;
  // The drawing's extent lies inside the plan's view (logged for screenshots).
  bool DrawingFitsView() const;
  // The callback records lent to the program's CAD tools and terrain tools.
  cadtools::HostToolEnv HostEnv();
  TerrainHost TerrainHostEnv();

  // The frame's steps, in the frame's order: a drawing just imported recorded
  // in the project's list and the plan framed on it; the orthophotos following the project; the feature coding's
  // windows and keys; the tutorial; the running tool's prompt; the command
  // line and the CAD panels; the drawing's projection into the stereo eyes.
  void ImportedStep() {
    transferDialogs.RecordImported();
    transferDialogs.FrameImported();
  }
  void OrthophotosStep() { drawingOrthophotos.Step(); }
  void CodingStep() { coding.Draw(); }
  void TutorialStep(float seconds);
  void PromptStep() { cadLine.PollPrompt(CadView()); }
  void PanelsStep();
  void EyesStep(bool stereoFrame) { cadEyes.EnableProjection(stereoFrame); }

 private:
  // First of the members: the panels' hosts read it as they are built.
  Host host_;

 public:
  // The drawing import and export dialogs and the plan framed on a drawing
  // just imported.
  DrawingTransferDialogs transferDialogs{TransferHost()};
  // The orthophotos put into the drawing: they follow the open project, and
  // the ones a dense run or a finished import brought go into the drawing.
  DrawingOrthophotoLayer drawingOrthophotos{OrthophotoHost()};
  // Engine commands by number and the lines typed on the command line.
  CadCommands cadCommands{CommandsHost()};
  // The drawing in the stereo eyes: the engine's projection through the
  // pair while the stereo is on, and the eyes baked into textures.
  CadEyeDrawing cadEyes{EyesHost()};
  // Both eyes of the stereo written as pictures, with the dense cloud, the
  // drawing and the mark cross drawn in.
  EyePictureWriter eyePictures{EyePicturesHost()};
  // The CAD panels: the commands of the drawing panel's side tools and of the
  // CAD menus of the main menu bar and, once per frame, every CAD panel that
  // belongs to no particular view, with the host tools' windows and settings.
  CadPanels cadPanels{PanelsHost()};
  // The CAD tutorial (Help > CAD tutorial): its stage, windows and keys.
  TutorialStage tutorial{TutorialHost()};
  // The feature coding: set up by the shell's Init; once per frame the watcher
  // of new entities, the coding panel and its windows, and the code keys.
  FeatureCodingPanel coding{CodingHost()};
  // The CAD interface's layouts, saved with the settings when the operator changes them.
  CadUiLayouts cadUi{CadUiHost()};
  std::unique_ptr<qv3d::cadviews::MainMonoWcsView> cadView;  // made by the first drawing open
  // The command line's model: its history, the running tool's prompt, the
  // command an empty Enter repeats and the one-shot request for the next line.
  CadCommandLine cadLine{[this](int id, const char* name) { return cadCommands.Run(id, name); }};
  // The command-line window over that model.
  CommandLineWindow commandLineWindow{cadLine, CommandLineHost()};

 private:
  class SessionLink;
  // Opens (or first creates) the open project's drawing (the session's open
  // calls it); the reason of a failure is kept for DrawingError and shown.
  bool OpenProjectDrawing();
  DrawingTransferDialogs::Host TransferHost();
  DrawingOrthophotoLayer::Host OrthophotoHost();
  CadCommands::Host CommandsHost();
  CadEyeDrawing::Host EyesHost();
  EyePictureWriter::Host EyePicturesHost();
  CadPanels::Host PanelsHost();
  TutorialStage::Host TutorialHost();
  FeatureCodingPanel::Host CodingHost();
  CadUiLayouts::Host CadUiHost();
  CommandLineWindow::Host CommandLineHost();
  std::filesystem::path ProjectFolder() const;

  std::unique_ptr<SessionLink> session_;
};

}  // namespace lumetra
