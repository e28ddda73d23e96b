// The exported interface frame: start-up and shutdown, drawings, host texts,
// errors, version and commands.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "dialogs/dlg_frame.h"
#include "dialogs/dlg_print.h"
#include "dialogs/print_job.h"
#include "api/api_common.h"
#include "base/text.h"
#include "commands/tool_commands.h"
#include "editor/cmd_tool.h"
#include "api/settings.h"
#include "db/events.h"
#include "editor/cmd_state.h"
#include "db/ent_polyline.h"
#include "db/entity.h"
#include "db/text_convert.h"
#include "db/engine_context.h"
#include "dialogs/prop_wnd.h"
#include "editor/dwg_edit.h"
#include "db/file_utils.h"
#include "editor/edit_view.h"
#include "editor/window_views.h"
#include "editor/editor_grips.h"
#include "editor/print_area.h"
#include "platform/host_provider.h"
#include "platform/host_services.h"
#include "platform/vwindow.h"
#include "render/display.h"

namespace {

constexpr size_t kReserveBytes = 4096;  // the emergency reserve (vdEngine().memory_reserve)
constexpr double kPi = 3.141592653589793;

}  // namespace

void vdOnOutOfMemory() {
  // The context exists: the reserve was armed through it before this handler was installed.
  auto& reserve = vdEngine().memory_reserve;
  if (reserve.in_handler) throw std::bad_alloc();  // the message itself ran out of memory
  delete[] reserve.block;
  reserve.block = nullptr;
  {
    struct Guard {
      bool& on;
      explicit Guard(bool& flag) : on(flag) { on = true; }
      ~Guard() { on = false; }
    } guard(reserve.in_handler);
    vdMessageBox(nullptr, vdLoadString(50139), vdMessageTitle(), MB_OK | MB_ICONERROR | MB_TOPMOST | MB_TASKMODAL);
  }
  // A handler the host had installed before the engine may still free memory;
  // otherwise the allocation fails.
  if (reserve.previous) return reserve.previous();
  throw std::bad_alloc();
}

bool vdHasMemoryReserve() { return vdEngine().memory_reserve.block != nullptr; }

void vdArmMemoryReserve() {
  auto& reserve = vdEngine().memory_reserve;
  if (!reserve.block) reserve.block = new (std::nothrow) char[kReserveBytes];
  std::new_handler prev = std::set_new_handler(vdOnOutOfMemory);
  if (prev != vdOnOutOfMemory) reserve.previous = prev;
}

void vdEnsureStarted() {
  std::call_once(vdEngine().start_once, [] {
    vdArmMemoryReserve();
    // The event table and the return channel start empty with the engine's
    // state; callbacks the host set before this first call are kept.
    vdInstallEventHooks();
    vdInstallCommandTools();
    vdAllocDisplayBuffers();
    const std::string lib = vdGetModulePath();
    vdDefaultFolder() = lib;
    vdEngine().hatch_file = vdFirstPatternFile(lib);
    vdReadPluginsFile(lib);
    int w, h;
    vdHostScreenSize(&w, &h);
    vdSetScreenSize(w, h);
    vdEngine().started = true;
  });
}

std::string& vdDefaultFolder() {
  static std::string folder;
  return folder;
}

std::string vdFirstPatternFile(const std::string& folder) {
  // The extension matches in any case, as "*.pat" does on the engine's first
  // platform ("ISO.PAT" is a pattern file); a folder listing has no order of
  // its own, so the first by name wins, compared in capitals as the engine's
  // first file system orders names.
  std::string first, firstKey;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::filesystem::path& p = it->path();
    if (lumetra::base::AsciiLower(p.extension().string()) != ".pat") continue;
    if (!it->is_regular_file(ec)) continue;
    std::string key = lumetra::base::AsciiUpper(p.filename().string());
    if (first.empty() || key < firstKey || (key == firstKey && p.string() < first)) {
      first = p.string();
      firstKey = std::move(key);
    }
  }
  return first;
}

