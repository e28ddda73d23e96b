#include "app/cadhost/dialogs/engine_dialogs.h"

#define GLFW_INCLUDE_NONE
#include <GL/glcorearb.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/engine_clipboard.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/platform/file_chooser.h"
#include "app/platform/gl_entries.h"

namespace lumetra::cadhost {
namespace {

EngineDialogScript& Script() {
  static EngineDialogScript script;
  return script;
}

// Whether the form being drawn is in its first frame, when an edit box marked
// CAD_DLG_FOCUS takes the keyboard focus.
bool& FormOpening() {
  static bool opening = false;
  return opening;
}

// The dialogs' own ImGui context, made once for the window it was first used in.
struct DialogContext {
  ImGuiContext* context = nullptr;
  GLFWwindow* window = nullptr;
};
DialogContext& Dialogs() {
  static DialogContext dialogs;
  return dialogs;
}

ImU32 PaletteColour(const CadDlgForm& form, int index) {
  const uint32_t rgb = form.palette && index >= 0 && index < 256 ? form.palette[index] : 0xFFFFFFu;
  return IM_COL32(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF, 255);
}

}  // namespace

EngineColourShown ShowEngineColour(const CadDlgForm& form, const CadDlgField& field, int value) {
  if (value < 0 || value > 256) return {0xFF000000u, "?"};
  EngineColourShown shown;
  // The engine names each value and gives its swatch; a form without them shows
  // the palette and the value's number.
  if (field.items && field.item_count == 257 && field.items[value]) shown.label = field.items[value];
  else shown.label = value == 256 ? "ByLayer" : value == 0 ? "ByBlock" : std::to_string(value);
  if (field.pixels && field.width == 257 && field.height == 1) {
    shown.argb = field.pixels[value];
  } else {
    const int index = value == 256 || value == 0 ? 7 : value;
    const uint32_t rgb = form.palette ? form.palette[index] : 0xFFFFFFu;
    shown.argb = 0xFF000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
  }
  return shown;
}

namespace {

ImU32 ArgbColour(uint32_t argb) { return IM_COL32((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, 255); }

}  // namespace

std::vector<std::vector<int>> EngineColourPickerRows(bool colour_list) {
  std::vector<std::vector<int>> rows;
  rows.push_back({1, 2, 3, 4, 5, 6, 7, 8, 9, 250, 251, 252, 253, 254});
  if (!colour_list) rows.back().push_back(255);
  constexpr int kShadeOfRow[10] = {18, 16, 14, 12, 10, 11, 13, 15, 17, 19};
  for (int shade : kShadeOfRow) {
    std::vector<int> row;
    for (int column = 0; column < 24; ++column) row.push_back(10 * column + shade);
    rows.push_back(std::move(row));
  }
  return rows;
}

namespace {

// A colour field: a swatch with the value; a click opens the palette grid.
bool ColourField(const CadDlgForm& form, CadDlgField& field) {
  bool changed = false;
  ImGui::PushID(field.id);
  const EngineColourShown shown = ShowEngineColour(form, field, field.value);
  ImGui::PushStyleColor(ImGuiCol_Button, ArgbColour(shown.argb));
  if (ImGui::Button("##swatch", ImVec2(28, 0))) ImGui::OpenPopup("palette");
  ImGui::PopStyleColor();
  ImGui::SameLine();
  ImGui::Text("%s  %s", field.label, shown.label.c_str());
  if (ImGui::BeginPopup("palette")) {
    if (!(field.flags & CAD_DLG_NO_BYLAYER)) {
      for (const int special : {256, 0}) {
        const EngineColourShown s = ShowEngineColour(form, field, special);
        ImGui::PushID(special);
        ImGui::PushStyleColor(ImGuiCol_Button, ArgbColour(s.argb));
        if (ImGui::Button("##special", ImVec2(14, 14))) field.value = special, changed = true;
        ImGui::PopStyleColor();
        ImGui::SameLine();
        if (ImGui::Button(s.label.c_str())) field.value = special, changed = true;
        ImGui::PopID();
        if (special == 256) ImGui::SameLine();
      }
    }
    // The colours 1..9 with 250..255, then the grid of the hues' shades; one
    // pixel between two swatches, where a click chooses nothing. The engine's
    // colour lists end at 254.
    const bool colour_list = field.flags & CAD_DLG_COLOR_LIST;
    const int last = colour_list ? 254 : 255;
    for (const std::vector<int>& row : EngineColourPickerRows(colour_list)) {
      for (size_t k = 0; k < row.size(); ++k) {
        const int i = row[k];
        ImGui::PushID(i);
        ImGui::PushStyleColor(ImGuiCol_Button, PaletteColour(form, i));
        if (k != 0) ImGui::SameLine(0, i == 250 ? 8 : 1);
        if (ImGui::Button("##c", ImVec2(14, 14))) field.value = i, changed = true;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%d", i);
        ImGui::PopStyleColor();
        ImGui::PopID();
      }
    }
    int typed = field.value >= 1 && field.value <= last ? field.value : 1;
    ImGui::SetNextItemWidth(80);
    if (ImGui::InputInt("##number", &typed, 0, 0, ImGuiInputTextFlags_EnterReturnsTrue) && typed >= 1 &&
        typed <= last)
      field.value = typed, changed = true;
    if (changed) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  ImGui::PopID();
  return changed;
}

// The textures of the pictures of the dialog being shown, by field index; freed when it ends.
std::vector<std::pair<int, GLuint>>& PictureTextures() {
  static std::vector<std::pair<int, GLuint>> textures;
  return textures;
}

void FreePictureTextures() {
  const platform::GlEntries& gl = platform::CurrentGl();
  for (auto& [index, texture] : PictureTextures())
    if (gl.deleteTextures && texture) gl.deleteTextures(1, &texture);
  PictureTextures().clear();
}

// The field's pixels (width x rows) as the texture of its index; 0 without
// pixels or a GL.
GLuint FieldTexture(int index, const CadDlgField& f, int rows) {
  const platform::GlEntries& gl = platform::CurrentGl();
  if (!f.pixels || f.width <= 0 || rows <= 0 || !gl.genTextures || !gl.bindTexture || !gl.texImage2D ||
      !gl.texParameteri)
    return 0;
  GLuint texture = 0;
  auto& textures = PictureTextures();
  auto it = std::find_if(textures.begin(), textures.end(), [&](const auto& t) { return t.first == index; });
  if (it == textures.end()) {
    gl.genTextures(1, &texture);
    textures.emplace_back(index, texture);
  } else {
    texture = it->second;
  }
  gl.bindTexture(GL_TEXTURE_2D, texture);
  gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, f.width, rows, 0, GL_BGRA, GL_UNSIGNED_BYTE, f.pixels);
  return texture;
}

// The rows of a choice or list whose items carry samples (f.pixels set): the
// texture of the samples, 0 for plain rows.
GLuint RowSampleTexture(int index, const CadDlgField& f) {
  if (!f.pixels || f.width <= 0 || f.height <= 0 || f.item_count <= 0 || f.item_count > (1 << 14) / f.height)
    return 0;
  return FieldTexture(index, f, f.height * f.item_count);
}

// One row of a choice or list: selectable, with its sample (when the field
// has them) and then its text, 2 pixels after the sample.
bool SampleRow(const CadDlgField& f, GLuint samples, int k, bool selected, ImGuiSelectableFlags flags) {
  const char* text = f.items[k] ? f.items[k] : "";
  if (!samples) return ImGui::Selectable(text, selected, flags);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::Selectable("##row", selected, flags, ImVec2(0, float(f.height)));
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImU32 ink = ImGui::GetColorU32(ImGuiCol_Text);
  const float v0 = float(k) / float(f.item_count), v1 = float(k + 1) / float(f.item_count);
  // A mask takes the text colour; pictures keep their own.
  const ImU32 tint = (f.flags & CAD_DLG_ROW_PICTURES) ? IM_COL32_WHITE : ink;
  draw->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(samples)), at,
                 ImVec2(at.x + float(f.width), at.y + float(f.height)), ImVec2(0, v0), ImVec2(1, v1), tint);
  draw->PushClipRect(at, ImVec2(ImGui::GetItemRectMax().x, at.y + float(f.height)), true);
  draw->AddText(ImVec2(at.x + float(f.width) + 2, at.y + 1), ink, text);
  draw->PopClipRect();
  return clicked;
}

// A picture field: its pixels as a texture; a left click inside answers the
// field with "click X Y", the wheel over it with "wheel N".
void PictureField(int index, CadDlgField& f, int* answer) {
  const ImVec2 size(float(std::max(1, f.width)), float(std::max(1, f.height)));
  const GLuint texture = f.height > 0 ? FieldTexture(index, f, f.height) : 0;
  if (texture) ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture)), size);
  else ImGui::Dummy(size);
  if (!ImGui::IsItemHovered()) return;
  const ImVec2 at(ImGui::GetIO().MousePos.x - ImGui::GetItemRectMin().x,
                  ImGui::GetIO().MousePos.y - ImGui::GetItemRectMin().y);
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
    std::snprintf(f.text, sizeof f.text, "click %d %d", int(at.x), int(at.y));
    *answer = f.id;
  } else if (const float wheel = ImGui::GetIO().MouseWheel; wheel != 0) {
    std::snprintf(f.text, sizeof f.text, "wheel %d", wheel > 0 ? 1 : -1);
    *answer = f.id;
  }
}

