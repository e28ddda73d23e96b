/*
 * Looks up codes and groups in a library, sorts codes into strata, fills in and checks attribute
 * values, tests an entity's shape against a code, and converts shortcuts and search text. A value
 * check returns a short word for what failed, or an empty string when it passes; checks over a
 * whole code collect these into a list that is empty on success. Code, layer and attribute names
 * compare without regard to ASCII case, while group codes compare exactly. The find methods return
 * pointers into the library's own lists, so adding or removing elements can invalidate them.
 */
#include "base/text.h"
#include "app/features/feature_code.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace lumetra::features {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsPlaceholder(const std::string& code) { return code == "ZZ" || code == "ZZZZ"; }

// Both limits are inclusive, and a limit counts only when its has flag is set.
bool InRange(const AttributeDef& def, double v) {
  return !((def.hasMin && def.min > v) || (def.hasMax && v > def.max));
}

bool ValidDate(const std::string& v) {
  if (v.size() != 10 || v[4] != '-' || v[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (v[i] < '0' || v[i] > '9') return false;
  // The digits are checked above, so stoi cannot throw here.
  const int year = std::stoi(v.substr(0, 4));
  const int month = std::stoi(v.substr(5, 2));
  const int day = std::stoi(v.substr(8, 2));
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int last = kDays[month - 1];
  // A century year is a leap year only if 400 divides it: 2000 has a 29 February, 1900 has not.
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) last = 29;
  return day <= last;
}

}  // namespace

const std::vector<CommandName>& DrawCommandNames() {
  static const std::vector<CommandName> names = {
      {"point", 201},  {"line", 205},   {"polyline", 209}, {"polygon", 296},   {"rectangle", 212},
      {"circle", 220}, {"spline", 242}, {"mline", 208},    {"elevation", 5024}, {"rectangle3p", 5058}};
  return names;
}

bool CodeStyle::IsDefault() const {
  return color == 256 && linetype.empty() && lineweight == -1 && pointStyle.empty() && layerColor == 7;
}

bool CodeRules::IsEmpty() const {
  return !closed && !constantZ && minVertices <= 0 && snaps.empty() && command == 0;
}

void FeatureCode::SetStratum(const std::string& groupCode) {
  // The tema is cleared even when the group stays the same, so a caller that wants one must set it
  // afterwards.
  strato = groupCode;
  tema.clear();
}

std::string FeatureCode::DisplayName(const std::string& language) const {
  return LookupName(names, language, code);
}

int32_t FeatureCode::DrawCommand() const {
  // An explicit command wins over the geometry. Without one, a line code that must be closed draws
  // as a polygon, 296, instead of a polyline, 209.
  if (rules.command != 0) return rules.command;
  switch (geometry) {
    case GeometryKind::Point: return 201;
    case GeometryKind::Line: return rules.closed ? 296 : 209;
    case GeometryKind::Area: return 296;
    default: return 0;
  }
}

// A stratum is a top-level group; the placeholder groups ZZ and ZZZZ never count as one.
bool CodeGroup::IsStratum() const { return parent.empty() && !IsPlaceholder(code); }

const CodeGroup* CodeLibrary::FindGroup(const std::string& code) const {
  for (const auto& g : groups)
    if (g.code == code) return &g;
  return nullptr;
}

const CodeGroup* CodeLibrary::StratumOf(const FeatureCode& code) const {
  if (code.strato.empty()) return nullptr;
  const CodeGroup* g = FindGroup(code.strato);
  // A strato that names a missing group, a child group or a placeholder counts as no stratum,
  // which lets AssignStrataByPrefix give the code a new one.
  return g && g->IsStratum() ? g : nullptr;
}

int CodeLibrary::CountCodesInStratum(const CodeGroup& group) const {
  int n = 0;
  for (const auto& c : codes) {
    const CodeGroup* s = StratumOf(c);
    // A group with an empty code stands for "no stratum" and counts the codes that StratumOf
    // cannot place.
    if (group.code.empty() ? s == nullptr : (s && s->code == group.code)) ++n;
  }
  return n;
}

