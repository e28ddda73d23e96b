#pragma once
// The point dressing of a feature code: the symbol drawn at each point, its
// size in metres and an optional label; and the "dressing" object in which
// code library files and catalogues store it.
#include <nlohmann/json_fwd.hpp>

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
};

// Checks a spec; on success fills `out` (written only then), else gives the reason.
bool ResolvePointDressing(const PointDressingSpec& spec, PointDressing& out, std::string& reason);
// The spec a file stores for a dressing: values equal to their defaults are left out.
PointDressingSpec PointDressingSpecOf(const PointDressing& dressing);

// The outcome of a code entry's "dressing": none, a dressing, or the reason it was refused.
struct DressingRefused {
  std::string reason;
};
using DressingOutcome = std::variant<std::monostate, PointDressing, DressingRefused>;
DressingOutcome ReadPointDressing(const nlohmann::json& codeEntry);
// The "dressing" object of a spec, members in the order the files use.
nlohmann::ordered_json PointDressingJson(const PointDressingSpec& spec);

}  // namespace alventokits::dressing
