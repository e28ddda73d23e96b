/*
 * Turns three older sources of feature codes into a CodeLibrary: shortcut categories already read
 * into structures, a text table with one code per line, and a JSON list of macros. Each importer
 * starts by resetting the library it is given, so the earlier content is gone even when the import
 * then fails. For a repeated code the first one is kept. The table and macro importers return
 * false with a message when the input as a whole cannot be used, and the table reader may by then
 * have filled part of the library.
 */
#include "app/features/legacy_import.h"

#include <cstdio>
#include <cstdlib>
#include "base/json.h"
#include <set>

#include "base/text.h"

namespace lumetra::features {
namespace {

void StartLibrary(CodeLibrary& library, const char* origin) {
  library = CodeLibrary{};
  library.origin = origin;
}

bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The format must take exactly one int. "SHC%02d" with 3 gives "SHC03", and 100 simply grows to
// "SHC100".
std::string GroupCode(const char* format, int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, n);
  return buf;
}

// Blank lines are kept so that a caller's line count matches the file, but a final newline adds no
// extra line: "a\n\nb\n" gives "a", "" and "b". A carriage return stays at the end until the
// caller trims it.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      if (start < text.size()) lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool SkippedLine(const std::string& trimmed) {
  return trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#' || trimmed[0] == '[';
}

bool IsCodeLine(const std::string& trimmed) {
  const size_t eq = trimmed.find('=');
  // Position eq + 1 is at most the length of the text, so compare cannot throw even when '=' comes
  // last. The C: field has to follow '=' directly and in upper case.
  return eq != std::string::npos && eq > 0 && trimmed.compare(eq + 1, 2, "C:") == 0;
}

// Commands not listed leave the geometry as it was; those for areas also mark the outline as
// closed.
void SetGeometryFromCommand(FeatureCode& code, int32_t command) {
  switch (command) {
    case 201: case 5024: code.geometry = GeometryKind::Point; break;
    case 205: case 208: case 209: case 242: code.geometry = GeometryKind::Line; break;
    case 212: case 296: case 5058:
      code.geometry = GeometryKind::Area;
      code.rules.closed = true;
      break;
    default: break;
  }
}

// GLFW key numbers to the shortcut's: F1..F12, letters and digits; 0 otherwise.
int32_t MacroKey(int64_t glfw) {
  // F1 is 290 and becomes 1001, F12 is 301 and becomes 1012. Letters and digits keep their number,
  // which equals their ASCII code.
  if (glfw >= 290 && glfw <= 301) return static_cast<int32_t>(1001 + (glfw - 290));
  if ((glfw >= 65 && glfw <= 90) || (glfw >= 48 && glfw <= 57)) return static_cast<int32_t>(glfw);
  return 0;
}

}  // namespace

// Text made only of spaces gives an empty string, since both ends meet. Bytes of multi-byte UTF-8
// characters do not count as space.
std::string TrimSpaces(const std::string& text) {
  size_t a = 0, b = text.size();
  while (a < b && IsSpace(text[a])) ++a;
  while (b > a && IsSpace(text[b - 1])) --b;
  return text.substr(a, b - a);
}

// Makes one group per category, even for a category without usable shortcuts, so the group numbers
// follow the order of the categories.
void ImportLegacyShc(const std::vector<LegacyCategory>& categories, const std::string& libraryName,
                     CodeLibrary& library) {
  StartLibrary(library, "legacy-shc");
  library.names["it"] = libraryName;
  int number = 0;
  for (const auto& cat : categories) {
    CodeGroup g;
    g.code = GroupCode("SHC%02d", ++number);
    g.names["it"] = cat.name;
    library.groups.push_back(g);
    for (const auto& s : cat.shortcuts) {
      if (s.name.empty()) continue;
      // Looks through the whole library, so a name already used in an earlier category is a repeat
      // too; the warning names the later category.
      if (library.FindCode(s.name)) {
        library.warnings.push_back("shortcut '" + s.name + "' repeated in category '" + cat.name +
                                   "': kept the first");
        continue;
      }
      FeatureCode c;
      c.defined = true;
      c.code = s.name;
      c.names["it"] = s.description.empty() ? s.name : s.description;
      c.strato = g.code;
      c.layer = s.layer.empty() ? s.name : s.layer;
      c.alias = s.keyboardAlias;
      SetGeometryFromCommand(c, s.command);
      c.rules.command = s.command;
      c.style.color = s.colour;
      if (!EqualsIgnoreCase(s.linetype, "bylayer")) c.style.linetype = s.linetype;
      c.style.lineweight = s.lineweight;
      // Relies on the geometry set from the command above: a point style is kept for points alone,
      // and "simple" leaves the default.
      if (c.geometry == GeometryKind::Point && !s.pointStyle.empty() &&
          !EqualsIgnoreCase(s.pointStyle, "simple"))
        c.style.pointStyle = s.pointStyle;
      library.codes.push_back(std::move(c));
    }
  }
}

