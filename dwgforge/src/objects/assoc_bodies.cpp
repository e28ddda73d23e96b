/*
 * Turns the kind number of an action body into its subclass marker by indexing a fixed table, so
 * the order of the rows is the numbering.
 */
#include "objects/assoc_bodies.h"

namespace dwgforge {

std::string_view AssocSurfaceActionBody::kind_marker() const {
  static constexpr std::string_view kMarkers[] = {
      "AcDbAssocPlaneSurfaceActionBody",  "AcDbAssocExtendSurfaceActionBody",  "AcDbAssocExtrudedSurfaceActionBody",
      "AcDbAssocLoftedSurfaceActionBody", "AcDbAssocNetworkSurfaceActionBody", "AcDbAssocOffsetSurfaceActionBody",
      "AcDbAssocRevolvedSurfaceActionBody", "AcDbAssocTrimSurfaceActionBody",  "AcDbAssocBlendSurfaceActionBody",
      "AcDbAssocPatchSurfaceActionBody",  "AcDbAssocFilletSurfaceActionBody",  "AcDbAssocSweptSurfaceActionBody",
      "AcDbAssocEdgeChamferActionBody",   "AcDbAssocEdgeFilletActionBody"};
  // The table has 14 rows but the kind is a byte: 13 gives the edge fillet marker, and 14 to 255
  // give an empty one instead of reading past the end.
  return surface_kind < std::size(kMarkers) ? kMarkers[surface_kind] : std::string_view{};
}

std::string_view AssocActionBody::kind_marker() const {
  static constexpr std::string_view kMarkers[] = {
      "AcDbAssocRestoreEntityStateActionBody", "AcDbAssocMLeaderActionBody", "ACDBASSOCALIGNEDDIMACTIONBODY",
      "Assoc3PointAngularDimActionBody",       "AssocOrdinatedDimActionBody", "AssocRotatedDimActionBody"};
  // Six rows here, so 6 and above give an empty marker.
  return body_kind < std::size(kMarkers) ? kMarkers[body_kind] : std::string_view{};
}

}  // namespace dwgforge