void RestoreMainInput(ImGuiContext* main) {
  if (!main) return;
  ImGuiIO& io = ImGui::GetIO();
  // Keys and buttons released while the dialog had them would stay down.
  std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
  std::fill(std::begin(io.MouseDown), std::end(io.MouseDown), false);
  io.KeyCtrl = io.KeyShift = io.KeyAlt = io.KeySuper = false;
}

}  // namespace

void SetEngineDialogScript(EngineDialogScript script) { Script() = std::move(script); }

void ReleaseEngineDialogs() {
  DialogContext& dialogs = Dialogs();
  if (!dialogs.context) return;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(dialogs.context);
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext(dialogs.context);
  ImGui::SetCurrentContext(previous == dialogs.context ? nullptr : previous);
  dialogs = DialogContext{};
}

namespace {

void DrawFields(CadDlgForm& form, int* answer) {
  for (int i = 0; i < form.field_count; ++i) {
    CadDlgField& f = form.fields[i];
    f.text[sizeof f.text - 1] = 0;
    const char* label = f.label ? f.label : "";
    if (f.flags & CAD_DLG_SAME_LINE) ImGui::SameLine();
    ImGui::PushID(i);
    const bool readOnly = (f.flags & CAD_DLG_READONLY) != 0;
    const bool notify = (f.flags & CAD_DLG_NOTIFY) != 0;
    bool changed = false;
    switch (f.kind) {
      case CAD_DLG_LABEL:
        if (f.flags & CAD_DLG_WRAP) ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + float(CAD_DLG_WRAP_WIDTH));
        // A read-only label belongs to controls switched off: it is greyed with them.
        if (readOnly) ImGui::TextDisabled("%s", label);
        else ImGui::TextUnformatted(label);
        if (f.flags & CAD_DLG_WRAP) ImGui::PopTextWrapPos();
        break;
      case CAD_DLG_TEXT:
      case CAD_DLG_NUMBER:
        ImGui::SetNextItemWidth(f.kind == CAD_DLG_NUMBER ? 120.0f : 260.0f);
        if (readOnly) {
          // A value that cannot be edited is shown grey, as the engine draws it; its label is not.
          ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(160, 160, 160, 255));
          ImGui::InputText("##value", f.text, sizeof f.text, ImGuiInputTextFlags_ReadOnly);
          ImGui::PopStyleColor();
          if (*label) {
            ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
            ImGui::TextUnformatted(label);
          }
          break;
        }
        if ((f.flags & CAD_DLG_FOCUS) && FormOpening()) ImGui::SetKeyboardFocusHere();
        changed = ImGui::InputText(label, f.text, sizeof f.text,
                                   f.kind == CAD_DLG_NUMBER ? ImGuiInputTextFlags_CharsScientific : 0);
        // Enter, Tab or a click elsewhere ends the edit; Escape has put the text back.
        if (!readOnly && (f.flags & CAD_DLG_COMMIT) && ImGui::IsItemDeactivatedAfterEdit()) *answer = f.id;
        break;
      case CAD_DLG_CHECK: {
        bool on = f.value != 0;
        if (readOnly) ImGui::BeginDisabled();
        changed = ImGui::Checkbox(label, &on);
        if (readOnly) ImGui::EndDisabled();
        f.value = on ? 1 : 0;
        break;
      }
      case CAD_DLG_CHOICE: {
        const char* current = f.value >= 0 && f.value < f.item_count ? f.items[f.value] : "";
        ImGui::SetNextItemWidth(260.0f);
        if (ImGui::BeginCombo(label, current)) {
          const GLuint samples = RowSampleTexture(i, f);
          for (int k = 0; k < f.item_count; ++k) {
            ImGui::PushID(k);
            if (SampleRow(f, samples, k, k == f.value, 0) && !readOnly) {
              f.value = k;
              changed = true;
            }
            ImGui::PopID();
          }
          ImGui::EndCombo();
        }
        break;
      }
      case CAD_DLG_COLOR: changed = !readOnly && ColourField(form, f); break;
      case CAD_DLG_LIST: {
        ImGui::TextUnformatted(label);
        if (ImGui::BeginListBox("##list", ImVec2(300.0f, std::min(10, std::max(3, f.item_count)) * 19.0f))) {
          const GLuint samples = RowSampleTexture(i, f);
          for (int k = 0; k < f.item_count; ++k) {
            ImGui::PushID(k);
            if (SampleRow(f, samples, k, k == f.value, ImGuiSelectableFlags_AllowDoubleClick)) {
              changed = k != f.value;
              f.value = k;
              // A double click on a row acts on it (the managers make it current).
              if (notify && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
                std::snprintf(f.text, sizeof f.text, "%s", "double");
                *answer = f.id;
              } else if (notify && samples && (f.flags & CAD_DLG_ROW_PICTURES)) {
                // Where on the row's picture: the engine acts on the part under the pointer.
                std::snprintf(f.text, sizeof f.text, "click %d",
                              int(ImGui::GetIO().MousePos.x - ImGui::GetItemRectMin().x));
                *answer = f.id;
              }
            }
            ImGui::PopID();
          }
          ImGui::EndListBox();
        }
        break;
      }
      case CAD_DLG_BUTTON:
        if (readOnly) ImGui::BeginDisabled();
        if (ImGui::Button(label) && !readOnly) *answer = f.id;
        if (readOnly) ImGui::EndDisabled();
        break;
      case CAD_DLG_PICTURE: PictureField(i, f, answer); break;
      case CAD_DLG_SCROLL: {
        // Top is position 0, as a window's scroll bar.
        int position = f.value;
        const int last = std::max(0, f.item_count);
        ImGui::VSliderInt("##scroll", ImVec2(18.0f, float(std::max(20, f.height))), &position, last, 0, "");
        // The keys of a scroll bar: a line up or down, four lines a page; the wheel over it a line.
        if (!ImGui::IsAnyItemActive() && !ImGui::GetIO().WantTextInput) {
          if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow))) position -= 1;
          if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow))) position += 1;
          if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_PageUp))) position -= 4;
          if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_PageDown))) position += 4;
        }
        if (ImGui::IsItemHovered() && ImGui::GetIO().MouseWheel != 0) position += ImGui::GetIO().MouseWheel > 0 ? -1 : 1;
        position = std::clamp(position, 0, last);
        if (!readOnly && position != f.value) {
          f.value = position;
          changed = true;
        }
        break;
      }
      case CAD_DLG_SEPARATOR:
        ImGui::Separator();
        if (*label) ImGui::TextDisabled("%s", label);
        break;
      default: break;
    }
    if (changed && notify) *answer = f.id;
    ImGui::PopID();
  }
}

