/*
 * Draws the window in which the point dressing of one code is edited, and the symbol drawings it
 * uses. Open fills the editor from the current dressing and the studio symbols on offer, then Draw
 * runs once per frame, changing the working dressing directly as controls are used. Draw gives 0
 * while the window stays open, 1 for save and 2 for cancel, after which Result hands over the
 * dressing or nothing if the code is not to be dressed. Drawings and files are reached only
 * through the host's functions, and blocks taken from them pass through AdoptBlock before they
 * join the studio list. The text is held both as a kind with a fixed text and as the template in
 * the dressing, which ApplyTextKind brings into step.
 */
#include "app/features/point_dressing_editor.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/text.h"

namespace lumetra::features {

namespace {

using alventokits::dressing::DressingGeometry;
using alventokits::dressing::DressingText;
using alventokits::dressing::StudioSymbolGeometry;
using alventokits::dressing::StudioSymbolName;
using alventokits::dressing::StudioSymbols;

// The values are row numbers of kTexts, so a new text goes at the same place in both. kKind0 to
// kKind4 must stay consecutive, as the text kind is added to kKind0, and the symbol names must
// stay last in order of symbol id, as the id is added to kSymbol0. The rows for kPickFile and
// kNoteBasic serve as printf formats with one string argument, so each translation needs exactly
// one %s.
enum Text : int {
  kTitle, kEnabled, kBasic, kStudio, kFromDrawing, kFromFile, kSize, kTextLabel, kKind0, kKind1, kKind2, kKind3,
  kKind4, kFixedLabel, kTextHeight, kDecimals, kPreview, kSave, kCancel, kNoBlocks, kPickDrawing, kPickFile,
  kFromTheDrawing, kNoteBasic, kNoteStudio, kNoStudio, kMenu, kSymbol0,
};

// Italian, English, French, German, Spanish, Portuguese.
constexpr const char* kTexts[][6] = {
    {"Vestizione del punto", "Point dressing", "Habillage du point", "Punktdarstellung", "Simbolización del punto",
     "Simbolização do ponto"},
    {"Vestire i punti di questo codice", "Dress the points of this code", "Habiller les points de ce code",
     "Punkte dieses Codes darstellen", "Simbolizar los puntos de este código", "Simbolizar os pontos deste código"},
    {"Simboli di base", "Basic symbols", "Symboles de base", "Grundsymbole", "Símbolos básicos", "Símbolos básicos"},
    {"Simboli dello studio", "Studio symbols", "Symboles du bureau", "Symbole des Büros", "Símbolos del estudio",
     "Símbolos do escritório"},
    {"Dal disegno corrente", "From the current drawing", "Du dessin courant", "Aus der aktuellen Zeichnung",
     "Del dibujo actual", "Do desenho atual"},
    {"Da file DWG/DXF", "From a DWG/DXF file", "D'un fichier DWG/DXF", "Aus DWG/DXF-Datei", "De un archivo DWG/DXF",
     "De um arquivo DWG/DXF"},
    {"Dimensione", "Size", "Taille", "Größe", "Tamaño", "Tamanho"},
    {"Testo", "Text", "Texte", "Text", "Texto", "Texto"},
    {"Nessuno", "None", "Aucun", "Keiner", "Ninguno", "Nenhum"},
    {"Quota", "Elevation", "Altitude", "Höhe", "Cota", "Cota"},
    {"Codice", "Code", "Code", "Code", "Código", "Código"},
    {"Codice e quota", "Code and elevation", "Code et altitude", "Code und Höhe", "Código y cota", "Código e cota"},
    {"Scritta fissa", "Fixed text", "Texte fixe", "Fester Text", "Texto fijo", "Texto fixo"},
    {"Scritta", "Text", "Texte", "Text", "Texto", "Texto"},
    {"Altezza testo", "Text height", "Hauteur du texte", "Texthöhe", "Altura del texto", "Altura do texto"},
    {"Decimali quota", "Elevation decimals", "Décimales de l'altitude", "Nachkommastellen der Höhe",
     "Decimales de la cota", "Decimais da cota"},
    {"Anteprima", "Preview", "Aperçu", "Vorschau", "Vista previa", "Pré-visualização"},
    {"Salva nella libreria", "Save to the library", "Enregistrer dans la bibliothèque", "In der Bibliothek speichern",
     "Guardar en la biblioteca", "Salvar na biblioteca"},
    {"Annulla", "Cancel", "Annuler", "Abbrechen", "Cancelar", "Cancelar"},
    {"Il disegno corrente non ha blocchi con linee, archi o cerchi.",
     "The current drawing has no blocks with lines, arcs or circles.",
     "Le dessin courant n'a pas de blocs avec des lignes, arcs ou cercles.",
     "Die aktuelle Zeichnung hat keine Blöcke mit Linien, Bögen oder Kreisen.",
     "El dibujo actual no tiene bloques con líneas, arcos o círculos.",
     "O desenho atual não tem blocos com linhas, arcos ou círculos."},
    {"Blocchi del disegno corrente", "Blocks of the current drawing", "Blocs du dessin courant",
     "Blöcke der aktuellen Zeichnung", "Bloques del dibujo actual", "Blocos do desenho atual"},
    {"Blocchi in %s", "Blocks in %s", "Blocs dans %s", "Blöcke in %s", "Bloques en %s", "Blocos em %s"},
    {"dal disegno", "from the drawing", "du dessin", "aus der Zeichnung", "del dibujo", "do desenho"},
    {"Stile %s nel disegno, disegnato dal motore CAD", "Style %s in the drawing, drawn by the CAD engine",
     "Style %s dans le dessin, dessiné par le moteur CAO", "Stil %s in der Zeichnung, vom CAD-Kern gezeichnet",
     "Estilo %s en el dibujo, dibujado por el motor CAD", "Estilo %s no desenho, desenhado pelo motor CAD"},
    {"Il blocco si copia nella libreria: vale in ogni disegno.",
     "The block is copied into the library: it works in every drawing.",
     "Le bloc est copié dans la bibliothèque : il vaut pour chaque dessin.",
     "Der Block wird in die Bibliothek kopiert: er gilt in jeder Zeichnung.",
     "El bloque se copia en la biblioteca: vale en cada dibujo.",
     "O bloco é copiado na biblioteca: vale em cada desenho."},
    {"Nessun simbolo dello studio: prendine uno da un disegno.", "No studio symbols yet: take one from a drawing.",
     "Aucun symbole du bureau : prenez-en un dans un dessin.",
     "Noch keine Symbole des Büros: eines aus einer Zeichnung übernehmen.",
     "Aún no hay símbolos del estudio: tome uno de un dibujo.",
     "Ainda não há símbolos do escritório: pegue um de um desenho."},
    {"Vestizione del punto...", "Point dressing...", "Habillage du point...", "Punktdarstellung...",
     "Simbolización del punto...", "Simbolização do ponto..."},
    {"Punto", "Dot", "Point", "Punkt", "Punto", "Ponto"},
    {"Croce", "Cross", "Croix", "Kreuz", "Cruz", "Cruz"},
    {"X", "X", "X", "X", "X", "X"},
    {"Cerchio", "Circle", "Cercle", "Kreis", "Círculo", "Círculo"},
    {"Cerchio e croce", "Circle and cross", "Cercle et croix", "Kreis und Kreuz", "Círculo y cruz", "Círculo e cruz"},
    {"Cerchio e X", "Circle and X", "Cercle et X", "Kreis und X", "Círculo y X", "Círculo e X"},
    {"Quadrato", "Square", "Carré", "Quadrat", "Cuadrado", "Quadrado"},
    {"Quadrato e X", "Square and X", "Carré et X", "Quadrat und X", "Cuadrado y X", "Quadrado e X"},
    {"Triangolo", "Triangle", "Triangle", "Dreieck", "Triángulo", "Triângulo"},
};

const char* T(const PointDressingEditorHost& host, int text) { return kTexts[text][DressingLanguageIndex(host.language)]; }

// Rounds to centimetres, which also removes the noise of the sliders' float values: 0.6f widened
// to double is about 0.6000000238 and comes back as 0.6.
double Hundredths(double v) { return std::round(v * 100.0) / 100.0; }

ImU32 Rgb(int r, int g, int b) { return IM_COL32(r, g, b, 255); }

// Buttons flow left to right while the next one still fits before the column's right edge.
void Flow(float side) {
  // The cursor already stands at the start of the next line here, so its x plus the available
  // width is the column's right edge, while the last item's rectangle tells where the row ends.
  // Without the SameLine call the next button simply falls on the new line.
  const float next = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + side;
  const float columnRight = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  if (next <= columnRight) ImGui::SameLine();
}

// Draws the dressing to scale on a square that stands for 4 metres, a quarter of the side per
// metre. With a 13 pixel font the side is 143 pixels and a 0.6 m symbol gets about 21 pixels. When
// dressing is switched off only a small dot is shown.
void DrawPreview(const PointDressingEditor& e) {
  const float s = std::round(11 * ImGui::GetFontSize());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(at, ImVec2(at.x + s, at.y + s), Rgb(44, 44, 42), 4);
  // A symbol can be far larger than the 4 metres shown, so drawing is clipped to the square. The
  // matching PopClipRect must be reached on both branches.
  draw->PushClipRect(at, ImVec2(at.x + s, at.y + s), true);
  const float dots[][2] = {{0.10f, 0.15f}, {0.30f, 0.80f}, {0.85f, 0.20f}, {0.70f, 0.90f},
                           {0.20f, 0.55f}, {0.90f, 0.65f}, {0.50f, 0.30f}};
  for (const auto& d : dots) draw->AddCircleFilled(ImVec2(at.x + d[0] * s, at.y + d[1] * s), 1.2f, Rgb(95, 94, 90));
  const ImVec2 c(at.x + 0.42f * s, at.y + 0.55f * s);
  const ImU32 colour = Rgb(250, 199, 117);
  if (e.enabled) {
    const float h = static_cast<float>(e.dressing.size) * 0.25f * s;
    DrawSymbolGeometry(draw, DressingGeometry(e.dressing), c, h, colour, 1.6f);
    // A sample height with four decimals, so that a change of the decimals setting is visible: two
    // decimals show 124.39.
    const std::string text = DressingText(e.dressing, e.code, 124.3871);
    if (!text.empty()) {
      ImFont* font = ImGui::GetFont();
      // Small texts are raised to 9 pixels to stay readable, so below that size the preview is no
      // longer to scale.
      float size = std::max(9.0f, static_cast<float>(e.dressing.TextHeightOrSize()) * 0.25f * s);
      const float x = c.x + h / 2 + 4;
      const float room = at.x + s - 6 - x;
      const float width = font->CalcTextSizeA(size, FLT_MAX, 0, text.c_str()).x;
      // Text width grows in proportion to font size, so scaling by room / width makes it fit: 120
      // pixels of text in 60 pixels of room halves the size. It stops at 7 pixels, and what is
      // still too long is clipped.
      if (width > room && width > 0) size = std::max(7.0f, size * room / width);
      draw->AddText(font, size, ImVec2(x, c.y - h / 2 - 0.6f * size), colour, text.c_str());
    }
  } else {
    draw->AddCircleFilled(c, 1.5f, colour);
  }
  draw->PopClipRect();
  // Drawing through the draw list takes no room in the layout. This item reserves the square so
  // that the note comes below it.
  ImGui::Dummy(ImVec2(s, s));
}

}  // namespace

// Matches by prefix, so "de", "de-AT" and "de_DE" all give 3. An empty or unlisted language gives
// 1, English. The order of the codes is the column order of kTexts.
int DressingLanguageIndex(const std::string& language) {
  const char* codes[] = {"it", "en", "fr", "de", "es", "pt"};
  for (int i = 0; i < 6; ++i) {
    if (language.rfind(codes[i], 0) == 0) return i;
  }
  return 1;
}

const char* PointDressingMenuLabel(const std::string& language) {
  return kTexts[kMenu][DressingLanguageIndex(language)];
}

// Inverse of DressingTextKind for kinds 1 to 3. An unknown kind gives an empty template, the same
// as kind 0, and so no label.
std::string DressingTextTemplate(int kind, const std::string& fixedText) {
  switch (kind) {
    case 1: return "{z}";
    case 2: return "{code}";
    case 3: return "{code} {z}";
    case 4: return fixedText;
    default: return "";
  }
}

// Only exact matches count as a ready-made kind. "{z} m" or "{z} {code}" is therefore kind 4 and
// appears in the fixed text field with its placeholders, while a fixed text typed as "{z}" comes
// back as kind 1 the next time.
int DressingTextKind(const std::string& text) {
  if (text.empty()) return 0;
  if (text == "{z}") return 1;
  if (text == "{code}") return 2;
  if (text == "{code} {z}") return 3;
  return 4;
}

// Everything left from an earlier code is reset before the arguments are read, so they must not
// refer to members of this same editor. Without a current dressing the editor starts unticked, on
// the default values.
void PointDressingEditor::Open(const std::string& codeName, const std::optional<PointDressing>& current,
                               const std::vector<PointDressing>& offered) {
  *this = PointDressingEditor();
  open = true;
  code = codeName;
  enabled = current.has_value();
  dressing = current.value_or(PointDressing());
  for (const PointDressing& d : offered) {
    // Dressings with a built-in symbol have no block name and are passed over. If several share a
    // studio symbol name, the list gets one entry with the geometry of the last.
    if (!d.block.empty()) AddStudioSymbol(d.block, d.geometry, "");
  }
  textKind = DressingTextKind(dressing.text);
  // The field keeps what fits of the template, never half a character.
  if (textKind == 4) {
    // One byte of the field is held back for the terminator written below.
    const size_t n = base::Utf8Fit(dressing.text, sizeof fixedText - 1);
    std::memcpy(fixedText, dressing.text.data(), n);
    fixedText[n] = '\0';
  }
}

// Closing the window does not clear the working dressing, so this can still be read after Draw has
// returned 1, until the next Open. An empty result means that the code is to have no dressing.
std::optional<PointDressing> PointDressingEditor::Result() const {
  if (!enabled) return std::nullopt;
  return dressing;
}

// Keeps one entry per name. A known name takes the new geometry and source in place, so the order
// of the buttons does not change; names are compared exactly, including case.
void PointDressingEditor::AddStudioSymbol(const std::string& name, const SymbolGeometry& geometry,
                                          const std::string& source) {
  for (StudioSymbolEntry& entry : studioSymbols) {
    if (entry.name == name) {
      entry.geometry = geometry;
      entry.source = source;
      return;
    }
  }
  studioSymbols.push_back({name, geometry, source});
}

// The fixed text stays in its field while another kind is chosen, so going back to kind 4 restores
// it.
void PointDressingEditor::ApplyTextKind() { dressing.text = DressingTextTemplate(textKind, fixedText); }

// Turns a block read from a drawing into the dressing's studio symbol. Geometry is normalised
// first because the symbol is stored at unit scale, with the measured extent carried over to the
// dressing's size. On failure the pick list stays open, so another block can be tried.
void PointDressingEditor::AdoptBlock(const std::string& name, const SymbolGeometry& raw, const std::string& source) {
  SymbolGeometry unit;
  double extent = 0;
  std::string error;
  if (alventokits::dressing::NormalizeSymbolGeometry(raw, unit, extent) &&
      alventokits::dressing::SetStudioSymbol(dressing, name, unit, error)) {
    // The symbol is first shown as large as the block was: an extent of 1.237 gives a size of
    // 1.24. An extent outside these limits leaves the previous size in place.
    if (extent > 0.01 && extent < 1000) dressing.size = Hundredths(extent);
    // Uses the name as SetStudioSymbol stored it, which is trimmed, so that the list entry
    // compares equal to dressing.block and its button shows as selected.
    AddStudioSymbol(dressing.block, unit, source);
    pickMode = 0;
    message.clear();
    return;
  }
  // The error is still empty when normalising already failed, since SetStudioSymbol was then not
  // called.
  message = !error.empty() ? error : "the block " + name + " is empty";
}

// Draws one frame and reports its outcome: 0 to go on, 1 for save, 2 for cancel. Any outcome but 0
// also closes the editor, so the caller sees it in one frame only; later calls return 0 until Open
// is called again.
int PointDressingEditor::Draw(const PointDressingEditorHost& host) {
  if (!open) return 0;
  const float font = ImGui::GetFontSize();
  // ImGui takes the window's identity from the part after ###, so the window stays the same one
  // when the code or the language changes the visible title.
  const std::string title = std::string(T(host, kTitle)) + " - " + code + "###PointDressingEdit";
  ImGui::SetNextWindowSize(ImVec2(40 * font, 0), ImGuiCond_Appearing);
  bool keep = true;
  int result = 0;
  if (ImGui::Begin(title.c_str(), &keep, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::Checkbox(T(host, kEnabled), &enabled);
    // Covers the whole table but not the buttons at the bottom, so an unticked dressing can still
    // be saved, which is how a code loses its dressing.
    ImGui::BeginDisabled(!enabled);
    if (ImGui::BeginTable("##dress", 2)) {
      ImGui::TableSetupColumn("##l", ImGuiTableColumnFlags_WidthStretch);
      // Wide enough for the preview square, whose side is 11 times the font size; the two widths
      // have to change together.
      ImGui::TableSetupColumn("##r", ImGuiTableColumnFlags_WidthFixed, 11 * font + 8);
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      ImGui::TextDisabled("%s", T(host, kBasic));
      const float side = std::round(ImGui::GetFrameHeight() * 1.5f);
      const std::vector<int>& basics = StudioSymbols();
      for (size_t i = 0; i < basics.size(); ++i) {
        const int id = basics[i];
        // The buttons share one label, so the pushed id is what lets ImGui tell them apart.
        ImGui::PushID(id);
        const bool selected = !dressing.HasStudioSymbol() && dressing.symbol == id;
        if (DrawSymbolButton("##sym", StudioSymbolGeometry(id), selected, T(host, kSymbol0 + id))) {
          dressing.symbol = id;
          // A studio symbol takes precedence over the built-in one, so its name has to be cleared
          // for the choice to take effect.
          dressing.block.clear();
          dressing.geometry = SymbolGeometry();
        }
        ImGui::PopID();
        // Not called after the last button, so that what follows starts on a line of its own.
        if (i + 1 < basics.size()) Flow(side);
      }
      ImGui::Spacing();
      ImGui::TextDisabled("%s", T(host, kStudio));
      if (studioSymbols.empty()) ImGui::TextWrapped("%s", T(host, kNoStudio));
      for (size_t i = 0; i < studioSymbols.size(); ++i) {
        const StudioSymbolEntry& entry = studioSymbols[i];
        ImGui::PushID(static_cast<int>(1000 + i));
        const std::string tip = entry.source.empty() ? entry.name : entry.name + "  (" + entry.source + ")";
        if (DrawSymbolButton("##st", entry.geometry, dressing.block == entry.name, tip.c_str())) {
          std::string error;
          if (!alventokits::dressing::SetStudioSymbol(dressing, entry.name, entry.geometry, error)) message = error;
        }
        ImGui::SameLine(0, 4);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(entry.name.c_str());
        ImGui::PopID();
        // Each entry is a button with its name beside it, so four button widths are allowed as an
        // estimate; the real length of the next name is not measured.
        if (i + 1 < studioSymbols.size()) Flow(4 * side);
      }
      // Blocks of drawings as studio symbols: without a drawing to read the
      // operator is told that there are none.
      if (ImGui::Button(T(host, kFromDrawing))) {
        message.clear();
        drawingBlocks = host.listDrawingBlocks ? host.listDrawingBlocks() : std::vector<std::string>();
        pickMode = drawingBlocks.empty() ? 0 : 1;
        if (drawingBlocks.empty()) message = T(host, kNoBlocks);
      }
      ImGui::SameLine();
      // The button is shown even if the host cannot read files, and a click then does nothing.
      if (ImGui::Button(T(host, kFromFile)) && host.readFileBlocks) {
        message.clear();
        fileBlocks.clear();
        std::string reason;
        if (host.readFileBlocks(fileBlocks, filePath, reason)) {
          pickMode = 2;
        } else {
          // An empty reason shows no message at all, since the line further down is drawn only for
          // a text that is not empty.
          message = reason;
        }
      }
      if (pickMode != 0) {
        if (ImGui::BeginChild("##pick", ImVec2(0, 4.5f * ImGui::GetFrameHeightWithSpacing()), true)) {
          char heading[256];
          if (pickMode == 2) {
            std::snprintf(heading, sizeof heading, T(host, kPickFile), filePath.c_str());
          } else {
            std::snprintf(heading, sizeof heading, "%s", T(host, kPickDrawing));
          }
          ImGui::TextDisabled("%s", heading);
          if (pickMode == 2) {
            for (size_t i = 0; i < fileBlocks.size(); ++i) {
              if (i > 0) ImGui::SameLine();
              if (ImGui::SmallButton(fileBlocks[i].name.c_str())) {
                const StudioBlock block = fileBlocks[i];
                AdoptBlock(block.name, block.geometry, filePath);
                break;
              }
            }
          } else {
            // For the open drawing only names are listed, and a block's geometry is read when its
            // button is clicked. Blocks from a file arrive with their geometry already read.
            for (size_t i = 0; i < drawingBlocks.size(); ++i) {
              if (i > 0) ImGui::SameLine();
              if (ImGui::SmallButton(drawingBlocks[i].c_str())) {
                SymbolGeometry geometry;
                std::string reason;
                if (host.readDrawingBlock && host.readDrawingBlock(drawingBlocks[i], geometry, reason)) {
                  AdoptBlock(drawingBlocks[i], geometry, T(host, kFromTheDrawing));
                  // AdoptBlock may have closed the pick list, so the rest of the names is not
                  // drawn in this frame.
                  break;
                }
                message = host.readDrawingBlock ? reason : std::string();
              }
            }
          }
        }
        // ImGui wants EndChild after every BeginChild, even one that returned false, so this
        // stands outside the if. EndTable, by contrast, is called only when BeginTable returned
        // true.
        ImGui::EndChild();
      }
      if (!message.empty()) ImGui::TextColored(ImVec4(0.95f, 0.75f, 0.30f, 1.0f), "%s", message.c_str());
      ImGui::Spacing();

      const int labels[] = {kSize, kTextLabel, kFixedLabel, kTextHeight, kDecimals};
      float column = 0;
      // The widest label in the current language sets where the controls start, so they line up in
      // all six languages.
      for (const int l : labels) column = std::max(column, ImGui::CalcTextSize(T(host, l)).x);
      column += 2 * ImGui::GetStyle().ItemSpacing.x;
      auto label = [&](int text) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(T(host, text));
        ImGui::SameLine(column);
      };
      label(kSize);
      ImGui::SetNextItemWidth(-1);
      float size = static_cast<float>(dressing.size);
      // The size is written back only when the slider is moved. A size outside the slider's range,
      // such as 12 m from an adopted block, therefore stays as it is until then.
      if (ImGui::SliderFloat("##size", &size, 0.05f, 5.0f, "%.2f m")) dressing.size = Hundredths(size);
      // Keeps the size above 0, as a dressing requires. ImGui lets a value be typed into a slider,
      // and 0.004 would be rounded to 0.
      if (dressing.size < 0.01) dressing.size = 0.01;
      label(kTextLabel);
      ImGui::SetNextItemWidth(-1);
      if (ImGui::BeginCombo("##textkind", T(host, kKind0 + textKind))) {
        for (int k = 0; k <= 4; ++k) {
          if (ImGui::Selectable(T(host, kKind0 + k), k == textKind)) {
            textKind = k;
            ApplyTextKind();
          }
        }
        ImGui::EndCombo();
      }
      if (textKind == 4) {
        label(kFixedLabel);
        ImGui::SetNextItemWidth(10 * font);
        if (ImGui::InputText("##fixed", fixedText, sizeof fixedText)) ApplyTextKind();
      }
      ImGui::BeginDisabled(textKind == 0);
      label(kTextHeight);
      ImGui::SetNextItemWidth(-1);
      // A text height of 0 means that the text follows the symbol's size, so the slider shows the
      // size. Moving the slider gives the text a height of its own, and later changes of size no
      // longer affect it.
      float height = static_cast<float>(dressing.textHeight > 0 ? dressing.textHeight : dressing.size);
      if (ImGui::SliderFloat("##th", &height, 0.05f, 5.0f, "%.2f m")) dressing.textHeight = Hundredths(height);
      // Only these two kinds contain "{z}", the sole place where decimals are used. A fixed text
      // with "{z}" in it keeps the decimals it had.
      if (textKind == 1 || textKind == 3) {
        label(kDecimals);
        ImGui::SetNextItemWidth(5 * font);
        ImGui::SliderInt("##dec", &dressing.decimals, 0, 4);
      }
      ImGui::EndDisabled();

      ImGui::TableSetColumnIndex(1);
      ImGui::TextDisabled("%s", T(host, kPreview));
      DrawPreview(*this);
      // Wraps the note at the width of the preview above it.
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 11 * font);
      if (dressing.HasStudioSymbol()) {
        ImGui::TextDisabled("%s", T(host, kNoteStudio));
      } else {
        char note[256];
        std::snprintf(note, sizeof note, T(host, kNoteBasic),
                      alventokits::dressing::CodePointStyleName(code).c_str());
        ImGui::TextDisabled("%s", note);
      }
      ImGui::PopTextWrapPos();
      ImGui::EndTable();
    }
    ImGui::EndDisabled();
    ImGui::Separator();
    const float cancelWidth = ImGui::CalcTextSize(T(host, kCancel)).x + 2 * ImGui::GetStyle().FramePadding.x;
    const float saveWidth = ImGui::CalcTextSize(T(host, kSave)).x + 2 * ImGui::GetStyle().FramePadding.x;
    // Sets both buttons against the right edge. The max keeps them from starting left of the
    // normal position when the window is too narrow for them.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - cancelWidth -
                                                                saveWidth - ImGui::GetStyle().ItemSpacing.x));
    if (ImGui::Button(T(host, kCancel))) result = 2;
    ImGui::SameLine();
    if (ImGui::Button(T(host, kSave))) {
      // Builds the template once more from the kind and the field as they stand, so the result
      // agrees with what the window shows.
      ApplyTextKind();
      result = 1;
    }
  }
  // Must follow Begin even when it returned false and nothing was drawn.
  ImGui::End();
  // The window's close box counts as cancel.
  if (!keep) result = 2;
  if (result != 0) open = false;
  return result;
}

