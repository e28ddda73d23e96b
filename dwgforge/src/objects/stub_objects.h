// Objects of classes the model keeps without a record of their own, so that they
// survive a round trip. The kind gives the DXF class name they are written under.
#pragma once
#include <cstdint>
#include <string_view>

namespace dwgforge {

enum class StubObjectKind : std::uint8_t {
  Empty, SpatialIndex, LayerFilter, PartialViewingIndex, VbaProject, SectionManager, SectionSettings, LightList,
  Sun, RenderSettings, MentalRayRenderSettings, RapidRtRenderSettings, GradientBackground, GroundPlaneBackground,
  RapidRtRenderEnvironment, ImageBackground, SkylightBackground, SolidBackground, RenderEntry, RenderEnvironment,
  RenderGlobal, MotionPath, CurvePath, PointPath, TvDeviceProperties, PointCloudDef, PointCloudDefEx,
  PointCloudDefReactor, PointCloudDefReactorEx, PointCloudColorMap, NavisworksModelDef, ContextDataManager,
  SunStudy, DataTable, DataLink, PersSubentManager, GeoMapImage, DetailViewStyle, SectionViewStyle,
  AcmeCommandHistory, AcmeScope, AcmeStateMgr, DocumentOptions, ViewRepSourceMgr, ViewRepStandard,
  ViewRepOrientationDef, ViewRepOrientation, ViewRepSectionDefinition, SyModelSpaceViewSelSet, ViewRep,
  ViewRepModelSpaceSource,
};

inline constexpr int kStubObjectKindCount = 51;

namespace stub_objects {

// The DXF class name a stub kind is written under; empty for Empty.
std::string_view stub_dxf_name(StubObjectKind kind);

// The kind whose DXF name is exactly `name` (case-sensitive), if any.
bool stub_kind_from_name(std::string_view name, StubObjectKind& kind);

}  // namespace stub_objects
}  // namespace dwgforge