// A message box's buttons in a row; Escape answers its negative, Enter its first button.
void DrawMessageButtons(CadDlgForm& form, int* answer) {
  DrawFields(form, answer);
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) *answer = 2;
  // Enter presses the first button (OK or Yes).
  if (*answer == 0 && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter))))
    for (int i = 0; i < form.field_count; ++i)
      if (form.fields[i].kind == CAD_DLG_BUTTON) {
        *answer = form.fields[i].id;
        break;
      }
}

// Shows the form modally in the current window; draw puts its fields and buttons.
int RunModal(CadDlgForm* form, void (*draw)(CadDlgForm&, int*)) {
  GLFWwindow* window = glfwGetCurrentContext();
  if (!form) return 2;
  if (!window) {
    LogInfo("[cad] dialog %d: no window to show it in, answered cancel", form->id);
    return 2;
  }
  if (!Script() && !glfwGetWindowAttrib(window, GLFW_VISIBLE)) {
    LogInfo("[cad] dialog %d: the window is hidden, answered cancel", form->id);
    return 2;
  }
  const platform::GlEntries& gl = platform::CurrentGl();
  const auto viewport = gl.viewport;
  const auto clearColor = gl.clearColor;
  const auto clear = gl.clear;
  if (!viewport || !clearColor || !clear) return 2;
  // The engine may ask while the host draws into a framebuffer of its own (an
  // eye picture): the dialog goes to the window, and the binding comes back.
  const auto getIntegerv = gl.getIntegerv;
  const auto bindFramebuffer = gl.bindFramebuffer;
  GLint drawFramebuffer = 0, readFramebuffer = 0;
  const bool framebuffers = getIntegerv && bindFramebuffer;
  if (framebuffers) {
    getIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    getIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    if (drawFramebuffer != 0 || readFramebuffer != 0) bindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  ImGuiContext* main = ImGui::GetCurrentContext();
  DialogContext& dialogs = Dialogs();
  if (dialogs.context && dialogs.window != window) ReleaseEngineDialogs();
  if (!dialogs.context) {
    dialogs.context = ImGui::CreateContext();
    ImGui::SetCurrentContext(dialogs.context);
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();
    // The main context's GLFW callbacks feed whichever context is current.
    ImGui_ImplGlfw_InitForOpenGL(window, false);
    ImGui_ImplOpenGL3_Init("#version 330 core");
    dialogs.window = window;
  }
  ImGui::SetCurrentContext(dialogs.context);
  // A form shown without waiting (a progress line) is drawn once where it was left.
  const bool showOnly = form->show_only != 0;
  if (!showOnly) LogInfo("[cad] dialog %d \"%s\" shown", form->id, form->caption ? form->caption : "");

  int answer = 0;
  bool first = true;
  // A form centred on a screen point or the pointer is placed again while its size settles.
  const CadDlgForm asked = *form;
  const bool around = asked.x == CAD_DLG_AROUND_POINT || asked.x == CAD_DLG_AT_POINTER;
  double mouseX = -1, mouseY = -1;
  ImVec2 drawnSize(0, 0), placedSize(-1, -1);
  for (int frame = 0; answer == 0; ++frame) {
    glfwPollEvents();
    if (glfwWindowShouldClose(window)) {
      answer = 16;
      break;
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    if (first) glfwGetCursorPos(window, &mouseX, &mouseY);
    if (first || (around && (drawnSize.x != placedSize.x || drawnSize.y != placedSize.y))) {
      const EngineFormPlace at = PlaceEngineForm(asked, size.x, size.y, mouseX, mouseY, drawnSize.x, drawnSize.y);
      ImGui::SetNextWindowPos(ImVec2(at.x, at.y), ImGuiCond_Always, ImVec2(at.pivot_x, at.pivot_y));
      placedSize = drawnSize;
    }
    first = false;
    bool open = true;
    char title[300];
    std::snprintf(title, sizeof title, "%s###engine_dialog_%d", form->caption ? form->caption : "", form->id);
    ImGui::SetNextWindowFocus();
    if (ImGui::Begin(title, &open, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse |
                                       ImGuiWindowFlags_NoSavedSettings)) {
      FormOpening() = frame == 0;
      draw(*form, &answer);
      FormOpening() = false;
      drawnSize = ImGui::GetWindowSize();
      const ImVec2 at = ImGui::GetWindowPos();
      form->x = std::max(0, int(at.x));
      form->y = std::max(0, int(at.y));
    }
    ImGui::End();
    if (!open) answer = 16;
    ImGui::Render();
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    viewport(0, 0, width, height);
    clearColor(0.18f, 0.19f, 0.21f, 1.0f);
    clear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (showOnly) {
      glfwSwapBuffers(window);
      answer = 0;
      break;
    }
    if (answer == 0 && Script()) answer = Script()(*form, frame, window);
    glfwSwapBuffers(window);
    if (answer == 0 && !Script()) glfwWaitEventsTimeout(0.05);
  }
  FreePictureTextures();
  ImGui::SetCurrentContext(main);
  RestoreMainInput(main);
  if (framebuffers && (drawFramebuffer != 0 || readFramebuffer != 0)) {
    bindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawFramebuffer));
    bindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFramebuffer));
  }
  if (!showOnly) LogInfo("[cad] dialog %d answered %d", form->id, answer);
  return answer;
}

}  // namespace