// An ImGui button with the symbol painted over it. The id has to be unique within the current id
// stack, and a null tooltip shows none.
bool DrawSymbolButton(const char* id, const SymbolGeometry& geometry, bool selected, const char* tooltip) {
  const float side = std::round(ImGui::GetFrameHeight() * 1.5f);
  if (selected) {
    ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    ImGui::PushStyleColor(ImGuiCol_Border, ImGui::GetStyleColorVec4(ImGuiCol_CheckMark));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 2);
  }
  const bool clicked = ImGui::Button(id, ImVec2(side, side));
  if (selected) {
    ImGui::PopStyleVar();
    // Must undo exactly what was pushed above, two colours and one style variable. `selected` does
    // not change in between, so both blocks run or neither does.
    ImGui::PopStyleColor(2);
  }
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->PushClipRect(min, max, true);
  // A symbol one unit wide fills 60 percent of the button, which leaves a margin on each side.
  DrawSymbolGeometry(draw, geometry, ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2), 0.6f * side,
                     ImGui::GetColorU32(ImGuiCol_Text), 1.5f);
  draw->PopClipRect();
  if (tooltip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
  return clicked;
}

// Maps symbol units to pixels around `centre`, with `scale` pixels to the unit. Symbol y points up
// and screen y points down, hence the minus: with centre (100, 100) and scale 20, the point (0,
// 0.5) lands at (100, 90).
void DrawSymbolGeometry(ImDrawList* draw, const SymbolGeometry& geometry, const ImVec2& centre, float scale,
                        unsigned colour, float thickness) {
  if (geometry.Empty()) {
    // Geometry without lines or circles is drawn as a dot, so a button or preview is never blank.
    // Its radius follows the scale, 4 pixels at 50, but does not go below 1.5.
    draw->AddCircleFilled(centre, std::max(0.08f * scale, 1.5f), colour);
    return;
  }
  for (const auto& s : geometry.segments) {
    draw->AddLine(ImVec2(centre.x + static_cast<float>(s.x1) * scale, centre.y - static_cast<float>(s.y1) * scale),
                  ImVec2(centre.x + static_cast<float>(s.x2) * scale, centre.y - static_cast<float>(s.y2) * scale),
                  colour, thickness);
  }
  for (const auto& c : geometry.circles) {
    // A segment count of 0 lets ImGui choose one that suits the radius.
    draw->AddCircle(ImVec2(centre.x + static_cast<float>(c.cx) * scale, centre.y - static_cast<float>(c.cy) * scale),
                    static_cast<float>(c.r) * scale, colour, 0, thickness);
  }
}

}  // namespace lumetra::features