std::string CodeLibrary::AddGroup(const std::string& language, const std::string& name) {
  std::string code;
  // Takes the lowest free number, so a gap is filled again: with CL1 and CL3 present the new group
  // is CL2.
  for (int n = 1;; ++n) {
    code = "CL" + std::to_string(n);
    if (!FindGroup(code)) break;
  }
  CodeGroup g;
  g.code = code;
  g.names[language.empty() ? "it" : language] = name;
  g.local = true;
  groups.push_back(std::move(g));
  return code;
}

int CodeLibrary::AssignStrataByPrefix() {
  int changed = 0;
  for (auto& c : codes) {
    // A code that already has a valid stratum is left alone, even if a prefix of another group
    // fits it better.
    if (StratumOf(c)) continue;
    const CodeGroup* best = nullptr;
    size_t bestLength = 0;
    for (const auto& g : groups) {
      if (!g.IsStratum()) continue;
      for (const auto& p : g.prefixes) {
        if (p.empty() || p.size() > c.code.size()) continue;
        if (!EqualsIgnoreCase(p, c.code.substr(0, p.size()))) continue;
        // The longest matching prefix wins, so EDIF1 goes to the group with "EDIF" rather than the
        // one with "ED". On equal length the earlier group stays, as the comparison is strict.
        if (p.size() > bestLength) {
          best = &g;
          bestLength = p.size();
        }
      }
    }
    if (best && c.strato != best->code) {
      c.SetStratum(best->code);
      ++changed;
    }
  }
  return changed;
}

void CodeLibrary::PruneUnusedPlaceholderGroups() {
  std::erase_if(groups, [&](const CodeGroup& g) {
    if (!IsPlaceholder(g.code)) return false;
    // A placeholder stays as long as some code names it as strato or tema, since removing it would
    // leave that reference without a group.
    for (const auto& c : codes)
      if (c.strato == g.code || c.tema == g.code) return false;
    return true;
  });
}

void CodeLibrary::RemoveGroup(const std::string& code) {
  // The references are cleared before the group goes, so no code keeps a strato that names it.
  // Groups directly under it are removed as well.
  for (auto& c : codes)
    if (c.strato == code) {
      c.strato.clear();
      c.tema.clear();
    }
  std::erase_if(groups, [&](const CodeGroup& g) { return g.code == code || g.parent == code; });
}

FeatureCode* CodeLibrary::FindCode(const std::string& text) {
  for (auto& c : codes)
    if (EqualsIgnoreCase(c.code, text)) return &c;
  return nullptr;
}

const FeatureCode* CodeLibrary::FindCode(const std::string& text) const {
  // The cast only reuses the search above, which changes nothing; the result is const again for
  // the caller.
  return const_cast<CodeLibrary*>(this)->FindCode(text);
}

const FeatureCode* CodeLibrary::FindCodeByLayer(const std::string& layer) const {
  if (layer.empty()) return nullptr;
  // Every code's own layer is tried before any alias, so an alias in an early code cannot take a
  // layer that belongs to a later one. Of several codes on one layer, the first in the library
  // wins.
  for (const auto& c : codes)
    if (EqualsIgnoreCase(c.layer, layer)) return &c;
  for (const auto& c : codes)
    for (const auto& a : c.aliases)
      if (EqualsIgnoreCase(a, layer)) return &c;
  return nullptr;
}

const FeatureCode* CodeLibrary::FindCodeOrAlias(const std::string& text) const {
  if (text.empty()) return nullptr;
  // A real code name beats a short alias. This compares the single `alias`, not the layer names in
  // `aliases`.
  if (const FeatureCode* c = FindCode(text)) return c;
  for (const auto& c : codes)
    if (!c.alias.empty() && EqualsIgnoreCase(c.alias, text)) return &c;
  return nullptr;
}

