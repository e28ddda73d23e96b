#pragma once
// The record behind MainMonoWcsView (private to the view's source files).
#include <functional>
#include <string>
#include <vector>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/platform/gl_entries.h"

namespace qv3d::cadviews {

// The engine's background while the program paints: pixels of exactly this
// colour (Windows colour value: red 0x33, green 0x22, blue 0x11) become transparent.
inline constexpr uint32_t kCadKeyColor = 0x112233;
inline constexpr int kEntityWalkLimit = 5000000;
inline constexpr int kLayerWalkLimit = 16384;
inline constexpr int kUcsWalkLimit = 4096;
inline constexpr const char* kCloudBoundsLayer = "QV3D_CLOUD_BOUNDS";

// The context's table, taken on the first upload.
struct ViewGl : lumetra::platform::GlEntries {
  bool resolved = false;
};

struct MainMonoWcsView::Impl {
  DrafcoreApi api;
  bool injected = false;  // api came from UseEngineTable: not ours to unload
  DrafcoreApi injectedApi;
  ViewGl gl;
  CadDwg drawing = nullptr;
  CadHwnd parentWindow = nullptr;
  CadHwnd cadWindow = nullptr;
  void* hostWindow = nullptr;
  bool cadFocused = false;
  std::string drawingPath;
  // Paint surface: the engine's drawing context on a BGRA surface, and the
  // program's copy of its pixels (keyed, cursor cross drawn).
  CadHdc surface = nullptr;
  int32_t surfaceWidth = 0, surfaceHeight = 0;
  std::vector<uint8_t> bitmap;
  std::vector<uint8_t> clean;
  uint32_t texture = 0;
  // The texels of the uploaded texture that are not fully transparent,
  // [x0, x1) x [y0, y1); empty when none is.
  int32_t contentX0 = 0, contentY0 = 0, contentX1 = 0, contentY1 = 0;
  double reqXmin = 0, reqYmin = 0, reqXmax = 0, reqYmax = 0;
  double originX = 0, originY = 0;
  bool georeferenced = true;
  int32_t wantW = 0, wantH = 0;
  bool repaintNeeded = true, cursorMoved = true, regenNeeded = true;
  bool keepRect = false, firstPaintLogged = false, regenRetryDone = false;
  int32_t cursorX = -1, cursorY = -1;
  bool panActive = false;
  double panX = 0, panY = 0, anchorX = 0, anchorY = 0;
  int32_t snapW = 0, snapH = 0;
  std::vector<uint8_t> snapshot;
  bool shiftPending = false;
  // The shift in pixels of the picture shown during a pan preview (0 after a
  // paint): the painted rectangle moves with it.
  int32_t shownShiftX = 0, shownShiftY = 0;
  double paintedXmin = 0, paintedYmin = 0, paintedXmax = 0, paintedYmax = 0;
  bool paintedValid = false;
  int32_t adjustedLines = 0;
  std::string status;
  std::function<void(const std::string&)> sink;

  bool RequestedValid() const { return reqXmin < reqXmax && reqYmin < reqYmax; }
};

// Formats like printf into a string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Case-insensitive (ASCII) equality.
bool EqualsNoCase(const std::string& a, const std::string& b);

}  // namespace qv3d::cadviews
