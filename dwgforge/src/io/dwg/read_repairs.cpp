/*
 * Repairs a CadDocument after its records have been read: it moves handles that collide, fills in
 * header values that follow from other objects, and rebuilds missing space block records. The
 * functions share no state of their own; they work on the document passed in, or on a list of raw
 * extended data blocks. New handles come from the document's allocator or from a search that
 * starts at the header's handle seed. When a record changes handle, the references the function
 * knows of are moved with it. Objects may be typed or kept as raw DXF pairs, so the helpers at the
 * top read both forms.
 */
#include "io/dwg/read_repairs.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "document/cad_document.h"
#include "document/handle_repair.h"
#include "entities/entity.h"
#include "io/dwg/builder_lookups.h"
#include "io/dwg/eed_decoder.h"
#include "io/dxf/reader/dxf_pair.h"
#include "io/dxf/reader/layout_completion.h"
#include "tables/name_key.h"
#include "xdata/style_extended_data.h"

namespace dwgforge::io::dwg {
namespace {

// The first value under the code in the body of an object kept as its pairs.
std::optional<std::string> body_text(const UnknownObject& u, std::int32_t code) {
  if (!u.raw_dxf_codes) return std::nullopt;
  // Pairs ahead of the first 100 marker are skipped, so a 330 or other code in the object's common
  // header is not mistaken for the body's own. With pairs 330, 100, 330, a search for 330 returns
  // the second one.
  bool body = false;
  for (const auto& [c, text] : *u.raw_dxf_codes) {
    if (c == 100) body = true;
    if (body && c == code) return text;
  }
  return std::nullopt;
}

// Sets u even when the answer is false: it is null for a typed object and non-null for an unknown
// object of another name. Use it only after a true result.
bool kept_as(const CadObject& o, std::string_view name, const UnknownObject*& u) {
  u = o.get_if<UnknownObject>();
  return u != nullptr && eq_ignore_ascii_case(u->dxf_name, name);
}

std::optional<std::string> variable_value(const CadObject& o) {
  if (const auto* v = o.get_if<DictionaryVariable>()) return v->value;
  const UnknownObject* u = nullptr;
  return kept_as(o, "DICTIONARYVAR", u) ? body_text(*u, 1) : std::nullopt;
}

// A SCALE's name, paper units and drawing units.
std::optional<Scale> scale_of(const CadObject& o) {
  if (const auto* s = o.get_if<Scale>()) return *s;
  const UnknownObject* u = nullptr;
  if (!kept_as(o, "SCALE", u)) return std::nullopt;
  Scale s;
  s.name = body_text(*u, 300).value_or("");
  auto real = [&](std::int32_t code) {
    const std::optional<std::string> t = body_text(*u, code);
    return t ? io::dxf::parse_real(io::dxf::str_trim(*t)) : std::nullopt;
  };
  // A missing or unparsable number becomes 0.0, and take_current_annotation_scale passes over a
  // scale whose drawing units are 0.
  s.paper_units = real(140).value_or(0.0);
  s.drawing_units = real(141).value_or(0.0);
  return s;
}

// The layout's block record reference moved to `to`: a Layout record's, or the
// AcDbLayout 330 of a LAYOUT kept as its pairs.
void move_layout_block_record(CadObject& o, Handle to) {
  if (auto* layout = o.get_if<Layout>()) {
    layout->block_record_handle = to;
    return;
  }
  auto* u = o.get_if<UnknownObject>();
  if (u == nullptr || !u->raw_dxf_codes) return;
  bool in_layout = false;
  for (auto& [code, text] : *u->raw_dxf_codes) {
    // Each 100 marker opens or closes the section, so a 330 under an earlier marker, or before
    // any, stays as it is. Only the first 330 inside AcDbLayout is rewritten.
    if (code == 100) in_layout = io::dxf::str_trim(text) == "AcDbLayout";
    if (in_layout && code == 330) {
      text = handle_hex(to);
      return;
    }
  }
}

}  // namespace

void raise_seed_above(CadDocument& doc, Handle largest_in_map) {
  const Handle m = handle_next(largest_in_map);
  // The seed is only ever raised; one that already lies past the largest handle in the map is
  // kept.
  if (doc.header.handseed < m) doc.header.handseed = m;
}

void give_block_records_own_boundaries(CadDocument& doc) {
  std::unordered_set<Handle> used;
  used.reserve(doc.objects().size() + doc.entity_count());
  for (const auto& [h, o] : doc.objects()) used.insert(h);
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const Entity& e = doc.entity_at(i);
    // Handles of block boundaries are left out, because those are the ones being made unique. In
    // this set they would count as taken by something else.
    if (e.kind() != EntityKind::Block && e.kind() != EntityKind::BlockEnd) used.insert(e.handle());
  }
  auto table = [&used](const auto& t) {
    used.insert(t.handle);
    used.reserve(used.size() + t.size());
    for (const auto& entry : t) used.insert(entry.record.handle);
  };
  for_each_symbol_table(doc, table);
  // Without a seed the search starts at 1, and the loop below steps over handles in use.
  Handle next = doc.header.handseed != kNoHandle ? doc.header.handseed : 1;
  make_block_boundaries_unique(doc, used, [&next](const std::unordered_set<Handle>& taken) {
    while (taken.count(next) != 0) next = handle_next(next);
    const Handle given = next;
    // Moving on past the handle just given keeps two calls from returning the same one.
    next = handle_next(next);
    return given;
  });
  doc.header.handseed = std::max(doc.header.handseed, next);
}

