/*
 * Turns a point's symbol, size and label settings into a checked PointDressing, and that into
 * block and point style names, label text and styles in the CAD engine. PointDressingSpec is the
 * loose form with optional fields: ReadPointDressing fills it from JSON, ToDressing checks it
 * through MakePointDressing and SetStudioSymbol, and FromDressing with PointDressingJson goes the
 * other way. A non-empty block takes precedence over the built-in symbol throughout.
 * EnsureCodePointStyle works through callbacks in PointDressingEngine, which must be set before it
 * is called.
 */
#include "app/features/point_dressing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include "base/json.h"

namespace alventokits::dressing {

namespace {

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Upper-cases ASCII letters and turns each other byte outside the allowed set into an underscore,
// so "Pino 2" becomes "PINO_2" after the prefix. It works on bytes: a two-byte UTF-8 letter gives
// two underscores.
std::string EngineName(const std::string& prefix, const std::string& name) {
  std::string out = prefix;
  for (char c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    out += IsNameChar(c) ? c : '_';
  }
  return out;
}

// Searches on behind the inserted text, so a replacement that contains the searched text does not
// loop. The searched text must not be empty.
void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

}  // namespace

// Works on a local copy and assigns out at the end, so a refusal leaves the caller's dressing as
// it was. Values not given keep the PointDressing defaults. Zero is allowed for textHeight but not
// for size.
bool MakePointDressing(const std::string& symbolName, std::optional<double> size, std::optional<std::string> text,
                       std::optional<double> textHeight, std::optional<int> decimals, PointDressing& out,
                       std::string& error) {
  error.clear();
  auto id = FindStudioSymbol(symbolName);
  if (!id) {
    error = "unknown symbol '" + symbolName +
            "' (dot, cross, x, circle, circle_cross, circle_x, square, square_x, triangle)";
    return false;
  }
  PointDressing d;
  d.symbol = *id;
  if (size) {
    if (!std::isfinite(*size) || !(*size > 0) || *size > 1000) {
      error = "size must be a length in metres above 0 and up to 1000";
      return false;
    }
    d.size = *size;
  }
  if (textHeight) {
    if (!std::isfinite(*textHeight) || *textHeight < 0 || *textHeight > 1000) {
      error = "textHeight must be a length in metres from 0 to 1000";
      return false;
    }
    d.textHeight = *textHeight;
  }
  if (decimals) {
    if (*decimals < 0 || *decimals > 6) {
      error = "decimals must be from 0 to 6";
      return false;
    }
    d.decimals = *decimals;
  }
  // An empty text counts as not given.
  if (text && !text->empty()) d.text = *text;
  out = std::move(d);
  return true;
}

bool SetStudioSymbol(PointDressing& dressing, const std::string& name, const SymbolGeometry& geometry,
                     std::string& error) {
  error.clear();
  const char* blanks = " \t\n\r\v\f";
  // A name of blanks only gives npos here and must not reach substr, which would throw.
  const size_t a = name.find_first_not_of(blanks);
  const std::string trimmed = a == std::string::npos ? std::string() : name.substr(a, name.find_last_not_of(blanks) - a + 1);
  if (trimmed.empty()) {
    error = "the studio symbol has no name";
    return false;
  }
  if (geometry.Empty()) {
    error = "the block " + trimmed + " has no lines, polylines, arcs or circles";
    return false;
  }
  // Name and geometry are set together and only after both checks, so a failure leaves the
  // dressing unchanged.
  dressing.block = trimmed;
  dressing.geometry = geometry;
  return true;
}

bool PointDressingSpec::ToDressing(PointDressing& out, std::string& reason) const {
  PointDressing d;
  // With a block the symbol field is ignored: "dot" stands in for it, so an unknown symbol name
  // cannot refuse the block.
  if (!MakePointDressing(block.empty() ? symbol : "dot", size, text, textHeight, decimals, d, reason)) return false;
  if (!block.empty()) {
    SymbolGeometry g;
    std::string error;
    if (!ParseSymbolGeometry(geometry, g, error)) {
      reason = "block " + block + ": " + error;
      return false;
    }
    if (!SetStudioSymbol(d, block, g, reason)) return false;
  }
  out = std::move(d);
  return true;
}

std::string StudioBlockName(const std::string& name) { return EngineName("SIMB_STUDIO_", name); }

// An empty result means that no block is needed, which is the case for the plain dot.
std::string SymbolBlockName(const PointDressing& d) {
  if (!d.block.empty()) return StudioBlockName(d.block);
  if (d.symbol == kDot) return {};
  return EngineName("SIMB_", StudioSymbolName(d.symbol));
}

std::string CodePointStyleName(const std::string& code) { return EngineName("COD_", code); }

// Must choose between block and symbol as SymbolBlockName does, because the engine block is
// created from this name and geometry as a pair.
SymbolGeometry DressingGeometry(const PointDressing& d) {
  return d.block.empty() ? StudioSymbolGeometry(d.symbol) : d.geometry;
}

// With one decimal, "{code} {z}" for code P1 at 12.345 gives "P1 12.3". The height goes in first,
// so a "{z}" inside the code itself stays as written.
std::string DressingText(const PointDressing& d, const std::string& code, double z) {
  if (d.text.empty()) return {};
  std::string label = d.text;
  if (label.size() > 2 && label.find("{z}") != std::string::npos) {
    // Room for the largest double in full: 309 digits, a sign, the point and six decimals make 317
    // characters.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", std::clamp(d.decimals, 0, 6), std::isfinite(z) ? z : 0.0);
    ReplaceAll(label, "{z}", buf);
  }
  ReplaceAll(label, "{code}", code);
  return label;
}

// Returns the style's id, or 0 with error set. The block comes first because the style refers to
// it by id; an existing block is used as it is, whereas an existing style is updated and keeps its
// id. For a plain dot the block id stays 0.
uint32_t PointDressingEngine::EnsureCodePointStyle(const std::string& code, const PointDressing& d,
                                                   std::string& error) const {
  error.clear();
  if (!findBlock || !createBlock || !findPointStyle || !updatePointStyle || !createPointStyle) {
    error = "the CAD engine lacks the point style functions";
    return 0;
  }
  if (code.empty()) {
    error = "no code";
    return 0;
  }
  uint32_t block = 0;
  const std::string blockName = SymbolBlockName(d);
  if (!blockName.empty()) {
    block = findBlock(blockName);
    if (block == 0) block = createBlock(blockName, DressingGeometry(d));
    if (block == 0) {
      error = "could not create the symbol block " + blockName;
      return 0;
    }
  }
  const std::string style = CodePointStyleName(code);
  const double height = d.TextHeightOrSize();
  if (uint32_t id = findPointStyle(style); id != 0) {
    if (!updatePointStyle(id, block, d.size, height)) {
      error = "could not update the point style " + style;
      return 0;
    }
    return id;
  }
  const uint32_t id = createPointStyle(style, block, d.size, height);
  if (id == 0) error = "could not create the point style " + style;
  return id;
}

// Sets only what differs: an empty text, a text height of 0 and 2 decimals are left out, while
// size is written regardless.
PointDressingSpec PointDressingSpec::FromDressing(const PointDressing& d) {
  PointDressingSpec s;
  if (!d.block.empty()) {
    s.block = d.block;
    s.geometry = FormatSymbolGeometry(d.geometry);
  } else {
    s.symbol = StudioSymbolName(d.symbol);
  }
  s.size = d.size;
  if (!d.text.empty()) s.text = d.text;
  if (d.textHeight > 0) s.textHeight = d.textHeight;
  if (d.decimals != 2) s.decimals = d.decimals;
  return s;
}

// Has three outcomes: monostate when the entry has no "dressing" object, DressingRefused with a
// reason, or the checked dressing. A symbol, block or geometry that is not a string refuses the
// entry; the other members are passed over when their type is wrong, so decimals of 2.0 has no
// effect.
DressingOutcome ReadPointDressing(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::monostate{};
  auto it = entry.find("dressing");
  if (it == entry.end() || !it->is_object()) return std::monostate{};
  const nlohmann::json& o = *it;
  PointDressingSpec spec;
  for (auto [member, field] : {std::pair{"symbol", &spec.symbol}, std::pair{"block", &spec.block},
                               std::pair{"geometry", &spec.geometry}}) {
    auto m = o.find(member);
    if (m == o.end()) continue;
    if (!m->is_string()) return DressingRefused{std::string(member) + " must be a text"};
    *field = m->get<std::string>();
  }
  if (auto m = o.find("size"); m != o.end() && m->is_number()) spec.size = m->get<double>();
  if (auto m = o.find("text"); m != o.end() && m->is_string()) spec.text = m->get<std::string>();
  if (auto m = o.find("textHeight"); m != o.end() && m->is_number()) spec.textHeight = m->get<double>();
  if (auto m = o.find("decimals"); m != o.end() && m->is_number_integer()) {
    // Out-of-range integers are clamped so that they are refused, not wrapped into range.
    if (m->is_number_unsigned()) {
      auto v = m->get<std::uint64_t>();
      // A plain cast could turn 4294967298 into 2; as 1000 it fails the 0 to 6 check in
      // MakePointDressing.
      spec.decimals = v > 1000 ? 1000 : static_cast<int>(v);
    } else {
      auto v = m->get<std::int64_t>();
      spec.decimals = v > 1000 ? 1000 : v < -1000 ? -1000 : static_cast<int>(v);
    }
  }
  PointDressing d;
  std::string reason;
  if (!spec.ToDressing(d, reason)) return DressingRefused{reason};
  return d;
}

// Returns the inner object only; ReadPointDressing finds it when the caller stores it under
// "dressing". Unset optionals are omitted, so reading back gives them their defaults again.
nlohmann::ordered_json PointDressingJson(const PointDressingSpec& s) {
  nlohmann::ordered_json o;
  if (!s.block.empty()) {
    o["block"] = s.block;
    o["geometry"] = s.geometry;
  } else {
    o["symbol"] = s.symbol;
  }
  if (s.size) o["size"] = *s.size;
  if (s.text) o["text"] = *s.text;
  if (s.textHeight) o["textHeight"] = *s.textHeight;
  if (s.decimals) o["decimals"] = *s.decimals;
  return o;
}

}  // namespace alventokits::dressing
