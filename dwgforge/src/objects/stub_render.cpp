/*
 * Turns a stored render-settings class version into the one to write for a target: a stored 2
 * becomes 3, 2 or 1 depending on kind and version.
 */
#include "objects/stub_render.h"

namespace dwgforge {

std::uint32_t render_settings_written_class_version(StubObjectKind kind, std::uint32_t stored, DwgVersion target) {
  // The versions are listed by name, so a later one counts as older until it is added here.
  const bool from_ac1027 = target == DwgVersion::AC1027 || target == DwgVersion::AC1032;
  switch (kind) {
    case StubObjectKind::RenderSettings:
    case StubObjectKind::MentalRayRenderSettings: return from_ac1027 ? stored + 1 : stored;
    case StubObjectKind::RapidRtRenderSettings: return target == DwgVersion::AC1027 ? stored - 1 : stored;
    default: return stored;
  }
}

}  // namespace dwgforge
