/*
 * Fits a document to a target DWG version by adding records that carry newer style data,
 * completing viewport headers and dropping style dictionaries. Each needs_ function tells, without
 * changing anything, whether its add_ or prune_ partner has work to do, and the partner does
 * nothing when the answer is no. Visual styles and table styles both store their data through
 * roundtrip_xrecord, in one XRECORD per style, so each replaces its own keyed values there and
 * leaves the others in place. Cell styles additionally go into a map object in the style's
 * extension dictionary. Styles are handled in handle order, so new handles come out the same on
 * each run.
 */
#include "io/dwg/roundtrip_records.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "classes/standard_classes.h"
#include "io/dwg/object_readers.h"
#include "objects/auxiliary_object.h"
#include "tables/name_key.h"

namespace dwgforge::io::dwg {
namespace {

// The first two are property indexes and both ends count: 28 to 57 is 30 properties. A style
// therefore needs at least 58 properties, which is what the "size() > kLastLater" tests ask for.
constexpr std::size_t kFirstLater = 28, kLastLater = 57, kOperationSlots = 63;

bool acts_on(DwgVersion target) { return target == DwgVersion::AC1018 || target == DwgVersion::AC1021; }

// Writes the properties as a flat list in which each 102 key is followed by exactly one value;
// add_visual_style_roundtrip relies on that when it removes an older list. An Int32 property 30
// holding 5 gives 102 "RTVSPost2010Prop30", 90 5, 102 "RTVSPost2010PropOp30" and 70 with its
// operation. The caller must pass more than kLastLater properties, as the index is not checked.
std::vector<XRecordValue> later_properties(const std::vector<VisualStyleProperty>& properties) {
  std::vector<XRecordValue> out;
  for (std::size_t i = kFirstLater; i <= kLastLater; ++i) {
    const VisualStyleProperty& p = properties[i];
    const std::string key = "RTVSPost2010Prop" + std::to_string(i);
    const PropertyValue& v = p.value;
    switch (v.kind) {
      case PropertyValue::Kind::Color: {
        out.push_back(XRecordValue::of_text(102, key + "ColorIndex"));
        out.push_back(XRecordValue::of_integer(90, v.color.to_aci()));
        out.push_back(XRecordValue::of_text(102, key + "ColorRGB"));
        // Red, green and blue are packed from high to low: 255, 128, 0 gives 0xFF8000, or
        // 16744448. A color of another kind gets 0xFF000000, which the cast below turns into
        // -16777216; its index was already written above.
        const std::uint32_t rgb = v.color.kind == ColorKind::Rgb
                                      ? (std::uint32_t(v.color.r) << 16) | (std::uint32_t(v.color.g) << 8) | v.color.b
                                      : 0xFF000000u;
        out.push_back(XRecordValue::of_integer(90, static_cast<std::int32_t>(rgb)));
        break;
      }
      case PropertyValue::Kind::Int16:
      case PropertyValue::Kind::Int32:
        out.push_back(XRecordValue::of_text(102, key));
        out.push_back(XRecordValue::of_integer(90, v.integer));
        break;
      case PropertyValue::Kind::Double:
        out.push_back(XRecordValue::of_text(102, key));
        out.push_back(XRecordValue::of_real(140, v.real));
        break;
      case PropertyValue::Kind::Bool:
        out.push_back(XRecordValue::of_text(102, key));
        out.push_back(XRecordValue::of_integer(280, v.boolean ? 1 : 0));
        break;
      case PropertyValue::Kind::Text:
        out.push_back(XRecordValue::of_text(102, key));
        out.push_back(XRecordValue::of_text(1, v.text));
        break;
    }
    out.push_back(XRecordValue::of_text(102, "RTVSPost2010PropOp" + std::to_string(i)));
    out.push_back(XRecordValue::of_integer(70, p.operation));
  }
  // All 63 slots are written whatever the style holds. With 58 properties, slots 58 to 62 get the
  // operation 1.
  for (std::size_t j = 0; j < kOperationSlots; ++j) {
    out.push_back(XRecordValue::of_text(102, "RTVSPropertyOp" + std::to_string(j)));
    out.push_back(XRecordValue::of_integer(70, j < properties.size() ? properties[j].operation : 1));
  }
  return out;
}

// The "ACAD_XREC_ROUNDTRIP" record of the object, typed, made when missing. One a DWG
// read kept as pairs is turned into the typed record under its own handle first, so
// that its other entries stay and the dictionary keeps naming it.
XRecord* roundtrip_xrecord(CadDocument& doc, Handle owner) {
  if (const std::optional<Handle> x = doc.xdictionary_of(owner)) {
    const CadObject* d = doc.object(*x);
    const Dictionary* dict = d != nullptr ? d->get_if<Dictionary>() : nullptr;
    const std::optional<Handle> entry =
        dict != nullptr ? Dictionary::find_entry(dict->entries, "ACAD_XREC_ROUNDTRIP") : std::nullopt;
    const CadObject* target = entry ? doc.object(*entry) : nullptr;
    const UnknownObject* u = target != nullptr ? target->get_if<UnknownObject>() : nullptr;
    if (u != nullptr && u->raw_dxf_codes && ascii_upper(u->dxf_name) == "XRECORD") {
      // The typed record is complete before set_object replaces the object that u points into; u
      // must not be used after that.
      XRecord typed = xrecord_of(*u);
      typed.name = "ACAD_XREC_ROUNDTRIP";
      doc.set_object(*entry, std::move(typed));
    }
  }
  // Runs after the conversion, so a record that was kept as pairs is already typed when it is
  // looked up. The result is null when the handle leads to no XRecord, and callers skip the style
  // then.
  CadObject* o = doc.object_mut(doc.ensure_roundtrip_xrecord(owner));
  return o != nullptr ? o->get_if<XRecord>() : nullptr;
}

// The shared prefix covers the property keys, their operation keys and the slot keys that
// later_properties writes.
bool is_rtvs_key(const XRecordValue& v) {
  return v.code == 102 && v.type == XRecordValue::Type::Text && v.text.size() >= 4 && v.text.compare(0, 4, "RTVS") == 0;
}

}  // namespace

bool needs_visual_style_roundtrip(const CadDocument& doc, DwgVersion target) {
  if (!acts_on(target)) return false;
  return std::any_of(doc.objects().begin(), doc.objects().end(), [](const auto& entry) {
    const auto* s = entry.second.template get_if<VisualStyle>();
    return s != nullptr && s->properties.size() > kLastLater;
  });
}

// The properties are copied out first because the loop below may add objects to the document it
// would otherwise be walking. A repeated run leaves one set of values, since the earlier set is
// dropped before the new one is appended.
void add_visual_style_roundtrip(CadDocument& doc, DwgVersion target) {
  if (!acts_on(target)) return;
  std::vector<std::pair<Handle, std::vector<VisualStyleProperty>>> styles;
  for (const auto& [handle, o] : doc.objects()) {
    if (const auto* s = o.get_if<VisualStyle>(); s != nullptr && s->properties.size() > kLastLater) {
      styles.emplace_back(handle, s->properties);
    }
  }
  std::sort(styles.begin(), styles.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (!styles.empty()) doc.compute_handle_seed();
  for (const auto& [handle, properties] : styles) {
    std::vector<XRecordValue> added = later_properties(properties);
    XRecord* x = roundtrip_xrecord(doc, handle);
    // The style's own record names its extension dictionary.
    if (CadObject* o = doc.object_mut(handle); o != nullptr && o->get_if<VisualStyle>() != nullptr) {
      // Asked for after roundtrip_xrecord, which may have just created the dictionary.
      o->get_if<VisualStyle>()->xdictionary_handle = doc.xdictionary_of(handle);
    }
    if (x == nullptr) continue;
    std::vector<XRecordValue> kept;
    for (std::size_t i = 0; i < x->values.size(); ++i) {
      if (is_rtvs_key(x->values[i])) {
        // In the list A, key, value, B the index moves from the key to its value, the loop steps
        // on to B, and A and B remain. A key at the very end just ends the loop.
        ++i;  // the value after the key goes with it
        continue;
      }
      kept.push_back(x->values[i]);
    }
    kept.insert(kept.end(), added.begin(), added.end());
    x->values = std::move(kept);
  }
}

// The order data, title, header must match kLegacyRowCodes, which is indexed by the same position.
// The pointers live as long as the style passed in.
std::array<TableRowStyle*, 3> legacy_block_rows(TableStyle& style) {
  return {&style.data_row, &style.title_row, &style.header_row};
}

// Yields ten values: the key and three for each of the three rows. The key has code 102 and the
// row values must not, because add_table_style_roundtrip takes the next 102 as the end of the
// block.
std::vector<XRecordValue> legacy_table_style_block(const TableStyle& style) {
  std::vector<XRecordValue> out{XRecordValue::of_text(102, std::string(kLegacyTableStyleKey))};
  // A copy, because legacy_block_rows hands out pointers that can change the style.
  TableStyle copy = style;
  const std::array<TableRowStyle*, 3> rows = legacy_block_rows(copy);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    out.push_back(XRecordValue::of_integer(kLegacyRowCodes[k].data_type, rows[k]->data_type));
    out.push_back(XRecordValue::of_integer(kLegacyRowCodes[k].unit_type, rows[k]->unit_type));
    out.push_back(XRecordValue::of_text(kLegacyRowCodes[k].format, rows[k]->format_string));
  }
  return out;
}

namespace {

// The table styles that hold cell styles, in handle order, each with a copy of them.
std::vector<TableStyleSummary> styles_with_cell_styles(const CadDocument& doc) {
  std::vector<TableStyleSummary> styles = doc.table_style_summaries();
  std::erase_if(styles, [](const TableStyleSummary& s) { return s.cell_styles.empty(); });
  std::sort(styles.begin(), styles.end(), [](const auto& a, const auto& b) { return a.handle < b.handle; });
  return styles;
}

// Whether the style's extension dictionary names a cell style map.
bool filed_cell_style_map(const CadDocument& doc, Handle h) {
  // The first entry with the name decides: if its object is missing or of another kind the answer
  // is no, even if a later entry would fit. A typed map and one kept as DXF pairs both count.
  const std::optional<Handle> x = doc.xdictionary_of(h);
  const CadObject* xo = x ? doc.object(*x) : nullptr;
  const Dictionary* dict = xo != nullptr ? xo->get_if<Dictionary>() : nullptr;
  if (dict == nullptr) return false;
  for (const auto& [name, target] : dict->entries) {
    if (!eq_ignore_ascii_case(name, kCellStyleMapEntry)) continue;
    const CadObject* o = doc.object(target);
    if (o == nullptr) return false;
    if (const auto* a = o->get_if<Auxiliary>()) return a->kind == AuxiliaryKind::CellStyleMap;
    const auto* u = o->get_if<UnknownObject>();
    return u != nullptr && u->raw_dxf_codes && ascii_upper(u->dxf_name) == "CELLSTYLEMAP";
  }
  return false;
}

// Files the copy of a style's named cell styles that its summary holds as a CELLSTYLEMAP under
// kCellStyleMapEntry in its extension dictionary.
void file_cell_style_map(CadDocument& doc, const TableStyleSummary& summary) {
  const Handle h = summary.handle;
  std::vector<TableStyleCellStyle> cell_styles;
  for (const TableStyleEntry& e : summary.cell_styles) cell_styles.push_back(e.style);
  const Handle x = doc.ensure_xdictionary(h);
  // The summary's handle must still lead to a TableStyle, since neither step is checked.
  doc.object_mut(h)->get_if<TableStyle>()->xdictionary_handle = x;
  // A map an earlier run filed, or a read kept, is refreshed in place.
  Dictionary* dict = doc.object_mut(x) != nullptr ? doc.object_mut(x)->get_if<Dictionary>() : nullptr;
  bool refreshed = false;
  if (dict != nullptr) {
    for (const auto& [name, target_handle] : dict->entries) {
      if (!eq_ignore_ascii_case(name, kCellStyleMapEntry)) continue;
      CadObject* o = doc.object_mut(target_handle);
      if (o == nullptr) break;
      if (auto* a = o->get_if<Auxiliary>(); a != nullptr && a->kind == AuxiliaryKind::CellStyleMap) {
        // Replacing the data alone keeps the map's handle, owner and reactors, so the dictionary
        // entry stays right.
        a->data = CellStyleMapData{cell_styles};
        refreshed = true;
      } else if (auto* u = o->get_if<UnknownObject>();
                 u != nullptr && u->raw_dxf_codes && ascii_upper(u->dxf_name) == "CELLSTYLEMAP") {
        // The body's pairs give way to the new ones; the head and extended data stay.
        DxfPairs body;
        append_cell_style_map_pairs(cell_styles, body);
        DxfPairs pairs;
        // The new body takes the place of everything from the first 100 up to the first 1001.
        // Codes 5, 330, 100, 90, 1001, 1070 become 5, 330, the new body, 1001, 1070; later 100
        // pairs go with the old body.
        bool in_body = false, after_body = false;
        for (const auto& pair : *u->raw_dxf_codes) {
          if (pair.first == 100 && !in_body) {
            in_body = true;
            pairs.insert(pairs.end(), body.begin(), body.end());
          }
          if (pair.first == 1001) after_body = true;
          if (!in_body || after_body) pairs.push_back(pair);
        }
        // Pairs without any subclass marker have no body to replace, so the new one goes at the
        // end.
        if (!in_body) pairs.insert(pairs.end(), body.begin(), body.end());
        u->raw_dxf_codes = std::move(pairs);
        refreshed = true;
      }
      break;
    }
  }
  if (!refreshed) {
    // The new object is of a kind that needs an entry among the drawing's classes; one already
    // there is kept.
    if (!doc.classes.contains("CELLSTYLEMAP")) doc.classes.add(classes::standard_class("CELLSTYLEMAP", "AcDbCellStyleMap"));
    Auxiliary a = new_auxiliary(AuxiliaryKind::CellStyleMap);
    a.handle = doc.allocate_handle();
    a.owner_handle = x;
    a.reactors = {x};
    a.data = CellStyleMapData{std::move(cell_styles)};
    const Handle made = a.handle;
    doc.set_object(made, CadObject(std::move(a)));
    // Looked up again instead of reusing the pointer from before set_object put another object
    // into the document.
    dict = doc.object_mut(x) != nullptr ? doc.object_mut(x)->get_if<Dictionary>() : nullptr;
    if (dict != nullptr) {
      // An entry spelled exactly like this one, whose target was missing or no cell style map,
      // gives way to the new one.
      std::erase_if(dict->entries, [](const auto& e) { return e.first == kCellStyleMapEntry; });
      dict->entries.emplace_back(std::string(kCellStyleMapEntry), made);
    }
  }
}

}  // namespace

namespace {

// Whether the named-object dictionary's entry of that name goes for the target.
bool pruned_entry(const CadDocument& doc, const std::string& name, DwgVersion target) {
  // For AC1014 the table style entry goes, and so does the multileader one. For AC1018 the table
  // style entry stays, and the multileader one stays if its class is registered. From AC1021 on
  // nothing goes.
  if (name == "ACAD_TABLESTYLE") return target < DwgVersion::AC1018;
  if (name == "ACAD_MLEADERSTYLE") {
    const bool with_class = target >= DwgVersion::AC1018 && doc.classes.get_by_name("MLEADERSTYLE") != nullptr;
    return target < DwgVersion::AC1021 && !with_class;
  }
  return false;
}

// Null for a missing root and for an empty one alike, so callers need no separate test for
// entries.
const Dictionary* named_objects(const CadDocument& doc) {
  const CadObject* o = doc.object(doc.header.named_objects_dictionary_handle);
  const Dictionary* d = o != nullptr ? o->get_if<Dictionary>() : nullptr;
  return d != nullptr && !d->entries.empty() ? d : nullptr;
}

}  // namespace

namespace {

// The viewport entities no VX record names, with their on flags, in entity order.
std::vector<std::pair<Handle, bool>> viewports_without_headers(const CadDocument& doc) {
  std::vector<std::pair<Handle, bool>> out;
  std::unordered_set<Handle> named;
  for (const auto& e : doc.vx_table) named.insert(e.record.viewport_entity_handle);
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const Entity& e = doc.entity_at(i);
    const auto* vp = e.get_if<Viewport>();
    if (vp == nullptr || named.contains(e.common().handle)) continue;
    out.emplace_back(e.common().handle, vp->status.is_on);
  }
  return out;
}

// The R12 road writes its own viewport entity headers.
bool completes_viewport_headers(DwgVersion target) {
  return target == DwgVersion::AC1012 || target == DwgVersion::AC1014;
}

}  // namespace