// The first line that is neither blank nor skipped decides; later lines are not looked at.
bool LooksLikeCodeTable(const std::string& text) {
  for (const auto& line : Lines(text)) {
    const std::string t = TrimSpaces(line);
    if (SkippedLine(t)) continue;
    return IsCodeLine(t);
  }
  return false;
}

bool ImportCodeTable(const std::string& raw, const std::string& libraryName, CodeLibrary& library,
                     std::string& message) {
  StartLibrary(library, "code-table");
  library.names["it"] = libraryName;
  // The text is converted as a whole: a single invalid UTF-8 sequence makes all of it be read as
  // Windows-1252.
  const std::string text = raw.empty() || base::IsValidUtf8(raw) ? raw : base::Windows1252ToUtf8(raw);
  std::map<std::string, std::string> classGroups;
  bool sawZ = false, sawLinetype = false;
  std::set<char> unusedLetters;
  int number = 0;
  for (const auto& line : Lines(text)) {
    // Counts skipped lines as well, so the number in a message is the one an editor shows.
    ++number;
    const std::string t = TrimSpaces(line);
    if (SkippedLine(t)) continue;
    if (!IsCodeLine(t) || TrimSpaces(t.substr(0, t.find('='))).empty()) {
      message = "line " + std::to_string(number) +
                " is not a code of the table (CODE=C:colour,geometry,description;...): " + t;
      return false;
    }
    const size_t eq = t.find('=');
    FeatureCode c;
    c.defined = true;
    c.code = TrimSpaces(t.substr(0, eq));
    const std::string rest = t.substr(eq + 1);
    size_t start = 0;
    while (true) {
      const size_t semi = rest.find(';', start);
      const std::string field = TrimSpaces(rest.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
      // The last field sets start past the end of rest, which ends the loop below. After a
      // trailing ';' start equals the length, and one more empty field is read and ignored.
      start = semi == std::string::npos ? rest.size() + 1 : semi + 1;
      if (field.size() < 2 || field[1] != ':') {
        // '?' stands for fields that have no letter and colon, and leads to one warning however
        // many there are.
        if (!field.empty()) unusedLetters.insert('?');
      } else {
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(field[0])));
        const std::string value = TrimSpaces(field.substr(2));
        if (letter == 'C') {
          const size_t c1 = value.find(',');
          if (c1 == std::string::npos) {
            message = "line " + std::to_string(number) + ": C: needs colour and geometry";
            return false;
          }
          c.style.color = std::atoi(value.substr(0, c1).c_str());
          const size_t c2 = value.find(',', c1 + 1);
          // The description is everything after the second comma, so it may hold commas itself:
          // "7,L,Wall, high" gives colour 7, a line and "Wall, high".
          const std::string word = TrimSpaces(value.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1));
          // The geometry letter is taken as written: only P, L and A name one.
          const char g = word.empty() ? ' ' : word[0];
          c.geometry = g == 'P' ? GeometryKind::Point : g == 'L' ? GeometryKind::Line
                     : g == 'A' ? GeometryKind::Area : GeometryKind::None;
          c.rules.closed = c.geometry == GeometryKind::Area;
          if (c2 != std::string::npos) c.names["it"] = TrimSpaces(value.substr(c2 + 1));
        } else if (letter == 'A') {
          c.layer = value;
        } else if (letter == 'G') {
          if (!value.empty()) {
            // Codes with the same G: text share one group; the first new text becomes MM01, the
            // second MM02.
            auto it = classGroups.find(value);
            if (it == classGroups.end()) {
              CodeGroup g;
              g.code = GroupCode("MM%02d", static_cast<int>(classGroups.size()) + 1);
              g.names["it"] = value;
              library.groups.push_back(g);
              it = classGroups.emplace(value, g.code).first;
            }
            c.strato = it->second;
          }
        } else if (letter == 'L') {
          // Keeps the part before the first comma. Without a comma find returns npos, and substr
          // then takes the whole value.
          c.style.linetype = TrimSpaces(value.substr(0, value.find(',')));
        } else if (letter == 'Z') {
          sawZ = true;
        } else {
          unusedLetters.insert(letter);
        }
      }
      if (start > rest.size()) break;
    }
    // These defaults wait until all the fields are read, because A: may stand anywhere after C:.
    if (c.layer.empty()) c.layer = c.code;
    if (c.names["it"].empty()) c.names["it"] = c.code;
    if (!c.style.linetype.empty()) sawLinetype = true;
    if (library.FindCode(c.code)) {
      library.warnings.push_back("code '" + c.code + "' repeated at line " + std::to_string(number) +
                                 ": kept the first");
      continue;
    }
    library.codes.push_back(std::move(c));
  }
  if (library.codes.empty()) {
    message = "no code of the table in the file";
    return false;
  }
  if (sawZ) library.warnings.push_back("the Z: field of the table is not used (its meaning is not known yet)");
  if (sawLinetype)
    library.warnings.push_back(
        "the table's linetypes (L13, L02...) are kept by name: the drawing needs their definitions");
  // The set holds each letter once and in order, so a field used on many lines gives one warning.
  for (char letter : unusedLetters)
    library.warnings.push_back(std::string("table field '") + letter + ":' not used");
  return true;
}