// Gives a new handle to each table record that sits on a handle the file lists but that the file
// did not give to a record of that table. If the file lists 10 and 11 and gave only 11 to layers,
// a layer on 10 moves and one on 11 stays. file.listed must be sorted, since it is searched with
// binary_search. Returns the number of handles taken.
std::size_t move_records_off_file_handles(CadDocument& doc, const FileRecordHandles& file) {
  HeaderVariables& hv = doc.header;
  std::size_t taken = 0;
  auto repair = [&](auto& table, const std::unordered_set<Handle>& given, std::initializer_list<Handle*> references) {
    // Handles are collected first and replaced afterwards, so the test runs on the table as it was
    // read.
    std::vector<Handle> listed;
    for (const auto& entry : table) {
      const Handle h = entry.record.handle;
      if (h != kNoHandle && given.count(h) == 0 && std::binary_search(file.listed.begin(), file.listed.end(), h)) {
        listed.push_back(h);
      }
    }
    for (const Handle h : listed) {
      const Handle fresh = doc.allocate_handle();
      ++taken;
      for (auto& entry : table) {
        if (entry.record.handle == h) entry.record.handle = fresh;
      }
      for (Handle* reference : references) {
        if (*reference == h) *reference = fresh;
      }
    }
  };
  // Each table is passed with the header fields that refer to its records, so an equal number in
  // another table's field is not changed by mistake.
  repair(doc.layers, file.layers, {&hv.current_layer_handle});
  repair(doc.line_types, file.line_types,
         {&hv.current_linetype_handle, &hv.continuous_linetype_handle, &hv.bylayer_linetype_handle,
          &hv.byblock_linetype_handle, &hv.dim_linetype_handle, &hv.dim_ext1_linetype_handle,
          &hv.dim_ext2_linetype_handle});
  repair(doc.text_styles, file.text_styles, {&hv.current_text_style_handle, &hv.dim_text_style_handle});
  repair(doc.dim_styles, file.dim_styles, {&hv.current_dim_style_handle});
  repair(doc.views, file.views, {});
  repair(doc.ucss, file.ucss, {});
  repair(doc.vports, file.vports, {});
  repair(doc.app_ids, file.app_ids, {});
  return taken;
}

// Derives the layer name from the header's handle. If no layer has that handle, the name is
// cleared rather than left stale.
void name_current_layer(CadDocument& doc) {
  HeaderVariables& hv = doc.header;
  for (const auto& entry : doc.layers) {
    if (entry.record.handle == hv.current_layer_handle) {
      hv.clayer = entry.record.name;
      return;
    }
  }
  hv.clayer.clear();
}

// On a clash the dimension style moves and the block record keeps its handle, so layouts and
// entities that refer to the block need no change. The header's current style follows the move.
std::size_t separate_dim_styles_from_block_records(CadDocument& doc) {
  if (doc.dim_styles.size() == 0 || doc.block_records.size() == 0) return 0;
  std::unordered_set<Handle> blocks;
  for (const auto& entry : doc.block_records) blocks.insert(entry.record.handle);
  std::vector<Handle> shared;
  for (const auto& entry : doc.dim_styles) {
    if (blocks.count(entry.record.handle) != 0) shared.push_back(entry.record.handle);
  }
  for (const Handle h : shared) {
    const Handle fresh = doc.allocate_handle();
    for (auto& entry : doc.dim_styles) {
      if (entry.record.handle == h) entry.record.handle = fresh;
    }
    if (doc.header.current_dim_style_handle == h) doc.header.current_dim_style_handle = fresh;
  }
  return shared.size();
}