void DrawEngineFormFields(CadDlgForm& form, int* answer) { DrawFields(form, answer); }

void DrawEngineDialogFields(CadDlgForm& form, int* answer) {
  DrawFields(form, answer);
  ImGui::Separator();
  if (ImGui::Button(Translate("common.ok"), ImVec2(90, 0))) *answer = 1;
  ImGui::SameLine();
  if (ImGui::Button(Translate("common.cancel"), ImVec2(90, 0)) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) *answer = 2;
}

EngineFormPlace PlaceEngineForm(const CadDlgForm& form, float width, float height, double mouse_x, double mouse_y,
                                float window_width, float window_height) {
  // Centred on a point with a margin of 10 pixels around the form, moved back
  // inside the right and bottom edges, and 20 pixels off the left and top.
  const auto around = [&](int px, int py) -> EngineFormPlace {
    const int w = int(window_width) + 20, h = int(window_height) + 20;
    int x = px - w / 2, y = py - h / 2;
    if (x + w >= int(width)) x = int(width) - w;
    if (y + h >= int(height)) y = int(height) - h;
    return {float(std::max(x, 20)), float(std::max(y, 20)), 0.0f, 0.0f};
  };
  if (form.x == CAD_DLG_AROUND_POINT) return around(form.around_x, form.around_y);
  const bool pointer = mouse_x >= 0 && mouse_y >= 0 && mouse_x < width && mouse_y < height;
  if (pointer && form.x == CAD_DLG_AT_POINTER) return around(int(mouse_x), int(mouse_y));
  if (pointer && form.x == CAD_DLG_ABOVE_POINTER) return {width * 0.5f, float(mouse_y) + float(form.y), 0.5f, 1.0f};
  if (form.x < 0 || form.y < 0) return {width * 0.5f, height * 0.5f, 0.5f, 0.5f};
  return {float(form.x), float(form.y), 0.0f, 0.0f};
}