bool needs_viewport_entity_headers(const CadDocument& doc, DwgVersion target) {
  return completes_viewport_headers(target) && !viewports_without_headers(doc).empty();
}

// The missing viewports are listed before the first record is added, so the additions do not
// affect the list.
void add_viewport_entity_headers(CadDocument& doc, DwgVersion target) {
  if (!completes_viewport_headers(target)) return;
  const std::vector<std::pair<Handle, bool>> missing = viewports_without_headers(doc);
  if (missing.empty()) return;
  auto add = [&](std::string name, Handle viewport, bool on) {
    VxRecord r;
    r.name = std::move(name);
    r.handle = doc.allocate_handle();
    r.viewport_entity_handle = viewport;
    r.on = on;
    r.flags = 1;
    doc.vx_table.insert_unique(r);
    return r.handle;
  };
  // An empty table first gets a nameless record that points to no viewport and is off.
  if (doc.vx_table.empty()) add("", kNoHandle, false);
  for (const auto& [viewport, on] : missing) {
    // True for one viewport at most, because the record made for it becomes the current one. With
    // an empty table, no current viewport and three missing ones, the names are "", "1", "" and
    // "".
    const bool first = doc.header.current_viewport_handle == kNoHandle;
    const Handle made = add(first ? "1" : "", viewport, on);
    if (first) doc.header.current_viewport_handle = made;
  }
}

