#include "objects/dynamic_block.h"

namespace dwgforge {

std::string_view DynamicBlockData::entity_dxf_name() const {
  using K = DynamicBlockKind;
  switch (kind) {
    case K::AlignmentParameterEntity: return "ALIGNMENTPARAMETERENTITY";
    case K::BasePointParameterEntity: return "BASEPOINTPARAMETERENTITY";
    case K::FlipParameterEntity: return "FLIPPARAMETERENTITY";
    case K::LinearParameterEntity: return "LINEARPARAMETERENTITY";
    case K::PointParameterEntity: return "POINTPARAMETERENTITY";
    case K::RotationParameterEntity: return "ROTATIONPARAMETERENTITY";
    case K::VisibilityParameterEntity: return "VISIBILITYPARAMETERENTITY";
    case K::XYParameterEntity: return "XYPARAMETERENTITY";
    case K::AngularConstraintParameterEntity: return "BLOCKANGULARCONSTRAINTPARAMETERENTITY";
    case K::FlipGripEntity: return "FLIPGRIPENTITY";
    case K::LinearGripEntity: return "LINEARGRIPENTITY";
    case K::PolarGripEntity: return "POLARGRIPENTITY";
    case K::RotationGripEntity: return "ROTATIONGRIPENTITY";
    case K::VisibilityGripEntity: return "VISIBILITYGRIPENTITY";
    case K::XYGripEntity: return "XYGRIPENTITY";
    default: return "DYNAMICBLOCKENTITY";
  }
}

}  // namespace dwgforge
