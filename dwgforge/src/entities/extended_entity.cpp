/*
 * Works out which sub-kind an extended entity is and what DXF calls it. The sub-kind is not
 * stored: kind() derives it from the alternative that `data` holds, and dxf_name() switches on
 * that result, so the two cannot disagree with the data. Most names are constants, while legacy
 * entities, dynamic blocks and registered classes need a look into the data itself.
 */
#include "entities/extended_entity.h"

namespace dwgforge {

DWGFORGE_OUT_OF_LINE_VARIANT_MEMBERS(ExtendedEntityData, ExtendedEntityVariant)

ExtendedKind ExtendedEntity::kind() const {
  // There is one overload for each alternative and no catch-all, so a type added to the variant
  // does not compile until it gets a kind here.
  struct Visitor {
    ExtendedKind operator()(const CameraData&) const { return ExtendedKind::Camera; }
    ExtendedKind operator()(const SectionObjectData&) const { return ExtendedKind::SectionObject; }
    ExtendedKind operator()(const ArcAlignedTextData&) const { return ExtendedKind::ArcAlignedText; }
    ExtendedKind operator()(const RemoteTextData&) const { return ExtendedKind::RemoteText; }
    ExtendedKind operator()(const GeoPositionMarkerData&) const { return ExtendedKind::GeoPositionMarker; }
    ExtendedKind operator()(const CoordinationModelData&) const { return ExtendedKind::CoordinationModel; }
    ExtendedKind operator()(const PointCloudData&) const { return ExtendedKind::PointCloud; }
    ExtendedKind operator()(const PointCloudExData&) const { return ExtendedKind::PointCloudEx; }
    ExtendedKind operator()(const ProxyEntityData&) const { return ExtendedKind::Proxy; }
    ExtendedKind operator()(const OleFrameData&) const { return ExtendedKind::OleFrame; }
    ExtendedKind operator()(const LayoutPrintConfigData&) const { return ExtendedKind::LayoutPrintConfig; }
    ExtendedKind operator()(const FormatData&) const { return ExtendedKind::Format; }
    ExtendedKind operator()(const LegacyEntity&) const { return ExtendedKind::Legacy; }
    ExtendedKind operator()(const DynamicBlockData&) const { return ExtendedKind::DynamicBlock; }
    ExtendedKind operator()(const RegisteredClassEntityData&) const { return ExtendedKind::RegisteredClass; }
  };
  return std::visit(Visitor{}, data);
}

// For a registered class the name comes from the entity's own data, so use the view only while the
// entity lives unchanged.
std::string_view ExtendedEntity::dxf_name() const {
  switch (kind()) {
    case ExtendedKind::Camera: return "CAMERA";
    case ExtendedKind::SectionObject: return "SECTIONOBJECT";
    case ExtendedKind::ArcAlignedText: return "ARCALIGNEDTEXT";
    case ExtendedKind::RemoteText: return "RTEXT";
    case ExtendedKind::GeoPositionMarker: return "POSITIONMARKER";
    case ExtendedKind::CoordinationModel: return "COORDINATION_MODEL";
    case ExtendedKind::PointCloud: return "ACDBPOINTCLOUD";
    case ExtendedKind::PointCloudEx: return "ACDBPOINTCLOUDEX";
    case ExtendedKind::Proxy: return "ACAD_PROXY_ENTITY";
    case ExtendedKind::OleFrame: return "OLEFRAME";
    case ExtendedKind::LayoutPrintConfig: return "LAYOUTPRINTCONFIG";
    case ExtendedKind::Format: return "Format";
    case ExtendedKind::Legacy: {
      // The order must match the alternatives of LegacyEntity, because the index picks the name:
      // LegacyEndRepeat is index 1 and gives "ENDREP". The compiler does not notice a changed
      // order.
      static constexpr std::string_view kNames[] = {"REPEAT", "ENDREP", "LOAD", "JUMP"};
      return kNames[std::get<LegacyEntity>(data).index()];
    }
    case ExtendedKind::DynamicBlock: return std::get<DynamicBlockData>(data).entity_dxf_name();
    case ExtendedKind::RegisteredClass: return std::get<RegisteredClassEntityData>(data).dxf_name;
  }
  return "";
}

}  // namespace dwgforge
