#pragma once
// The point dressing window: edits the dressing of one code of the loaded
// library (symbol, size in metres, label) on a working copy, with a preview,
// and hands it back when the operator saves. Texts in the host's language from
// the window's own table. User-interface thread only.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/features/point_dressing.h"

struct ImDrawList;
struct ImVec2;

namespace lumetra::features {

using alventokits::dressing::PointDressing;
using alventokits::dressing::StudioBlock;
using alventokits::dressing::SymbolGeometry;

struct StudioSymbolEntry {
  std::string name;
  SymbolGeometry geometry;
  std::string source;
};

// What the coding hands the window each frame; every callback may be empty.
struct PointDressingEditorHost {
  std::string language;
  std::function<std::vector<std::string>()> listDrawingBlocks;
  std::function<bool(const std::string&, SymbolGeometry&, std::string&)> readDrawingBlock;
  std::function<bool(std::vector<StudioBlock>&, std::string&, std::string&)> readFileBlocks;
};

struct PointDressingEditor {
  bool open = false;
  std::string code;
  bool enabled = false;
  PointDressing dressing;
  std::vector<StudioSymbolEntry> studioSymbols;
  int pickMode = 0;  // 0 nothing, 1 blocks of the drawing, 2 blocks of a file
  std::vector<std::string> drawingBlocks;
  std::vector<StudioBlock> fileBlocks;
  std::string filePath;
  std::string message;
  char fixedText[96] = {};
  int textKind = 0;  // 0 none, 1 elevation, 2 code, 3 code and elevation, 4 fixed text

  // Opens on the code's dressing (none: the default, not enabled); the
  // library's studio-symbol dressings are offered.
  void Open(const std::string& codeName, const std::optional<PointDressing>& current,
            const std::vector<PointDressing>& offered);
  // 0 open or not shown, 1 saved, 2 cancelled or closed.
  int Draw(const PointDressingEditorHost& host);
  // The dressing to store: the working one when enabled, else none.
  std::optional<PointDressing> Result() const;
  void AddStudioSymbol(const std::string& name, const SymbolGeometry& geometry, const std::string& source);
  void ApplyTextKind();
  void AdoptBlock(const std::string& name, const SymbolGeometry& raw, const std::string& source);
};

// 0..5: the first of "it", "en", "fr", "de", "es", "pt" that begins the code; English otherwise.
int DressingLanguageIndex(const std::string& language);
// "Point dressing..." in the language.
const char* PointDressingMenuLabel(const std::string& language);
// The template of a text kind (kind 4: the fixed text) and the kind of a template.
std::string DressingTextTemplate(int kind, const std::string& fixedText);
int DressingTextKind(const std::string& text);

bool DrawSymbolButton(const char* id, const SymbolGeometry& geometry, bool selected, const char* tooltip);
void DrawSymbolGeometry(ImDrawList* draw, const SymbolGeometry& geometry, const ImVec2& centre, float scale,
                        unsigned colour, float thickness);

}  // namespace lumetra::features
