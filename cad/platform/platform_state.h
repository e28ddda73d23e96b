// The platform layer's state for the process: the host's services, the window
// with the keyboard focus, the keys held, the screen size, the time of the last
// timer pump, the current GL context, the label font and the combo boxes' lists. It is part of the
// engine context; the layer reaches it through vdPlatform().
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/host_table.h"
#include "platform/win_types.h"

namespace gls {
struct Context;
}
struct FT_LibraryRec_;
struct FT_FaceRec_;

// The items (text and datum) and the selected item (-1 none) of a combo box.
struct vdComboList {
  std::vector<std::pair<std::string, LONG_PTR>> items;
  int selected = -1;
};

struct vdPlatformState {
  HostProvider provider;
  HWND focus = nullptr;
  BYTE keys[256] = {};
  int screen_w = 1920, screen_h = 1080;
  double last_pump_ms = 0;
  gls::Context* gl_current = nullptr;  // the GL context the drawing calls go to
  // FreeType and the faces of the labels (regular and bold), opened on the
  // first label drawn; no face when no font was found.
  FT_LibraryRec_* font_library = nullptr;
  FT_FaceRec_* label_face = nullptr;
  FT_FaceRec_* label_bold_face = nullptr;
  // The faces of the system asked for by family name (fontconfig's match),
  // opened on first use; null for a family that matches none.
  std::map<std::string, FT_FaceRec_*> family_faces;
  std::map<HWND, vdComboList> combos;  // the lists of the live combo boxes
};

// The platform part of the engine context (defined with the context).
vdPlatformState& vdPlatform();
