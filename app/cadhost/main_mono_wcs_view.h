#pragma once
// The host of the project drawing: binds the CAD engine, creates the engine
// drawing and its off-screen CAD window, opens the drawing file, makes it fit
// for plotting, frames it, paints it as a plan texture for the drawing panel,
// forwards the operator's input and saves it. Every other part reaches the
// engine through Api() and Drawing(), both null while no drawing is open, and
// tests every entry it calls for null.
//
// One instance for the run (held by the project session); user-interface
// thread only, with the program's OpenGL context current while painting.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "drafcore.h"

struct DrafcoreApi;

namespace qv3d::cadviews {

class MainMonoWcsView {
 public:
  struct OpenOptions {
    std::string path;  // the native .vec drawing
    double originX = 0, originY = 0;  // scene origin, world units
    bool georeferenced = true;         // top view and regenerate after opening
    bool cloudValid = false;           // cloud bounds below, relative to the scene origin
    double cloudXmin = 0, cloudYmin = 0, cloudXmax = 0, cloudYmax = 0;
    bool hostRectValid = false;  // a world rectangle proposed for the first view
    double hostXmin = 0, hostYmin = 0, hostXmax = 0, hostYmax = 0;
    int32_t width = 0, height = 0;   // wanted image size in pixels (at least 1 each)
    bool surveyCoordinates = false;  // the purge of far-away stray entities may run
  };

  MainMonoWcsView();
  ~MainMonoWcsView();  // closes first
  MainMonoWcsView(const MainMonoWcsView&) = delete;
  MainMonoWcsView& operator=(const MainMonoWcsView&) = delete;

  // Lines go to the sink as "[mmw] " + text; without a sink they are dropped.
  void SetLogSink(std::function<void(const std::string&)> sink);
  void SetHostWindow(void* window);
  // The file later saves write to (the drawing stays as it is).
  void SetDrawingPath(const std::string& path);
  void Log(const std::string& text) const;

  // Opens the drawing (closing any open one first). On failure the status text
  // holds the reason, copied to error when given, and no drawing is open. The
  // first successful open of the process pins the engine library in memory.
  bool Open(const OpenOptions& options, std::string* error = nullptr);
  // Closes the drawing and releases the engine table; safe when nothing is open.
  void Close();
  // Finds and binds the engine library into the view's table.
  bool LoadEngine();
  // Tests: LoadEngine copies this table instead of binding a library (the
  // caller keeps the library loaded; Close does not unload it).
  void UseEngineTable(const DrafcoreApi& api);

  bool IsOpen() const;
  // The bound table and the engine drawing while a drawing is open, else null.
  const DrafcoreApi* Api() const;
  CadDwg Drawing() const;
  // The engine's CAD window of the drawing (null while closed).
  CadHwnd CadWindow() const;
  const std::string& LastStatus() const;

  bool CanUndo() const;
  bool CanRedo() const;
  void ActivateCadWindow();
  void RestoreHostFocus();
  void RequestRepaint();

  // Painting and the view rectangle (called by the drawing panel every frame).
  void SetImageSize(int32_t w, int32_t h);
  void Update();
  uint32_t TextureId() const;
  // The texture's size and the box of its texels that are not fully
  // transparent, [x0, x1) x [y0, y1) (empty when all are); false without a texture.
  bool TextureContent(int32_t& width, int32_t& height, int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) const;
  bool GetPaintedRect(double& xmin, double& ymin, double& xmax, double& ymax) const;
  bool GetViewRect(double& xmin, double& ymin, double& xmax, double& ymax) const;
  void SetViewRect(double xmin, double ymin, double xmax, double ymax);
  void ZoomAtPixel(double px, double py, int wheel);
  void BeginPanPreview(double px, double py);
  void PanPreviewMove(double px, double py, double dx, double dy);
  void EndPanPreview();
  // The last painted image: BGRA bytes, rows top-down, alpha 0 on the background.
  const std::vector<uint8_t>& PaintedPixels(int32_t& width, int32_t& height) const;
  // While alive: lineweights shown at the given scale (1 to 20; any other
  // scale changes nothing); the engine's settings come back at the end.
  class LineweightScope {
   public:
    LineweightScope(const DrafcoreApi& api, CadDwg drawing, int scale);
    ~LineweightScope();
    LineweightScope(const LineweightScope&) = delete;
    LineweightScope& operator=(const LineweightScope&) = delete;

   private:
    const DrafcoreApi& api_;
    CadDwg drawing_ = nullptr;
    bool active_ = false;
    int scale_ = 0, display_ = 0;
    bool hadDisplay_ = false;
  };

  // The engine bitmap's size for a wanted size (capped at 4096 a side).
  static void BitmapSize(int32_t w, int32_t h, int32_t& W, int32_t& H);
  // Hands the requested rectangle to the engine; reads the engine's back (an
  // engine rectangle over 4 times wider than requested is refused and logged).
  void ApplyViewRect();
  void PullViewRect();
  // The first framing of an opened drawing: cloud bounds, drawing extent, host
  // rectangle, else the engine's zoom to extents.
  bool FrameInitialView(const OpenOptions& options);
  // Top view, view rectangle and the plan pick data (not while grips are shown).
  void BuildPlanDisplayList();
  // Makes a world coordinate system current.
  void EnsureWorldUcs();
  // Makes the box (grown by margin) the requested rectangle at the aspect width:height.
  bool FitViewRect(double xmin, double ymin, double xmax, double ymax, double margin, int32_t width, int32_t height);

