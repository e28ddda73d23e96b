/*
 * Settles what becomes of a document's standard objects once a file's own content is in it. While
 * the root dictionary is still the standard one, settle_default_objects keeps the unchanged
 * standard objects and moves those on a handle the file uses; with a root of the file's own, it
 * keeps only those the file's dictionaries list under their standard names. It gives the handles
 * kept, the kind of list link_standard_object_records walks to repair text style references. Both
 * paths rest on still_default, so a standard object the file changed is treated as the file's.
 */
#include "io/dxf/reader/default_objects.h"

#include <algorithm>
#include <type_traits>
#include <unordered_set>

#include "document/cad_document.h"
#include "document/default_document.h"
#include "document/handle_remap.h"
#include "entities/entity.h"
#include "objects/dictionary.h"
#include "objects/layout.h"
#include "objects/multileader_style.h"
#include "objects/style_objects.h"
#include "objects/table_style.h"
#include "tables/name_key.h"

namespace dwgforge::io::dxf {
namespace {

constexpr Handle kDefaultRoot = 0x0C;

// The object under the handle is the standard one: unchanged, but for the space a
// layout names, which follows the file's block records while its tables are read.
bool still_default(const CadDocument& doc, Handle h, const CadObject& original) {
  const CadObject* now = doc.object(h);
  // A standard object that is gone from the document counts as changed.
  if (now == nullptr) return false;
  const Layout* layout = now->get_if<Layout>();
  const Layout* standard = original.get_if<Layout>();
  if (layout == nullptr || standard == nullptr) return *now == original;
  // Its block and that block's viewports are the drawing's, not changes to the layout.
  Layout same = *layout;
  // Done on a copy, so the comparison leaves the drawing's layout as it is.
  same.block_record_handle = standard->block_record_handle;
  same.viewport_handles = standard->viewport_handles;
  return same == *standard;
}

// Standard objects on a handle that a record, block boundary or entity of the file
// holds move to fresh handles, with every reference to them (the owners of the styles
// included, which the general repair leaves alone). Gives the handles of the
// standard objects the document keeps.
std::vector<Handle> move_colliding_defaults(CadDocument& doc, const DefaultObjects& defaults) {
  std::unordered_set<Handle> used;
  auto records = [&used](const auto& table) {
    for (const auto& entry : table) used.insert(entry.record.handle);
  };
  records(doc.layers);
  records(doc.line_types);
  records(doc.text_styles);
  records(doc.block_records);
  records(doc.dim_styles);
  records(doc.app_ids);
  records(doc.views);
  records(doc.vports);
  records(doc.ucss);
  records(doc.vx_table);
  for (const auto& entry : doc.block_records) {
    used.insert(entry.record.block_entity_handle);
    used.insert(entry.record.block_end_handle);
  }
  for (Handle table : {doc.layers.handle, doc.line_types.handle, doc.text_styles.handle, doc.block_records.handle,
                       doc.dim_styles.handle, doc.app_ids.handle, doc.views.handle, doc.vports.handle, doc.ucss.handle,
                       doc.vx_table.handle})
    used.insert(table);
  for (std::size_t i = 0; i < doc.entity_count(); ++i) used.insert(doc.entity_at(i).handle());
  std::vector<Handle> colliding;
  std::vector<Handle> kept;
  for (const auto& [h, original] : defaults) {
    // An object the file replaced or removed is neither moved nor reported.
    if (!still_default(doc, h, original)) continue;
    (used.count(h) != 0 ? colliding : kept).push_back(h);
  }
  if (colliding.empty()) return kept;
  // Fresh handles are given out in the order of the old ones, whatever order defaults is walked
  // in.
  std::sort(colliding.begin(), colliding.end());
  // Comes before the first allocate_handle, so that new handles start from what the document holds
  // now.
  doc.compute_handle_seed();
  HandleRemap moved;
  for (Handle old : colliding) {
    std::optional<CadObject> object = doc.take_object(old);
    const Handle fresh = doc.allocate_handle();
    // The object carries its handle as well, and it has to agree with the key it is stored under.
    std::visit([fresh](auto& r) { r.handle = fresh; }, object->value());
    doc.set_object(fresh, std::move(*object));
    moved.emplace(old, fresh);
    kept.push_back(fresh);
  }
  // Only the references to the standard objects follow: what else the file keeps
  // under those handles (extended data, reactors) stays with the file's own item.
  for (Handle h : kept) {
    // kept already holds the moved objects under their new handles, so links between two moved
    // objects are followed too. If a dictionary at A lists B and they move to X and Y, the
    // dictionary at X ends up listing Y.
    std::visit(
        [&moved](auto& r) {
          using R = std::decay_t<decltype(r)>;
          remap_handle(r.owner_handle, moved);
          if constexpr (std::is_same_v<R, Dictionary> || std::is_same_v<R, DictionaryWithDefault>) {
            for (auto& entry : r.entries) remap_handle(entry.second, moved);
          }
          if constexpr (std::is_same_v<R, DictionaryWithDefault>) remap_handle(r.default_handle, moved);
        },
        doc.object_mut(h)->value());
  }
  remap_standard_object_references(doc, moved);
  return kept;
}

}  // namespace

void link_standard_object_records(CadDocument& doc, const std::vector<Handle>& standard_objects) {
  // Gives the handle back if a text style has it, otherwise that of Standard, or kNoHandle when
  // there is no such style either.
  auto text_style = [&doc](Handle h) {
    for (const auto& entry : doc.text_styles) {
      if (entry.record.handle == h) return h;
    }
    const TextStyleRecord* standard = doc.text_styles.get("Standard");
    return standard != nullptr ? standard->handle : kNoHandle;
  };
  for (Handle h : standard_objects) {
    CadObject* o = doc.object_mut(h);
    if (o == nullptr) continue;
    // An unset reference stays unset; only a set one is checked against the table.
    if (MultiLeaderStyle* m = o->get_if<MultiLeaderStyle>(); m != nullptr && m->text_style) {
      m->text_style = text_style(*m->text_style);
    } else if (TableStyle* t = o->get_if<TableStyle>()) {
      for (TableRowStyle* row : {&t->data_row, &t->header_row, &t->title_row}) {
        if (row->text_style_handle) row->text_style_handle = text_style(*row->text_style_handle);
      }
    }
  }
  HeaderVariables& hv = doc.header;
  if (hv.dim_text_style_handle != kNoHandle) hv.dim_text_style_handle = text_style(hv.dim_text_style_handle);
  // Applies the same rule in place, but with a fallback name per variable, and leaves kNoHandle
  // alone.
  auto line_type = [&doc](Handle& h, const char* name) {
    if (h == kNoHandle) return;
    for (const auto& entry : doc.line_types) {
      if (entry.record.handle == h) return;
    }
    const LineTypeRecord* r = doc.line_types.get(name);
    h = r != nullptr ? r->handle : kNoHandle;
  };
  line_type(hv.bylayer_linetype_handle, "ByLayer");
  line_type(hv.byblock_linetype_handle, "ByBlock");
  line_type(hv.continuous_linetype_handle, "Continuous");
  line_type(hv.current_linetype_handle, "ByLayer");
  for (Handle* h : {&hv.dim_linetype_handle, &hv.dim_ext1_linetype_handle, &hv.dim_ext2_linetype_handle})
    line_type(*h, "ByBlock");
}

bool is_untouched_default_object(const CadDocument& doc, Handle h) {
  // Built once, on the first call, and reused by later ones; it is an object of its own, not a
  // reference into the default document.
  static const DefaultObjects defaults = new_default_document().objects();
  const auto it = defaults.find(h);
  return it != defaults.end() && still_default(doc, h, it->second);
}

std::vector<Handle> settle_default_objects(CadDocument& doc, const DefaultObjects& defaults) {
  const auto root_default = defaults.find(kDefaultRoot);
  // A set without the standard root gives nothing to compare with, so the document is left as it
  // is.
  if (root_default == defaults.end()) return {};
  HeaderVariables& hv = doc.header;
  const bool own_root =
      hv.named_objects_dictionary_handle != kDefaultRoot || !still_default(doc, kDefaultRoot, root_default->second);
  if (!own_root) return move_colliding_defaults(doc, defaults);
  // A standard object stays when a dictionary of the file lists it under the name
  // the standard set gives it (the file names the object but does not hold it); it
  // then belongs to that dictionary.
  std::unordered_map<Handle, std::string> standard_names;
  // Reverses the standard dictionaries: from an object's handle to the name it is listed under.
  for (const auto& [h, original] : defaults) {
    if (const Dictionary* d = original.get_if<Dictionary>()) {
      for (const auto& [name, entry] : d->entries) standard_names[entry] = name;
    } else if (const DictionaryWithDefault* w = original.get_if<DictionaryWithDefault>()) {
      for (const auto& [name, entry] : w->entries) standard_names[entry] = name;
    }
  }
  std::unordered_map<Handle, Handle> listed_by;  // entry -> the dictionary listing it
  std::unordered_set<Handle> seen;
  std::vector<Handle> pending = {hv.named_objects_dictionary_handle};
  // Walks the file's dictionaries from its root; seen keeps dictionaries that list each other from
  // looping forever.
  while (!pending.empty()) {
    const Handle h = pending.back();
    pending.pop_back();
    if (h == kNoHandle || !seen.insert(h).second) continue;
    const CadObject* o = doc.object(h);
    if (o == nullptr) continue;
    auto list = [&](const std::vector<std::pair<std::string, Handle>>& entries) {
      for (const auto& [name, entry] : entries) {
        const auto standard = standard_names.find(entry);
        // The name has to match exactly, and emplace keeps the first dictionary found when several
        // list the object.
        if (standard != standard_names.end() && standard->second == name) listed_by.emplace(entry, h);
        // Followed whatever its name, since it may be a dictionary holding further entries.
        pending.push_back(entry);
      }
    };
    if (const Dictionary* d = o->get_if<Dictionary>()) {
      list(d->entries);
    } else if (const DictionaryWithDefault* w = o->get_if<DictionaryWithDefault>()) {
      list(w->entries);
    }
  }
  std::vector<Handle> kept;
  for (const auto& [h, original] : defaults) {
    if (!still_default(doc, h, original)) continue;
    const auto owner = listed_by.find(h);
    if (owner == listed_by.end()) {
      // Not listed under its standard name, so it leaves the document.
      doc.take_object(h);
      continue;
    }
    std::visit([o = owner->second](auto& r) { r.owner_handle = o; }, doc.object_mut(h)->value());
    kept.push_back(h);
  }

  // The header's references follow the file's named-object dictionary.
  const Dictionary* root = nullptr;
  if (const CadObject* o = doc.object(hv.named_objects_dictionary_handle)) root = o->get_if<Dictionary>();
  // Used after the removal above, so a name whose object was just taken out yields kNoHandle
  // rather than a dangling handle.
  auto entry = [&](const char* name) -> Handle {
    if (root == nullptr) return kNoHandle;
    const std::optional<Handle> h = Dictionary::find_entry(root->entries, name);
    return h && doc.object(*h) != nullptr ? *h : kNoHandle;
  };
  hv.group_dictionary_handle = entry("ACAD_GROUP");
  hv.mlinestyle_dictionary_handle = entry("ACAD_MLINESTYLE");
  // Unlike the others, this one keeps its former value when the file has no such entry.
  if (const Handle layouts = entry("ACAD_LAYOUT"); layouts != kNoHandle) hv.layout_dictionary_handle = layouts;
  hv.plot_settings_dictionary_handle = entry("ACAD_PLOTSETTINGS");
  hv.plot_styles_dictionary_handle = entry("ACAD_PLOTSTYLENAME");
  hv.materials_dictionary_handle = entry("ACAD_MATERIAL");
  hv.colors_dictionary_handle = entry("ACAD_COLOR");
  hv.visual_styles_dictionary_handle = entry("ACAD_VISUALSTYLE");
  // A current style whose object is gone is looked up again by name, in the dictionary set just
  // above; with no match it stays kNoHandle.
  if (doc.object(hv.current_mlstyle_handle) == nullptr) {
    hv.current_mlstyle_handle = kNoHandle;
    const CadObject* o = doc.object(hv.mlinestyle_dictionary_handle);
    const Dictionary* styles = o != nullptr ? o->get_if<Dictionary>() : nullptr;
    if (styles != nullptr) {
      for (const auto& [name, h] : styles->entries) {
        const CadObject* s = doc.object(h);
        if (s != nullptr && s->get_if<MLineStyle>() != nullptr && eq_ignore_ascii_case(name, hv.cmlstyle) &&
            name.size() == hv.cmlstyle.size()) {
          hv.current_mlstyle_handle = h;
          break;
        }
      }
    }
  }
  return kept;
}

}  // namespace dwgforge::io::dxf