// Turns the no-load mark in a definition's extended data into its not_loaded flag, and removes the
// mark so the state is held in one place. It relies on unloaded_definitions returning only
// underlay definitions that have an extended data entry.
std::size_t mark_unloaded_underlay_definitions(CadDocument& doc) {
  const std::vector<Handle> marked = underlays::unloaded_definitions(doc);
  for (Handle h : marked) {
    auto x = doc.extended_data.find(h);
    std::vector<ExtendedDataRecord>& records = x->second.records;
    records.erase(std::remove_if(records.begin(), records.end(), is_noload_mark), records.end());
    // The entry goes only when it holds neither decoded records nor raw data; other applications'
    // data keeps it alive.
    if (records.empty() && x->second.raw_dwg_eed.empty()) doc.extended_data.erase(x);
    doc.object_mut(h)->get_if<UnderlayDefinition>()->not_loaded = true;
  }
  return marked.size();
}

// Copies style names into multilines by handle, from typed styles and from those kept as pairs,
// where code 2 holds the name. A multiline with no style handle, or with one that matches no
// style, keeps the name it has.
void name_mline_styles(CadDocument& doc) {
  std::unordered_map<Handle, std::string> names;
  for (const auto& [h, o] : doc.objects()) {
    const UnknownObject* u = nullptr;
    if (const auto* style = o.get_if<MLineStyle>()) {
      names.emplace(h, style->name);
    } else if (kept_as(o, "MLINESTYLE", u)) {
      if (std::optional<std::string> name = body_text(*u, 2)) names.emplace(h, std::move(*name));
    }
  }
  if (names.empty()) return;
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const MLine* m = doc.entity_at(i).get_if<MLine>();
    if (m == nullptr || !m->style_handle) continue;
    auto it = names.find(*m->style_handle);
    if (it != names.end() && it->second != m->style_name) doc.entity_mut_at(i)->get_if<MLine>()->style_name = it->second;
  }
}

// Rebuilds the model or paper space block record when the header names a handle that no block
// record has. A null header handle is skipped. Returns the number of records inserted.
std::size_t restore_space_block_records(CadDocument& doc) {
  std::size_t made = 0;
  const std::pair<Handle*, const char*> spaces[] = {{&doc.header.model_space_block_handle, "*Model_Space"},
                                                    {&doc.header.paper_space_block_handle, "*Paper_Space"}};
  for (const auto& [reference, name] : spaces) {
    Handle h = *reference;
    if (h == kNoHandle) continue;
    if (std::any_of(doc.block_records.begin(), doc.block_records.end(),
                    [h](const auto& entry) { return entry.record.handle == h; })) {
      continue;
    }
    // The handle may already belong to an object, a table, a layer or an entity. The record then
    // gets a new one, and the header, layouts and entity owners that pointed to the old handle are
    // redirected.
    const bool taken = doc.object(h) != nullptr || h == doc.layers.handle || h == doc.line_types.handle ||
                       h == doc.text_styles.handle || h == doc.dim_styles.handle || doc.entity(h) != nullptr ||
                       std::any_of(doc.layers.begin(), doc.layers.end(),
                                   [h](const auto& entry) { return entry.record.handle == h; });
    if (taken) {
      const Handle n = doc.allocate_handle();
      *reference = n;
      for (const auto& [handle, object] : doc.objects()) {
        if (io::dxf::layout_block_record(object) == std::optional<Handle>(h)) {
          move_layout_block_record(*doc.object_mut(handle), n);
        }
      }
      for (std::size_t i = 0; i < doc.entity_count(); ++i) {
        if (doc.entity_at(i).common().owner_handle == h) doc.entity_mut_at(i)->common().owner_handle = n;
      }
      // The searches below compare with h, so it must be the new handle for them to find the
      // layouts and entities just redirected.
      h = n;
    }
    BlockRecord record;
    record.name = name;
    record.handle = h;
    record.block_entity_handle = doc.allocate_handle();
    record.block_end_handle = doc.allocate_handle();
    for (const auto& [handle, object] : doc.objects()) {
      if (io::dxf::layout_block_record(object) == std::optional<Handle>(h)) {
        record.layout_handle = handle;
        break;
      }
    }
    // A record of that name under another handle stays; the handles taken stay taken.
    if (doc.block_records.contains_key(upper_key(record.name))) continue;
    for (std::size_t i = 0; i < doc.entity_count(); ++i) {
      const Entity& e = doc.entity_at(i);
      // Block boundaries are not content; the record refers to them through its two boundary
      // handles.
      if (e.kind() != EntityKind::Block && e.kind() != EntityKind::BlockEnd && e.common().owner_handle == h) {
        record.entity_handles.push_back(e.handle());
      }
    }
    doc.block_records.insert(std::move(record));
    ++made;
  }
  return made;
}