bool needs_style_dictionary_pruning(const CadDocument& doc, DwgVersion target) {
  if (target == DwgVersion::AC1009 || target >= DwgVersion::AC1021) return false;
  const Dictionary* nod = named_objects(doc);
  return nod != nullptr && std::any_of(nod->entries.begin(), nod->entries.end(),
                                       [&](const auto& e) { return pruned_entry(doc, e.first, target); });
}

void prune_style_dictionaries(CadDocument& doc, DwgVersion target) {
  if (!needs_style_dictionary_pruning(doc, target)) return;
  // The check above has already found this dictionary, so the lookup cannot come back null.
  Dictionary& nod = *doc.object_mut(doc.header.named_objects_dictionary_handle)->get_if<Dictionary>();
  std::vector<Handle> removed;
  std::erase_if(nod.entries, [&](const auto& e) {
    if (!pruned_entry(doc, e.first, target)) return false;
    // The handles are noted while the entries go, and the objects are taken afterwards, when the
    // root dictionary is no longer being edited.
    removed.push_back(e.second);
    return true;
  });
  for (Handle h : removed) {
    // The dictionary is moved out of the document and held here, so its entries can still be read
    // while the objects they list are removed. This goes one level down: what those objects refer
    // to in turn stays.
    std::optional<CadObject> gone = doc.take_object(h);
    if (!gone) continue;
    if (const auto* d = gone->get_if<Dictionary>()) {
      for (const auto& [name, listed] : d->entries) doc.take_object(listed);
    }
  }
}

