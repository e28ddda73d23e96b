#pragma once
// The in-memory code library: feature codes, the strata and themes that
// classify them, and the lookups and checks that the panels and files use.
// Nothing here throws, logs or touches files. Lookups return pointers into the
// lists; any insertion into or removal from a list invalidates them.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/features/point_dressing.h"

namespace lumetra::features {

using alventokits::dressing::PointDressing;
using LanguageTexts = std::map<std::string, std::string>;

enum class AttributeType : int32_t { Text = 0, Integer = 1, Real = 2, Boolean = 3, Date = 4, Enum = 5 };
enum class GeometryKind : int32_t { None = 0, Point = 1, Line = 2, Area = 3 };

// Drawing command ids of the rules ("point" 201 ... "rectangle3p" 5058).
struct CommandName {
  const char* name;
  int32_t id;
};
const std::vector<CommandName>& DrawCommandNames();

struct CodeStyle {
  int32_t color = 256;     // 256: by layer
  std::string linetype;    // empty: by layer
  int32_t lineweight = -1; // -1: by layer
  std::string pointStyle;
  int32_t layerColor = 7;  // colour given to the layer when it is created
  bool IsDefault() const;
};

struct CodeRules {
  bool closed = false;
  bool constantZ = false;
  double zTolerance = 0.01;
  int32_t minVertices = 0;
  std::vector<std::string> snaps;
  int32_t command = 0;  // 0: chosen from the geometry
  bool IsEmpty() const;
};

struct EnumValue {
  std::string value;
  LanguageTexts labels;
};

struct AttributeDef {
  std::string name;
  LanguageTexts labels;
  AttributeType type = AttributeType::Text;
  std::vector<EnumValue> values;
  std::string defaultValue;
  bool required = false;
  int32_t width = 0;
  int32_t precision = 0;
  bool hasMin = false, hasMax = false;
  double min = 0, max = 0;
};

struct FeatureCode {
  std::string code;
  std::string classCode;
  std::string strato;
  std::string tema;
  LanguageTexts names;
  std::string layer;
  std::vector<std::string> aliases;
  std::string alias;
  GeometryKind geometry = GeometryKind::None;
  CodeStyle style;
  std::vector<AttributeDef> attributes;
  CodeRules rules;
  std::optional<PointDressing> dressing;
  std::string key;  // as made by KeyShortcutText
  bool fromBase = false;
  bool defined = false;

  void SetStratum(const std::string& groupCode);
  std::string DisplayName(const std::string& language) const;
  // The rule command, else 201 point, 209 line (296 closed), 296 area, 0 none.
  int32_t DrawCommand() const;
};

struct CodeGroup {
  std::string code;
  std::string parent;
  LanguageTexts names;
  std::vector<std::string> prefixes;
  bool local = false;
  // A stratum the operator may use: no parent and not a "ZZ"/"ZZZZ" placeholder.
  bool IsStratum() const;
};

struct CodeLibrary {
  std::string format = "lumetra-features";
  std::string version = "1";
  std::string standard;
  std::string country;
  std::string basePack;
  LanguageTexts names;
  std::filesystem::path path;
  std::string origin;
  std::vector<CodeGroup> groups;
  std::vector<FeatureCode> codes;
  std::vector<std::string> warnings;

  const CodeGroup* FindGroup(const std::string& code) const;
  const CodeGroup* StratumOf(const FeatureCode& code) const;
  int CountCodesInStratum(const CodeGroup& group) const;
  // Appends a local stratum "CL<n>" (first free n) named in `language` ("it" when empty).
  std::string AddGroup(const std::string& language, const std::string& name);
  // Codes without a usable stratum take the stratum of their longest matching prefix.
  int AssignStrataByPrefix();
  void PruneUnusedPlaceholderGroups();
  // Unassigns the codes of the stratum and removes it with its direct children.
  void RemoveGroup(const std::string& code);

  FeatureCode* FindCode(const std::string& text);
  const FeatureCode* FindCode(const std::string& text) const;
  const FeatureCode* FindCodeByLayer(const std::string& layer) const;
  const FeatureCode* FindCodeOrAlias(const std::string& text) const;
};

struct KeyShortcut {
  int32_t key = 0;  // up to 1000 a character code; 1000 + n is Fn; 0 no key
  bool ctrl = false, shift = false, alt = false;
};

struct EntityShape {
  int32_t kind = 0;  // 0 other, 1 point, 2 open line, 3 closed line or area
  bool closed = false;
  int32_t vertexCount = 0;
  double zMin = 0, zMax = 0;
};

using AttributeValue = std::pair<std::string, std::string>;
using AttributeValues = std::vector<AttributeValue>;

// Language, then "it", then the first non-empty entry, then the fallback.
std::string LookupName(const LanguageTexts& names, const std::string& language,
                       const std::string& fallback);
GeometryKind ParseGeometryKind(const std::string& word);
AttributeType ParseAttributeType(const std::string& word);
std::string AttributeTypeName(AttributeType type);

// The value an attribute proposes for an entity at height z: its default,
// where every "{z}" stands for that height with the attribute's decimals (3
// when it sets none), or for nothing when the entity has no one height.
std::string DefaultValueAt(const AttributeDef& attribute, std::optional<double> z);
AttributeValues DefaultAttributeValues(const FeatureCode& code, std::optional<double> z = std::nullopt);
AttributeValues AttributeValuesWithDefaults(const FeatureCode& code, const AttributeValues& stored,
                                            std::optional<double> z = std::nullopt);
std::optional<std::string> FindAttributeValue(const AttributeValues& values, const std::string& name);
void SetAttributeValue(AttributeValues& values, const std::string& name, const std::string& value);
// Name of the failed check ("required", "integer", "real", "range", "boolean",
// "date", "list", "length"), empty when the value passes.
std::string CheckAttributeValue(const AttributeDef& def, const std::string& value);
AttributeValues CheckAttributeValues(const FeatureCode& code, const AttributeValues& stored);

// Failed rules in the order "geometry", "closed", "z_constant", "vertices".
std::vector<std::string> CheckGeometryRules(const FeatureCode& code, const EntityShape& shape);

// Engine object-snap flag of a rule's snap name ("point" 1 ... "tangent" 128); 0 when unknown.
uint32_t SnapModeBit(const std::string& name);

std::string KeyShortcutText(const KeyShortcut& shortcut);
bool ParseKeyShortcut(const std::string& text, KeyShortcut& out);

std::string JoinWithCommas(const std::vector<std::string>& items);
bool EqualsIgnoreCase(const std::string& a, const std::string& b);
// Lower-cases ASCII and folds Latin-1 accented letters to their base letter.
std::string FoldForSearch(const std::string& text);
// The word occurs in the text at a position not preceded by a letter or digit.
bool ContainsWordStart(const std::string& text, const std::string& word);

}  // namespace lumetra::features
