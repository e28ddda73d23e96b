/*
 * Finds references in a drawing that do not agree with each other and mends them for a write,
 * leaving the caller's document as it is. The survey reads the document through const access into
 * a Work list, and the list is then applied to a copy, made only when there is something to mend.
 * That copy travels as `own`: once set, it is surveyed and changed in place of the given document,
 * so several steps can share one copy. The symbol table part stands apart, since
 * prepare_document_for_write changes the very document it is handed.
 */
#include "io/dwg/write_repairs.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "document/handle_repair.h"
#include "entities/entity.h"
#include "tables/name_key.h"
#include "tables/symbol_table.h"

namespace dwgforge::io::dwg {
namespace {

bool names_match(std::string_view a, std::string_view b) { return ascii_upper(a) == ascii_upper(b); }

// Null both for a handle without an object and for an object of another type, so callers test one
// pointer for either case.
const Dictionary* dictionary_at(const CadDocument& doc, Handle h) {
  const CadObject* o = doc.object(h);
  return o != nullptr ? o->get_if<Dictionary>() : nullptr;
}

// The handle of the first entry of that name in any letter case.
std::optional<Handle> entry_named(const Dictionary& d, std::string_view name) {
  for (const auto& [entry, handle] : d.entries) {
    if (names_match(entry, name)) return handle;
  }
  return std::nullopt;
}

// A table style counts whether it was read into its typed record or kept as an unknown object
// under its DXF name; null gives false.
bool is_table_style(const CadObject* o) {
  if (o == nullptr) return false;
  if (o->get_if<TableStyle>() != nullptr) return true;
  const auto* u = o->get_if<UnknownObject>();
  return u != nullptr && names_match(u->dxf_name, "TABLESTYLE");
}

// The reactors of an underlay definition, typed or kept as its pairs; none for any
// other object.
const std::vector<Handle>* definition_reactors(const CadObject* o) {
  if (o == nullptr) return nullptr;
  if (const auto* d = o->get_if<UnderlayDefinition>()) return &d->reactors;
  if (const auto* u = o->get_if<UnknownObject>()) {
    for (const char* name : {"PDFDEFINITION", "DWFDEFINITION", "DGNDEFINITION"}) {
      if (names_match(u->dxf_name, name)) return &u->reactors;
    }
  }
  return nullptr;
}
std::vector<Handle>* definition_reactors(CadObject* o) {
  // Casting const away is allowed here because the object came in as non-const; the search itself
  // stays in one place, the const overload.
  return const_cast<std::vector<Handle>*>(definition_reactors(static_cast<const CadObject*>(o)));
}

bool holds(const std::vector<Handle>& list, Handle h) { return std::find(list.begin(), list.end(), h) != list.end(); }

// The table style a table without one takes: the current one of the style
// dictionary, else its "Standard".
std::optional<Handle> default_table_style(const CadDocument& doc) {
  // The path is named objects dictionary, then its ACAD_TABLESTYLE entry, then the style's name. A
  // missing or empty dictionary on the way gives none, and the table then keeps its missing style.
  const Dictionary* nod = dictionary_at(doc, doc.header.named_objects_dictionary_handle);
  if (nod == nullptr || nod->entries.empty()) return std::nullopt;
  const auto styles_at = entry_named(*nod, "ACAD_TABLESTYLE");
  const Dictionary* styles = styles_at ? dictionary_at(doc, *styles_at) : nullptr;
  if (styles == nullptr || styles->entries.empty()) return std::nullopt;
  auto chosen = entry_named(*styles, doc.header.ctablestyle);
  // "Standard" is tried only when the current name has no entry. If that name has an entry whose
  // object is not a table style, the result is none rather than "Standard".
  if (!chosen) chosen = entry_named(*styles, "Standard");
  if (!chosen || !is_table_style(doc.object(*chosen))) return std::nullopt;
  return chosen;
}

// The multiline style of a name, in any letter case.
std::optional<Handle> mline_style_named(const CadDocument& doc, std::string_view name) {
  for (const auto& [handle, o] : doc.objects()) {
    if (const auto* s = o.get_if<MLineStyle>(); s != nullptr && names_match(s->name, name)) return handle;
  }
  return std::nullopt;
}

// Searches by handle from the first record on. A null handle must not be passed: records still
// lacking a handle hold kNoHandle too, and the first of them would match.
const BlockRecord* block_record_with_handle(const CadDocument& doc, Handle h) {
  for (const auto& e : doc.block_records) {
    if (e.record.handle == h) return &e.record;
  }
  return nullptr;
}

// What the survey found, held as handles and copied names rather than pointers, so the lists stay
// valid while the document is copied and its tables grow. Each list is applied by its own loop in
// repair_references_for_write.
struct Work {
  std::vector<std::pair<Handle, Handle>> reactor_additions;  // boundary, hatch
  std::vector<Handle> released;                              // hatches
  std::vector<std::pair<Handle, std::string>> table_blocks;  // table, block name
  std::vector<std::pair<Handle, Handle>> table_styles;       // table, style
  std::vector<std::pair<Handle, Handle>> mline_styles;       // multiline, style
  std::vector<std::pair<Handle, Handle>> underlay_reactors;  // definition, underlay
  Handle layout_dictionary = kNoHandle;
  std::map<Handle, std::string> layouts;
  // Of the three layout fields only this one asks for work; the dictionary handle and the names
  // are filled in for documents in good order too, so empty() leaves them out.
  bool layouts_out_of_step = false;
  bool empty() const {
    return reactor_additions.empty() && released.empty() && table_blocks.empty() && table_styles.empty() &&
           mline_styles.empty() && underlay_reactors.empty() && !layouts_out_of_step;
  }
};

void survey_entity(const CadDocument& doc, const Entity& e, Work& w) {
  const Handle self = e.common().handle;
  if (const auto* h = e.get_if<Hatch>(); h != nullptr && h->is_associative) {
    std::vector<Handle> boundary;
    for (const auto& path : h->paths) boundary.insert(boundary.end(), path.boundary_handles.begin(), path.boundary_handles.end());
    // One missing boundary entity releases the whole hatch, and the return keeps it from also
    // queueing reactors. With handles 0x21 and 0x22 of which only 0x21 exists, 0x21 gets no
    // reactor from this hatch. An associative hatch without any boundary handles passes this test
    // and stays associative.
    if (std::any_of(boundary.begin(), boundary.end(), [&](Handle b) { return doc.entity(b) == nullptr; })) {
      w.released.push_back(self);
      return;
    }
    for (Handle b : boundary) {
      // The entity cannot be null here, as the test above has returned for a hatch with a missing
      // one. A boundary used by two paths is queued twice; the applying loop sorts that out.
      if (!holds(doc.entity(b)->common().reactors, self)) w.reactor_additions.emplace_back(b, self);
    }
  } else if (const auto* m = e.get_if<MLine>()) {
    // A style handle that is set is taken as it stands, without looking up what it refers to; only
    // a missing or null one is searched for by name.
    if (m->style_handle && *m->style_handle != kNoHandle) return;
    auto style = mline_style_named(doc, m->style_name);
    // Else the current multiline style: its handle, or by name when the document holds
    // only the name (a DXF read).
    if (!style && doc.header.current_mlstyle_handle != kNoHandle) style = doc.header.current_mlstyle_handle;
    if (!style) style = mline_style_named(doc, doc.header.cmlstyle);
    if (style && *style != kNoHandle) w.mline_styles.emplace_back(self, *style);
  } else if (const auto* t = e.get_if<Table>()) {
    if (!t->table_style_handle || *t->table_style_handle == kNoHandle) {
      if (auto style = default_table_style(doc)) w.table_styles.emplace_back(self, *style);
    }
    // The null handle is ruled out before the search, since it would match a block record that has
    // no handle yet.
    const BlockRecord* by_handle = t->block_record_handle && *t->block_record_handle != kNoHandle
                                       ? block_record_with_handle(doc, *t->block_record_handle)
                                       : nullptr;
    // In order means that the handle finds a record, the names agree to the letter, and the record
    // has handles for both its block and its block end entity.
    const bool in_order = by_handle != nullptr && t->block_name == by_handle->name &&
                          by_handle->block_entity_handle != kNoHandle && by_handle->block_end_handle != kNoHandle;
    if (!in_order) {
      const BlockRecord* by_name = doc.block_records.get(t->block_name);
      // The record found by handle wins over the table's own name: a table named "*T3" whose
      // handle leads to "*T5" is queued with "*T5" and takes that name. Without either record the
      // table's name goes in as it is, and an empty one later becomes a new anonymous name.
      w.table_blocks.emplace_back(self, by_handle != nullptr ? by_handle->name
                                        : by_name != nullptr  ? by_name->name
                                                              : t->block_name);
    }
  } else if (const auto* u = e.get_if<Underlay>()) {
    const std::vector<Handle>* reactors = definition_reactors(doc.object(u->definition_handle));
    // A definition that is missing or of another kind has no reactor list here, and nothing is
    // queued for it.
    if (reactors != nullptr && !holds(*reactors, self)) w.underlay_reactors.emplace_back(u->definition_handle, self);
  }
}

void survey_layouts(const CadDocument& doc, Work& w) {
  // The header's handle is only the starting value; an ACAD_LAYOUT entry in the named objects
  // dictionary replaces it.
  w.layout_dictionary = doc.header.layout_dictionary_handle;
  if (const Dictionary* nod = dictionary_at(doc, doc.header.named_objects_dictionary_handle);
      nod != nullptr && !nod->entries.empty()) {
    if (auto at = entry_named(*nod, "ACAD_LAYOUT")) w.layout_dictionary = *at;
  }
  for (const auto& [handle, o] : doc.objects()) {
    if (const auto* l = o.get_if<Layout>()) w.layouts[handle] = l->name;
    // A layout kept as its pairs has no name here to file it under: the dictionary
    // is then left as it is.
    if (const auto* u = o.get_if<UnknownObject>(); u != nullptr && names_match(u->dxf_name, "LAYOUT")) return;
  }
  const Dictionary* d = dictionary_at(doc, w.layout_dictionary);
  if (d == nullptr) return;
  std::set<Handle> matching;
  for (const auto& [name, handle] : d->entries) {
    auto it = w.layouts.find(handle);
    if (it != w.layouts.end() && it->second == name) matching.insert(handle);
  }
  // All three numbers must agree. Two layouts listed rightly beside a third, stale entry give 2, 2
  // and 3, so the dictionary is rebuilt; a renamed layout gives 1, 2 and 2. Names are compared
  // with their letter case.
  w.layouts_out_of_step = !(matching.size() == w.layouts.size() && w.layouts.size() == d->entries.size());
}

// A block record for a table's block: the one of that name with its missing handles
// given, or a new anonymous one ("*T1", "*T2", ...) when there is none.
void give_table_block(CadDocument& doc, Table& t, const std::string& wanted) {
  const BlockRecord* found = wanted.empty() ? nullptr : doc.block_records.get(wanted);
  if (found != nullptr) {
    // Works on a copy of the record, which is put back once complete. Handles already present are
    // kept, so what refers to them still holds.
    BlockRecord r = *found;
    if (r.name.rfind("*T", 0) == 0) r.is_anonymous = true;
    for (Handle* h : {&r.handle, &r.block_entity_handle, &r.block_end_handle}) {
      if (*h == kNoHandle) *h = doc.allocate_handle();
    }
    t.block_record_handle = r.handle;
    t.block_name = r.name;
    doc.block_records.insert(std::move(r));
    return;
  }
  std::string name = wanted;
  // Runs only for an empty name and stops at the first free number: with "*T1" and "*T2" taken the
  // block becomes "*T3".
  for (int n = 1; name.empty(); ++n) {
    const std::string candidate = "*T" + std::to_string(n);
    if (!doc.block_records.contains_key(upper_key(candidate))) name = candidate;
  }
  BlockRecord r;
  r.name = name;
  r.handle = doc.allocate_handle();
  r.block_entity_handle = doc.allocate_handle();
  r.block_end_handle = doc.allocate_handle();
  // A leading asterisk marks the block as anonymous: "*T3" is, "Door" is not.
  r.is_anonymous = name.rfind('*', 0) == 0;
  t.block_record_handle = r.handle;
  t.block_name = r.name;
  doc.block_records.insert(std::move(r));
}

}  // namespace

// An empty result means that nothing needed mending and the given document can be written as it
// is.
std::optional<CadDocument> repair_references_for_write(const CadDocument& document) {
  std::optional<CadDocument> own;
  repair_references_for_write(document, own);
  return own;
}

void repair_references_for_write(const CadDocument& given, std::optional<CadDocument>& own) {
  // Refers to the copy when one exists, so the survey sees what earlier steps changed in it.
  const CadDocument& document = own ? *own : given;
  Work w;
  for (std::size_t i = 0; i < document.entity_count(); ++i) {
    const Entity& e = document.entity_at(i);
    if (e.kind() == EntityKind::Block || e.kind() == EntityKind::BlockEnd) continue;
    survey_entity(document, e, w);
  }
  survey_layouts(document, w);
  if (w.empty()) return;

  // An existing copy is not replaced by the given document, as that would drop the changes it
  // already holds.
  if (!own) own = given;
  CadDocument& doc = *own;
  for (const auto& [table, style] : w.table_styles) {
    if (Entity* e = doc.entity_mut(table); e != nullptr && e->get_if<Table>() != nullptr) {
      e->get_if<Table>()->table_style_handle = style;
    }
  }
  for (const auto& [definition, underlay] : w.underlay_reactors) {
    if (std::vector<Handle>* reactors = definition_reactors(doc.object_mut(definition)); reactors && !holds(*reactors, underlay)) {
      reactors->push_back(underlay);
    }
  }
  for (const auto& [mline, style] : w.mline_styles) {
    if (Entity* e = doc.entity_mut(mline); e != nullptr && e->get_if<MLine>() != nullptr) e->get_if<MLine>()->style_handle = style;
  }
  if (!w.table_blocks.empty()) {
    // The seed is computed before the loop because give_table_block allocates handles from the
    // document.
    doc.compute_handle_seed();
    for (const auto& [table, name] : w.table_blocks) {
      if (Entity* e = doc.entity_mut(table); e != nullptr && e->get_if<Table>() != nullptr) {
        give_table_block(doc, *e->get_if<Table>(), name);
      }
    }
  }
  for (const auto& [boundary, hatch] : w.reactor_additions) {
    // Tested again although the survey did so: the same pair can be queued twice, and the first
    // round has then already added the hatch.
    if (Entity* e = doc.entity_mut(boundary); e != nullptr && !holds(e->common().reactors, hatch)) {
      e->common().reactors.push_back(hatch);
    }
  }
  for (Handle hatch : w.released) {
    if (Entity* e = doc.entity_mut(hatch); e != nullptr && e->get_if<Hatch>() != nullptr) {
      Hatch& h = *e->get_if<Hatch>();
      h.is_associative = false;
      // Every path loses its boundary handles, those that still lead to an entity included, so the
      // hatch keeps no link to its boundary.
      for (auto& path : h.paths) path.boundary_handles.clear();
    }
  }
  if (w.layouts_out_of_step && !doc.objects().empty()) {
    if (CadObject* o = doc.object_mut(w.layout_dictionary); o != nullptr && o->get_if<Dictionary>() != nullptr) {
      Dictionary& d = *o->get_if<Dictionary>();
      d.entries.clear();
      std::set<std::string> entered;
      for (const auto& [handle, name] : w.layouts) {
        // The map runs in handle order, so of two layouts with exactly the same name the one with
        // the lower handle gets the entry.
        if (entered.insert(name).second) d.entries.emplace_back(name, handle);
      }
    }
    // Every layout gets the dictionary as its owner, whether or not its entry was among the wrong
    // ones.
    for (const auto& [handle, name] : w.layouts) {
      if (CadObject* o = doc.object_mut(handle); o != nullptr && o->get_if<Layout>() != nullptr) {
        o->get_if<Layout>()->owner_handle = w.layout_dictionary;
      }
    }
  }
}

namespace {

// "*Active" with its letters A to Z in any case; every other byte as it stands.
bool is_active_viewport_name(std::string_view name) {
  constexpr std::string_view kActive = "*active";
  if (name.size() != kActive.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
    if (c != kActive[i]) return false;
  }
  return true;
}

// Only an elevation of exactly zero is open to the header's value; a viewport with one of its own
// keeps it.
bool takes_the_elevation(const VPortRecord& r) { return is_active_viewport_name(r.name) && r.elevation == 0.0; }

}  // namespace

void apply_active_viewport_elevation(const CadDocument& given, std::optional<CadDocument>& own) {
  const CadDocument& current = own ? *own : given;
  const double elevation = current.header.elevation;
  if (elevation == 0.0) return;
  // Looks for a fitting viewport first, so that a document is not copied for nothing.
  if (std::none_of(current.vports.begin(), current.vports.end(),
                   [](const auto& entry) { return takes_the_elevation(entry.record); })) {
    return;
  }
  if (!own) own = given;
  for (auto& entry : own->vports) {
    if (takes_the_elevation(entry.record)) entry.record.elevation = elevation;
  }
}

// Read-only test over the symbol tables; it goes on visiting after a hit but asks no further table
// for stale keys.
bool has_mismatched_table_keys(const CadDocument& d) {
  bool stale = false;
  for_each_symbol_table(d, [&stale](const auto& table) { stale = stale || table.has_stale_keys(); });
  return stale;
}

void prepare_document_for_write(CadDocument& d) {
  // These three are rekeyed first and on their own because their old and new names are needed
  // below to follow references; the loop over all tables discards what it gets back.
  const auto layer_pairs = d.layers.rekey_stale();
  const auto ltype_pairs = d.line_types.rekey_stale();
  const auto style_pairs = d.text_styles.rekey_stale();
  // The other tables only take fitting keys: nothing names their records by name here
  // (the three above have fitting keys already).
  for_each_symbol_table(d, [](auto& table) { table.rekey_stale(); });
  if (layer_pairs.empty() && ltype_pairs.empty() && style_pairs.empty()) return;
  const auto layers = collect_name_remaps(layer_pairs, [&d](const std::string& n) { return d.layers.has_name(n); });
  const auto ltypes = collect_name_remaps(ltype_pairs, [&d](const std::string& n) { return d.line_types.has_name(n); });
  const auto styles = collect_name_remaps(style_pairs, [&d](const std::string& n) { return d.text_styles.has_name(n); });
  if (layers.empty() && ltypes.empty() && styles.empty()) return;
  // The new name of a name, looked up upper-cased; none when it did not change.
  auto renamed = [](const std::unordered_map<std::string, std::string>& map, const std::string& name) -> const std::string* {
    if (map.empty()) return nullptr;
    auto it = map.find(upper_key(name));
    return it != map.end() ? &it->second : nullptr;
  };
  if (const std::string* n = renamed(layers, d.header.clayer)) d.header.clayer = *n;
  if (const std::string* n = renamed(ltypes, d.header.celtype)) d.header.celtype = *n;
  if (const std::string* n = renamed(styles, d.header.textstyle)) d.header.textstyle = *n;
  for (std::size_t i = 0; i < d.entity_count(); ++i) {
    const EntityCommon& c = d.entity_at(i).common();
    // Both names are looked up through const access, so an entity that needs no new name is never
    // opened for change.
    const std::string* layer = renamed(layers, c.layer);
    const std::string* ltype = renamed(ltypes, c.linetype);
    if (layer == nullptr && ltype == nullptr) continue;
    // A record read from a file names its layer and line type by handle, so it stays.
    EntityCommon& changed = d.entity_mut_keeping_record_at(i)->common();
    if (layer != nullptr) changed.layer = *layer;
    if (ltype != nullptr) changed.linetype = *ltype;
  }
  // Layers name their line type too, so a renamed line type has to be followed here as well as in
  // the entities and the header.
  for (auto& e : d.layers) {
    if (const std::string* n = renamed(ltypes, e.record.linetype)) e.record.linetype = *n;
  }
}

}  // namespace dwgforge::io::dwg