int ShowEngineDialog(CadHwnd /*window*/, CadDlgForm* form) { return RunModal(form, &DrawEngineDialogFields); }

int ShowEngineMessage(CadHwnd /*window*/, const char* text, const char* title, uint32_t style) {
  // The kinds and answers of the engine's message boxes.
  constexpr int kOk = 1, kCancel = 2, kYes = 6, kNo = 7;
  const uint32_t kind = style & 0xF;
  const bool yesNo = kind == 3 || kind == 4, withCancel = kind == 1 || kind == 3;
  const char* icon = (style & 0xF0) == 0x10 ? "Error" : (style & 0xF0) == 0x30 ? "Warning" : "";
  std::vector<CadDlgField> fields;
  auto add = [&](int id, int kind, const char* label, int flags) {
    CadDlgField f{};
    f.id = id;
    f.kind = kind;
    f.flags = flags;
    f.label = label;
    fields.push_back(f);
  };
  if (*icon) add(100, CAD_DLG_LABEL, icon, 0);
  add(101, CAD_DLG_LABEL, text ? text : "", 0);
  add(102, CAD_DLG_SEPARATOR, "", 0);
  if (yesNo) {
    add(kYes, CAD_DLG_BUTTON, "Yes", 0);
    add(kNo, CAD_DLG_BUTTON, "No", CAD_DLG_SAME_LINE);
  } else {
    add(kOk, CAD_DLG_BUTTON, "OK", 0);
  }
  if (withCancel) add(kCancel, CAD_DLG_BUTTON, "Cancel", CAD_DLG_SAME_LINE);
  CadDlgForm form{};
  form.id = kEngineMessageForm;
  form.caption = title && *title ? title : "Lumetra";
  form.x = form.y = -1;
  form.field_count = int(fields.size());
  form.fields = fields.data();
  const int answer = RunModal(&form, &DrawMessageButtons);
  if (answer == kOk || answer == kYes || answer == kNo || (answer == kCancel && withCancel)) return answer;
  // Escape, the window closed or no window: the box's negative.
  return withCancel ? kCancel : yesNo ? kNo : kOk;
}

