/*
 * Turns ACI indices into colours and lets the user pick one for a layer. The popup's ordered list
 * and the swatch table are each built from AciToRgb on first use and kept for the run.
 * DrawAciColorPicker runs each frame and hands a click to ApplyAciPick, which changes the caller's
 * index and the engine. The picker shows plain AciToRgb colours, while DrawAciSwatch goes through
 * the adjusted table.
 */
#include "app/cadhost/panels/aci_colors.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/panels/cad_host_records.h"

namespace {

// Each component must lie in 0..255, or its bits spill into the next one. Rgb(0, 51, 76) gives
// 0x4C3300, with blue in the high byte.
uint32_t Rgb(int r, int g, int b) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
}

// As the interface library packs colours: red in the low byte, opaque.
ImU32 ToImColor(uint32_t rgb) { return rgb | 0xFF000000u; }

// False for 0 (ByBlock) and 256 (ByLayer), which name no colour of their own.
bool InColors(int v) { return v >= 1 && v <= 255; }

}  // namespace

// The span stays valid for the whole run, because it views a static vector that is not changed
// after it is built.
std::span<const AciPaletteEntry> AciPalette() {
  static const std::vector<AciPaletteEntry> palette = [] {
    std::vector<AciPaletteEntry> entries;
    for (int i = 1; i <= 255; ++i) {
      const uint32_t rgb = AciToRgb(i);
      const float r = static_cast<float>(rgb & 0xFF) / 255, g = static_cast<float>((rgb >> 8) & 0xFF) / 255,
                  b = static_cast<float>((rgb >> 16) & 0xFF) / 255;
      float h = 0, s = 0, v = 0;
      ImGui::ColorConvertRGBtoHSV(r, g, b, h, s, v);
      entries.push_back({i, h, s, v});
    }
    // Entries equal in every key keep their index order, because the sort is stable.
    std::stable_sort(entries.begin(), entries.end(), [](const AciPaletteEntry& a, const AciPaletteEntry& b) {
      const bool greyA = a.saturation < 0.08f, greyB = b.saturation < 0.08f;
      // The greys are split off before hue is compared: a pure grey converts to hue 0 and would
      // otherwise land among the reds.
      if (greyA != greyB) return greyA;
      if (greyA) return a.value > b.value;
      if (a.hue != b.hue) return a.hue < b.hue;
      if (a.value != b.value) return a.value > b.value;
      return a.saturation > b.saturation;
    });
    return entries;
  }();
  return palette;
}

const std::array<uint32_t, 256>& SwatchPalette() {
  static const std::array<uint32_t, 256> palette = [] {
    std::array<uint32_t, 256> p{};
    for (int i = 0; i < 256; ++i) p[static_cast<size_t>(i)] = AciToRgb(i);
    // These overrides must follow the loop, which fills all 256 slots. Entry 8, for example, goes
    // from 128 to 152 in each component.
    p[8] = Rgb(152, 152, 152);
    p[148] = Rgb(0, 51, 76);
    p[155] = Rgb(78, 114, 153);
    p[165] = Rgb(78, 95, 153);
    p[189] = Rgb(37, 38, 76);
    p[208] = Rgb(37, 0, 76);
    p[247] = Rgb(255, 255, 255);
    p[248] = Rgb(0, 0, 0);
    p[249] = Rgb(40, 40, 40);
    return p;
  }();
  return palette;
}

uint32_t SwatchColor(int index) {
  return (index >= 0 && index <= 255) ? SwatchPalette()[static_cast<size_t>(index)] : 0xFFFFFF;
}

void ApplyAciPick(const DrafcoreApi* api, const CadDrawingRef* ref, CadLayer layer, int picked, int& index,
                  const std::function<void(const std::string&)>& sink) {
  // Set first, since the later steps read index. The regeneration comes after the layer and
  // palette changes so that the redraw can pick them up.
  index = picked;
  if (api && api->CadLayerPutColor && layer) api->CadLayerPutColor(layer, index);
  // The engine's palette entry made to match the colour shown, whether or not
  // the layer could take it.
  if (api) api->SetAciColour(index);
  if (ref) ref->CallRegenerate();
  if (sink) sink("[layer-color] DIAG palette click: aci=" + std::to_string(index));
}

bool DrawAciColorPicker(const DrafcoreApi* api, const CadDrawingRef* ref, CadLayer layer, int& index,
                        const std::function<void(const std::string&)>& sink) {
  bool picked = false;
  // The layer handle's low 32 bits scope the IDs, so pickers for several layers in one window
  // don't share "##swatch".
  ImGui::PushID(static_cast<int>(reinterpret_cast<uintptr_t>(layer) & 0xFFFFFFFFu));
  const ImVec4 shown = ImGui::ColorConvertU32ToFloat4(ToImColor(AciToRgb(index)));
  const float side = ImGui::GetFrameHeight();
  if (ImGui::ColorButton("##swatch", shown, ImGuiColorEditFlags_NoAlpha, ImVec2(side, side))) {
    ImGui::OpenPopup("##aciPalette");
  }
  if (ImGui::BeginPopup("##aciPalette")) {
    ImGui::TextUnformatted("ACI 1-255, per tonalità");
    int column = 0;
    for (const AciPaletteEntry& entry : AciPalette()) {
      // Seventeen to a row: entries 0, 17, 34 and so on start a new line, and 255 entries fill
      // exactly 15 rows.
      if (column++ % 17 != 0) ImGui::SameLine();
      ImGui::PushID(entry.index);
      char label[8];
      std::snprintf(label, sizeof label, "%d", entry.index);
      const ImVec4 colour = ImGui::ColorConvertU32ToFloat4(ToImColor(AciToRgb(entry.index)));
      // The loop goes on after a click, so the rest of the grid is still drawn and each PushID
      // meets its PopID.
      if (ImGui::ColorButton(label, colour, ImGuiColorEditFlags_NoAlpha, ImVec2(16, 16))) {
        ApplyAciPick(api, ref, layer, entry.index, index, sink);
        ImGui::CloseCurrentPopup();
        picked = true;
      }
      ImGui::PopID();
    }
    ImGui::EndPopup();
  }
  ImGui::PopID();
  return picked;
}

void DrawAciSwatch(int index, float size) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 to(at.x + size, at.y + size);
  dl->AddRectFilled(at, to, ToImColor(SwatchColor(index)), 2);
  dl->AddRect(at, to, IM_COL32(255, 255, 255, 0x50), 2, ImDrawFlags_None, 1);
  // Drawing into the draw list doesn't move the cursor, so this reserves the square in the layout.
  ImGui::Dummy(ImVec2(size, size));
}

// Tries the colour, the given layer's colour, then the drawing's current layer, and settles on 7.
// With color 256 and layerColor 5 the answer is 5.
int EffectiveColorIndex(const DrafcoreApi* api, CadDwg drawing, int color, int layerColor) {
  if (InColors(color)) return color;
  if (InColors(layerColor)) return layerColor;
  if (api && drawing && api->CadGetCurLayer && api->CadLayerGetColor) {
    if (CadLayer current = api->CadGetCurLayer(drawing)) {
      const int c = api->CadLayerGetColor(current);
      if (InColors(c)) return c;
    }
  }
  return 7;
}