bool ImportFeatureMacros(const nlohmann::json& macros, CodeLibrary& library, std::string& message) {
  StartLibrary(library, "qv3d-macros");
  library.names["en"] = "Nuvora3D feature macros";
  library.names["it"] = "Macro di codifica di Nuvora3D";
  if (!macros.is_array()) {
    message = "\"cadMacros\" is not a list";
    return false;
  }
  // This and the two helpers below treat a member of the wrong type like a missing one, so a bad
  // value falls back instead of throwing.
  auto text = [](const nlohmann::json& o, const char* key, const std::string& def) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : def;
  };
  auto integer = [](const nlohmann::json& o, const char* key, int64_t def) {
    auto it = o.find(key);
    return it != o.end() && it->is_number_integer() ? it->get<int64_t>() : def;
  };
  auto flag = [](const nlohmann::json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_boolean() && it->get<bool>();
  };
  size_t index = 0;
  for (const auto& m : macros) {
    ++index;
    if (!m.is_object()) {
      library.warnings.push_back("macro " + std::to_string(index) + ": not an object, skipped");
      continue;
    }
    const std::string name = text(m, "name", "");
    // Macros without a name and repeated names are passed over without a warning.
    if (name.empty() || library.FindCode(name)) continue;
    FeatureCode c;
    c.defined = true;
    c.code = name;
    c.names["en"] = name;
    c.layer = text(m, "layerName", name);
    const int64_t layerColor = integer(m, "layerColor", 7);
    // The range is checked before the cast, because a value too large for int32_t would change
    // silently; 7 takes its place.
    c.style.layerColor = layerColor < INT32_MIN || layerColor > INT32_MAX ? 7 : static_cast<int32_t>(layerColor);
    const bool closed = flag(m, "closed");
    switch (integer(m, "entityType", 2)) {
      case 0: c.geometry = GeometryKind::Point; break;
      case 1: c.geometry = GeometryKind::Line; c.rules.command = 205; break;
      case 2:
        // The closed flag alone decides between area and line here; types 5 and 7 are areas
        // whatever the flag says.
        c.geometry = closed ? GeometryKind::Area : GeometryKind::Line;
        c.rules.closed = closed;
        break;
      case 5: c.geometry = GeometryKind::Area; c.rules.closed = true; c.rules.command = 212; break;
      case 7: c.geometry = GeometryKind::Area; c.rules.closed = true; c.rules.command = 5058; break;
      case 8: c.geometry = GeometryKind::Line; c.rules.command = 242; break;
      default: break;
    }
    if (auto k = m.find("key"); k != m.end() && k->is_object()) {
      KeyShortcut key;
      key.key = MacroKey(integer(*k, "key", -1));
      key.ctrl = flag(*k, "ctrl");
      key.shift = flag(*k, "shift");
      key.alt = flag(*k, "alt");
      if (key.key != 0) {
        const std::string keyText = KeyShortcutText(key);
        KeyShortcut parsed;
        // The shortcut is kept only if the parser can read back its own text. A refused letter or
        // digit becomes the alias, so 65 gives "A"; function keys start at 1001 and get none.
        if (ParseKeyShortcut(keyText, parsed))
          c.key = keyText;
        else if (key.key < 1000)
          c.alias = std::string(1, static_cast<char>(key.key));
      }
    }
    library.codes.push_back(std::move(c));
  }
  return true;
}

}  // namespace lumetra::features
