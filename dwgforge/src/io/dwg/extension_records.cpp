/*
 * Fills in hatch gradients, MTEXT backgrounds, visual style properties and table style cell styles
 * from the extended data and extension dictionaries of a document already in memory. Each of the
 * four restore functions works in two passes: the first only reads the document and gathers copies
 * in a local list, the second looks the handles up again for writing and assigns. Objects that
 * already hold the newer data are left out in the first pass. The helpers turn an xrecord into
 * joined bytes or typed entries, whichever reader produced it, so the restore functions need not
 * know where the drawing came from.
 */
#include "io/dwg/extension_records.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "entities/entity.h"
#include "io/dxf/cell_style_pairs.h"
#include "io/dwg/roundtrip_records.h"
#include "io/dwg/xrecord_codes.h"
#include "objects/cad_object.h"
#include "objects/dictionary.h"
#include "objects/unknown_object.h"

namespace dwgforge::io::dwg {

namespace {

// Searched for as substrings in gradient_name. Some names contain others, as INVHEMISPHERICAL
// contains HEMISPHERICAL and SPHERICAL, so the longest hit counts and not the position in this
// list.
constexpr std::array<std::string_view, 9> kGradientNames = {
    "SPHERICAL", "HEMISPHERICAL", "CURVED", "CYLINDER", "INVSPHERICAL", "INVHEMISPHERICAL", "INVCURVED", "INVCYLINDER",
    "LINEAR"};
// Gradient ids 123 to 131.
constexpr std::array<std::string_view, 9> kGradientById = {
    "LINEAR", "CYLINDER", "INVCYLINDER", "SPHERICAL", "HEMISPHERICAL", "CURVED", "INVSPHERICAL", "INVHEMISPHERICAL",
    "INVCURVED"};

// The application name is compared with case. The pointer returned reaches into x and lasts only
// as long as its records stay unchanged.
const ExtendedDataValue* first_int16(const ExtendedData& x, std::string_view application) {
  for (const ExtendedDataRecord& r : x.records) {
    if (r.application_name != application) continue;
    for (const ExtendedDataValue& v : r.values)
      if (v.kind == ExtendedDataKind::Integer16) return &v;
    // The first record of the application settles the result; a later one of the same name is not
    // tried.
    return nullptr;
  }
  return nullptr;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The binary items of an xrecord, joined: typed from a DXF read, or the hexadecimal
// pairs the DWG reader keeps.
std::vector<std::uint8_t> xrecord_binary(const CadObject& object) {
  std::vector<std::uint8_t> out;
  if (const auto* x = object.get_if<XRecord>()) {
    for (const XRecordValue& v : x->values)
      if (v.type == XRecordValue::Type::Bytes) out.insert(out.end(), v.bytes.begin(), v.bytes.end());
  } else if (const auto* u = object.get_if<UnknownObject>(); u != nullptr && u->dxf_name == "XRECORD" && u->raw_dxf_codes) {
    for (const auto& [code, text] : *u->raw_dxf_codes) {
      if (code < 310 || code > 319) continue;
      // Two digits make one byte, and an odd digit at the end is dropped: "7C0" gives the single
      // byte 0x7C.
      for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
        // A pair that is not hexadecimal ends this item only. Bytes already decoded stay, and the
        // next item is appended after them.
        if (hi < 0 || lo < 0) break;
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
      }
    }
  }
  return out;
}

bool is_xrecord(const CadObject& object) {
  if (object.get_if<XRecord>() != nullptr) return true;
  const auto* u = object.get_if<UnknownObject>();
  return u != nullptr && u->dxf_name == "XRECORD";
}

// A readable name in the data wins over a numeric id, and anything that yields neither falls back
// to LINEAR, including a missing object or one that is not an xrecord.
std::string gradient_name(const CadDocument& doc, Handle xrecord) {
  const CadObject* object = doc.object(xrecord);
  if (object == nullptr || !is_xrecord(*object)) return "LINEAR";
  const std::vector<std::uint8_t> data = xrecord_binary(*object);
  // Bytes outside printable ASCII stay spaces, so zero bytes or binary fields around a name break
  // up the text but do not end the search. Letters are raised to upper case to match the list.
  std::string text(data.size(), ' ');
  for (std::size_t i = 0; i < data.size(); ++i) {
    const std::uint8_t b = data[i];
    if (b >= 0x20 && b <= 0x7E) text[i] = static_cast<char>(std::toupper(b));
  }
  std::string_view best;
  for (const std::string_view name : kGradientNames)
    if (name.size() > best.size() && text.find(name) != std::string::npos) best = name;
  if (!best.empty()) return std::string(best);
  // The id is the first four bytes, lowest first: 7C 00 00 00 is 124, index 1 in the table,
  // CYLINDER. The last byte is widened to unsigned before its shift because a shift by 24 could
  // reach the sign bit of an int.
  if (data.size() >= 4) {
    const std::uint32_t id = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
    if (id >= 123 && id <= 131) return std::string(kGradientById[id - 123]);
  }
  return "LINEAR";
}

// Index 0 stands for ByBlock. Callers mask the index to 0 to 255 first, so the narrowing cast
// loses nothing.
Color index_color(int index) { return index == 0 ? Color::by_block() : Color::from_index(static_cast<std::uint8_t>(index)); }

// The top byte tells how the rest is read. 0xC2FF8000 matches none of the cases and is taken as
// red 255, green 128, blue 0.
Color background_color(std::uint32_t v) {
  switch (v >> 24) {
    case 0xC0: return Color::by_layer();
    case 0xC1: return Color::by_block();
    case 0xC3: return index_color(static_cast<int>(v & 0xFF));
    default: return Color::rgb(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v));
  }
}


// One value of an xrecord: its group code, the kind that code stores, its text and,
// for the numeric kinds, its number.
struct XEntry {
  std::int32_t code = 0;
  XValue kind = XValue::None;
  std::string text;
  double number = 0.0;
  // For pairs kept by the DWG reader, number is parsed only when this holds and is otherwise 0, so
  // test it before using number.
  bool numeric() const {
    return kind == XValue::Real || kind == XValue::Int16 || kind == XValue::Int32 || kind == XValue::Byte ||
           kind == XValue::Bool;
  }
};

// The values of an xrecord, typed from a DXF read or from the pairs the DWG reader
// keeps (after the subclass marker and the cloning flag; a point's three pairs are one
// value). Empty for any other object.
std::vector<XEntry> xrecord_entries(const CadObject& object) {
  std::vector<XEntry> out;
  if (const auto* x = object.get_if<XRecord>()) {
    for (const XRecordValue& v : x->values) {
      XEntry e;
      e.code = v.code;
      // The kind follows from the group code, not from the type the value was stored with, so
      // entries from both readers can be tested in the same way.
      e.kind = xvalue_kind(static_cast<std::uint16_t>(v.code));
      e.text = v.text;
      e.number = v.type == XRecordValue::Type::Real      ? v.real
                 : v.type == XRecordValue::Type::Integer ? static_cast<double>(v.integer)
                                                         : std::strtod(v.text.c_str(), nullptr);
      out.push_back(std::move(e));
    }
    return out;
  }
  const auto* u = object.get_if<UnknownObject>();
  if (u == nullptr || u->dxf_name != "XRECORD" || !u->raw_dxf_codes) return out;
  const auto& pairs = *u->raw_dxf_codes;
  // Pairs ahead of the marker, such as an owner handle, are skipped. Without a marker the index
  // runs to the end and no entries come out.
  std::size_t i = 0;
  while (i < pairs.size() && !(pairs[i].first == 100 && pairs[i].second == "AcDbXrecord")) ++i;
  if (i < pairs.size()) ++i;
  // Only a 280 directly after the marker is the cloning flag; later ones are ordinary values, such
  // as a boolean property.
  if (i < pairs.size() && pairs[i].first == 280) ++i;
  for (; i < pairs.size(); ++i) {
    XEntry e;
    e.code = pairs[i].first;
    e.kind = xvalue_kind(static_cast<std::uint32_t>(e.code));
    e.text = pairs[i].second;
    if (e.numeric()) e.number = std::strtod(e.text.c_str(), nullptr);
    // The second and third coordinates carry the first one's code plus 10 and plus 20. Skipping
    // them keeps name and value entries in step; only the first coordinate's text is kept.
    if (e.kind == XValue::Point) {
      if (i + 1 < pairs.size() && pairs[i + 1].first == e.code + 10) ++i;
      if (i + 1 < pairs.size() && pairs[i + 1].first == e.code + 20) ++i;
    }
    out.push_back(std::move(e));
  }
  return out;
}

// The object an entry of the extension dictionary of `owner` names; nullptr when the
// dictionary or the entry is missing.
const CadObject* extension_entry(const CadDocument& doc, Handle owner, std::string_view name) {
  const std::optional<Handle> xdictionary = doc.xdictionary_of(owner);
  const CadObject* dictionary_object = xdictionary ? doc.object(*xdictionary) : nullptr;
  const Dictionary* dictionary = dictionary_object != nullptr ? dictionary_object->get_if<Dictionary>() : nullptr;
  if (dictionary == nullptr) return nullptr;
  for (const auto& [entry, target] : dictionary->entries) {
    if (entry == name) return doc.object(target);
  }
  return nullptr;
}

// Decimal digits with an optional leading "+" (when allowed), fitting 64 bits.
std::optional<std::uint64_t> property_number(std::string_view digits, bool plus) {
  if (plus && !digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Parsing stops at the first character that is not a digit, so the end check rejects "5x", and
  // the error check rejects numbers beyond 64 bits. A minus sign fails too, since the target is
  // unsigned.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

// The colour a "ColorRGB" entry gives, after the pending "ColorIndex" entry if any.
Color round_trip_color(std::optional<std::int16_t> index, std::uint32_t value) {
  if (!index) return Color::by_layer();
  if (*index == 256 || *index == 257) return Color::from_aci(*index);
  if (*index == 0) return Color::by_block();
  // A non-zero top byte means the value holds no plain RGB, and the index decides. With index 5,
  // 16777216 (0x01000000) gives colour 5, while 16744448 (0xFF8000) gives RGB 255, 128, 0.
  if ((value & 0xFF000000u) != 0) return Color::from_aci(*index);
  return Color::rgb(static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                    static_cast<std::uint8_t>(value));
}

// Reads the entries as a name followed by its value. The number in the name indexes properties, so
// the list must be complete and in its final order before the call.
void apply_round_trip_entries(std::vector<VisualStyleProperty>& properties, const std::vector<XEntry>& entries) {
  using K = PropertyValue::Kind;
  constexpr std::string_view kOp = "RTVSPropertyOp", kPostOp = "RTVSPost2010PropOp", kPost = "RTVSPost2010Prop";
  // Holds the index from a "ColorIndex" entry until a "ColorRGB" entry uses it up.
  std::optional<std::int16_t> pending;
  for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
    const XEntry& name = entries[i];
    if (name.kind != XValue::Text) continue;
    const std::string_view text = name.text;
    const XEntry& value = entries[i + 1];
    // Operation names are recognised first because "RTVSPost2010PropOp39" also starts with the
    // plain property prefix; read that way, "Op39" would have no leading digits and be dropped.
    const bool op = text.starts_with(kPostOp) || text.starts_with(kOp);
    if (!op && !text.starts_with(kPost)) continue;
    ++i;  // the value belongs to its name
    if (op) {
      const auto n = property_number(text.substr(text.starts_with(kPostOp) ? kPostOp.size() : kOp.size()), true);
      // Only a 16-bit value sets an operation, so "RTVSPropertyOp5" followed by a code 90 value
      // changes nothing. A number outside 16 bits is held to the range: 1000000 becomes 32767.
      if (n && value.kind == XValue::Int16 && *n < properties.size()) {
        properties[static_cast<std::size_t>(*n)].operation = truncate_to_int16(value.number);
      }
      continue;
    }
    const std::string_view rest = text.substr(kPost.size());
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    const auto n = property_number(rest.substr(0, digits), false);
    const std::string_view suffix = rest.substr(digits);
    // "RTVSPost2010Prop-30" ends here: the sign leaves no leading digits to parse.
    if (!n) continue;
    if (suffix == "ColorIndex") {
      if (value.numeric()) pending = truncate_to_int16(value.number);
      continue;
    }
    if (*n >= properties.size()) continue;
    PropertyValue& target = properties[static_cast<std::size_t>(*n)].value;
    if (suffix == "ColorRGB") {
      if (!value.numeric()) continue;
      // The bounds admit the same 32 bits written signed or unsigned. Passing through a 64-bit
      // integer lets -1 wrap to 0xFFFFFFFF, where converting a negative double straight to
      // unsigned is undefined.
      const auto bits = static_cast<std::uint32_t>(static_cast<std::int64_t>(std::clamp(value.number, -2147483648.0, 4294967295.0)));
      target = PropertyValue::of_color(round_trip_color(pending, bits));
      pending.reset();
      continue;
    }
    if (!suffix.empty()) continue;
    // The kind the property already has decides how the value is read; the entry cannot change it.
    // A text property takes only text, a numeric one only numbers.
    if (target.kind == K::Text) {
      if (value.kind == XValue::Text) target.text = value.text;
      continue;
    }
    if (!value.numeric()) continue;
    switch (target.kind) {
      case K::Int16:
      case K::Int32: target.integer = truncate_to_int32(value.number); break;
      case K::Double: target.real = value.number; break;
      case K::Bool: target.boolean = value.number != 0.0; break;
      default: break;  // colours come only in the pair above
    }
  }
}

}  // namespace

// Acts on a solid hatch without a gradient that has both colour records and a round-trip entry.
// The entry alone is enough: if its object yields no name, the hatch still becomes a LINEAR
// gradient.
void restore_hatch_gradients(CadDocument& doc) {
  struct Found {
    Handle hatch;
    int first, second;
    std::string name;
  };
  std::vector<Found> found;
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const Entity& e = doc.entity_at(i);
    const auto* h = e.get_if<Hatch>();
    if (h == nullptr || h->gradient_color.enabled || !h->is_solid) continue;
    if (h->common.extras().extended_data.records.empty()) continue;
    const ExtendedDataValue* c1 = first_int16(h->common.extras().extended_data, "GradientColor1ACI");
    const ExtendedDataValue* c2 = first_int16(h->common.extras().extended_data, "GradientColor2ACI");
    if (c1 == nullptr || c2 == nullptr || !h->common.xdictionary_handle) continue;
    const CadObject* dict_object = doc.object(*h->common.xdictionary_handle);
    const Dictionary* dict = dict_object != nullptr ? dict_object->get_if<Dictionary>() : nullptr;
    if (dict == nullptr) continue;
    for (const auto& [entry, target] : dict->entries) {
      // Compares the first 19 characters, the full length of the key, so names with something
      // after it match too. The first match ends the search.
      if (entry.size() <= 18 || entry.compare(0, 19, "ACAD_XREC_ROUNDTRIP") != 0) continue;
      found.push_back({h->common.handle, c1->integer & 0xFF, c2->integer & 0xFF, gradient_name(doc, target)});
      break;
    }
  }
  for (const Found& f : found) {
    Entity* e = doc.entity_mut(f.hatch);
    Hatch* h = e != nullptr ? e->get_if<Hatch>() : nullptr;
    if (h == nullptr) continue;
    HatchGradientPattern& g = h->gradient_color;
    g.enabled = true;
    // Equal colours mark a single-colour gradient, yet both stops, at 0.0 and 1.0, are still
    // written.
    g.is_single_color = f.first == f.second;
    g.colors.clear();
    g.colors.push_back({0.0, index_color(f.first), std::nullopt, std::nullopt});
    g.colors.push_back({1.0, index_color(f.second), std::nullopt, std::nullopt});
    g.name = f.name;
  }
}