void DrawEngineDialogsMenu(bool enabled, const std::function<void(int command, const char* name)>& run,
                           const EngineFontActions& fonts) {
  struct Item {
    const char* key;
    int command;
    const char* name;
  };
  static const Item kItems[] = {
      {"cad.dlg.layers", 801, "LAYERMANAGER"},   {"cad.dlg.color", 803, "COLOR"},
      {"cad.dlg.linetypes", 804, "LINETYPE"},    {"cad.dlg.lineweights", 805, "LWEIGHT"},
      {"cad.dlg.text_styles", 806, "TEXTSTYLE"}, {"cad.dlg.drawing_info", 955, "DRAWINGINFO"},
      {"cad.dlg.properties", 306, "PROPERTIES"}, {"cad.dlg.blocks", 811, "BLOCKS"},
      {"cad.dlg.view_point", 161, "VPOINT"},
      {"cad.dlg.dim_styles", 807, "DIMSTYLE"},   {"cad.dlg.drafting", 956, "DSETTINGS"},
      {"cad.dlg.point_styles", 808, "POINTSTYLE"}, {"cad.dlg.mline_styles", 809, "MLINESTYLE"},
      {"cad.dlg.export_bitmap", 942, "EXPORTBMP"}, {"cad.dlg.reference_transform", 11, "REFTRANSFORM"},
      {"cad.dlg.print", 901, "PRINT"},           {"cad.dlg.calibration", 954, "CALIBRATE"},
      {"cad.dlg.pages", 810, "PAGE"},            {"cad.dlg.settings", 951, "OPTIONS"},
  };
  // The engine's tools that start with a dialog of their own.
  static const Item kTools[] = {
      {"cad.dlg.text", 245, "TEXT"},           {"cad.dlg.hatch", 246, "HATCH"},
      {"cad.dlg.polygon", 210, "POLYGON"},     {"cad.dlg.insert_block", 252, "INSERT"},
      {"cad.dlg.make_block", 257, "BLOCK"},    {"cad.dlg.attdef", 258, "ATTDEF"},
      {"cad.dlg.attedit", 321, "ATTEDIT"},     {"cad.dlg.attman", 322, "ATTMAN"},
  };
  if (!ImGui::BeginMenu(Translate("lmtr.menu.drawing_settings"), enabled)) return;
  for (const auto& item : kItems) {
    if (ImGui::MenuItem(Translate(item.key)) && run) run(item.command, item.name);
  }
  ImGui::Separator();
  for (const auto& item : kTools) {
    if (ImGui::MenuItem(Translate(item.key)) && run) run(item.command, item.name);
  }
  ImGui::Separator();
  const std::pair<const char*, const std::function<void()>*> fontItems[] = {
      {"cad.dlg.fonts", &fonts.viewer},
      {"cad.dlg.convert_shx", &fonts.convertShape},
      {"cad.dlg.convert_ttf", &fonts.convertTrueType},
  };
  for (const auto& [key, action] : fontItems)
    if (ImGui::MenuItem(Translate(key), nullptr, false, bool(*action))) (*action)();
  ImGui::EndMenu();
}