// Takes the current annotation scale from the first dictionary with a CANNOSCALE entry. A missing
// or blank value leaves the header untouched. If no usable scale has that name, only the name is
// set.
void take_current_annotation_scale(CadDocument& doc) {
  std::optional<Handle> variable;
  for (const auto& [h, o] : doc.objects()) {
    const Dictionary* d = o.get_if<Dictionary>();
    if (d == nullptr) continue;
    for (const auto& [name, entry] : d->entries) {
      if (eq_ignore_ascii_case(name, "CANNOSCALE")) {
        variable = entry;
        break;
      }
    }
    if (variable) break;
  }
  const CadObject* o = variable ? doc.object(*variable) : nullptr;
  const std::optional<std::string> value = o != nullptr ? variable_value(*o) : std::nullopt;
  if (!value || io::dxf::str_trim(*value).empty()) return;
  doc.header.cannoscale = *value;
  for (const auto& [h, object] : doc.objects()) {
    const std::optional<Scale> s = scale_of(object);
    if (s && eq_ignore_ascii_case(s->name, *value) && s->drawing_units != 0.0) {
      // A scale with 1 paper unit to 50 drawing units gives 0.02. The check above keeps zero
      // drawing units out of the division.
      doc.header.cannoscalevalue = s->paper_units / s->drawing_units;
      return;
    }
  }
}

// Numbers the viewports whose id is 0, separately for each block whose name starts with
// *Paper_Space in any case. Existing ids are kept: 1, 0, 3, 0 becomes 1, 2, 3, 4.
void number_paper_space_viewports(CadDocument& doc) {
  for (auto& entry : doc.block_records) {
    const std::string& name = entry.record.name;
    if (name.size() < 12 || !eq_ignore_ascii_case(std::string_view(name).substr(0, 12), "*Paper_Space")) continue;
    std::unordered_set<std::int32_t> used;
    for (Handle h : entry.record.entity_handles) {
      const Entity* e = doc.entity(h);
      const Viewport* v = e != nullptr ? e->get_if<Viewport>() : nullptr;
      // Ids are read as signed 16-bit values, so those above 32767 turn negative and do not count
      // as used.
      if (v != nullptr && static_cast<std::int16_t>(v->id) >= 1) used.insert(static_cast<std::int16_t>(v->id));
    }
    std::int32_t next = 1;
    bool exhausted = false;
    for (Handle h : entry.record.entity_handles) {
      Entity* e = doc.entity_mut(h);
      Viewport* v = e != nullptr ? e->get_if<Viewport>() : nullptr;
      if (v == nullptr || v->id != 0 || exhausted) continue;
      std::int32_t c = next;
      while (used.count(c) != 0 && c < 32767) ++c;
      if (c < 32767) {
        v->id = static_cast<std::uint16_t>(c);
        // Since the search only moves upward, ids given here need not be added to the used set.
        next = c + 1;
      } else {
        // 32767 is the last id that can be given. Once the search reaches it, the remaining
        // viewports stay at 0.
        v->id = used.count(32767) != 0 ? 0 : 32767;
        exhausted = true;
      }
    }
  }
}

StyleFields take_style_fields(std::vector<RawEedBlock>& blocks, Handle acad, Handle annotative, bool text_style,
                              bool wide) {
  auto first_of = [&blocks](Handle app) {
    // A null application handle matches nothing, so an application that is not registered cannot
    // pick up a block stored under a null handle.
    return app == kNoHandle ? blocks.end()
                            : std::find_if(blocks.begin(), blocks.end(), [app](const RawEedBlock& b) { return b.first == app; });
  };
  StyleFields out;
  if (const auto mark = first_of(annotative); mark != blocks.end()) {
    bool whole = false;
    ExtendedData read;
    read.records.push_back(decode_eed_items(mark->second, "AcadAnnotative", wide, {}, &whole));
    // The flag is taken only when the whole block decoded; a partial read leaves the field at its
    // default. The block itself stays in the list.
    if (whole) out.annotative = annotative_flag(read);
  }
  if (!text_style) return out;
  if (const auto font = first_of(acad); font != blocks.end()) {
    ExtendedData read;
    read.records.push_back(decode_eed_items(font->second, "ACAD", wide, {}));
    out.font = take_truetype_font(read);
    // The ACAD block is removed only once a font was read from it; otherwise it stays with the raw
    // data.
    if (out.font) blocks.erase(font);
  }
  return out;
}

// Stores copies of the objects that have a raw record, replacing any earlier set. Edits made
// before this call are part of the baseline and later ones are not, so its place after the repairs
// matters.
void keep_baseline_objects(CadDocument& doc) {
  std::unordered_map<Handle, CadObject> copies;
  for (const auto& [handle, raw] : doc.raw_records) {
    if (const CadObject* o = doc.object(handle)) copies.emplace(handle, *o);
  }
  doc.baseline_objects = std::move(copies);
}

}  // namespace dwgforge::io::dwg