void restore_mtext_backgrounds(CadDocument& doc) {
  struct Found {
    Handle mtext;
    double scale;
    Color color;
    std::int32_t flags, transparency;
  };
  std::vector<Found> found;
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const auto* m = doc.entity_at(i).get_if<MText>();
    if (m == nullptr || m->background_fill_flags != 0) continue;
    const std::vector<ExtendedDataRecord>& records = m->common.extras().extended_data.records;
    // The application name is matched without regard to case, so "acad" is found as well.
    const auto acad = std::find_if(records.begin(), records.end(),
                                   [](const ExtendedDataRecord& r) {
                                     return lumetra::base::EqualsIgnoreCaseAscii(r.application_name, "ACAD");
                                   });
    if (acad == records.end()) continue;
    const std::vector<ExtendedDataValue>& v = acad->values;
    const auto begin = std::find_if(v.begin(), v.end(), [](const ExtendedDataValue& x) {
      return x.kind == ExtendedDataKind::String && x.text == "ACAD_MTEXT_BBRT";
    });
    // Needs the opening marker and at least one code with its value after it.
    if (begin == v.end() || v.end() - begin < 3) continue;
    Found f{m->common.handle, 1.0, Color::by_layer(), 0, 0};
    for (std::size_t k = static_cast<std::size_t>(begin - v.begin()) + 1; k + 1 < v.size();) {
      const ExtendedDataValue& x = v[k];
      if (x.kind == ExtendedDataKind::String && x.text == "ACAD_MTEXT_BERT") break;
      // Something other than a 16-bit code where a code is due: move on by one value to find the
      // next code.
      if (x.kind != ExtendedDataKind::Integer16) {
        ++k;
        continue;
      }
      const ExtendedDataValue& value = v[k + 1];
      if (x.integer == 46 && value.kind == ExtendedDataKind::Real) f.scale = value.real;
      if (value.kind == ExtendedDataKind::Integer32) {
        if (x.integer == 64) f.color = background_color(static_cast<std::uint32_t>(value.integer));
        if (x.integer == 91) f.flags = value.integer;
        if (x.integer == 442) f.transparency = value.integer;
      }
      // Unknown codes also skip their value, so a 16-bit value is not mistaken for the next code.
      k += 2;
    }
    // Zero flags mean no background, and then the scale and colour of the group are dropped too.
    if (f.flags != 0) found.push_back(f);
  }
  for (const Found& f : found) {
    Entity* e = doc.entity_mut(f.mtext);
    MText* m = e != nullptr ? e->get_if<MText>() : nullptr;
    if (m == nullptr) continue;
    m->background_fill_flags = f.flags;
    m->background_scale = f.scale;
    m->background_color = f.color;
    m->background_transparency = f.transparency;
  }
}

