// The view as the door of the panels to the engine: drawing style, selection
// edits, layers, commands and typed values, input, snap and saving.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/engine_text.h"
#include "app/cadhost/main_mono_wcs_view_impl.h"
#include "app/cadhost/main_mono_wcs_view_parts.h"

namespace qv3d::cadviews {

namespace {

// Calls fn on every selected entity (at most 5,000,000); false without the walk entries.
template <class Fn>
bool ForEachSelected(const DrafcoreApi& api, CadDwg drawing, Fn fn) {
  // Both walk entries are needed; without them nothing is visited and the false return lets the
  // callers skip RefreshAfterEdit and report 0. An empty selection is different: fn is not called,
  // yet the result is true.
  if (!api.CadSelGetFirstPtr || !api.CadSelGetNextPtr) return false;
  int walked = 0;
  // The next node is fetched from the current one after fn has run, so fn may change an entity's
  // properties but must not take it out of the selection. The counter bounds the walk should the
  // engine's list not end.
  for (CadNode ptr = api.CadSelGetFirstPtr(drawing); ptr && walked < kEntityWalkLimit;
       ptr = api.CadSelGetNextPtr(drawing, ptr), ++walked) {
    // Selection nodes are handles to resolve into entities. If the engine table has no resolver,
    // the node itself is taken as the entity pointer.
    CadEnt e = api.CadGetEntityByPtr ? api.CadGetEntityByPtr(ptr) : reinterpret_cast<CadEnt>(ptr);
    if (e) fn(e);
  }
  return true;
}

bool LessNoCase(const std::string& a, const std::string& b) {
  // The cast to unsigned char matters: std::tolower has undefined behaviour for negative values,
  // which a plain char can hold for bytes above 127, such as those of UTF-8 names.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::string MainMonoWcsView::CurrentLayerName() const {
  const Impl& m = *impl_;
  if (!m.drawing || !m.api.CadGetCurLayer || !m.api.CadLayerGetName) return {};
  CadLayer layer = m.api.CadGetCurLayer(m.drawing);
  if (!layer) return {};
  return lumetra::cadhost::EngineLayerName(m.api, layer);
}

bool MainMonoWcsView::SetCurrentLayer(const std::string& name) {
  Impl& m = *impl_;
  if (!m.drawing || !m.api.CadGetLayerByName || !m.api.CadSetCurLayer) return false;
  CadLayer layer = m.api.CadGetLayerByName(m.drawing, name.c_str());
  // A name the drawing does not know is logged and refused, and the current layer stays as it was.
  // Creating one is left to AddLayer.
  if (!layer) {
    Log("ERROR step=set_layer reason=not_in_drawing name=" + name);
    return false;
  }
  m.api.CadSetCurLayer(m.drawing, layer);
  return true;
}

bool MainMonoWcsView::SetCurrentLinetype(const std::string& name) {
  Impl& m = *impl_;
  if (!m.drawing || !m.api.CadGetLinetypeByName || !m.api.CadSetCurLinetype) return false;
  CadLinetype linetype = m.api.CadGetLinetypeByName(m.drawing, name.c_str());
  if (!linetype) {
    Log("ERROR step=set_linetype reason=not_in_drawing name=" + name);
    return false;
  }
  m.api.CadSetCurLinetype(m.drawing, linetype);
  return true;
}

void MainMonoWcsView::SetCurrentColor(uint32_t aci) {
  // The engine takes a signed colour index, hence the cast. Without a drawing or the entry the
  // call does nothing and gives no sign of it.
  if (impl_->drawing && impl_->api.CadSetCurColor) impl_->api.CadSetCurColor(impl_->drawing, static_cast<int>(aci));
}

void MainMonoWcsView::SetCurrentLineweight(int32_t code) {
  if (impl_->drawing && impl_->api.CadSetCurLweight) impl_->api.CadSetCurLweight(impl_->drawing, code);
}

std::vector<std::string> MainMonoWcsView::LayerNames() const {
  const Impl& m = *impl_;
  const DrafcoreApi& api = m.api;
  std::vector<std::string> names;
  if (!m.drawing || !api.CadGetFirstLayer || !api.CadGetNextLayer || !api.CadLayerGetName) return names;
  int walked = 0;
  // Deleted layers count towards the walk limit too, because the continue below still runs the
  // loop's increment.
  for (CadLayer layer = api.CadGetFirstLayer(m.drawing); layer && walked < kLayerWalkLimit;
       layer = api.CadGetNextLayer(m.drawing, layer), ++walked) {
    if (api.CadLayerGetDeleted && api.CadLayerGetDeleted(layer)) continue;
    std::string name = lumetra::cadhost::EngineLayerName(api, layer);
    if (!name.empty()) names.push_back(std::move(name));
  }
  // The order ignores case, so "axis" comes before "Border". Names equal but for their case keep
  // the order in which the engine listed them, which is what the stable sort is for.
  std::stable_sort(names.begin(), names.end(), LessNoCase);
  return names;
}

bool MainMonoWcsView::AddLayer(const std::string& name, uint32_t aci, std::string* error) {
  Impl& m = *impl_;
  const DrafcoreApi& api = m.api;
  const char* reason = nullptr;
  // The tests run from the engine table to the name to the duplicate lookup, and the first that
  // fails supplies the reason. The lookup comes before CadAddLayer so that an existing layer is
  // neither added again nor made current by this call.
  if (!m.drawing || !api.CadAddLayer || !api.CadGetLayerByName || !api.CadSetCurLayer) {
    reason = "engine_api_missing";
  } else if (name.empty()) {
    reason = "empty_name";
  } else if (api.CadGetLayerByName(m.drawing, name.c_str())) {
    reason = "already_exists";
  } else if (CadLayer layer = api.CadAddLayer(m.drawing, name.c_str(), static_cast<int>(aci), 0, -3)) {
    // The new layer becomes the current one at once. On this path *error is left untouched, so
    // callers should go by the return value and not by the text.
    api.CadSetCurLayer(m.drawing, layer);
    m.repaintNeeded = true;
    Log(Format("layer added name=%s aci=%u", name.c_str(), aci));
    return true;
  } else {
    reason = "engine_refused";
  }
  if (error) *error = reason;
  Log(std::string("ERROR step=add_layer reason=") + reason + " name=" + name);
  return false;
}

uint32_t MainMonoWcsView::SetSelectionColor(uint32_t aci) {
  Impl& m = *impl_;
  if (!m.drawing || !m.api.CadEntityPutColor) return 0;
  uint32_t n = 0;
  // Counts the entities visited, since the colour setter's result is not looked at. Zero can mean
  // a missing entry as well as an empty selection.
  if (!ForEachSelected(m.api, m.drawing, [&](CadEnt e) { m.api.CadEntityPutColor(e, static_cast<int>(aci)), ++n; })) {
    return 0;
  }
  RefreshAfterEdit();
  return n;
}

uint32_t MainMonoWcsView::SetSelectionLineweight(int32_t code) {
  Impl& m = *impl_;
  if (!m.drawing || !m.api.CadEntityPutLineweight) return 0;
  uint32_t n = 0;
  if (!ForEachSelected(m.api, m.drawing, [&](CadEnt e) { m.api.CadEntityPutLineweight(e, code), ++n; })) return 0;
  RefreshAfterEdit();
  return n;
}

uint32_t MainMonoWcsView::SetSelectionLayer(const std::string& name) {
  Impl& m = *impl_;
  const DrafcoreApi& api = m.api;
  if (!m.drawing || !api.CadGetLayerByName || !api.CadLayerGetID || !api.CadEntityPutLayerID) return 0;
  CadLayer layer = api.CadGetLayerByName(m.drawing, name.c_str());
  if (!layer) {
    Log("ERROR step=apply_layer reason=not_in_drawing name=" + name);
    return 0;
  }
  // The layer's id is read once before the walk, as entities refer to their layer by id and not by
  // name.
  const uint32_t id = api.CadLayerGetID(layer);
  uint32_t n = 0;
  // Unlike the colour, lineweight and linetype setters, this counts only the entities for which
  // the engine reports success: with ten selected and two refused the result is 8.
  if (!ForEachSelected(api, m.drawing, [&](CadEnt e) { n += api.CadEntityPutLayerID(e, m.drawing, id) != 0; })) {
    return 0;
  }
  RefreshAfterEdit();
  return n;
}

uint32_t MainMonoWcsView::SetSelectionLinetype(const std::string& name) {
  Impl& m = *impl_;
  const DrafcoreApi& api = m.api;
  if (!m.drawing || !api.CadGetLinetypeByName || !api.CadLinetypeGetID || !api.CadEntityPutLinetypeID) return 0;
  CadLinetype linetype = api.CadGetLinetypeByName(m.drawing, name.c_str());
  if (!linetype) {
    Log("ERROR step=apply_linetype reason=not_in_drawing name=" + name);
    return 0;
  }
  const uint32_t id = api.CadLinetypeGetID(linetype);
  uint32_t n = 0;
  if (!ForEachSelected(api, m.drawing, [&](CadEnt e) { api.CadEntityPutLinetypeID(e, id), ++n; })) return 0;
  RefreshAfterEdit();
  return n;
}

uint32_t MainMonoWcsView::SelectionCount() const {
  const Impl& m = *impl_;
  if (!m.drawing || !m.api.CadSelCount) return 0;
  // A negative count from the engine is raised to 0 before the cast; otherwise -1 would turn into
  // 4294967295.
  return static_cast<uint32_t>(std::max(m.api.CadSelCount(m.drawing), 0));
}

bool MainMonoWcsView::SelectEntityById(uint32_t id, bool clearFirst) {
  Impl& m = *impl_;
  // Id 0 stands for no entity. EntityIdAtPixel returns it for a miss, so its result can be passed
  // on here without a test of its own.
  if (id == 0 || !m.drawing || !m.api.CadGetEntityByID || !m.api.CadSelectEntity) return false;
  CadEnt e = m.api.CadGetEntityByID(m.drawing, id);
  // The lookup comes before the clearing, so an unknown id leaves the present selection as it is.
  if (!e) return false;
  if (clearFirst && m.api.CadSelClear) m.api.CadSelClear(m.drawing);
  m.api.CadSelectEntity(m.drawing, e, 1);
  m.repaintNeeded = true;
  return true;
}

int MainMonoWcsView::SelectLayerEntities(const std::string& name) {
  Impl& m = *impl_;
  const DrafcoreApi& api = m.api;
  if (!m.drawing || !api.CadGetLayerByName || !api.CadLayerGetID || !api.CadEntityGetLayerID ||
      !api.CadSelectEntity || !api.CadSelClear || !api.CadGetFirstEntity || !api.CadGetNextEntity)
    return 0;
  CadLayer layer = api.CadGetLayerByName(m.drawing, name.c_str());
  // Returning here keeps the old selection. A layer that exists but holds no entities also gives
  // 0, but by then the selection has been cleared.
  if (!layer) return 0;
  const uint32_t id = api.CadLayerGetID(layer);
  api.CadSelClear(m.drawing);
  int selected = 0;
  for (CadEnt e = api.CadGetFirstEntity(m.drawing); e; e = api.CadGetNextEntity(m.drawing, e)) {
    if (api.CadEntityGetLayerID(e) != id) continue;
    api.CadSelectEntity(m.drawing, e, 1);
    ++selected;
  }
  m.repaintNeeded = true;
  return selected;
}

bool MainMonoWcsView::IsEntitySelected(uint32_t id) const {
  const Impl& m = *impl_;
  if (id == 0 || !m.drawing || !m.api.CadGetEntityByID || !m.api.CadEntityGetSelected) return false;
  CadEnt e = m.api.CadGetEntityByID(m.drawing, id);
  return e && m.api.CadEntityGetSelected(m.drawing, e) != 0;
}

uint32_t MainMonoWcsView::EntityIdAtPixel(double px, double py) const {
  const Impl& m = *impl_;
  if (!m.drawing || !m.api.CadGetEntityByPoint || !m.api.CadEntityGetID) return 0;
  int32_t x = 0, y = 0;
  HostPixelToCadPixel(px, py, x, y);
  CadEnt e = m.api.CadGetEntityByPoint(m.drawing, x, y);
  // Gives 0 when nothing lies under the pixel, the same value as for a missing drawing or engine
  // entry.
  return e ? m.api.CadEntityGetID(e) : 0;
}

bool MainMonoWcsView::HasActiveTool() const {
  const Impl& m = *impl_;
  return m.drawing && m.api.CadHasActiveTool && m.api.CadHasActiveTool(m.drawing) != 0;
}

int MainMonoWcsView::EngineCursor() const {
  const Impl& m = *impl_;
  return m.drawing && m.cadWindow && m.api.CadPlatWindowCursor ? m.api.CadPlatWindowCursor(m.cadWindow) : 0;
}

bool MainMonoWcsView::IsEditing() const {
  const Impl& m = *impl_;
  if (!m.drawing) return false;
  // Selected entities that show grips count as editing even when no tool is running. Without
  // CadCountSelGrips the active tool alone decides.
  return HasActiveTool() || (m.api.CadCountSelGrips && m.api.CadCountSelGrips(m.drawing) > 0);
}

bool MainMonoWcsView::ExecuteCommand(int32_t command) {
  Impl& m = *impl_;
  if (!m.drawing || !m.api.CadExecute) return false;
  // The engine window is activated for the call and the focus handed back right after it, so that
  // later keystrokes reach the program again. Keep the two calls paired around any engine call
  // that needs the window active.
  ActivateCadWindow();
  m.api.CadExecute(m.drawing, m.cadWindow, command);
  RestoreHostFocus();
  // A command can change the drawing itself, so a regeneration is asked for along with the
  // repaint. The true returned below says the command was handed over, not that it succeeded.
  m.repaintNeeded = m.regenNeeded = true;
  return true;
}

int32_t MainMonoWcsView::PutToolValue(const char* text, bool empty) {
  Impl& m = *impl_;
  // Here -1 means no drawing and -2 that the engine table lacks the entry; any other outcome is
  // the engine's own result, passed through unchanged.
  if (!m.drawing) return -1;
  if (!m.api.CadToolPutValue) return -2;
  ActivateCadWindow();
  // With empty set, the text is ignored. A null text is replaced by "" but does not set the flag:
  // PutToolValue(nullptr, false) sends "" with 0, while PutToolValue("5", true) sends "" with 1.
  const int result = m.api.CadToolPutValue(m.drawing, (empty || !text) ? "" : text, empty ? 1 : 0);
  RestoreHostFocus();
  m.repaintNeeded = m.regenNeeded = true;
  return result;
}

void MainMonoWcsView::RefreshAfterEdit() {
  Impl& m = *impl_;
  if (!m.drawing) return;
  // The drawing is updated first and the grips are made afterwards, so that they are built from
  // the edited entities. With nothing selected there are no grips to make.
  if (m.api.CadUpdate) m.api.CadUpdate(m.drawing);
  if (m.api.CadSelMakeGrips && m.api.CadSelCount && m.api.CadSelCount(m.drawing) > 0) {
    m.api.CadSelMakeGrips(m.drawing);
  }
  m.repaintNeeded = true;
}

void MainMonoWcsView::HostPixelToCadPixel(double px, double py, int32_t& x, int32_t& y) const {
  const Impl& m = *impl_;
  // Before the view has a size, wantW and wantH are 0; raising them to 1 avoids a division by zero
  // below.
  const int32_t w = std::max(m.wantW, 1), h = std::max(m.wantH, 1);
  int32_t W = 0, H = 0;
  BitmapSize(w, h, W, H);
  // Scales from view pixels to bitmap pixels, which may differ in number. If BitmapSize gives 1600
  // for a view 800 wide, px 400 becomes 800, and px 800 becomes 1600 and is clamped to 1599, the
  // last column. The clamp needs W and H to be at least 1.
  x = std::clamp(static_cast<int32_t>(std::lround(W * px / w)), 0, W - 1);
  y = std::clamp(static_cast<int32_t>(std::lround(H * py / h)), 0, H - 1);
}

void MainMonoWcsView::SendMouseMove(double px, double py) {
  Impl& m = *impl_;
  if (!m.drawing) return;
  // Automatic panning is switched off before the engine sees the pointer; otherwise a move near
  // the border could shift the engine's view without the program knowing.
  if (m.api.CadSetAutoPanActive) m.api.CadSetAutoPanActive(m.drawing, 0);
  // The position is stored in the record as well as sent, because SendKey uses it again for keys
  // that arrive without coordinates.
  HostPixelToCadPixel(px, py, m.cursorX, m.cursorY);
  if (m.api.CadWinMouseMove) m.api.CadWinMouseMove(m.drawing, m.cadWindow, 0, m.cursorX, m.cursorY, 1);
  RestoreHostFocus();
  // Only the cursor is marked as moved; a full repaint is not requested for each pointer move.
  m.cursorMoved = true;
}

void MainMonoWcsView::SendMouseButton(int button, bool down, double px, double py) {
  Impl& m = *impl_;
  // Button 0 is left and 1 is right. Any other number returns before the stored cursor position is
  // touched.
  if (!m.drawing || (button != 0 && button != 1)) return;
  if (m.api.CadSetAutoPanActive) m.api.CadSetAutoPanActive(m.drawing, 0);
  HostPixelToCadPixel(px, py, m.cursorX, m.cursorY);
  const DrafcoreApi& a = m.api;
  if (button == 0 && down && a.CadWinLButtonDown) a.CadWinLButtonDown(m.drawing, m.cadWindow, 0, m.cursorX, m.cursorY);
  if (button == 0 && !down && a.CadWinLButtonUp) a.CadWinLButtonUp(m.drawing, m.cadWindow, 0, m.cursorX, m.cursorY);
  if (button == 1 && down && a.CadWinRButtonDown) a.CadWinRButtonDown(m.drawing, m.cadWindow, 0, m.cursorX, m.cursorY);
  if (button == 1 && !down && a.CadWinRButtonUp) a.CadWinRButtonUp(m.drawing, m.cadWindow, 0, m.cursorX, m.cursorY);
  m.repaintNeeded = true;
}

void MainMonoWcsView::SendKey(int virtualKey, bool down, int modifiers) {
  Impl& m = *impl_;
  if (!m.drawing) return;
  // The cursor starts at -1, -1, so this skips keys pressed before the first mouse event.
  // Otherwise the engine gets the last position again before the key, so that a tool reacting to
  // the key works at the place the user points at.
  if (m.cursorX >= 0 && m.cursorY >= 0) {
    if (m.api.CadSetCursorPwin) {
      // Packs y into the upper and x into the lower 32 bits: x = 3, y = 2 gives 2 * 4294967296 + 3
      // = 8589934595. The cast of x to unsigned keeps a sign extension from spilling into the y
      // half.
      m.api.CadSetCursorPwin(m.drawing, (static_cast<long long>(m.cursorY) << 32) | static_cast<uint32_t>(m.cursorX));
    }
    if (m.api.CadWinMouseMove) m.api.CadWinMouseMove(m.drawing, m.cadWindow, 0, m.cursorX, m.cursorY, 1);
  }
  // The engine hands keys to its tools only through a command window of its
  // own, which this program does not make (its command line is the
  // program's): Enter and Space confirm the running tool's step with an empty
  // value, as an empty line on the command line does, and end a selection
  // that waits for its command as the right button does.
  if (down && (virtualKey == 13 || virtualKey == 32)) {
    const char* key = virtualKey == 13 ? "Enter" : "Space";
    // A running tool takes precedence over a waiting selection. If CadToolPutValue is missing, the
    // key falls through to the tests below and may end up as an ordinary key press.
    if (HasActiveTool() && m.api.CadToolPutValue) {
      // PutToolValue handles the focus and sets the repaint and regeneration flags itself, hence
      // the plain return after the log line. HasActiveTool is asked again there because the
      // confirmation may have ended the tool.
      const int32_t result = PutToolValue("", true);
      Log(Format("key %s confirms the step rc=%d toolActive=%d", key, result, HasActiveTool() ? 1 : 0));
      return;
    }
    if (m.api.CadHasWaitTool && m.api.CadHasWaitTool(m.drawing) && m.api.CadWinRButtonDown) {
      ActivateCadWindow();
      // The key may come before any mouse event, with the cursor still at -1; the engine is then
      // given 0 instead.
      m.api.CadWinRButtonDown(m.drawing, m.cadWindow, 0, std::max(m.cursorX, 0), std::max(m.cursorY, 0));
      RestoreHostFocus();
      m.repaintNeeded = m.regenNeeded = true;
      Log(Format("key %s ends the selection toolActive=%d", key, HasActiveTool() ? 1 : 0));
      return;
    }
  }
  // Reached by the other keys, and by Enter and Space when neither case above applied. A release
  // is passed on without the change of focus, also for an Enter or Space whose press was consumed
  // above.
  if (down) {
    ActivateCadWindow();
    if (m.api.CadWinKeyDown) m.api.CadWinKeyDown(m.drawing, m.cadWindow, virtualKey, modifiers);
    RestoreHostFocus();
  } else if (m.api.CadWinKeyUp) {
    m.api.CadWinKeyUp(m.drawing, m.cadWindow, virtualKey, modifiers);
  }
  m.repaintNeeded = true;
}

void MainMonoWcsView::DisableAutoPan() {
  Impl& m = *impl_;
  if (!m.drawing) return;
  if (m.api.CadSetAutoPanActive) m.api.CadSetAutoPanActive(m.drawing, 0);
  // Besides the switch that the mouse methods also reset, this sets the size of the border frame
  // to 0.
  if (m.api.CadSetAutoPanFramePerc) m.api.CadSetAutoPanFramePerc(m.drawing, 0);
}

bool MainMonoWcsView::HasSnapApi() const {
  const DrafcoreApi& a = impl_->api;
  // The four entries are required as a set, so the snap methods here either all work or all do
  // nothing. Without them IsSnapOn reports false and GetSnapMode 0, which cannot be told from snap
  // being off or no mode being set.
  return impl_->drawing && a.CadSnapPutOn && a.CadSnapGetOn && a.CadSnapPutMode && a.CadSnapGetMode;
}

bool MainMonoWcsView::IsSnapOn() const { return HasSnapApi() && impl_->api.CadSnapGetOn(impl_->drawing) != 0; }

uint32_t MainMonoWcsView::GetSnapMode() const { return HasSnapApi() ? impl_->api.CadSnapGetMode(impl_->drawing) : 0; }

void MainMonoWcsView::SetSnapOn(bool on) {
  if (!HasSnapApi()) return;
  impl_->api.CadSnapPutOn(impl_->drawing, on ? 1 : 0);
  impl_->repaintNeeded = true;
}

void MainMonoWcsView::SetSnapMode(uint32_t bits) {
  if (!HasSnapApi()) return;
  impl_->api.CadSnapPutMode(impl_->drawing, bits);
  impl_->repaintNeeded = true;
}

bool MainMonoWcsView::IsPolarOn() const {
  return impl_->drawing && impl_->api.CadPolarGetOn && impl_->api.CadPolarGetOn(impl_->drawing) != 0;
}

void MainMonoWcsView::SetPolarOn(bool on) {
  Impl& m = *impl_;
  if (!m.drawing || !m.api.CadPolarPutOn) return;
  if (m.api.CadSetShowPolarTooltip) m.api.CadSetShowPolarTooltip(1);
  m.api.CadPolarPutOn(m.drawing, on ? 1 : 0);
  // The setting is applied only when polar tracking is turned on; turning it off leaves it alone.
  if (on && m.api.CadPolarPutAbs) m.api.CadPolarPutAbs(m.drawing, 0);
  m.repaintNeeded = true;
}

bool MainMonoWcsView::Save(std::string* error) {
  Impl& m = *impl_;
  // Stores the text if the caller wants it and returns false, so each failing exit is a single
  // return statement.
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  if (!m.drawing || m.drawingPath.empty() || !m.api.CadFileSaveAs) return fail("Save unavailable (drawing not open)");
  // The length is tested before the engine gets the path. size() counts bytes: 255 pass and 256
  // fail, and a path with multi-byte characters reaches the limit with fewer characters.
  if (m.drawingPath.size() > 255) return fail("CAD path too long for Drafcore (max 255 characters)");
  // Writes to the path held in the record, so the drawing is saved in place under that name.
  if (m.api.CadFileSaveAs(m.drawing, nullptr, m.drawingPath.c_str())) {
    Log("saved path=" + m.drawingPath);
    return true;
  }
  Log("ERROR CadFileSaveAs failed path=" + m.drawingPath);
  return fail("CadFileSaveAs failed: " + m.drawingPath);
}

}  // namespace qv3d::cadviews
