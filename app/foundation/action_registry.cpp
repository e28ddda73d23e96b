/*
 * Holds the fixed table of application actions with their default keys and answers lookups on it.
 * FindAction turns an id into a row, and DefaultBinding picks one of that row's two key columns.
 * The label and section functions only build text keys, without consulting the table. Snap bits
 * sit in a second table that shares the id strings, so an id changed in one has to be changed in
 * the other. Both tables are compile-time constants, so returned row pointers stay valid for the
 * whole run.
 */
#include "app/foundation/action_registry.h"

#include <array>
#include <utility>

namespace {

// Fills a preset column where the action has no default key.
constexpr KeyBinding kNoKey{};
constexpr KeyBinding Plain(int32_t key) { return {key, false, false, false}; }
constexpr KeyBinding Ctrl(int32_t key) { return {key, true, false, false}; }
constexpr KeyBinding CtrlShift(int32_t key) { return {key, true, true, false}; }
constexpr KeyBinding Shift(int32_t key) { return {key, false, true, false}; }
// Takes capitals only and relies on consecutive letter codes: Letter('C') is kKeyA + 2, while a
// lower-case 'c' would land 32 codes further on.
constexpr int32_t Letter(char c) { return kKeyA + (c - 'A'); }
// n counts from 1, so F(3) is kKeyF1 + 2.
constexpr int32_t F(int n) { return kKeyF1 + n - 1; }

constexpr ActionScope G = ActionScope::Global;
constexpr ActionScope D = ActionScope::Drawing;

// The size must match the number of rows: one row too many does not compile, while one too few
// leaves an empty row with a null id, which FindAction would then compare against. Within a preset
// no key combination occurs twice, but the presets use the same key differently: F7 is
// stereo.autoZ in preset 0 and snap.nearest in preset 1. The section is stored, not derived from
// the id, so terrain.next belongs to "tools".
constexpr std::array<ActionDef, 58> kActions = {{
    {"app.new", "app", G, Ctrl(Letter('N')), Ctrl(Letter('N'))},
    {"app.open", "app", G, Ctrl(Letter('O')), Ctrl(Letter('O'))},
    {"app.save", "app", G, Ctrl(Letter('S')), Ctrl(Letter('S'))},
    {"app.saveAs", "app", G, CtrlShift(Letter('S')), CtrlShift(Letter('S'))},
    {"cad.undo", "cad", G, Ctrl(Letter('Z')), Ctrl(Letter('Z'))},
    {"cad.redo", "cad", G, Ctrl(Letter('Y')), Ctrl(Letter('Y'))},
    {"cad.cut", "cad", G, Ctrl(Letter('X')), Ctrl(Letter('X'))},
    {"cad.copy", "cad", G, Ctrl(Letter('C')), Ctrl(Letter('C'))},
    {"cad.paste", "cad", G, Ctrl(Letter('V')), Ctrl(Letter('V'))},
    {"cad.pick", "cad", D, kNoKey, kNoKey},
    {"cad.enter", "cad", D, kNoKey, kNoKey},
    {"cad.removeLastVertex", "cad", D, kNoKey, kNoKey},
    {"cad.escape", "cad", G, kNoKey, kNoKey},
    {"cad.repeatLast", "cad", G, kNoKey, kNoKey},
    {"cad.break", "cad", G, kNoKey, kNoKey},
    {"cad.drawPoint", "cad", G, kNoKey, kNoKey},
    {"cad.drawLine", "cad", G, kNoKey, kNoKey},
    {"cad.drawPolyline", "cad", G, kNoKey, kNoKey},
    {"cad.drawMline", "cad", G, kNoKey, kNoKey},
    {"snap.toggle", "snap", G, Plain(F(3)), Plain(F(3))},
    {"snap.intersection", "snap", G, kNoKey, Plain(F(2))},
    {"snap.perpendicular", "snap", G, kNoKey, Plain(F(4))},
    {"snap.endpoint", "snap", G, kNoKey, Plain(F(5))},
    {"snap.point", "snap", G, kNoKey, Plain(F(6))},
    {"snap.nearest", "snap", G, kNoKey, Plain(F(7))},
    {"snap.polar", "snap", G, kNoKey, Plain(F(8))},
    {"snap.onlyXY", "snap", G, kNoKey, Plain(F(9))},
    {"snap.center", "snap", G, kNoKey, Plain(F(12))},
    {"snap.midpoint", "snap", G, kNoKey, kNoKey},
    {"snap.tangent", "snap", G, kNoKey, kNoKey},
    {"stereo.snapZ", "stereo", D, Plain(Letter('Z')), Plain(Letter('Z'))},
    {"stereo.autoZContinuous", "stereo", D, CtrlShift(Letter('Z')), CtrlShift(Letter('Z'))},
    {"stereo.autoZ", "stereo", G, Plain(F(7)), kNoKey},
    {"stereo.navToggle", "stereo", G, Plain(F(6)), kNoKey},
    {"stereo.cadOverlay", "stereo", G, Shift(F(6)), Shift(F(6))},
    {"stereo.finePointing", "stereo", D, Plain(F(8)), kNoKey},
    {"stereo.zUp", "stereo", G, kNoKey, kNoKey},
    {"stereo.zDown", "stereo", G, kNoKey, kNoKey},
    {"stereo.zoomIn", "stereo", G, Plain(kKeyKeypadAdd), Plain(kKeyKeypadAdd)},
    {"stereo.zoomOut", "stereo", G, Plain(kKeyKeypadSubtract), Plain(kKeyKeypadSubtract)},
    {"stereo.oneToOne", "stereo", G, Ctrl(kKey0 + 1), Ctrl(kKey0 + 1)},
    {"stereo.resetView", "stereo", G, kNoKey, kNoKey},
    {"stereo.changePair", "stereo", G, kNoKey, kNoKey},
    {"stereo.lockPair", "stereo", G, kNoKey, kNoKey},
    {"stereo.visitPoint", "stereo", G, Ctrl(Letter('G')), Ctrl(Letter('G'))},
    {"stereo.roam", "stereo", G, Plain(F(10)), Plain(F(10))},
    {"features.pick", "features", G, Plain(F(2)), kNoKey},
    {"features.attributes", "features", G, Shift(F(2)), Shift(F(2))},
    {"view.plan", "view", G, kNoKey, kNoKey},
    {"view.toggle3d", "view", G, kNoKey, kNoKey},
    {"tools.shortcuts", "tools", G, kNoKey, kNoKey},
    {"tools.photoMouse", "tools", G, kNoKey, kNoKey},
    {"tools.projectTriage", "tools", G, CtrlShift(Letter('A')), CtrlShift(Letter('A'))},
    {"spacemouse.dialog", "tools", G, kNoKey, kNoKey},
    {"terrain.fence", "tools", G, Plain(F(4)), Shift(F(4))},
    {"terrain.next", "tools", G, Plain(F(5)), Shift(F(5))},
    {"terrain.flicker", "tools", G, Plain(F(9)), Shift(F(9))},
    {"help.manual", "help", G, Plain(F(1)), Plain(F(1))},
}};

constexpr std::array<std::pair<const char*, uint32_t>, 8> kSnapModeBits = {{
    {"snap.endpoint", 0x2},
    {"snap.midpoint", 0x4},
    {"snap.center", 0x8},
    {"snap.intersection", 0x20},
    {"snap.nearest", 0x10},
    {"snap.point", 0x1},
    {"snap.perpendicular", 0x40},
    {"snap.tangent", 0x80},
}};

}  // namespace