void restore_visual_style_properties(CadDocument& doc) {
  std::vector<std::pair<Handle, std::vector<XEntry>>> found;
  for (const auto& [h, o] : doc.objects()) {
    const auto* style = o.get_if<VisualStyle>();
    if (style == nullptr || style->properties.size() != 24) continue;
    const CadObject* record = extension_entry(doc, h, "ACAD_XREC_ROUNDTRIP");
    if (record == nullptr || !is_xrecord(*record)) continue;
    found.emplace_back(h, xrecord_entries(*record));
  }
  for (const auto& [h, entries] : found) {
    // Used without a null check because the first pass found a visual style under this handle and
    // nothing in between removes objects.
    auto* style = doc.object_mut(h)->get_if<VisualStyle>();
    std::vector<VisualStyleProperty> properties = style->properties_28();
    // The later properties start at index 28 of the joined list, so "RTVSPost2010Prop30" reaches
    // the third of them. They begin with default values, which stay where the record has no
    // fitting entry.
    const std::vector<VisualStyleProperty> later = VisualStyle::post2010_properties({});
    properties.insert(properties.end(), later.begin(), later.end());
    apply_round_trip_entries(properties, entries);
    style->properties = std::move(properties);
  }
}

// The cell style map and the row triples are independent sources, and either one is enough. A
// style that already has cell styles gets neither.
void restore_table_style_cell_styles(CadDocument& doc) {
  struct Triple {
    std::int32_t data_type = 0, unit_type = 0;
    std::string format;
  };
  struct Found {
    Handle style;
    std::vector<TableStyleCellStyle> cell_styles;
    // Slots run data, title, header, the order in which legacy_block_rows returns the rows. An
    // empty slot leaves its row as it was.
    std::array<std::optional<Triple>, 3> rows;
  };
  std::vector<Found> found;
  for (const auto& [h, o] : doc.objects()) {
    const auto* style = o.get_if<TableStyle>();
    if (style == nullptr || !style->cell_styles.empty()) continue;
    Found f{h, {}, {}};
    const CadObject* map = extension_entry(doc, h, kCellStyleMapEntry);
    // The map may be raw pairs, parsed here, or an already typed object whose styles are copied.
    if (const auto* u = map != nullptr ? map->get_if<UnknownObject>() : nullptr;
        u != nullptr && u->dxf_name == "CELLSTYLEMAP" && u->raw_dxf_codes) {
      f.cell_styles = io::dxf::cell_styles_of_pairs(*u->raw_dxf_codes);
    } else if (const auto* a = map != nullptr ? map->get_if<Auxiliary>() : nullptr) {
      if (const auto* m = std::get_if<CellStyleMapData>(&a->data)) f.cell_styles = m->styles;
    }
    const CadObject* record = extension_entry(doc, h, "ACAD_XREC_ROUNDTRIP");
    const std::vector<XEntry> entries = record != nullptr ? xrecord_entries(*record) : std::vector<XEntry>{};
    auto at = std::find_if(entries.begin(), entries.end(), [](const XEntry& e) {
      return e.kind == XValue::Text && e.text == kLegacyTableStyleKey;
    });
    if (at != entries.end()) ++at;
    for (std::size_t slot = 0; slot < 3 && at != entries.end(); ++slot) {
      std::array<const XEntry*, 3> t{};
      // A group code 102 starts another key, so it ends the block and its entries are not drawn
      // into a triple.
      std::size_t taken = 0;
      while (taken < 3 && at != entries.end() && at->code != 102) t[taken++] = &*at++;
      if (taken < 3) break;
      // A triple with wrong kinds leaves its slot empty but still uses up its turn, so the triples
      // after it keep their own rows.
      if (t[0]->kind != XValue::Int32 || t[1]->kind != XValue::Int32) continue;
      f.rows[slot] = Triple{static_cast<std::int32_t>(t[0]->number), static_cast<std::int32_t>(t[1]->number),
                            t[2]->kind == XValue::Text ? t[2]->text : std::string()};
    }
    if (!f.cell_styles.empty() || f.rows[0] || f.rows[1] || f.rows[2]) found.push_back(std::move(f));
  }
  for (Found& f : found) {
    auto* style = doc.object_mut(f.style)->get_if<TableStyle>();
    for (TableStyleCellStyle& c : f.cell_styles) {
      // Read before c is moved into the list.
      const auto id = static_cast<std::uint32_t>(c.style_id);
      style->cell_styles.push_back({id, std::move(c)});
    }
    const std::array<TableRowStyle*, 3> rows = legacy_block_rows(*style);
    for (std::size_t k = 0; k < 3; ++k) {
      if (!f.rows[k]) continue;
      rows[k]->data_type = f.rows[k]->data_type;
      rows[k]->unit_type = f.rows[k]->unit_type;
      rows[k]->format_string = f.rows[k]->format;
    }
  }
}

}  // namespace dwgforge::io::dwg
