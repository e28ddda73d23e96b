#pragma once
// The point dressing of a feature code: the symbol drawn at each point, its
// size in metres and an optional label; and the "dressing" object in which
// code library files and catalogues store it.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "app/features/symbol_geometry.h"

namespace alventokits::dressing {

struct PointDressing {
  int symbol = kCircleX;   // built-in symbol; 0 (dot) draws no symbol block
  double size = 0.6;       // metres, above 0 up to 1000
  std::string text;        // label template ("{z}", "{code}"); empty: no label
  double textHeight = 0;   // metres; 0: the size is used
  int decimals = 2;        // decimals of the height in the label, 0..6
  std::string block;       // studio symbol name; when set it replaces `symbol`
  SymbolGeometry geometry; // geometry of the studio symbol named by `block`

  double TextHeightOrSize() const { return textHeight > 0 ? textHeight : size; }
  bool HasText() const { return !text.empty(); }
  bool HasStudioSymbol() const { return !block.empty(); }
};

// A dressing as a file stores it, before checking.
struct PointDressingSpec {
  std::string symbol;
  std::string block;
  std::string geometry;
  std::optional<double> size;
  std::optional<std::string> text;
  std::optional<double> textHeight;
  std::optional<int> decimals;

  // The form a file stores for a dressing: values equal to their defaults are left out.
  static PointDressingSpec FromDressing(const PointDressing& dressing);
  // Checks this stored form; on success fills `out` (written only then), else gives the reason.
  bool ToDressing(PointDressing& out, std::string& reason) const;
};

// A built-in symbol dressing with checked values; `out` is written only on success.
bool MakePointDressing(const std::string& symbolName, std::optional<double> size, std::optional<std::string> text,
                       std::optional<double> textHeight, std::optional<int> decimals, PointDressing& out,
                       std::string& error);
// Names the dressing's studio symbol (name trimmed) and sets its geometry.
bool SetStudioSymbol(PointDressing& dressing, const std::string& name, const SymbolGeometry& geometry,
                     std::string& error);
// Engine object names: "SIMB_STUDIO_<NAME>", "SIMB_<SYMBOL>" (empty for dot), "COD_<CODE>".
std::string StudioBlockName(const std::string& name);
std::string SymbolBlockName(const PointDressing& dressing);
std::string CodePointStyleName(const std::string& code);
// The studio symbol's geometry, else the built-in one.
SymbolGeometry DressingGeometry(const PointDressing& dressing);
// The label: "{z}" as the height with the dressing's decimals, then "{code}".
std::string DressingText(const PointDressing& dressing, const std::string& code, double z);

// The engine's point style functions; any may be absent.
struct PointDressingEngine {
  std::function<uint32_t(const std::string&)> findBlock;
  std::function<uint32_t(const std::string&, const SymbolGeometry&)> createBlock;
  std::function<uint32_t(const std::string&)> findPointStyle;
  std::function<bool(uint32_t, uint32_t, double, double)> updatePointStyle;
  std::function<uint32_t(const std::string&, uint32_t, double, double)> createPointStyle;
  // Makes sure the drawing has the point style "COD_<code>" for the dressing;
  // its id, 0 with `error` set on failure.
  uint32_t EnsureCodePointStyle(const std::string& code, const PointDressing& dressing, std::string& error) const;
};

// The outcome of a code entry's "dressing": none, a dressing, or the reason it was refused.
struct DressingRefused {
  std::string reason;
};
using DressingOutcome = std::variant<std::monostate, PointDressing, DressingRefused>;
DressingOutcome ReadPointDressing(const nlohmann::json& codeEntry);
// The "dressing" object of a spec, members in the order the files use.
nlohmann::ordered_json PointDressingJson(const PointDressingSpec& spec);

}  // namespace alventokits::dressing