  // Drawing hygiene run by opening. The reserved layer "QV3D_CLOUD_BOUNDS"
  // (compared without case) holds the frame of the point-cloud area.
  bool IsCloudBoundsLayer(CadLayer layer) const;
  // The entities inside block definitions; false (and empty) without the block walk entries.
  bool CollectBlockMembers(CadDwg drawing, std::unordered_set<void*>& members) const;
  // The larger side of the drawing's extent; -1 without the extent entry.
  double LargestExtentSpan() const;
  bool EnsureUsableCurrentLayer(CadDwg drawing);
  uint32_t SanitizeDrawablePrerequisites(CadDwg drawing, uint32_t* layersOffWithEntities);
  uint32_t PurgeStrays(const OpenOptions& options);
  double DistanceToEntity(CadEnt entity, double x, double y, bool& found) const;

  // Layers, linetypes, colours and lineweights.
  std::string CurrentLayerName() const;
  bool SetCurrentLayer(const std::string& name);
  bool SetCurrentLinetype(const std::string& name);
  void SetCurrentColor(uint32_t aci);
  void SetCurrentLineweight(int32_t code);
  std::vector<std::string> LayerNames() const;
  bool AddLayer(const std::string& name, uint32_t aci, std::string* error = nullptr);
  uint32_t SetSelectionColor(uint32_t aci);
  uint32_t SetSelectionLineweight(int32_t code);
  uint32_t SetSelectionLayer(const std::string& name);
  uint32_t SetSelectionLinetype(const std::string& name);
  uint32_t SelectionCount() const;
  bool SelectEntityById(uint32_t id, bool clearFirst);
  // The selection emptied, then every entity of the named layer selected; the
  // number selected (0 when the drawing has no layer of that name).
  int SelectLayerEntities(const std::string& layer);
  bool IsEntitySelected(uint32_t id) const;
  uint32_t EntityIdAtPixel(double px, double py) const;
  bool HasActiveTool() const;
  // The cursor shape the engine asks for over its window: 0 the system's
  // default, 1 its cross-hair alone, 2 the pan hand, 3 the pick box.
  int EngineCursor() const;
  bool IsEditing() const;
  bool ExecuteCommand(int32_t command);
  // -1 without a drawing, -2 when the engine lacks value input, else the engine's answer.
  int32_t PutToolValue(const char* text, bool empty);
  void RefreshAfterEdit();

  // Input from the drawing panel, in panel pixels (origin top left).
  void SendMouseMove(double px, double py);
  void SendMouseButton(int button, bool down, double px, double py);
  // A key with its modifiers (Shift 1, Ctrl 2, Alt 4), which the engine gets as the key's flags.
  void SendKey(int virtualKey, bool down, int modifiers = 0);
  void DisableAutoPan();
  // The panel pixel as a CAD-window pixel.
  void HostPixelToCadPixel(double px, double py, int32_t& x, int32_t& y) const;

  bool HasSnapApi() const;
  bool IsSnapOn() const;
  uint32_t GetSnapMode() const;
  void SetSnapOn(bool on);
  void SetSnapMode(uint32_t bits);
  bool IsPolarOn() const;
  void SetPolarOn(bool on);

  // Writes the drawing to its path; failures as the error text.
  bool Save(std::string* error = nullptr);

  struct Impl;
  friend Impl* ViewImpl(MainMonoWcsView& view);

 private:
  std::unique_ptr<Impl> impl_;
};

// The centre of an arc, circle or ellipse in world coordinates: the engine
// gives it in the entity's own frame (arbitrary axis rule from its normal).
// Zero without CadArcGetCenter.
// Current colour and lineweight by layer, the current layer shown unless it is
// the reserved cloud-bounds layer.
void PrepareDrawStyle(const DrafcoreApi& api, CadDwg drawing);
// The layer's name is "QV3D_CLOUD_BOUNDS" (compared without case).
bool IsCloudBoundsLayer(const DrafcoreApi& api, CadLayer layer);
// Entities without a valid page are put on the current one (the drawing then
// marked modified); returns how many were, and counts the layers other than
// the cloud-bounds one that hold entities but are switched off.
uint32_t SanitizeDrawablePrerequisites(const DrafcoreApi& api, CadDwg drawing, uint32_t* layersOffWithEntities);
// A current layer that is missing or the cloud-bounds one gives way to layer
// "0" (made when the drawing has none) or the first other layer, shown and
// unlocked; true when the drawing then has a usable current layer.
bool EnsureUsableCurrentLayer(const DrafcoreApi& api, CadDwg drawing);

void ArcCenterWorld(const DrafcoreApi& api, CadEnt entity, double& x, double& y, double& z);
// The larger of the width and height of the drawing's extent; -1 when the
// engine gives no extent.
double LargestExtentSpanOf(const DrafcoreApi& api, CadDwg drawing);

}  // namespace qv3d::cadviews
