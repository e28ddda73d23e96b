#pragma once
// What the entities of a catalogue code become in a BIM export: building
// role, IFC entity and predefined type, CityGML class and attribute properties.
#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace lumetra::features {

struct BimProperty {
  std::string attribute;
  std::string pset;
  std::string name;
  std::string type = "label";
};

struct BimMapping {
  std::string role;
  std::string ifc;
  std::string predefinedType;
  std::string city;
  std::vector<BimProperty> properties;
  // Only a role or an IFC entity makes a mapping count.
  bool HasMapping() const { return !role.empty() || !ifc.empty(); }
};

// The "bim" object of a code entry; an empty mapping when there is none.
// Never fails: a member of another JSON type than a string counts as absent.
BimMapping ReadBimMapping(const nlohmann::json& codeEntry);
// "building", "buildingPart", "roof", "wall", "footprint", "installation", "chimney".
const std::vector<std::string>& BimRoles();
// "IfcSlab ROOF / RoofSurface" plus one "\nattribute -> pset.name" line per
// property; empty when the mapping has neither role nor IFC entity.
std::string DescribeBimMapping(const BimMapping& mapping);

}  // namespace lumetra::features