int vdReadPluginsFile(const std::string& folder) {
  std::FILE* f = std::fopen((folder + "/plugins.txt").c_str(), "r");
  if (!f) return 0;
  int declarations = 0;
  char line[250];
  while (std::fgets(line, sizeof line, f)) {
    if (line[0] == '*' || std::strlen(line) < 5) continue;
    char* end = nullptr;
    long kind = std::strtol(line, &end, 10);
    if (end == line) continue;
    if (kind == 1) {
      // kind, name and two further words; the declaration is accepted and not kept.
      char words[3][250];
      if (std::sscanf(end, " %249s %249s %249s", words[0], words[1], words[2]) == 3) ++declarations;
    } else if (kind == 2) {
      ++declarations;  // a text for the plug-ins, not used here
    }
  }
  std::fclose(f);
  return declarations;
}

int vdCopyOut(std::string_view text, char* buffer, int capacity) {
  if (buffer && capacity > 0) {
    const size_t n = vdtext::Utf8Prefix(text, size_t(capacity) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
  }
  return int(std::min<size_t>(text.size(), size_t(INT32_MAX) - 1)) + 1;
}

int vdAngleUnit() { return vdEngine().angle_unit; }
int vdCopyBytes(const std::vector<uint8_t>& bytes, void* buffer, int capacity) {
  if (buffer && capacity >= 0 && size_t(capacity) >= bytes.size() && !bytes.empty())
    std::memcpy(buffer, bytes.data(), bytes.size());
  return int(std::min<size_t>(bytes.size(), size_t(INT32_MAX)));
}

double vdAngleIn(double a) { return vdEngine().angle_unit == 0 ? a * kPi / 180.0 : a; }
double vdAngleOut(double a) { return vdEngine().angle_unit == 0 ? a * 180.0 / kPi : a; }

extern "C" {

CAD_API CadDwg CadCreate(int full) {
  vdEnsureStarted();
  // Out of memory anywhere in the construction gives no drawing, not an
  // exception through the C interface.
  CDwgEdit* d = nullptr;
  try {
    d = new CDwgEdit(full);
    vdViewOf(d);
    if (full) vdRegen(d, nullptr, true);
  } catch (const std::bad_alloc&) {
    if (d) {
      vdReleaseView(d);
      delete d;
    }
    return nullptr;
  }
  return vdToHandle(d);
}

CAD_API void CadDelete(CadDwg h) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return;
  vdDetachEditorWindows(d);
  vdReleaseView(d);
  vdForgetDrawing(d);
  delete d;
}

CAD_API void CadShutdown(void) {
  if (!vdEngine().started) return;
  vdClearEvents();
  vdFreeDisplayBuffers();
  auto& reserve = vdEngine().memory_reserve;
  if (std::get_new_handler() == vdOnOutOfMemory) std::set_new_handler(reserve.previous);
  delete[] reserve.block;
  reserve.block = nullptr;
}

// The version's text, for the form without a size and the one with it.
constexpr char kVersionText[] = "6.0.61";

CAD_API int CadGetVersion(char* out) {
  if (out) std::memcpy(out, kVersionText, sizeof kVersionText);
  return DRAFCORE_VERSION;
}
CAD_API int CadGetVersionSized(char* buffer, int capacity) { return vdCopyOut(kVersionText, buffer, capacity); }

CAD_API void CadSetString(int id, const char* text) {
  vdEnsureStarted();
  if (!text || !*text) return;
  if (id == 1) {
    CadSetMsgTitle(text);
    return;
  }
  vdSetHostString(id, text);
}

CAD_API const char* CadGetString(int id) { return vdLoadString(id); }

CAD_API void CadSetMsgTitle(const char* title) {
  if (!title || !*title) return;
  // Keep at most 63 bytes without cutting a UTF-8 sequence.
  size_t n = std::strlen(title);
  if (n > 63) {
    n = 63;
    while (n > 0 && (static_cast<unsigned char>(title[n]) & 0xC0) == 0x80) --n;
  }
  vdSetMessageTitle(std::string(title, n).c_str());
}

CAD_API int CadGetError(void) { return vdEngine().last_error; }

CAD_API int CadGetErrorStrSized(int code, char* buffer, int capacity) {
  const int id = code == 1 ? 1001 : code == 101 ? 1002 : code == 102 ? 1003 : 0;
  return vdCopyOut(id ? vdLoadString(id) : "", buffer, capacity);
}
CAD_API void CadGetErrorStr(int code, char* buffer) { CadGetErrorStrSized(code, buffer, 301); }

CAD_API int CadExecute(CadDwg h, CadHwnd wnd, int command) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return 0;
  if (wnd) vdUseWindowView(d, vdWnd(wnd));
  return vdExecute(d, vdWnd(wnd), command);
}