std::string LookupName(const LanguageTexts& names, const std::string& language,
                       const std::string& fallback) {
  // Tries the requested language, then Italian, then the first non-empty text in map order. An
  // empty text counts as missing, so it does not hide a usable one.
  for (const std::string& lang : {language, std::string("it")}) {
    auto it = names.find(lang);
    if (it != names.end() && !it->second.empty()) return it->second;
  }
  for (const auto& [lang, text] : names)
    if (!text.empty()) return text;
  return fallback;
}

GeometryKind ParseGeometryKind(const std::string& word) {
  const std::string w = base::AsciiLower(word);
  if (w == "point" || w == "punto") return GeometryKind::Point;
  if (w == "line" || w == "linea") return GeometryKind::Line;
  if (w == "area" || w == "polygon" || w == "poligono") return GeometryKind::Area;
  return GeometryKind::None;
}

AttributeType ParseAttributeType(const std::string& word) {
  const std::string w = base::AsciiLower(word);
  if (w == "integer" || w == "int") return AttributeType::Integer;
  if (w == "real" || w == "double" || w == "float") return AttributeType::Real;
  if (w == "boolean" || w == "bool") return AttributeType::Boolean;
  if (w == "date") return AttributeType::Date;
  if (w == "enum" || w == "list") return AttributeType::Enum;
  // An unknown word becomes text, so an unfamiliar type in a library still gives a usable
  // attribute.
  return AttributeType::Text;
}

std::string AttributeTypeName(AttributeType type) {
  switch (type) {
    case AttributeType::Integer: return "integer";
    case AttributeType::Real: return "real";
    case AttributeType::Boolean: return "boolean";
    case AttributeType::Date: return "date";
    case AttributeType::Enum: return "enum";
    default: return "text";
  }
}

std::string DefaultValueAt(const AttributeDef& attribute, std::optional<double> z) {
  static const std::string kHeight = "{z}";
  std::string out = attribute.defaultValue;
  if (out.find(kHeight) == std::string::npos) return out;
  std::string height;
  // Without a finite height the text stays empty, so "{z}" disappears from the default instead of
  // being stored literally.
  if (z && std::isfinite(*z)) {
    char text[64];
    // An unset precision means 3 decimals, and more than 9 are cut to 9. With precision 2 and a
    // height of 12.5, "q={z}" becomes "q=12.50".
    const int decimals = attribute.precision > 0 ? std::min(attribute.precision, 9) : 3;
    std::snprintf(text, sizeof text, "%.*f", decimals, *z);
    height = text;
  }
  // The search resumes after the inserted text, so each placeholder is replaced once and the loop
  // ends.
  for (size_t at = out.find(kHeight); at != std::string::npos; at = out.find(kHeight, at + height.size()))
    out.replace(at, kHeight.size(), height);
  return out;
}

AttributeValues DefaultAttributeValues(const FeatureCode& code, std::optional<double> z) {
  AttributeValues out;
  for (const auto& a : code.attributes) out.emplace_back(a.name, DefaultValueAt(a, z));
  return out;
}

AttributeValues AttributeValuesWithDefaults(const FeatureCode& code, const AttributeValues& stored,
                                            std::optional<double> z) {
  AttributeValues out;
  for (const auto& a : code.attributes) {
    auto v = FindAttributeValue(stored, a.name);
    // A stored empty value counts as present and is kept; only an absent attribute gets its
    // default. Stored names that the code does not define are left out.
    out.emplace_back(a.name, v ? *v : DefaultValueAt(a, z));
  }
  return out;
}

std::optional<std::string> FindAttributeValue(const AttributeValues& values, const std::string& name) {
  for (const auto& [n, v] : values)
    if (EqualsIgnoreCase(n, name)) return v;
  return std::nullopt;
}

void SetAttributeValue(AttributeValues& values, const std::string& name, const std::string& value) {
  // Only the first match is changed, and it keeps the spelling of its stored name.
  for (auto& [n, v] : values)
    if (EqualsIgnoreCase(n, name)) {
      v = value;
      return;
    }
  values.emplace_back(name, value);
}