namespace {

// The engine's file requests: the desktop's file chooser, waited for.
// filter is "Name|patterns|Name|patterns...".
int ChooseFileForEngine(FileChooserMode mode, const char* title, const char* filter, const char* initial,
                        char* path, int capacity) {
  if (!path || capacity < 2) return 0;
  FileChooserRequest request;
  request.mode = mode;
  request.startPath = initial ? initial : "";
  request.title = title ? title : "";
  std::string rest = filter ? filter : "";
  while (!rest.empty()) {
    const size_t bar = rest.find('|');
    if (bar == std::string::npos) break;
    const size_t next = rest.find('|', bar + 1);
    request.filters.push_back({rest.substr(0, bar), rest.substr(bar + 1, next == std::string::npos ? next : next - bar - 1)});
    rest = next == std::string::npos ? std::string() : rest.substr(next + 1);
  }
  const FileChooserAnswer answer = RunFileChooser(request);
  if (answer.status != FileChooserAnswer::Status::Chosen || answer.paths.empty()) return 0;
  if (answer.paths.front().size() >= size_t(capacity)) {
    LogInfo("[cad] chosen path too long for the engine (%zu bytes)", answer.paths.front().size());
    return 0;
  }
  std::snprintf(path, size_t(capacity), "%s", answer.paths.front().c_str());
  return 1;
}

}  // namespace

