/*
 * Turns the DXF pairs of a line style object into a typed LsObject. semantic_property_from_pair
 * converts a pair to the value type its group code calls for; read_ls_object gathers an object's
 * pairs, picks the body by the object name and then takes the values that have a field out of one
 * shared list, remaining_pairs. What no field takes stays in that list. The as_* functions turn a
 * taken value, or its absence, into a field value, so a missing or mistyped pair gives a default
 * and no error.
 */
#include "io/dxf/reader/line_style_reader.h"

#include <algorithm>
#include <utility>

#include "io/dxf/reader/gathered_object_reader.h"
#include "tables/name_key.h"

namespace dwgforge::io::dxf {
namespace {

// Counts come from the file: entries past every value list are all defaults, so a
// count far beyond the lists is held to a bound instead of being allocated.
constexpr std::size_t kMaxDefaultLsEntries = 1024;

// Limits a count from the file to the longest list or kMaxDefaultLsEntries, whichever is larger.
// With lists of at most 3 values a count of 5000 becomes 1024; with a list of 2000 it becomes
// 2000; a count of 2 stays 2.
std::size_t ls_bounded_count(std::size_t count, std::initializer_list<const DxfValueList*> lists) {
  std::size_t longest = 0;
  for (const auto* l : lists) longest = std::max(longest, l->size());
  return std::min(count, std::max(longest, kMaxDefaultLsEntries));
}

int ls_hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads two hex digits per byte. A pair with a wrong digit is skipped and a single digit left at
// the end is ignored: "0AFG1" gives the one byte 0x0A.
std::vector<std::uint8_t> ls_binary(std::string_view text) {
  const std::string_view t = str_trim(text);
  std::vector<std::uint8_t> out;
  out.reserve(t.size() / 2);
  for (std::size_t i = 0; i + 1 < t.size(); i += 2) {
    const int hi = ls_hex_digit(t[i]), lo = ls_hex_digit(t[i + 1]);
    if (hi >= 0 && lo >= 0) out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

struct LsKindName {
  std::string_view name;
  LsComponentKind kind;
};
// Names are in upper case because both lookups compare them with an ascii_upper copy. LSDEFINITION
// is not among them: it has its own body type and is tested first.
constexpr LsKindName kLsComponentNames[] = {
    {"LSSYMBOLCOMPONENT", LsComponentKind::Symbol},     {"LSCOMPOUNDCOMPONENT", LsComponentKind::Compound},
    {"LSSTROKEPATTERNCOMPONENT", LsComponentKind::StrokePattern}, {"LSPOINTCOMPONENT", LsComponentKind::Point},
    {"LSINTERNALCOMPONENT", LsComponentKind::Internal},
};

// Each take removes the pair it finds, so the list passed in shrinks to what the definition has no
// field for. Only the first pair of a code is taken; a repeated one stays in the list.
LsDefinition ls_definition(std::vector<SemanticProperty>& pairs) {
  constexpr std::string_view s = "AcDbLSDefinition";
  LsDefinition d;
  d.text_1 = as_text(take_first_value(pairs, s, 1));
  d.value_90 = as_int32(take_first_value(pairs, s, 90));
  d.value_91 = as_int32(take_first_value(pairs, s, 91));
  d.bytes_310 = as_bytes16(take_first_value(pairs, s, 310));
  d.flag_290 = as_bool(take_first_value(pairs, s, 290));
  d.real_40 = as_real(take_first_value(pairs, s, 40), 0.0);
  d.real_41 = as_real(take_first_value(pairs, s, 41), 0.0);
  d.value_92 = as_int32(take_first_value(pairs, s, 92));
  d.flag_291 = as_bool(take_first_value(pairs, s, 291));
  d.flag_292 = as_bool(take_first_value(pairs, s, 292));
  d.flag_293 = as_bool(take_first_value(pairs, s, 293));
  d.flag_294 = as_bool(take_first_value(pairs, s, 294));
  d.handle_340 = as_handle(take_first_value(pairs, s, 340));
  return d;
}

// Takes the values that depend on the kind of component; `s` is the subclass the pairs must carry,
// so an equal code under another subclass is not touched.
LsComponentData ls_component_data(std::vector<SemanticProperty>& pairs, LsComponentKind kind, std::string_view s) {
  switch (kind) {
    case LsComponentKind::Symbol: {
      LsSymbolData d;
      d.real_41 = as_real(take_first_value(pairs, s, 41), 1.0);
      d.real_42 = as_real(take_first_value(pairs, s, 42), 1.0);
      d.flag_290 = as_bool(take_first_value(pairs, s, 290));
      d.flag_291 = as_bool(take_first_value(pairs, s, 291));
      d.handle_340 = as_handle(take_first_value(pairs, s, 340));
      return d;
    }
    case LsComponentKind::Compound: {
      const DxfValueList offsets = take_all_values(pairs, s, 41);
      const DxfValueList handles = take_all_values(pairs, s, 340);
      LsCompoundData d;
      // The longer list sets the size: 3 offsets and 2 handles give 3 entries, the last with its
      // handle left at the default.
      d.entries.resize(std::max(offsets.size(), handles.size()));
      for (std::size_t i = 0; i < d.entries.size(); ++i) {
        if (i < handles.size()) d.entries[i].handle_340 = as_handle(handles[i]);
        if (i < offsets.size()) d.entries[i].real_41 = as_real(offsets[i], 0.0);
      }
      return d;
    }
    case LsComponentKind::StrokePattern: return LsStrokePatternData{read_ls_stroke_pattern(pairs, s)};
    case LsComponentKind::Point: {
      LsPointData d;
      const std::size_t n = as_count(take_first_value(pairs, s, 93));
      d.handle_340 = as_handle(take_first_value(pairs, s, 340));
      // The lists are parallel columns: the i-th value of each code goes to the i-th symbol.
      DxfValueList h341 = take_all_values(pairs, s, 341), f290 = take_all_values(pairs, s, 290),
                                 f291 = take_all_values(pairs, s, 291), f292 = take_all_values(pairs, s, 292),
                                 f293 = take_all_values(pairs, s, 293), f294 = take_all_values(pairs, s, 294),
                                 f295 = take_all_values(pairs, s, 295), v92 = take_all_values(pairs, s, 92),
                                 v94 = take_all_values(pairs, s, 94), v95 = take_all_values(pairs, s, 95),
                                 r41 = take_all_values(pairs, s, 41), r42 = take_all_values(pairs, s, 42),
                                 r43 = take_all_values(pairs, s, 43), v96 = take_all_values(pairs, s, 96);
      // Counted before the loop, since popping empties the lists. With n = 3 and two values in
      // h341, the third symbol gets kNoHandle.
      const std::size_t count = ls_bounded_count(
          n, {&h341, &f290, &f291, &f292, &f293, &f294, &f295, &v92, &v94, &v95, &r41, &r42, &r43, &v96});
      d.symbols.reserve(count);
      for (std::size_t i = 0; i < count; ++i) {
        LsPointSymbol p;
        p.handle_341 = as_handle(pop_front_value(h341));
        p.flag_290 = as_bool(pop_front_value(f290));
        p.flag_291 = as_bool(pop_front_value(f291));
        p.flag_292 = as_bool(pop_front_value(f292));
        p.flag_293 = as_bool(pop_front_value(f293));
        p.flag_294 = as_bool(pop_front_value(f294));
        p.flag_295 = as_bool(pop_front_value(f295));
        p.value_92 = as_int32(pop_front_value(v92));
        p.value_94 = as_int32(pop_front_value(v94));
        p.value_95 = as_int32(pop_front_value(v95));
        p.real_41 = as_real(pop_front_value(r41), 0.0);
        p.real_42 = as_real(pop_front_value(r42), 0.0);
        p.real_43 = as_real(pop_front_value(r43), 0.0);
        p.value_96 = as_int32(pop_front_value(v96));
        d.symbols.push_back(p);
      }
      return d;
    }
    case LsComponentKind::Internal: {
      LsInternalData d;
      d.pattern = read_ls_stroke_pattern(pairs, s);
      d.value_96 = as_int32(take_first_value(pairs, s, 96));
      d.value_97 = as_int32(take_first_value(pairs, s, 97));
      d.flag_297 = as_bool(take_first_value(pairs, s, 297));
      d.value_98 = as_int32(take_first_value(pairs, s, 98));
      return d;
    }
  }
  return LsSymbolData{};
}

}  // namespace

// The group code alone decides the kind of the result. For numbers and booleans the pair's own
// kind only decides whether its value is used: a mismatch gives 0, 0.0 or false, so the result's
// kind still fits the code.
SemanticProperty semantic_property_from_pair(std::string_view subclass, const DxfPair& pair) {
  using K = SemanticValue::Kind;
  SemanticProperty p;
  p.subclass = std::string(subclass);
  p.code = pair.code;
  SemanticValue& v = p.value;
  const std::int64_t integer = pair.kind == DxfValueKind::Integer ? pair.integer : 0;
  switch (group_code_value_type(pair.code)) {
    case GroupValueType::Boolean:
      v.kind = K::Bool;
      v.integer = pair.kind == DxfValueKind::Bool && pair.boolean ? 1 : 0;
      break;
    case GroupValueType::Byte:
      v.kind = K::Byte;
      // Only the low 8 bits are kept: 300 becomes 44 and -1 becomes 255.
      v.integer = integer & 0xFF;
      break;
    case GroupValueType::Int16:
      v.kind = K::Int16;
      // Going through the unsigned type wraps the low 16 bits to a signed value: 40000 becomes
      // -25536.
      v.integer = static_cast<std::int16_t>(static_cast<std::uint16_t>(integer & 0xFFFF));
      break;
    case GroupValueType::Int32:
      v.kind = K::Int32;
      v.integer = static_cast<std::int32_t>(static_cast<std::uint32_t>(integer & 0xFFFFFFFF));
      break;
    case GroupValueType::Int64:
      v.kind = K::Int64;
      v.integer = integer;
      break;
    case GroupValueType::Real:
      v.kind = K::Double;
      v.real = pair.kind == DxfValueKind::Real ? pair.real : 0.0;
      break;
    case GroupValueType::Handle:
      v.kind = K::Handle;
      v.handle = parse_handle_text(pair.text).value_or(kNoHandle);
      break;
    case GroupValueType::Binary:
      v.kind = K::Binary;
      v.bytes = ls_binary(pair.text);
      break;
    default:
      v.kind = K::Text;
      v.text = pair.text;
      break;
  }
  return p;
}

// Returns the first value with this subclass and code and removes its pair, so a second call with
// the same arguments gives the next one. The others keep their order. None when there is no match.
std::optional<DxfTypedValue> take_first_value(std::vector<SemanticProperty>& pairs, std::string_view subclass,
                                              std::int32_t code) {
  for (auto it = pairs.begin(); it != pairs.end(); ++it) {
    if (it->code != code || it->subclass != subclass) continue;
    DxfTypedValue v = std::move(it->value);
    pairs.erase(it);
    return v;
  }
  return std::nullopt;
}

// Takes every match in one pass and closes the gaps: `keep` is where the next retained pair goes.
// Taking 41 from the codes 41, 340, 41, 90 returns two values in list order and leaves 340, 90.
DxfValueList take_all_values(std::vector<SemanticProperty>& pairs, std::string_view subclass, std::int32_t code) {
  DxfValueList out;
  auto keep = pairs.begin();
  for (auto it = pairs.begin(); it != pairs.end(); ++it) {
    if (it->code == code && it->subclass == subclass) {
      out.push_back(std::move(it->value));
    } else {
      if (keep != it) *keep = std::move(*it);
      ++keep;
    }
  }
  pairs.erase(keep, pairs.end());
  return out;
}

// An empty list gives none, which the as_* functions turn into the default; this lets a loop run
// past a short list.
std::optional<DxfTypedValue> pop_front_value(DxfValueList& values) {
  if (values.empty()) return std::nullopt;
  DxfTypedValue v = std::move(values.front());
  values.pop_front();
  return v;
}

std::string as_text(std::optional<DxfTypedValue> v) {
  if (v && v->kind == SemanticValue::Kind::Text) return std::move(v->text);
  return {};
}

// Accepts the three integer kinds up to 32 bits. An Int64 gives 0 and is not cut down, as do the
// kinds that are no integer.
std::int32_t as_int32(const std::optional<DxfTypedValue>& v) {
  if (!v) return 0;
  switch (v->kind) {
    case SemanticValue::Kind::Byte: return static_cast<std::int32_t>(v->integer & 0xFF);
    case SemanticValue::Kind::Int16: return static_cast<std::int16_t>(v->integer);
    case SemanticValue::Kind::Int32: return static_cast<std::int32_t>(v->integer);
    default: return 0;
  }
}

// Zero and negative numbers give 0; a cast -1 would otherwise become the largest std::size_t.
std::size_t as_count(const std::optional<DxfTypedValue>& v) {
  const std::int32_t n = as_int32(v);
  return n < 1 ? 0 : static_cast<std::size_t>(n);
}

// Integers up to 32 bits count as true when not zero, so a flag under an integer code also works;
// reals and texts are false.
bool as_bool(const std::optional<DxfTypedValue>& v) {
  if (!v) return false;
  switch (v->kind) {
    case SemanticValue::Kind::Bool: return v->integer != 0;
    case SemanticValue::Kind::Byte:
    case SemanticValue::Kind::Int16:
    case SemanticValue::Kind::Int32: return as_int32(v) != 0;
    default: return false;
  }
}

double as_real(const std::optional<DxfTypedValue>& v, double default_value) {
  return v && v->kind == SemanticValue::Kind::Double ? v->real : default_value;
}

Handle as_handle(const std::optional<DxfTypedValue>& v) {
  return v && v->kind == SemanticValue::Kind::Handle ? v->handle : kNoHandle;
}

// Shorter data is filled up with zeros and longer data cut: 20 bytes give the first 16.
std::array<std::uint8_t, 16> as_bytes16(const std::optional<DxfTypedValue>& v) {
  std::array<std::uint8_t, 16> out{};
  if (v && v->kind == SemanticValue::Kind::Binary)
    std::copy_n(v->bytes.begin(), std::min<std::size_t>(v->bytes.size(), out.size()), out.begin());
  return out;
}

// Shared by the stroke pattern and internal components. The codes it takes do not include 96, 97,
// 98 and 297, which the internal component takes afterwards from the same list.
LsStrokePattern read_ls_stroke_pattern(std::vector<SemanticProperty>& pairs, std::string_view s) {
  LsStrokePattern p;
  p.flag_290 = as_bool(take_first_value(pairs, s, 290));
  p.flag_291 = as_bool(take_first_value(pairs, s, 291));
  p.value_92 = as_int32(take_first_value(pairs, s, 92));
  p.real_41 = as_real(take_first_value(pairs, s, 41), 0.0);
  p.real_42 = as_real(take_first_value(pairs, s, 42), 0.0);
  // Only the two low bits are kept, so 6 becomes 2.
  p.value_281 = static_cast<std::uint8_t>(as_int32(take_first_value(pairs, s, 281)) & 3);
  const std::size_t n = as_count(take_first_value(pairs, s, 93));
  DxfValueList f292 = take_all_values(pairs, s, 292), f293 = take_all_values(pairs, s, 293),
                             f294 = take_all_values(pairs, s, 294), f295 = take_all_values(pairs, s, 295),
                             f296 = take_all_values(pairs, s, 296), r43 = take_all_values(pairs, s, 43),
                             r44 = take_all_values(pairs, s, 44), r45 = take_all_values(pairs, s, 45),
                             v94 = take_all_values(pairs, s, 94), v95 = take_all_values(pairs, s, 95);
  const std::size_t count = ls_bounded_count(n, {&f292, &f293, &f294, &f295, &f296, &r43, &r44, &r45, &v94, &v95});
  p.strokes.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    LsStroke k;
    k.real_43 = as_real(pop_front_value(r43), 0.0);
    k.real_44 = as_real(pop_front_value(r44), 0.0);
    k.real_45 = as_real(pop_front_value(r45), 0.0);
    k.value_94 = as_int32(pop_front_value(v94));
    k.value_95 = as_int32(pop_front_value(v95));
    k.flag_292 = as_bool(pop_front_value(f292));
    k.flag_293 = as_bool(pop_front_value(f293));
    k.flag_294 = as_bool(pop_front_value(f294));
    k.flag_295 = as_bool(pop_front_value(f295));
    k.flag_296 = as_bool(pop_front_value(f296));
    p.strokes.push_back(k);
  }
  return p;
}

// Has to accept the same names that read_ls_object gives a typed body, whatever their case.
bool is_ls_object_name(std::string_view name) {
  const std::string upper = ascii_upper(name);
  if (upper == "LSDEFINITION") return true;
  for (const LsKindName& k : kLsComponentNames)
    if (k.name == upper) return true;
  return false;
}

LsObject read_ls_object(std::string_view name, const std::vector<DxfPair>& pairs, Handle handle) {
  GatheredDxfObject g = gather_pairs(name, pairs, handle);
  LsObject o;
  o.handle = g.handle;
  o.owner_handle = g.owner_handle;
  o.reactors = std::move(g.reactors);
  o.xdictionary_handle = g.xdictionary_handle;
  // This list is both the source and the remainder: the calls below take from it in place.
  o.remaining_pairs = std::move(g.properties);
  const std::string upper = ascii_upper(name);
  if (upper == "LSDEFINITION") {
    o.body = ls_definition(o.remaining_pairs);
    return o;
  }
  for (const LsKindName& k : kLsComponentNames) {
    if (k.name != upper) continue;
    const std::string_view s = ls_component_subclass(k.kind);
    LsComponent c;
    c.kind = k.kind;
    c.text_1 = as_text(take_first_value(o.remaining_pairs, s, 1));
    c.value_90 = as_int32(take_first_value(o.remaining_pairs, s, 90));
    take_first_value(o.remaining_pairs, s, 91);  // the type number follows from the kind
    c.bytes_310 = as_bytes16(take_first_value(o.remaining_pairs, s, 310));
    c.real_40 = as_real(take_first_value(o.remaining_pairs, s, 40), 1.0);
    c.value_280 = static_cast<std::uint8_t>(as_int32(take_first_value(o.remaining_pairs, s, 280)) & 0xFF);
    c.data = ls_component_data(o.remaining_pairs, k.kind, s);
    o.body = std::move(c);
    return o;
  }
  // The name is kept as it was given, not in upper case, and the gathered properties all stay in
  // remaining_pairs.
  o.body = LsUnrecognised{std::string(name)};
  return o;
}

}  // namespace dwgforge::io::dxf
