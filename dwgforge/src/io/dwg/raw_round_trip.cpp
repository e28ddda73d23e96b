/*
 * Decides which kept raw DWG records stay out of the copy into a written file, and words the
 * report line about that copy. The exclusion text is first split into upper-cased tokens; these
 * are then compared with each record's type code, category and class name, and the matches spread
 * along the owner links. The same token list goes into the summary line, so the report shows the
 * tokens as they were matched. The code keeps no state between calls, and apart from the
 * environment lookup works on its arguments alone.
 */
#include "io/dwg/raw_round_trip.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <unicode/uchar.h>

#include "base/text.h"
#include "model/utf8.h"

namespace dwgforge::io::dwg {
namespace {

// Bytes outside a to z pass through unchanged, so multi-byte UTF-8 sequences stay intact.
std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return out;
}

// The first class with the number wins, and null means none has it. The pointer refers into the
// table, so it must not outlive it.
const ClassDefinition* class_numbered(const ClassTable& classes, std::int16_t number) {
  for (const ClassDefinition& c : classes) {
    if (c.class_number == number) return &c;
  }
  return nullptr;
}

// Whether the debug form writes the character as its code point: a combining mark
// (grapheme extender), or one that does not print: a control, format, surrogate,
// private-use or unassigned character, or a separator other than the space.
bool shown_as_code_point(char32_t c) {
  const auto u = static_cast<UChar32>(c);
  // Tested before the category, because a combining mark such as U+0301 would otherwise reach the
  // default case and be written as is.
  if (u_hasBinaryProperty(u, UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(u)) {
    case U_CONTROL_CHAR: case U_FORMAT_CHAR: case U_SURROGATE: case U_PRIVATE_USE_CHAR: case U_UNASSIGNED:
    case U_LINE_SEPARATOR: case U_PARAGRAPH_SEPARATOR:
      return true;
    case U_SPACE_SEPARATOR: return c != U' ';
    default: return false;
  }
}

// Rust-style debug quoting of one token.
std::string quoted(const std::string& token) {
  std::string out = "\"";
  for (char32_t c : utf8_to_code_points(token)) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (shown_as_code_point(c)) {
          // Even eight hex digits need only 13 bytes with the braces and the terminator.
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          append_utf8(out, c);
        }
    }
  }
  return out + "\"";
}

}  // namespace

bool raw_all_requested() { return std::getenv(kRawAllVariable) != nullptr; }

std::vector<std::string> raw_exclusion_tokens(const char* value) {
  std::vector<std::string> tokens;
  if (value == nullptr) return tokens;
  const std::string_view text(value);
  // The whole value is checked before splitting, so a bad byte at the end also voids the good
  // pieces before it.
  bool bad = false;
  (void)utf8_to_code_points(text, &bad);
  if (bad) return tokens;
  std::size_t from = 0;
  // The last piece sets from to size + 1, which ends the loop. For "a,b" from runs 0, 2, 4; after
  // a trailing comma one empty piece is still visited and dropped.
  while (from <= text.size()) {
    std::size_t comma = text.find(',', from);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view token = lumetra::base::TrimUnicodeSpace(text.substr(from, comma - from));
    if (!token.empty()) tokens.push_back(upper_ascii(token));
    from = comma + 1;
  }
  return tokens;
}

std::string_view raw_record_category(std::int16_t type, const ClassTable& classes) {
  if (type >= 48 && type <= 71) return "TABLES";
  // 42 is left out between the two ranges and so falls through to OBJECTS.
  if ((type >= 1 && type <= 41) || (type >= 43 && type <= 47) || type == 74 || type == 77 || type == 78 ||
      type == 498 || (type >= -28 && type <= -1)) {
    return "ENTITIES";
  }
  // Class numbers have no fixed meaning, so the drawing's own class table decides. A number it
  // does not list, or a class that is not an entity class, counts as OBJECTS.
  if (type >= 500) {
    const ClassDefinition* c = class_numbered(classes, type);
    if (c != nullptr && c->item_class_id == kEntityClassId) return "ENTITIES";
  }
  return "OBJECTS";
}

std::unordered_set<Handle> raw_excluded_handles(const CadDocument& doc, DwgVersion target,
                                                const std::vector<std::string>& tokens) {
  std::unordered_set<Handle> excluded;
  if (!tokens.empty()) {
    for (const auto& [handle, record] : doc.raw_records) {
      if (!record.second || record.second->version != target) continue;
      const std::int16_t type = record.first;
      // Tokens must match a whole name, so "4" does not pick type 42. The names are upper case,
      // hence callers must pass tokens already upper-cased, as raw_exclusion_tokens returns them.
      std::vector<std::string> names{std::to_string(type), std::string(raw_record_category(type, doc.classes))};
      if (type >= 500) {
        const ClassDefinition* c = class_numbered(doc.classes, type);
        if (c != nullptr && !c->dxf_name.empty()) names.push_back(upper_ascii(c->dxf_name));
      }
      const bool hit = std::any_of(tokens.begin(), tokens.end(), [&](const std::string& t) {
        return std::find(names.begin(), names.end(), t) != names.end();
      });
      if (hit) excluded.insert(handle);
    }
  }
  if (excluded.empty()) return excluded;
  // Owners are added before owned records, so that excluding one vertex reaches its polyline here
  // and then the polyline's other vertices in the next loop. Handles added through links are not
  // checked for version or for having a raw record.
  for (const auto& [owned, owner] : doc.raw_owners) {
    if (excluded.count(owned) != 0) excluded.insert(owner);
  }
  for (const auto& [owned, owner] : doc.raw_owners) {
    if (excluded.count(owner) != 0) excluded.insert(owned);
  }
  return excluded;
}

std::string raw_summary_line(const RawCopyCounts& counts, const std::vector<std::string>& tokens) {
  std::string line = "[dwgforge raw-all] registered=" + std::to_string(counts.registered) +
                     " excluded=" + std::to_string(counts.excluded) +
                     " version-skipped=" + std::to_string(counts.version_skipped) + " exclude=[";
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i != 0) line += ", ";
    line += quoted(tokens[i]);
  }
  return line + "]\n";
}

}  // namespace dwgforge::io::dwg