int OpenFileForEngine(CadHwnd /*window*/, const char* title, const char* filter, char* path, int capacity) {
  // The path the engine hands in (a folder or a file, may be empty) is where the chooser starts.
  const std::string start = path && capacity > 0 ? std::string(path, strnlen(path, size_t(capacity))) : std::string();
  return ChooseFileForEngine(FileChooserMode::Open, title, filter, start.c_str(), path, capacity);
}

int SaveFileForEngine(CadHwnd /*window*/, const char* title, const char* filter, const char* initial, char* path,
                      int capacity) {
  return ChooseFileForEngine(FileChooserMode::Save, title, filter, initial, path, capacity);
}

bool InstallEngineDialogs(const DrafcoreApi& api) {
  // The file choosers and message boxes: the engine keeps its own answers for the rest.
  if (api.CadPlatSetProvider) {
    CadHostProvider provider{};
    provider.open_file = &OpenFileForEngine;
    provider.save_file = &SaveFileForEngine;
    provider.message_box = &ShowEngineMessage;
    provider.clipboard_set = &SetEngineClipboard;
    provider.clipboard_get = &GetEngineClipboard;
    api.CadPlatSetProvider(&provider);
  }
  if (!api.CadPlatSetDialogProvider) return false;
  api.CadPlatSetDialogProvider(&ShowEngineDialog);
  return true;
}

}  // namespace lumetra::cadhost
