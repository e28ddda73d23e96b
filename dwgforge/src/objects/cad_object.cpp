#include "objects/cad_object.h"

#include "classes/standard_classes.h"
#include "model/rebuild.h"
#include "tables/name_key.h"

namespace dwgforge {

CadObject::CadObject(const CadObject&) = default;
CadObject::CadObject(CadObject&&) noexcept = default;
// Assignment builds the new value in place of the old one (see model/rebuild.h).
CadObject& CadObject::operator=(const CadObject& o) {
  if (this != &o) *this = CadObject(o);
  return *this;
}
CadObject& CadObject::operator=(CadObject&& o) noexcept {
  rebuild_from(value_, std::move(o.value_));
  return *this;
}
CadObject::~CadObject() = default;
bool CadObject::operator==(const CadObject& o) const { return value_ == o.value_; }

Handle CadObject::handle() const {
  return std::visit([](const auto& r) { return r.handle; }, value_);
}

Handle CadObject::owner_handle() const {
  return std::visit([](const auto& r) { return r.owner_handle; }, value_);
}

std::optional<Handle> CadObject::own_xdictionary() const {
  return std::visit([](const auto& r) { return r.xdictionary_handle; }, value_);
}

namespace {

// The object kinds every version types with a fixed code instead of a class.
bool has_fixed_type_code(std::string_view dxf_name) {
  const std::string name = ascii_upper(dxf_name);
  for (std::string_view fixed : {"DICTIONARY", "LAYOUT", "XRECORD", "GROUP", "MLINESTYLE", "ACDBPLACEHOLDER",
                                 "ACAD_PROXY_OBJECT"}) {
    if (name == fixed) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> CadObject::dxf_name() const {
  // Dictionaries, XRecords, groups, multiline styles, placeholders, proxy objects and
  // layouts have fixed type codes. (A file up to AC1015 numbers its layouts through
  // the LAYOUT class: the writer files that class when it writes the first one.)
  if (get_if<Scale>() != nullptr) return {"SCALE"};
  if (get_if<VisualStyle>() != nullptr) return {"VISUALSTYLE"};
  if (get_if<DbColor>() != nullptr) return {"DBCOLOR"};
  if (get_if<PlotSettings>() != nullptr) return {"PLOTSETTINGS"};
  if (get_if<SpatialFilter>() != nullptr) return {"SPATIAL_FILTER"};
  if (get_if<FieldList>() != nullptr) return {"FIELDLIST"};
  if (get_if<ImageDefinition>() != nullptr) return {"IMAGEDEF"};
  if (get_if<ImageDefinitionReactor>() != nullptr) return {"IMAGEDEF_REACTOR"};
  if (get_if<RasterVariables>() != nullptr) return {"RASTERVARIABLES"};
  if (get_if<WipeoutVariables>() != nullptr) return {"WIPEOUTVARIABLES"};
  if (get_if<DictionaryVariable>() != nullptr) return {"DICTIONARYVAR"};
  if (get_if<SortEntitiesTable>() != nullptr) return {"SORTENTSTABLE"};
  if (get_if<MultiLeaderStyle>() != nullptr) return {"MLEADERSTYLE"};
  if (get_if<TableStyle>() != nullptr) return {"TABLESTYLE"};
  if (get_if<Material>() != nullptr) return {"MATERIAL"};
  if (get_if<GeoData>() != nullptr) return {"GEODATA"};
  if (get_if<DictionaryWithDefault>() != nullptr) return {"ACDBDICTIONARYWDFLT"};
  if (get_if<Field>() != nullptr) return {"FIELD"};
  // One that carries properties goes out as a proxy object, under its fixed type;
  // one without them under its own class.
  if (const RegisteredClassObject* r = get_if<RegisteredClassObject>()) {
    if (!r->properties.empty()) return {};
    return {r->dxf_name};
  }
  if (const Auxiliary* a = get_if<Auxiliary>()) {
    // A dummy and a long transaction have fixed types.
    if (a->kind == AuxiliaryKind::Dummy || a->kind == AuxiliaryKind::LongTransaction) return {};
    return {std::string(auxiliary_dxf_name(a->kind))};
  }
  if (const ContextData* c = get_if<ContextData>()) return {std::string(context_data_dxf_name(c->kind))};
  if (const UnderlayDefinition* u = get_if<UnderlayDefinition>()) {
    switch (u->kind) {
      case UnderlayType::Pdf: return {"PDFDEFINITION"};
      case UnderlayType::Dwf: return {"DWFDEFINITION"};
      case UnderlayType::Dgn: return {"DGNDEFINITION"};
    }
  }
  if (const UnknownObject* unknown = get_if<UnknownObject>()) {
    // A record of a known kind kept as its pairs asks for that kind's class; one of
    // a fixed type code, or of a class nobody catalogues, for none.
    if (has_fixed_type_code(unknown->dxf_name) || classes::catalogued_class(unknown->dxf_name) == nullptr) return {};
    return {unknown->dxf_name};
  }
  if (const DynamicBlockObject* node = get_if<DynamicBlockObject>()) return {node->dxf_name};
  if (const LsObject* ls = get_if<LsObject>()) return {std::string(ls->dxf_name())};
  // A class table may hold an associative class under its DXF name or under the
  // runtime form of it.
  if (const AssocObject* assoc = get_if<AssocObject>()) return {assoc->dxf_name, "ACDB" + classes::assoc_dxf_name(assoc->dxf_name)};
  // The VBA project has its fixed type.
  if (const StubObject* stub = get_if<StubObject>();
      stub != nullptr && stub->kind != StubObjectKind::Empty && stub->kind != StubObjectKind::VbaProject) {
    return {std::string(stub_objects::stub_dxf_name(stub->kind))};
  }
  return {};
}

std::string CadObject::record_name() const {
  if (get_if<Dictionary>() != nullptr) return "DICTIONARY";
  if (get_if<XRecord>() != nullptr) return "XRECORD";
  if (get_if<MLineStyle>() != nullptr) return "MLINESTYLE";
  if (get_if<Group>() != nullptr) return "GROUP";
  if (get_if<Layout>() != nullptr) return "LAYOUT";
  if (get_if<PlaceHolder>() != nullptr) return "ACDBPLACEHOLDER";
  if (get_if<ProxyObject>() != nullptr) return "ACAD_PROXY_OBJECT";
  if (const RegisteredClassObject* r = get_if<RegisteredClassObject>()) {
    return r->payload.bit_count == 0 ? r->dxf_name : "ACAD_PROXY_OBJECT";
  }
  if (const Auxiliary* a = get_if<Auxiliary>()) return std::string(auxiliary_dxf_name(a->kind));
  if (const AssocObject* assoc = get_if<AssocObject>()) return assoc->dxf_name;
  if (const UnknownObject* unknown = get_if<UnknownObject>()) return unknown->dxf_name;
  if (const StubObject* stub = get_if<StubObject>(); stub != nullptr && stub->kind != StubObjectKind::Empty) {
    return std::string(stub_objects::stub_dxf_name(stub->kind));
  }
  std::vector<std::string> names = dxf_name();
  return names.empty() ? std::string() : std::move(names.front());
}

}  // namespace dwgforge