std::string CheckAttributeValue(const AttributeDef& def, const std::string& value) {
  // An empty value is either missing or fine, so the type checks below never see one.
  if (value.empty()) return def.required ? "required" : "";
  switch (def.type) {
    case AttributeType::Integer: {
      // strtoll reports overflow only through errno, which it does not reset on success, so it is
      // cleared first.
      errno = 0;
      char* end = nullptr;
      const long long n = std::strtoll(value.c_str(), &end, 10);
      // An embedded NUL would stop the parse early, so compare against the full length.
      if (end != value.c_str() + value.size() || end == value.c_str() || errno == ERANGE) return "integer";
      return InRange(def, static_cast<double>(n)) ? "" : "range";
    }
    case AttributeType::Real: {
      // strtod follows the C locale settings and could take a comma as the decimal mark, so a
      // comma is refused beforehand.
      if (value.find(',') != std::string::npos) return "real";
      char* end = nullptr;
      const double d = std::strtod(value.c_str(), &end);
      // strtod also accepts "inf" and "nan" and returns infinity on overflow; the finite test
      // rejects all three.
      if (end != value.c_str() + value.size() || end == value.c_str() || !std::isfinite(d)) return "real";
      return InRange(def, d) ? "" : "range";
    }
    case AttributeType::Boolean:
      return value == "1" || value == "0" ? "" : "boolean";
    case AttributeType::Date:
      return ValidDate(value) ? "" : "date";
    case AttributeType::Enum:
      for (const auto& e : def.values)
        if (e.value == value) return "";
      return "list";
    default: {
      if (def.width <= 0) return "";
      int chars = 0;
      // Counts characters rather than bytes by skipping UTF-8 continuation bytes, which have the
      // form 10xxxxxx. An accented letter of two bytes counts as one toward the width.
      for (unsigned char c : value)
        if ((c & 0xC0) != 0x80) ++chars;
      return chars > def.width ? "length" : "";
    }
  }
}

AttributeValues CheckAttributeValues(const FeatureCode& code, const AttributeValues& stored) {
  AttributeValues failed;
  for (const auto& a : code.attributes) {
    auto v = FindAttributeValue(stored, a.name);
    // An attribute that is not stored is checked as an empty value, so it fails only when it is
    // required.
    std::string check = CheckAttributeValue(a, v ? *v : std::string());
    if (!check.empty()) failed.emplace_back(a.name, std::move(check));
  }
  return failed;
}

std::vector<std::string> CheckGeometryRules(const FeatureCode& code, const EntityShape& shape) {
  std::vector<std::string> failed;
  bool geometry = false;
  if (code.geometry == GeometryKind::Point)
    geometry = shape.kind != 1;
  else if (code.geometry == GeometryKind::Line || code.geometry == GeometryKind::Area)
    geometry = shape.kind == 0 || shape.kind == 1;
  if (geometry) failed.push_back("geometry");
  // Skipped after a geometry failure, so one wrong entity is not reported twice for the same
  // cause. An area has to be closed even when its rules do not say so.
  if (!geometry && (code.rules.closed || code.geometry == GeometryKind::Area) && shape.kind != 1 &&
      !shape.closed)
    failed.push_back("closed");
  // The spread must exceed the tolerance to fail: heights from 10 to 10.5 fail at 0.25 and pass at
  // 0.5.
  if (code.rules.constantZ && shape.vertexCount > 0 && shape.zMax - shape.zMin > code.rules.zTolerance)
    failed.push_back("z_constant");
  if (code.rules.minVertices > 0 && shape.kind != 1 && shape.vertexCount < code.rules.minVertices)
    failed.push_back("vertices");
  return failed;
}

uint32_t SnapModeBit(const std::string& name) {
  static const std::pair<const char*, uint32_t> kBits[] = {
      {"point", 1},      {"endpoint", 2},      {"midpoint", 4},       {"center", 8},
      {"nearest", 16},   {"intersection", 32}, {"perpendicular", 64}, {"tangent", 128}};
  for (const auto& [n, bit] : kBits)
    if (name == n) return bit;
  // An unknown name gives 0, which adds nothing when the bits are combined with OR. Names must
  // match in lower case.
  return 0;
}

