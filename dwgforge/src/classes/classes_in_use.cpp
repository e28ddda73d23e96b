// The classes a document uses: the candidate DXF class names of its entities, its
// objects and the field classes, in order of first use, and the rows of the class
// table they name, each class once whatever its letter case.
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "document/cad_document.h"
#include "entities/entity.h"
#include "tables/name_key.h"

namespace dwgforge {

std::vector<std::string> CadDocument::class_names_in_use() const {
  std::vector<std::string> out;
  auto offer = [&](std::string_view name) { out.emplace_back(name); };
  for (const auto& e : entities_) {
    const EntityKind kind = e->kind();
    if (kind == EntityKind::Block || kind == EntityKind::BlockEnd) continue;
    if (const Insert* insert = e->get_if<Insert>(); insert != nullptr && insert->view_rep_handle) {
      offer("ACDBVIEWREPBLOCKREFERENCE");
    } else if (const Hatch* hatch = e->get_if<Hatch>(); hatch != nullptr && hatch->is_mpolygon) {
      offer("MPOLYGON");
    } else if (const ExtendedEntity* extended = e->get_if<ExtendedEntity>()) {
      offer(extended->dxf_name());
    } else if (const Boxed<Surface>* surface = e->get_if<Boxed<Surface>>()) {
      offer(surface_class_name((*surface)->kind));
    } else {
      offer(entity_type_name(*e));
    }
  }
  for (const auto& [h, object] : objects_) {
    for (std::string_view name : object.dxf_name()) offer(name);
  }
  if (version >= DwgVersion::AC1018) {  // Unknown sorts after every version
    offer("FIELD");
    offer("FIELDLIST");
  }
  return out;
}

std::vector<ClassDefinition> CadDocument::class_definitions_in_use() const {
  std::vector<ClassDefinition> out;
  std::unordered_set<std::string> seen;
  for (const std::string& name : class_names_in_use()) {
    const ClassDefinition* row = classes.get_by_name(name);
    if (row == nullptr) continue;
    if (seen.insert(ascii_upper(row->dxf_name)).second) out.push_back(*row);
  }
  return out;
}

}  // namespace dwgforge
