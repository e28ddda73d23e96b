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
  return "SURFACE";
}

Surface::Surface() = default;
Surface::Surface(const Surface&) = default;
Surface::Surface(Surface&&) noexcept = default;
Surface& Surface::operator=(const Surface&) = default;
Surface& Surface::operator=(Surface&&) noexcept = default;
Surface::~Surface() = default;
bool Surface::operator==(const Surface&) const = default;

}  // namespace dwgforge
