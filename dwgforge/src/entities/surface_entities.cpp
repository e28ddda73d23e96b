/*
 * Maps a surface kind to its class name and holds the one definition of the Surface record's copy,
 * move, destruction and comparison members.
 */
#include "entities/surface_entities.h"

namespace dwgforge {

std::string_view surface_class_name(SurfaceKind kind) {
  switch (kind) {
    case SurfaceKind::Generic: return "SURFACE";
    case SurfaceKind::Plane: return "PLANESURFACE";
    case SurfaceKind::Extruded: return "EXTRUDEDSURFACE";
    case SurfaceKind::Lofted: return "LOFTEDSURFACE";
    case SurfaceKind::Revolved: return "REVOLVEDSURFACE";
    case SurfaceKind::Swept: return "SWEPTSURFACE";
    case SurfaceKind::Nurb: return "NURBSURFACE";
  }
  // Reached only by a number that names no kind, which falls back to the generic name.
  return "SURFACE";
}

DWGFORGE_OUT_OF_LINE_RECORD_MEMBERS(Surface)
bool Surface::operator==(const Surface&) const = default;

}  // namespace dwgforge
