/*
 * Turns the "bim" object of a catalogue entry into a mapping, and a mapping into readable text.
 * Reading stores a role as written, without checking it against the role table. The table comes in
 * when the text is built: the role supplies the entity, predefined type and city class, and
 * explicit members of the mapping then override them.
 */
#include "app/features/bim_mapping.h"

#include "app/features/json_read.h"

namespace lumetra::features {
namespace {

struct RoleRow {
  const char* role;
  const char* ifc;
  const char* predefined;
  const char* city;
};
// Row order is also the order in which BimRoles lists the roles. An empty predefined type adds
// nothing to the text.
constexpr RoleRow kRoles[] = {
    {"building", "IfcBuilding", "", "Building"},
    {"buildingPart", "IfcBuilding", "", "BuildingPart"},
    {"roof", "IfcSlab", "ROOF", "RoofSurface"},
    {"wall", "IfcWall", "", "WallSurface"},
    {"footprint", "IfcSlab", "BASESLAB", "GroundSurface"},
    {"installation", "IfcBuildingElementProxy", "", "BuildingInstallation"},
    {"chimney", "IfcChimney", "", "BuildingInstallation"},
};

}  // namespace

BimMapping ReadBimMapping(const nlohmann::json& entry) {
  BimMapping m;
  if (!entry.is_object()) return m;
  auto it = entry.find("bim");
  if (it == entry.end() || !it->is_object()) return m;
  const nlohmann::json& b = *it;
  // A member of another JSON type counts as absent: reading never fails.
  m.role = StringMember(b, "role");
  m.ifc = StringMember(b, "ifc");
  m.predefinedType = StringMember(b, "predefinedType");
  m.city = StringMember(b, "city");
  const nlohmann::json& props = Member(b, "properties");
  if (props.is_array()) {
    for (const auto& p : props) {
      if (!p.is_object()) continue;
      BimProperty bp;
      bp.attribute = StringMember(p, "attribute");
      bp.pset = StringMember(p, "pset");
      bp.name = StringMember(p, "name");
      bp.type = StringMember(p, "type", "label");
      // A property needs both a source attribute and a target name; one without a pset is kept and
      // described by its name alone.
      if (!bp.attribute.empty() && !bp.name.empty()) m.properties.push_back(std::move(bp));
    }
  }
  return m;
}

const std::vector<std::string>& BimRoles() {
  static const std::vector<std::string> roles = [] {
    std::vector<std::string> r;
    for (const auto& row : kRoles) r.emplace_back(row.role);
    return r;
  }();
  return roles;
}

std::string DescribeBimMapping(const BimMapping& m) {
  if (!m.HasMapping()) return {};
  std::string entity, predefined, city;
  for (const auto& row : kRoles)
    if (m.role == row.role) {
      entity = row.ifc;
      predefined = row.predefined;
      city = row.city;
      break;
    }
  if (!m.ifc.empty()) {
    // The role's predefined type belongs to the role's own entity. Role "roof" with ifc "IfcRoof"
    // gives "IfcRoof / RoofSurface", while ifc "IfcSlab" keeps "IfcSlab ROOF / RoofSurface".
    if (m.ifc != entity) predefined.clear();
    entity = m.ifc;
  }
  if (!m.predefinedType.empty()) predefined = m.predefinedType;
  if (!m.city.empty()) city = m.city;
  std::string out = entity;
  if (!predefined.empty()) out += " " + predefined;
  if (!city.empty()) out += " / " + city;
  for (const auto& p : m.properties)
    out += "\n" + p.attribute + " -> " + (p.pset.empty() ? p.name : p.pset + "." + p.name);
  return out;
}

}  // namespace lumetra::features
