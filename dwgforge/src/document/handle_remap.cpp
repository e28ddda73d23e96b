#include "document/handle_remap.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "document/cad_document.h"
#include "document/record_remap.h"
#include "entities/entity.h"

namespace dwgforge {
namespace {

template <typename R, typename... Kinds>
inline constexpr bool kOneOf = (std::is_same_v<R, Kinds> || ...);

// The names of objects kept as their pairs whose kinds have their references
// followed all the same: the table content and the wrapper classes (any letter case).
bool unknown_object_follows(std::string_view name) {
  if (name == "TABLECONTENT") return true;
  std::string upper(name);
  for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  for (std::string_view wrapper : {"NPOCOLLECTION", "MCDBCONTAINER2", "XREFPANELOBJECT", "EXACXREFPANELOBJECT",
                                   "ACAD_PROXY_OBJECT_WRAPPER", "AEC_REFEDIT_STATUS_TRACKER"})
    if (upper == wrapper) return true;
  return false;
}

// The references of one object that follow a moved object; the object's own handle
// stays (a moved object carries its new one already).
void remap_object(CadObject& object, const HandleRemap& map) {
  std::visit(
      [&map](auto& r) {
        using R = std::decay_t<decltype(r)>;
        // Kinds whose references are left alone, owner included.
        if constexpr (std::is_same_v<R, UnknownObject>) {
          // The viewports a layout's record listed name entities: they follow whatever
          // the kind.
          if (r.dwg_only && r.dwg_only->viewports) remap_handle(*r.dwg_only->viewports, map);
          // A table content or a wrapper-class object kept as its pairs has its references
          // followed; any other object kept under a name no reader knows stays as it is.
          if (unknown_object_follows(r.dxf_name)) {
            remap_handle(r.owner_handle, map);
            remap_handle(r.reactors, map);
            remap_handle(r.xdictionary_handle, map);
            remap_kept_pairs(r.raw_dxf_codes, map);
          }
        } else if constexpr (kOneOf<R, Group, ImageDefinition, UnderlayDefinition, MultiLeaderStyle, TableStyle, Scale,
                                    SortEntitiesTable, VisualStyle, Material, ImageDefinitionReactor, SpatialFilter,
                                    RasterVariables, DbColor, WipeoutVariables>) {
          return;
        } else {
          remap_handle(r.owner_handle, map);
          if constexpr (std::is_same_v<R, Dictionary> || std::is_same_v<R, DictionaryWithDefault>) {
            for (auto& entry : r.entries) remap_handle(entry.second, map);
            if constexpr (std::is_same_v<R, DictionaryWithDefault>) remap_handle(r.default_handle, map);
          } else if constexpr (!kOneOf<R, MLineStyle, DictionaryVariable, PlaceHolder>) {
            // The kinds whose every further reference follows.
            remap_handle(r.xdictionary_handle, map);
            remap_handle(r.reactors, map);
            if constexpr (std::is_same_v<R, XRecord>) {
              for (XRecordValue& v : r.values) {
                if (v.type == XRecordValue::Type::Handle) remap_handle(v.handle, map);
              }
            } else if constexpr (std::is_same_v<R, Layout>) {
              remap_handle(r.block_record_handle, map);
              remap_handle(r.viewport_handle, map);
              remap_handle(r.ucs_handle, map);
              remap_handle(r.base_ucs_handle, map);
              remap_handle(r.viewport_handles, map);
              remap_handle(r.shade_plot_handle, map);
              remap_kept_pairs(r.raw_plot_codes, map);  // written in place of the plot fields
            } else if constexpr (std::is_same_v<R, PlotSettings>) {
              remap_handle(r.shade_plot_handle, map);
            } else if constexpr (requires { remap_handles(r, map); }) {
              // The nested references of the record, its kept pairs included.
              remap_handles(r, map);
            }
          }
        }
      },
      object.value());
}

// Calls `follow` with each object reference of the entity that follows a moved
// object, a `Handle` of the entity (read only for a const one); the lists of an
// extended entity's payload are not among them.
template <typename E, typename Follow>
void for_each_followed_reference(E& e, Follow follow) {
  auto optional = [&follow](auto& h) {
    if (h) follow(*h);
  };
  auto& c = e.common();
  if (c.extras().color_book_handle) {
    if constexpr (std::is_const_v<E>) follow(*c.extras().color_book_handle);
    else follow(*c.edit_extras().color_book_handle);
  }
  optional(c.xdictionary_handle);
  if (auto* insert = e.template get_if<Insert>()) optional(insert->view_rep_handle);
  if (auto* image = e.template get_if<RasterImage>()) optional(image->definition_handle);
  if (auto* underlay = e.template get_if<Underlay>()) follow(underlay->definition_handle);
  if (auto* s = e.template get_if<SectionSymbol>()) {
    follow(s->style_handle);
    follow(s->view_rep_handle);
  }
  if (auto* v = e.template get_if<ViewBorder>()) {
    follow(v->active_viewport);
    follow(v->scale_handle);
  }
}

// Whether one of the entity's references names a moved object: read in place, so that
// only an entity that changes is copied.
bool entity_follows(const Entity& e, const HandleRemap& map) {
  bool moved = false;
  for_each_followed_reference(e, [&](Handle h) { moved = moved || map.find(h) != map.end(); });
  if (const ExtendedEntity* x = e.get_if<ExtendedEntity>(); x != nullptr && !moved) {
    moved = extended_entity_names_moved(*x, map);
  }
  return moved;
}

void remap_entity(Entity& e, const HandleRemap& map) {
  for_each_followed_reference(e, [&map](Handle& h) { remap_handle(h, map); });
  if (ExtendedEntity* x = e.get_if<ExtendedEntity>()) remap_extended_entity_handles(*x, map);
}

// Entries under a moved key go to the new key, in ascending order of the old keys;
// then every value is rewritten by `value`.
template <typename Table, typename Value>
void rekey(Table& table, const std::vector<std::pair<Handle, Handle>>& moves, Value value) {
  for (const auto& [old, fresh] : moves) {
    auto it = table.find(old);
    if (it == table.end()) continue;
    auto entry = std::move(it->second);
    table.erase(it);
    table.insert_or_assign(fresh, std::move(entry));
  }
  for (auto& [key, v] : table) value(v);
}

}  // namespace

void remap_standard_object_references(CadDocument& d, const HandleRemap& map) {
  HeaderVariables& hv = d.header;
  for (Handle* h : {&hv.named_objects_dictionary_handle, &hv.group_dictionary_handle, &hv.mlinestyle_dictionary_handle,
                    &hv.layout_dictionary_handle, &hv.plot_settings_dictionary_handle, &hv.plot_styles_dictionary_handle,
                    &hv.materials_dictionary_handle, &hv.colors_dictionary_handle, &hv.visual_styles_dictionary_handle,
                    &hv.current_mlstyle_handle})
    remap_handle(*h, map);
  for (auto& entry : d.block_records) remap_handle(entry.record.layout_handle, map);
}

void remap_moved_object_references(CadDocument& d, const HandleRemap& map) {
  if (map.empty()) return;
  std::vector<Handle> keys;
  keys.reserve(d.objects().size());
  for (const auto& [h, o] : d.objects()) keys.push_back(h);
  for (Handle h : keys) remap_object(*d.object_mut(h), map);

  std::vector<std::pair<Handle, Handle>> moves(map.begin(), map.end());
  std::sort(moves.begin(), moves.end());
  rekey(d.visibility_parameters, moves, [&map](BlockVisibilityParameter& p) { remap_handles(p, map); });
  rekey(d.context_data_scales, moves, [&map](Handle& h) { remap_handle(h, map); });
  rekey(d.fields, moves, [&map](FieldSummary& f) {
    remap_handle(f.handle, map);
    remap_handle(f.owner_handle, map);
    remap_handle(f.child_handles, map);
  });
  rekey(d.line_style_definitions, moves, [&map](LsDefinitionSummary& s) {
    remap_handle(s.handle, map);
    remap_handle(s.component_handle, map);
  });
  rekey(d.line_style_components, moves, [&map](LsComponentSummary& s) { remap_handle(s.handle, map); });
  rekey(d.xdictionary_map, moves, [&map](Handle& h) { remap_handle(h, map); });
  rekey(d.reactors, moves, [&map](std::vector<Handle>& list) { remap_handle(list, map); });
  rekey(d.block_entity_order, moves, [&map](std::vector<Handle>& list) { remap_handle(list, map); });
  rekey(d.extended_data, moves, [](ExtendedData&) {});

  remap_standard_object_references(d, map);
  for (auto& entry : d.views) {
    ViewRecord& v = entry.record;
    for (Handle* h : {&v.handle_332, &v.handle_334, &v.handle_348, &v.handle_361}) remap_handle(*h, map);
  }
  for (auto& entry : d.vports) {
    VPortRecord& v = entry.record;
    for (Handle* h : {&v.background_handle, &v.visual_style_handle, &v.sun_handle}) remap_handle(*h, map);
  }

  // An entity is copied for change only when one of its references moved.
  for (std::size_t i = 0; i < d.entity_count(); ++i) {
    if (entity_follows(d.entity_at(i), map)) remap_entity(*d.entity_mut_at(i), map);
  }
}

}  // namespace dwgforge