const ActionDef* Actions(int* count) {
  // Callers that don't need the size may pass null.
  if (count) *count = static_cast<int>(kActions.size());
  return kActions.data();
}

const ActionDef* FindAction(std::string_view id) {
  // Whole ids are compared, length included, so "cad" does not match "cad.undo". The loop variable
  // is a reference, so the address returned is that of the table row, not of a local copy.
  for (const ActionDef& a : kActions)
    if (id == a.id) return &a;
  return nullptr;
}

KeyBinding DefaultBinding(const ActionDef& action, int32_t preset) {
  // Values other than 1, such as 2 or -1, fall back to the first column.
  return preset == 1 ? action.preset1 : action.preset0;
}

std::string ActionLabelKey(std::string_view id) {
  // "cad.undo" gives "lmtr.action.cad.undo". The id is not looked up, so an unknown one still
  // yields a key.
  return id.empty() ? std::string("lmtr.action.none") : "lmtr.action." + std::string(id);
}

std::string ShortcutSectionKey(std::string_view section) {
  return "lmtr.shortcuts.section." + std::string(section);
}

uint32_t SnapModeBit(std::string_view id) {
  for (const auto& [name, bit] : kSnapModeBits)
    if (id == name) return bit;
  // Cannot be mistaken for a mode, since no entry has the value 0.
  return 0;
}