// The upper bound is open: AC1021 still needs the records and AC1024 does not.
bool needs_table_style_roundtrip(const CadDocument& doc, DwgVersion target) {
  if (target >= DwgVersion::AC1024 || target == DwgVersion::AC1009) return false;
  return std::any_of(doc.objects().begin(), doc.objects().end(), [](const auto& entry) {
    const auto* s = entry.second.template get_if<TableStyle>();
    return s != nullptr && !s->cell_styles.empty();
  });
}

bool needs_cell_style_maps(const CadDocument& doc) {
  for (const auto& [h, o] : doc.objects()) {
    const auto* s = o.get_if<TableStyle>();
    if (s == nullptr || s->cell_styles.empty()) continue;
    if (!filed_cell_style_map(doc, h)) return true;
  }
  return false;
}

// Makes the missing maps and leaves those already filed as they are, whereas
// add_table_style_roundtrip refreshes every one.
void add_cell_style_maps(CadDocument& doc) {
  if (!needs_cell_style_maps(doc)) return;
  doc.compute_handle_seed();
  for (const TableStyleSummary& s : styles_with_cell_styles(doc)) {
    if (!filed_cell_style_map(doc, s.handle)) file_cell_style_map(doc, s);
  }
}

// Every style with cell styles gets its map. Targets up to AC1018 also get the legacy row block in
// the XRECORD, so for AC1021 the loop stops after the map.
void add_table_style_roundtrip(CadDocument& doc, DwgVersion target) {
  if (!needs_table_style_roundtrip(doc, target)) return;
  // New records take handles above every handle held.
  doc.compute_handle_seed();
  for (const TableStyleSummary& s : styles_with_cell_styles(doc)) {
    const Handle h = s.handle;
    file_cell_style_map(doc, s);
    // Copied because roundtrip_xrecord may add objects before the style is used again.
    const TableStyle style = *doc.object(h)->get_if<TableStyle>();
    if (target > DwgVersion::AC1018) continue;
    XRecord* r = roundtrip_xrecord(doc, h);
    if (r == nullptr) continue;
    std::vector<XRecordValue>& values = r->values;
    const auto begin = std::find_if(values.begin(), values.end(), [](const XRecordValue& v) {
      return v.type == XRecordValue::Type::Text && v.text == kLegacyTableStyleKey;
    });
    const std::vector<XRecordValue> block = legacy_table_style_block(style);
    if (begin == values.end()) {
      values.insert(values.end(), block.begin(), block.end());
      continue;
    }
    // The old block runs to the next 102 or to the end of the values. With the block followed by
    // 102 and 70 of another key, those two stay and the new block lands in front of them.
    const auto end = std::find_if(begin + 1, values.end(), [](const XRecordValue& v) { return v.code == 102; });
    const auto at = values.erase(begin, end);
    // Uses the position erase returned, as begin and end no longer hold after it.
    values.insert(at, block.begin(), block.end());
  }
}

}  // namespace dwgforge::io::dwg