CAD_API int CadRegen(CadDwg h) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return 0;
  vdRegen(d, nullptr, true);
  vdRefreshGrips(d);
  return 1;
}

CAD_API int CadUpdate(CadDwg h) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return 0;
  vdRegen(d, nullptr, false);
  vdRefreshGrips(d);
  if (CPropWnd::Get().drawing() == d) CPropWnd::Get().Refresh();
  return 1;
}

CAD_API int CadRegenPlanPick(CadDwg h) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return 0;
  vdRegenPlanPick(d);
  vdSyncGrips(d);
  return 1;
}

CAD_API void* CadPutOwner(CadDwg h, void* owner) {
  if (CDwgEdit* d = vdDwg(h)) d->host_data = owner;
  return owner;
}

CAD_API void* CadGetOwner(CadDwg h) { return h ? vdDwg(h)->host_data : nullptr; }

CAD_API int CadSetAngleUnit(int unit) {
  if (unit == 0 || unit == 3) vdEngine().angle_unit = unit;
  return vdEngine().angle_unit;
}

// The point shape is 0..4 in the low four bits, with the circle and square
// bits beside it; other bits are not kept.
CAD_API void CadPutPointMode(CadDwg h, int mode) {
  CDwgEdit* d = vdDwg(h);
  if (d && (mode & 0xF) <= 4) d->pnt_mode = int16_t(mode & 0x6F);
}

// A size in drawing units, or (negative) in percent of the view's height.
CAD_API void CadPutPointSize(CadDwg h, double size) {
  CDwgEdit* d = vdDwg(h);
  if (d && size >= -50 && size <= 10000) d->pnt_size = size;
}

}  // extern "C"

namespace {

// The print window: on a paper page the page itself at scale 1; on the model
// page the page area of an earlier paper print gives way to the current view.
int PrintWindow(CDwgEdit* d, HWND wnd) {
  if (vdPrintRefusedInStereo(d, false)) return 0;
  vdPrintJob& j = vdPrintJobSettings();
  if (vdIsPaperPage(d)) {
    j.area_kind = 2;
    j.scale = 1;
    j.offset[0] = j.offset[1] = 0;
  } else if (j.area_kind == 0 || j.area_kind == 2) {
    j.area_kind = 4;
  }
  if (vdIsPaperPage(d)) {
    const CPage* pg = d->GetCurPage();
    vdPrintParams& p = vdPrintSettings();
    p.scale = 1;
    p.offset_x = p.offset_y = 0;
    p.rect[0] = p.rect[1] = 0;
    p.rect[2] = pg->m_width;
    p.rect[3] = pg->m_height;
  }
  return vdStartTool(d, wnd, 901, 0);
}

int PrintNow(CDwgEdit* d) {
  if (vdPrintRefusedInStereo(d, false)) return 0;
  // The print tells its own success.
  return CadPrint(vdToHandle(d), vdPrintSettings().stamp.enabled, nullptr);
}

}  // namespace