std::string KeyShortcutText(const KeyShortcut& k) {
  if (k.key == 0) return {};
  std::string out;
  if (k.ctrl) out += "Ctrl+";
  if (k.alt) out += "Alt+";
  if (k.shift) out += "Shift+";
  // Keys up to 1000 are character codes, and function keys are 1000 plus their number, so 1005
  // prints as F5. ParseKeyShortcut builds keys the same way.
  if (k.key <= 1000)
    out += static_cast<char>(k.key);
  else
    out += "F" + std::to_string(k.key - 1000);
  return out;
}

bool ParseKeyShortcut(const std::string& text, KeyShortcut& out) {
  // The result is cleared first and written only at the end, so a failed parse leaves an empty
  // shortcut, not half of one.
  out = KeyShortcut{};
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < text.size()) {
    size_t plus = text.find('+', start);
    if (plus == std::string::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
  if (parts.empty()) return false;
  KeyShortcut k;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string p = parts[i];
    const size_t a = p.find_first_not_of(' ');
    // A blank part, as between the plus signs of "Ctrl++", fails the parse, so the plus sign
    // itself cannot be a shortcut key.
    if (a == std::string::npos) return false;
    p = p.substr(a, p.find_last_not_of(' ') - a + 1);
    for (char& c : p) c = Upper(c);
    // All parts but the last must be modifiers. "ctrl + f5" is trimmed and upper-cased to CTRL and
    // F5, which gives ctrl with key 1005.
    if (i + 1 < parts.size()) {
      if (p == "CTRL" || p == "CONTROL") k.ctrl = true;
      else if (p == "SHIFT" || p == "MAIUSC") k.shift = true;
      else if (p == "ALT") k.alt = true;
      else return false;
      continue;
    }
    if (p.size() >= 2 && p[0] == 'F' && p[1] >= '0' && p[1] <= '9') {
      int n = 0;
      // Reads at most three digits, so a long run of them cannot overflow n.
      for (size_t j = 1; j < p.size() && j < 4 && p[j] >= '0' && p[j] <= '9'; ++j) n = n * 10 + (p[j] - '0');
      if (n < 1 || n > 12 || p.size() > 3) return false;
      k.key = 1000 + n;
    } else if (p.size() == 1 && IsAlnum(p[0]) && (k.ctrl || k.alt)) {
      k.key = static_cast<unsigned char>(p[0]);
    } else {
      return false;
    }
  }
  out = k;
  return true;
}

std::string JoinWithCommas(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += items[i];
  }
  return out;
}

bool EqualsIgnoreCase(const std::string& a, const std::string& b) { return base::EqualsIgnoreCaseAscii(a, b); }

std::string FoldForSearch(const std::string& text) {
  static const char kTable[] = "aaaaaaaceeeeiiiidnooooo*ouuuuytsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += Lower(static_cast<char>(c));
    } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) {
      const unsigned char c2 = static_cast<unsigned char>(text[i + 1]);
      // Joins the payload bits of a two-byte UTF-8 sequence. For é, bytes C3 A9, this gives 0xE9,
      // and entry 41 of the table is 'e'. An accented letter shrinks to one byte, so positions in
      // the folded text do not match the original.
      const int cp = ((c & 0x1F) << 6) | (c2 & 0x3F);
      if (cp >= 0xC0 && cp <= 0xFF) {
        out += kTable[cp - 0xC0];
      } else {
        // Two-byte characters outside the table's range are copied unchanged, so they match only
        // themselves.
        out += text[i];
        out += text[i + 1];
      }
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool ContainsWordStart(const std::string& text, const std::string& word) {
  for (size_t i = 0; i < text.size(); ++i) {
    // A match may start only at the beginning or after a character that is not an ASCII letter or
    // digit. In "casa rurale", "rur" is found but "ale" is not. The comparison is exact, so
    // differences of case or accent must be folded beforehand.
    if (i > 0 && IsAlnum(text[i - 1])) continue;
    if (text.compare(i, word.size(), word) == 0 && text.size() - i >= word.size()) return true;
  }
  return false;
}

}  // namespace lumetra::features
