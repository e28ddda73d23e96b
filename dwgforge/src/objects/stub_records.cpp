#include "objects/stub_records.h"

namespace dwgforge {

DWGFORGE_OUT_OF_LINE_VARIANT_MEMBERS(StubObjectData, StubObjectVariant)

std::optional<StubObject> StubObject::make(StubObjectKind kind) {
  StubObject s;
  s.kind = kind;
  using K = StubObjectKind;
  switch (kind) {
    case K::Empty: s.data = StubEmpty{}; break;
    case K::SpatialIndex: s.data = SpatialIndex{}; break;
    case K::LayerFilter: s.data = LayerFilter{}; break;
    case K::PartialViewingIndex: s.data = PartialViewingIndex{}; break;
    case K::SectionManager: s.data = SectionManager{}; break;
    case K::SectionSettings: s.data = SectionSettings{}; break;
    case K::LightList: s.data = LightList{}; break;
    case K::GradientBackground: s.data = GradientBackground{}; break;
    case K::GroundPlaneBackground: s.data = GroundPlaneBackground{}; break;
    case K::SkylightBackground: s.data = SkylightBackground{}; break;
    case K::SolidBackground: s.data = SolidBackground{}; break;
    case K::CurvePath: s.data = CurvePath{}; break;
    case K::PointPath: s.data = PointPath{}; break;
    case K::PointCloudDefReactor:
    case K::PointCloudDefReactorEx: s.data = PointCloudDefReactor{}; break;
    case K::AcmeCommandHistory:
    case K::AcmeScope:
    case K::AcmeStateMgr: s.data = AcmeClassVersion{}; break;
    case K::DocumentOptions: s.data = DocumentOptions{}; break;
    case K::ViewRepSourceMgr: s.data = ViewRepSourceManager{}; break;
    case K::ViewRepStandard: s.data = ViewRepStandard{}; break;
    case K::ViewRepOrientationDef: s.data = ViewRepOrientationDef{}; break;
    case K::ViewRepOrientation: s.data = ViewRepOrientation{}; break;
    case K::ViewRepSectionDefinition: s.data = ViewRepSectionDefinition{}; break;
    case K::SyModelSpaceViewSelSet: s.data = ModelSpaceViewSelectionSet{}; break;
    case K::ViewRepModelSpaceSource: s.data = ViewRepModelSpaceSource{}; break;
    case K::Sun: s.data = Sun{}; break;
    case K::RenderSettings: s.data = RenderSettings{}; break;
    case K::MentalRayRenderSettings: s.data = MentalRayRenderSettings{}; break;
    case K::RapidRtRenderSettings: s.data = RapidRtRenderSettings{}; break;
    case K::RapidRtRenderEnvironment: s.data = RapidRtRenderEnvironment{}; break;
    case K::ImageBackground: s.data = ImageBackground{}; break;
    case K::RenderEntry: s.data = RenderEntry{}; break;
    case K::RenderEnvironment: s.data = RenderEnvironment{}; break;
    case K::RenderGlobal: s.data = RenderGlobal{}; break;
    case K::SunStudy: s.data = SunStudy{}; break;
    case K::MotionPath: s.data = MotionPath{}; break;
    case K::TvDeviceProperties: s.data = TvDeviceProperties{}; break;
    case K::PointCloudDef:
    case K::PointCloudDefEx: s.data = PointCloudDef{}; break;
    case K::PointCloudColorMap: s.data = PointCloudColorMap{}; break;
    case K::NavisworksModelDef: s.data = NavisworksModelDef{}; break;
    case K::ContextDataManager: s.data = ContextDataManager{}; break;
    case K::DataTable: s.data = DataTable{}; break;
    case K::DataLink: s.data = DataLink{}; break;
    case K::PersSubentManager: s.data = PersSubentManager{}; break;
    case K::GeoMapImage: s.data = GeoMapImage{}; break;
    case K::DetailViewStyle: s.data = DetailViewStyle{}; break;
    case K::SectionViewStyle: s.data = SectionViewStyle{}; break;
    case K::ViewRep: s.data = ViewRep{}; break;
    case K::VbaProject: s.data = VbaProject{}; break;
    default: return std::nullopt;
  }
  return s;
}

}  // namespace dwgforge
