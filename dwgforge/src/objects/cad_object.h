// The non-graphical objects of a document, one per handle: a tagged value over the
// object kind records.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "model/handle.h"
#include "objects/assoc_object.h"
#include "objects/auxiliary_object.h"
#include "objects/context_data.h"
#include "objects/dictionary.h"
#include "objects/dictionary_variable.h"
#include "objects/dynamic_block.h"
#include "objects/field_list.h"
#include "objects/geo_data.h"
#include "objects/group.h"
#include "objects/image_objects.h"
#include "objects/layout.h"
#include "objects/line_style.h"
#include "objects/material.h"
#include "objects/multileader_style.h"
#include "objects/proxy_object.h"
#include "objects/registered_class_object.h"
#include "objects/scale.h"
#include "objects/sort_entities_table.h"
#include "objects/spatial_filter.h"
#include "objects/style_objects.h"
#include "objects/table_style.h"
#include "objects/stub_records.h"
#include "objects/underlay_definition.h"
#include "objects/unknown_object.h"
#include "objects/visual_style.h"

namespace dwgforge {

class CadObject {
 public:
  using Variant = std::variant<Dictionary, XRecord, Scale, VisualStyle, DbColor, MLineStyle, StubObject, AssocObject, DynamicBlockObject, Layout, UnknownObject,
                               Group, ImageDefinition, ImageDefinitionReactor, RasterVariables, WipeoutVariables,
                               PlaceHolder, DictionaryVariable, SortEntitiesTable, UnderlayDefinition,
                               MultiLeaderStyle, PlotSettings, SpatialFilter, FieldList, TableStyle, Material, GeoData,
                               DictionaryWithDefault, Field, Auxiliary, ContextData, LsObject, ProxyObject,
                               RegisteredClassObject>;

  // The record goes straight into its own alternative: choosing it by the union's
  // converting constructor weighs every kind against every other in each file.
  template <typename Record>
  CadObject(Record record) : value_(std::in_place_type<Record>, std::move(record)) {}
  // Defined once in cad_object.cpp: the union's copy, move, destruction and
  // comparison over every kind are costly to compile in each file that uses an object.
  CadObject(const CadObject&);
  CadObject(CadObject&&) noexcept;
  CadObject& operator=(const CadObject&);
  CadObject& operator=(CadObject&&) noexcept;
  ~CadObject();

  Handle handle() const;
  Handle owner_handle() const;
  // The object's own extension-dictionary field, for the kinds that carry one.
  std::optional<Handle> own_xdictionary() const;

  template <typename Record>
  const Record* get_if() const { return std::get_if<Record>(&value_); }
  template <typename Record>
  Record* get_if() { return std::get_if<Record>(&value_); }
  const Variant& value() const { return value_; }
  Variant& value() { return value_; }

  // The DXF class names the object's record needs in a class table: none for the
  // kinds written under a fixed type code, two for an associative object (its own
  // name and the "ACDB" form of it).
  std::vector<std::string> dxf_name() const;
  // The name of the object's record in a DXF file's OBJECTS section; empty for a kind
  // the model names no record for.
  std::string record_name() const;

  bool operator==(const CadObject& o) const;

 private:
  Variant value_;
};

}  // namespace dwgforge
