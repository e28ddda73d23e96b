#include "objects/stub_objects.h"

#include <array>

namespace dwgforge::stub_objects {
namespace {

constexpr std::array<std::string_view, kStubObjectKindCount> kNames = {
    "",
    "SPATIAL_INDEX",
    "LAYERFILTER",
    "PARTIAL_VIEWING_INDEX",
    "VBA_PROJECT",
    "SECTION_MANAGER",
    "SECTION_SETTINGS",
    "LIGHTLIST",
    "SUN",
    "RENDERSETTINGS",
    "MENTALRAYRENDERSETTINGS",
    "RAPIDRTRENDERSETTINGS",
    "GRADIENT_BACKGROUND",
    "GROUND_PLANE_BACKGROUND",
    "RAPIDRTRENDERENVIRONMENT",
    "IMAGE_BACKGROUND",
    "SKYLIGHT_BACKGROUND",
    "SOLID_BACKGROUND",
    "RENDERENTRY",
    "RENDERENVIRONMENT",
    "RENDERGLOBAL",
    "ACDBMOTIONPATH",
    "ACDBCURVEPATH",
    "ACDBPOINTPATH",
    "TVDEVICEPROPERTIES",
    "ACDBPOINTCLOUDDEF",
    "ACDBPOINTCLOUDDEF_EX",
    "ACDBPOINTCLOUDDEF_REACTOR",
    "ACDBPOINTCLOUDDEF_REACTOR_EX",
    "ACDBPOINTCLOUDCOLORMAP",
    "NAVISWORKSMODELDEF",
    "CONTEXTDATAMANAGER",
    "SUNSTUDY",
    "DATATABLE",
    "DATALINK",
    "ACDBPERSSUBENTMANAGER",
    "GEOMAPIMAGE",
    "ACDBDETAILVIEWSTYLE",
    "ACDBSECTIONVIEWSTYLE",
    "ACMECOMMANDHISTORY",
    "ACMESCOPE",
    "ACMESTATEMGR",
    "CSACDOCUMENTOPTIONS",
    "ACDBVIEWREPSOURCEMGR",
    "ACDBVIEWREPSTANDARD",
    "ACDBVIEWREPORIENTATIONDEF",
    "ACDBVIEWREPORIENTATION",
    "ACDBVIEWREPSECTIONDEFINITION",
    "ACDBSYMODELSPACEVIEWSELSET",
    "ACDBVIEWREP",
    "ACDBVIEWREPMODELSPACESOURCE",
};

}  // namespace

std::string_view stub_dxf_name(StubObjectKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return i < kNames.size() ? kNames[i] : std::string_view{};
}

bool stub_kind_from_name(std::string_view name, StubObjectKind& kind) {
  if (name.empty()) return false;
  for (std::size_t i = 1; i < kNames.size(); ++i) {
    if (kNames[i] == name) {
      kind = static_cast<StubObjectKind>(i);
      return true;
    }
  }
  return false;
}

}  // namespace dwgforge::stub_objects