int vdExecute(CDwgEdit* d, HWND wnd, int command) {
  vdEditView* v = vdViewOf(d);
  if (!wnd) wnd = v->wnd;
  if (v->printPreview) {
    // Only the view commands and printing work on the preview; anything else
    // closes it and does nothing more.
    static const int kPass[] = {102, 103, 104, 107, 111, 113, 114, 115, 116, 902};
    if (std::find(std::begin(kPass), std::end(kPass), command) == std::end(kPass)) {
      vdPrintPreviewOff(d, wnd);
      return 0;
    }
  }
  // The view presets and the view-point dialog are for model space (the plan view excepted).
  const CPage* page = d->GetCurPage();
  if (command >= 132 && command <= 161 && page && !page->IsStandard()) return 0;
  if (!vdFireExecute(d, command)) return 0;  // the host vetoed it
  if (command > 11000) return vdStartTool(d, wnd, command, 0);
  switch (command) {
    case 903:
      if (vdPrintRefusedInStereo(d, true)) return 0;
      return vdPrintPreviewFit(d, wnd);
    case 904:
      vdPrintPreviewOff(d, wnd);
      return 1;
    case 901:
      return PrintWindow(d, wnd);
    case 902:
      return PrintNow(d);
    case 912:
      vdRegen(d, nullptr, true);
      vdInvalidate(d, wnd);
      return 1;
    case 913: {
      // A tool (or undo or redo) is repeated by the command state; a table
      // command runs through the whole dispatch again.
      const vdCmdState* s = vdCmdOf(d);
      if (!s->last_cmd && s->last_command > 0) return vdExecute(d, wnd, s->last_command);
      break;
    }
    case 102:
      vdSaveView(d, 0);
      vdZoomExtents(d, wnd);
      v->cursorPix = POINT{-11, -11};  // off-screen until the next move, as after a zoom in or out
      return 1;
    case 103:
    case 104:
      vdSaveView(d, 0);
      vdZoomInOut(d, wnd, -11000, -11000, 0, command == 103);
      v->cursorPix = POINT{-11, -11};
      return 1;
    case 105:
      vdZoomPrevious(d, wnd);
      return 1;
    case 113:
    case 114:
    case 115:
    case 116:
      vdSaveView(d, 0);
      vdPanStep(d, wnd, command);
      v->cursorPix = POINT{-11, -11};
      return 1;
    case 108:
      return vdZoomSelection(d, wnd);
    case 331:
    case 332:
    case 333: {
      // The vertex menu's commands on the polyline vertex it was opened on.
      // Only while the polyline is still selected (the menu's grip came from the selection).
      const auto& sel = vdCmdOf(d)->selection;
      const bool selected = std::find(sel.begin(), sel.end(), v->vertexGripEntity) != sel.end();
      CEntity* grip = selected ? v->vertexGripEntity : nullptr;
      auto* pl = grip && grip->GetType() == kEntPolyline ? static_cast<CEntPolyline*>(grip) : nullptr;
      const bool live = pl && !pl->IsDeleted();
      const int changed = live ? pl->GripCommand(wnd, command, v->vertexGrip) : 0;
      if (changed) {
        vdSelMakeGrips(d);
        vdRegen(d, nullptr, false);
        vdInvalidate(d, wnd);
      }
      if (wnd) SetFocus(wnd);
      v->ignoreNextClick = 0;
      return changed;
    }
    case 921:
      // The next selected entity (its id), or without a selection snapping on or off (its new state).
      if (vdSelCount(d) > 0) return int(vdZoomNextSelected(d, wnd));
      break;
    case 911:
      return vdCmdExecute(d, wnd, 911);
    case 918:
      return vdFireGetHelp(d, "intro.htm");
    case 121:
    case 122:
    case 123:
    case 124:
      vdPageStep(d, wnd, command);
      return 1;
    default:
      if (command >= 131 && command <= 156) {
        static const int kIndex[26] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 14, 15, 16, 17, 10, 11, 12, 13,
                                       18, 19, 20, 21, 24, 25, 22, 23};
        vdSetStdView(d, wnd, kIndex[command - 131]);
        return 1;
      }
      break;
  }
  if (int r = vdCmdExecute(d, wnd, command == 921 ? 423 : command); r >= 0) return r;
  if (int r = vdDlgExecute(d, wnd, command); r >= 0) return r;
  vdHostLog("command %d is not available", command);
  return 0;
}

int vdAskSaveOnClose(CDwgEdit* d) {
  char text[600];
  // The host text is a format with one %s for the file name; only its first %s is used.
  std::string fmt = vdLoadString(105);
  std::string name = d->GetShortFileName();
  size_t at = fmt.find("%s");
  std::string msg = at == std::string::npos ? fmt : fmt.substr(0, at) + name + fmt.substr(at + 2);
  std::snprintf(text, sizeof text, "%s", msg.c_str());
  int answer =
      vdMessageBox(d->main_window, text, vdMessageTitle(), MB_YESNOCANCEL | MB_ICONQUESTION | MB_TOPMOST | MB_TASKMODAL);
  if (answer == IDCANCEL) return 0;
  // A save that fails keeps the window and the drawing: closing would lose them.
  if (answer == IDYES && !d->FileSave(d->main_window)) {
    vdHostLog("close: the drawing could not be saved as %s; the window stays", d->GetFileName());
    return 0;
  }
  return 1;
}
