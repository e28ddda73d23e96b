/*
 * Holds a fixed catalogue of class definitions and serves it in three ways: as a fresh list, as a
 * lookup by DXF name and as the set of classes for a new document. The list is built by walking
 * the constant rows, turning each into a definition and overlaying version numbers for the few
 * names that have them. The lookup fills one shared table from that list on first use and then
 * only reads it. Filling a document table works on its own fresh list, so it can move the
 * definitions out without touching the shared table.
 */
#include "classes/standard_classes.h"

#include <cstdint>
#include <string_view>

namespace dwgforge::classes {
namespace {

// Shared by the WIPEOUT and WIPEOUTVARIABLES rows, so both carry an identical application name.
// The text goes into the definition as it stands, separators included; nothing here splits it at
// the bars.
constexpr std::string_view kWipeoutApp = "WipeOut|AutoCAD Express Tool|www.autodesk.com";
// Used by the PARTIAL_VIEWING_FILTER row. The PARTIAL_VIEWING_INDEX row has the general ObjectDBX
// name instead, so the two must not be merged just because their class names look alike.
constexpr std::string_view kPartialViewingApp = "OdDbPartialViewing|http://www.opendesign.com Teigha(R) Core Db";
// The two adjacent literals join into one string with nothing between them. The runs of spaces
// after the colons are part of the value and reach the definition unchanged, so reformatting this
// text changes the data.
constexpr std::string_view kDimAssocApp =
    "AcDbDimAssoc|Product Desc:     AcDim ARX App For Dimension|Company:          Autodesk|WEB Address:      "
    "www.autodesk.com";
// The escaped quotation marks belong to the name itself: the value has 15 characters, 13 between
// the quotes and the two quotes.
constexpr std::string_view kDocumentOptionsApp = "\"DERU003_CSAPP\"";

// One catalogue entry.
struct Entry {
  // True makes standard_classes give the definition the entity class id; false leaves the id that
  // ClassDefinition::make set. MESH is true and LAYOUT is false. Rows of both sorts are mixed in
  // the catalogue, so the position of a row says nothing about this flag.
  bool entity;
  // Rows are filled by position, and three of the five fields are string views. Swapping two
  // strings in a row, or reordering these fields without the rows, still compiles and silently
  // gives wrong definitions. The views point to string literals, which live as long as the
  // program, so the table needs no allocation.
  std::string_view application;
  // Copied to the definition without being interpreted. The largest value in the catalogue is
  // 4095. A constant above 65535 in a row would be a narrowing conversion inside braces, which the
  // compiler rejects instead of cutting it down.
  std::uint16_t proxy_flags;
  // The key of a row: version numbers are matched to it, the lookup searches by it, and the
  // filling of a new document tests it for presence. A new row should therefore bring a name that
  // no other row has. The spelling is kept as given, including mixed case such as Wall.
  std::string_view dxf_name;
  // Not a unique key. AcDbPdfReference, for example, stands behind both PDFREFERENCE and
  // PDFUNDERLAY, and AcDbPersSubentManager behind both PERSUBENTMGR and ACDBPERSSUBENTMANAGER.
  // Code that needs one particular row has to go by the DXF name.
  std::string_view cpp_class_name;
};

// The associative classes that record the release that made them.
struct Versions {
  // Must equal the DXF name of a catalogue row character for character, since the match is a plain
  // string comparison. A name here without such a row has no effect and raises no error.
  std::string_view dxf_name;
  // Goes into the definition together with the maintenance version below. Both are set in the same
  // step, so a matching class never gets one without the other.
  std::int32_t dwg_version;
  std::int32_t maintenance_version;
};
// Kept apart from the catalogue so that the many rows without version numbers need no extra
// columns. The five names all have a row there. A row without an entry here keeps the version
// values that ClassDefinition::make gives it.
constexpr Versions kVersions[] = {
    {"ACDBASSOCVALUEDEPENDENCY", 27, 29}, {"ACDBASSOCGEOMDEPENDENCY", 27, 29}, {"ACDBASSOCNETWORK", 27, 45},
    {"ACDBASSOC2DCONSTRAINTGROUP", 27, 45}, {"ACDBASSOCVARIABLE", 27, 45}};

// The order of the rows is the order of the list from standard_classes, and so the order in which
// classes are offered to a table. Moving or inserting a row changes that sequence for the rows
// after it. To add a class, add one row, and add an entry to kVersions only if the class needs its
// own version numbers.
constexpr Entry kCatalogue[] = {
    {true, "AcDbSubDMesh|Description: AutoCAD subD mesh", 4095, "MESH", "AcDbSubDMesh"},
    {true, "ObjectDBX Classes", 1025, "ACAD_TABLE", "AcDbTable"},
    {true, kWipeoutApp, 127, "WIPEOUT", "AcDbWipeout"},
    {true, "ISM", 127, "IMAGE", "AcDbRasterImage"},
    {true, "ObjectDBX Classes", 1, "PDFREFERENCE", "AcDbPdfReference"},
    {true, "ObjectDBX Classes", 1, "DWFREFERENCE", "AcDbDwfReference"},
    {true, "ObjectDBX Classes", 1, "DGNREFERENCE", "AcDbDgnReference"},
    {true, "ObjectDBX Classes", 1, "PDFUNDERLAY", "AcDbPdfReference"},
    {true, "ObjectDBX Classes", 1, "DWFUNDERLAY", "AcDbDwfReference"},
    {true, "ObjectDBX Classes", 1, "DGNUNDERLAY", "AcDbDgnReference"},
    {true, "ObjectDBX Classes", 0, "HELIX", "AcDbHelix"},
    {true, "SCENEOE", 1153, "LIGHT", "AcDbLight"},
    {true, "ACDB_MLEADER_CLASS", 1025, "MULTILEADER", "AcDbMLeader"},
    {true, "ObjectDBX Classes", 1, "OLE2FRAME", "AcDbOle2Frame"},
    {true, "ObjectDBX Classes", 1, "MLINE", "AcDbMline"},
    {true, "ObjectDBX Classes", 0, "ARC_DIMENSION", "AcDbArcDimension"},
    {true, "ObjectDBX Classes", 0, "LARGE_RADIAL_DIMENSION", "AcDbRadialDimensionLarge"},
    {true, "ObjectDBX Classes", 0, "CAMERA", "AcDbCamera"},
    {true, "ObjectDBX Classes", 0, "SECTIONOBJECT", "AcDbSection"},
    {true, "AutoCAD Express Tools", 127, "ARCALIGNEDTEXT", "AcDbArcAlignedText"},
    {true, "AutoCAD Express Tools", 127, "RTEXT", "AcDbRText"},
    {true, "ObjectDBX Classes", 0, "POSITIONMARKER", "AcDbGeoPositionMarker"},
    {true, "ObjectDBX Classes", 0, "COORDINATION_MODEL", "AcDbNavisworksModel"},
    {true, "AcDbPointCloudObj", 0, "ACDBPOINTCLOUD", "AcDbPointCloud"},
    {true, "AcDbPointCloudObj", 0, "ACDBPOINTCLOUDEX", "AcDbPointCloudEx"},
    {true, "ObjectDBX Classes", 127, "MPOLYGON", "AcDbMPolygon"},
    {true, "ObjectDBX Classes", 0, "ALIGNMENTPARAMETERENTITY", "AcDbBlockAlignmentParameterEntity"},
    {true, "ObjectDBX Classes", 0, "BASEPOINTPARAMETERENTITY", "AcDbBlockBasepointParameterEntity"},
    {true, "ObjectDBX Classes", 0, "FLIPPARAMETERENTITY", "AcDbBlockFlipParameterEntity"},
    {true, "ObjectDBX Classes", 0, "LINEARPARAMETERENTITY", "AcDbBlockLinearParameterEntity"},
    {true, "ObjectDBX Classes", 0, "POINTPARAMETERENTITY", "AcDbBlockPointParameterEntity"},
    {true, "ObjectDBX Classes", 0, "ROTATIONPARAMETERENTITY", "AcDbBlockRotationParameterEntity"},
    {true, "ObjectDBX Classes", 0, "VISIBILITYPARAMETERENTITY", "AcDbBlockVisibilityParameterEntity"},
    {true, "ObjectDBX Classes", 0, "FLIPGRIPENTITY", "AcDbBlockFlipGripEntity"},
    {true, "ObjectDBX Classes", 0, "LINEARGRIPENTITY", "AcDbBlockLinearGripEntity"},
    {true, "ObjectDBX Classes", 0, "POLARGRIPENTITY", "AcDbBlockPolarGripEntity"},
    {true, "ObjectDBX Classes", 0, "ROTATIONGRIPENTITY", "AcDbBlockRotationGripEntity"},
    {true, "ObjectDBX Classes", 0, "VISIBILITYGRIPENTITY", "AcDbBlockVisibilityGripEntity"},
    {true, "ObjectDBX Classes", 0, "XYGRIPENTITY", "AcDbBlockXYGripEntity"},
    {true, "ObjectDBX Classes", 0, "XYPARAMETERENTITY", "AcDbBlockXYParameterEntity"},
    {true, "ObjectDBX Classes", 0, "BLOCKANGULARCONSTRAINTPARAMETERENTITY", "AcDbBlockAngularConstraintParameterEntity"},
    {true, "ObjectDBX Classes", 0, "LOFTEDSURFACE", "AcDbLoftedSurface"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCDEPENDENCY", "AcDbAssocDependency"},
    {false, "ObjectDBX Classes", 1025, "ACDBASSOCVALUEDEPENDENCY", "AcDbAssocValueDependency"},
    {false, "ObjectDBX Classes", 1025, "ACDBASSOCGEOMDEPENDENCY", "AcDbAssocGeomDependency"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCACTION", "AcDbAssocAction"},
    {false, "ObjectDBX Classes", 1025, "ACDBASSOCNETWORK", "AcDbAssocNetwork"},
    {false, "ObjectDBX Classes", 1025, "ACDBASSOC2DCONSTRAINTGROUP", "AcDbAssoc2dConstraintGroup"},
    {false, "ObjectDBX Classes", 1025, "ACDBASSOCVARIABLE", "AcDbAssocVariable"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCPERSSUBENTMANAGER", "AcDbAssocPersSubentManager"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCCOMPOUNDACTIONPARAM", "AcDbAssocCompoundActionParam"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCOSNAPPOINTREFACTIONPARAM", "AcDbAssocOsnapPointRefActionParam"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCOBJECTACTIONPARAM", "AcDbAssocObjectActionParam"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCPATHACTIONPARAM", "AcDbAssocPathActionParam"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCEDGEACTIONPARAM", "AcDbAssocEdgeActionParam"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCFACEACTIONPARAM", "AcDbAssocFaceActionParam"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCVERTEXACTIONPARAM", "AcDbAssocVertexActionParam"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCASMBODYACTIONPARAM", "AcDbAssocAsmbodyActionParam"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCDIMDEPENDENCYBODY", "AcDbAssocDimDependencyBody"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCPLANESURFACEACTIONBODY", "AcDbAssocPlaneSurfaceActionBody"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCEXTENDSURFACEACTIONBODY", "AcDbAssocExtendSurfaceActionBody"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCEXTRUDEDSURFACEACTIONBODY", "AcDbAssocExtrudedSurfaceActionBody"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCLOFTEDSURFACEACTIONBODY", "AcDbAssocLoftedSurfaceActionBody"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCNETWORKSURFACEACTIONBODY", "AcDbAssocNetworkSurfaceActionBody"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCOFFSETSURFACEACTIONBODY", "AcDbAssocOffsetSurfaceActionBody"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCREVOLVEDSURFACEACTIONBODY", "AcDbAssocRevolvedSurfaceActionBody"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCTRIMSURFACEACTIONBODY", "AcDbAssocTrimSurfaceActionBody"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCBLENDSURFACEACTIONBODY", "AcDbAssocBlendSurfaceActionBody"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCPATCHSURFACEACTIONBODY", "AcDbAssocPatchSurfaceActionBody"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCFILLETSURFACEACTIONBODY", "AcDbAssocFilletSurfaceActionBody"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCSWEPTSURFACEACTIONBODY", "AcDbAssocSweptSurfaceActionBody"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCEDGECHAMFERACTIONBODY", "AcDbAssocEdgeChamferActionBody"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCEDGEFILLETACTIONBODY", "AcDbAssocEdgeFilletActionBody"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCRESTOREENTITYSTATEACTIONBODY", "AcDbAssocRestoreEntityStateActionBody"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCMLEADERACTIONBODY", "AcDbAssocMLeaderActionBody"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCALIGNEDDIMACTIONBODY", "AcDbAssocAlignedDimActionBody"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOC3POINTANGULARDIMACTIONBODY", "AcDbAssoc3PointAngularDimActionBody"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCORDINATEDIMACTIONBODY", "AcDbAssocOrdinateDimActionBody"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCROTATEDDIMACTIONBODY", "AcDbAssocRotatedDimActionBody"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCARRAYMODIFYPARAMETERS", "AcDbAssocArrayModifyParameters"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCARRAYPATHPARAMETERS", "AcDbAssocArrayPathParameters"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCARRAYPOLARPARAMETERS", "AcDbAssocArrayPolarParameters"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCARRAYRECTANGULARPARAMETERS", "AcDbAssocArrayRectangularParameters"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCARRAYACTIONBODY", "AcDbAssocArrayActionBody"},
    {false, "ObjectDBX Classes", 0, "ACDBASSOCARRAYMODIFYACTIONBODY", "AcDbAssocArrayModifyActionBody"},
    {false, "ObjectDBX Classes", 0, "PERSUBENTMGR", "AcDbPersSubentManager"},
    {false, "ObjectDBX Classes", 0, "ACSH_BOOLEAN_CLASS", "AcDbShBoolean"},
    {false, "ObjectDBX Classes", 0, "ACSH_BOX_CLASS", "AcDbShBox"},
    {false, "ObjectDBX Classes", 0, "ACSH_BREP_CLASS", "AcDbShBrep"},
    {false, "ObjectDBX Classes", 0, "ACSH_CHAMFER_CLASS", "AcDbShChamfer"},
    {false, "ObjectDBX Classes", 0, "ACSH_CONE_CLASS", "AcDbShCone"},
    {false, "ObjectDBX Classes", 0, "ACSH_CYLINDER_CLASS", "AcDbShCylinder"},
    {false, "ObjectDBX Classes", 0, "ACSH_EXTRUSION_CLASS", "AcDbShExtrusion"},
    {false, "ObjectDBX Classes", 0, "ACSH_FILLET_CLASS", "AcDbShFillet"},
    {false, "ObjectDBX Classes", 0, "ACSH_HISTORY_CLASS", "AcDbShHistory"},
    {false, "ObjectDBX Classes", 0, "ACSH_LOFT_CLASS", "AcDbShLoft"},
    {false, "ObjectDBX Classes", 0, "ACSH_PYRAMID_CLASS", "AcDbShPyramid"},
    {false, "ObjectDBX Classes", 0, "ACSH_REVOLVE_CLASS", "AcDbShRevolve"},
    {false, "ObjectDBX Classes", 0, "ACSH_SPHERE_CLASS", "AcDbShSphere"},
    {false, "ObjectDBX Classes", 0, "ACSH_SWEEP_CLASS", "AcDbShSweep"},
    {false, "ObjectDBX Classes", 0, "ACSH_TORUS_CLASS", "AcDbShTorus"},
    {false, "ObjectDBX Classes", 0, "ACSH_WEDGE_CLASS", "AcDbShWedge"},
    {false, "ObjectDBX Classes", 0, "ACDB_BLOCKREPRESENTATION_DATA", "AcDbBlockRepresentationData"},
    {false, "ObjectDBX Classes", 0, "ACDB_DYNAMICBLOCKPURGEPREVENTER_VERSION", "AcDbDynamicBlockPurgePreventer"},
    {false, "ObjectDBX Classes", 0, "ACDB_DYNAMICBLOCKPROXYNODE", "AcDbDynamicBlockProxyNode"},
    {false, "ObjectDBX Classes", 0, "ACAD_EVALUATION_GRAPH", "AcDbEvalGraph"},
    {false, "ObjectDBX Classes", 0, "BLOCKGRIPLOCATIONCOMPONENT", "AcDbBlockGripExpr"},
    {false, "ObjectDBX Classes", 0, "BLOCKALIGNMENTPARAMETER", "AcDbBlockAlignmentParameter"},
    {false, "ObjectDBX Classes", 0, "BLOCKALIGNMENTGRIP", "AcDbBlockAlignmentGrip"},
    {false, "ObjectDBX Classes", 0, "BLOCKBASEPOINTPARAMETER", "AcDbBlockBasepointParameter"},
    {false, "ObjectDBX Classes", 0, "BLOCKFLIPACTION", "AcDbBlockFlipAction"},
    {false, "ObjectDBX Classes", 0, "BLOCKFLIPPARAMETER", "AcDbBlockFlipParameter"},
    {false, "ObjectDBX Classes", 0, "BLOCKFLIPGRIP", "AcDbBlockFlipGrip"},
    {false, "ObjectDBX Classes", 0, "BLOCKLINEARGRIP", "AcDbBlockLinearGrip"},
    {false, "ObjectDBX Classes", 0, "BLOCKLOOKUPGRIP", "AcDbBlockLookupGrip"},
    {false, "ObjectDBX Classes", 0, "BLOCKROTATIONGRIP", "AcDbBlockRotationGrip"},
    {false, "ObjectDBX Classes", 0, "BLOCKMOVEACTION", "AcDbBlockMoveAction"},
    {false, "ObjectDBX Classes", 0, "BLOCKROTATEACTION", "AcDbBlockRotationAction"},
    {false, "ObjectDBX Classes", 0, "BLOCKSCALEACTION", "AcDbBlockScaleAction"},
    {false, "ObjectDBX Classes", 0, "BLOCKVISIBILITYGRIP", "AcDbBlockVisibilityGrip"},
    {false, "ObjectDBX Classes", 0, "BLOCKLINEARPARAMETER", "AcDbBlockLinearParameter"},
    {false, "ObjectDBX Classes", 0, "BLOCKROTATIONPARAMETER", "AcDbBlockRotationParameter"},
    {false, "ObjectDBX Classes", 0, "BLOCKXYPARAMETER", "AcDbBlockXYParameter"},
    {false, "ObjectDBX Classes", 0, "BLOCKVISIBILITYPARAMETER", "AcDbBlockVisibilityParameter"},
    {false, "ObjectDBX Classes", 0, "BLOCKPOLARPARAMETER", "AcDbBlockPolarParameter"},
    {false, "ObjectDBX Classes", 0, "BLOCKPOLARGRIP", "AcDbBlockPolarGrip"},
    {false, "ObjectDBX Classes", 0, "ACDBBLOCKPARAMDEPENDENCYBODY", "AcDbBlockParameterDependencyBody"},
    {false, "ObjectDBX Classes", 0, "BLOCKPARAMDEPENDENCYBODY", "AcDbBlockParameterDependencyBody"},
    {false, "AcMeServices", 0, "ACMECOMMANDHISTORY", "AcMeCommandHistory"},
    {false, "AcMeServices", 0, "ACMESCOPE", "AcMeScope"},
    {false, "AcMeServices", 0, "ACMESTATEMGR", "AcMeStateMgr"},
    {false, kDocumentOptionsApp, 4095, "CSACDOCUMENTOPTIONS", "CDocDataContainer"},
    {false, "ObjectDBX Classes", 0, "BLOCKALIGNEDCONSTRAINTPARAMETER", "AcDbBlockAlignedConstraintParameter"},
    {false, "ObjectDBX Classes", 0, "BLOCKANGULARCONSTRAINTPARAMETER", "AcDbBlockAngularConstraintParameter"},
    {false, "ObjectDBX Classes", 0, "BLOCKARRAYACTION", "AcDbBlockArrayAction"},
    {false, "ObjectDBX Classes", 0, "BLOCKDIAMETRICCONSTRAINTPARAMETER", "AcDbBlockDiametricConstraintParameter"},
    {false, "ObjectDBX Classes", 0, "BLOCKHORIZONTALCONSTRAINTPARAMETER", "AcDbBlockHorizontalConstraintParameter"},
    {false, "ObjectDBX Classes", 0, "BLOCKLINEARCONSTRAINTPARAMETER", "AcDbBlockLinearConstraintParameter"},
    {false, "ObjectDBX Classes", 0, "BLOCKRADIALCONSTRAINTPARAMETER", "AcDbBlockRadialConstraintParameter"},
    {false, "ObjectDBX Classes", 0, "BLOCKVERTICALCONSTRAINTPARAMETER", "AcDbBlockVerticalConstraintParameter"},
    {false, "ObjectDBX Classes", 0, "BLOCKLOOKUPACTION", "AcDbBlockLookupAction"},
    {false, "ObjectDBX Classes", 0, "BLOCKLOOKUPPARAMETER", "AcDbBlockLookupParameter"},
    {false, "ObjectDBX Classes", 0, "BLOCKPOINTPARAMETER", "AcDbBlockPointParameter"},
    {false, "ObjectDBX Classes", 0, "BLOCKPOLARSTRETCHACTION", "AcDbBlockPolarStretchAction"},
    {false, "ObjectDBX Classes", 0, "BLOCKSTRETCHACTION", "AcDbBlockStretchAction"},
    {false, "ObjectDBX Classes", 0, "BLOCKUSERPARAMETER", "AcDbBlockUserParameter"},
    {false, "ObjectDBX Classes", 0, "BLOCKXYGRIP", "AcDbBlockXYGrip"},
    {false, "ObjectDBX Classes", 0, "BLOCKPROPERTIESTABLE", "AcDbBlockPropertiesTable"},
    {false, "ObjectDBX Classes", 0, "BLOCKPROPERTIESTABLEGRIP", "AcDbBlockPropertiesTableGrip"},
    {false, "ObjectDBX Classes", 0, "SPATIAL_INDEX", "AcDbSpatialIndex"},
    {false, "ObjectDBX Classes", 0, "LAYERFILTER", "AcDbLayerFilter"},
    {false, "ObjectDBX Classes", 0, "PARTIAL_VIEWING_INDEX", "OdDbPartialViewingIndex"},
    {false, "ObjectDBX Classes", 0, "VBA_PROJECT", "AcDbVbaProject"},
    {false, "ObjectDBX Classes", 0, "SECTION_MANAGER", "AcDbSectionManager"},
    {false, "ObjectDBX Classes", 0, "SECTION_SETTINGS", "AcDbSectionSettings"},
    {false, "SCENEOE", 0, "LIGHTLIST", "AcDbLightList"},
    {false, "SCENEOE", 0, "SUN", "AcDbSun"},
    {false, "SCENEOE", 0, "SUNSTUDY", "AcDbSunStudy"},
    {false, "SCENEOE", 0, "RENDERSETTINGS", "AcDbRenderSettings"},
    {false, "SCENEOE", 0, "MENTALRAYRENDERSETTINGS", "AcDbMentalRayRenderSettings"},
    {false, "ObjectDBX Classes", 0, "RAPIDRTRENDERSETTINGS", "AcDbRapidRTRenderSettings"},
    {false, "SCENEOE", 0, "RENDERENVIRONMENT", "AcDbRenderEnvironment"},
    {false, "SCENEOE", 0, "RENDERGLOBAL", "AcDbRenderGlobal"},
    {false, "SCENEOE", 0, "RENDERENTRY", "AcDbRenderEntry"},
    {false, "SCENEOE", 0, "RAPIDRTRENDERENVIRONMENT", "AcDbIBLBackground"},
    {false, "SCENEOE", 0, "SKYLIGHT_BACKGROUND", "AcDbSkyBackground"},
    {false, "SCENEOE", 0, "IMAGE_BACKGROUND", "AcDbImageBackground"},
    {false, "SCENEOE", 0, "SOLID_BACKGROUND", "AcDbSolidBackground"},
    {false, "SCENEOE", 0, "GROUND_PLANE_BACKGROUND", "AcDbGroundPlaneBackground"},
    {false, "SCENEOE", 0, "GRADIENT_BACKGROUND", "AcDbGradientBackground"},
    {false, "SCENEOE", 0, "ACDBCURVEPATH", "AcDbCurvePath"},
    {false, "SCENEOE", 0, "ACDBMOTIONPATH", "AcDbMotionPath"},
    {false, "SCENEOE", 0, "ACDBPOINTPATH", "AcDbPointPath"},
    {false, "SCENEOE", 0, "TVDEVICEPROPERTIES", "AcDbTvDeviceProperties"},
    {false, "AcDbPointCloudObj", 0, "ACDBPOINTCLOUDDEF", "AcDbPointCloudDef"},
    {false, "AcDbPointCloudObj", 1024, "ACDBPOINTCLOUDDEF_EX", "AcDbPointCloudDefEx"},
    {false, "AcDbPointCloudObj", 0, "ACDBPOINTCLOUDDEF_REACTOR", "AcDbPointCloudDefReactor"},
    {false, "AcDbPointCloudObj", 1025, "ACDBPOINTCLOUDDEF_REACTOR_EX", "AcDbPointCloudDefReactorEx"},
    {false, "AcDbPointCloudObj", 1025, "ACDBPOINTCLOUDCOLORMAP", "AcDbPointCloudColorMap"},
    {false, "ObjectDBX Classes", 0, "NAVISWORKSMODELDEF", "AcDbNavisworksModelDef"},
    {false, "ObjectDBX Classes", 0, "CONTEXTDATAMANAGER", "AcDbContextDataManager"},
    {false, "ObjectDBX Classes", 0, "DATATABLE", "AcDbDataTable"},
    {false, "ObjectDBX Classes", 0, "DATALINK", "AcDbDataLink"},
    {false, "ObjectDBX Classes", 0, "ACDBPERSSUBENTMANAGER", "AcDbPersSubentManager"},
    {false, "ObjectDBX Classes", 0, "GEOMAPIMAGE", "AcDbGeomapImage"},
    {false, "ObjectDBX Classes", 0, "ACDBDETAILVIEWSTYLE", "AcDbDetailViewStyle"},
    {false, "ObjectDBX Classes", 0, "ACDBSECTIONVIEWSTYLE", "AcDbSectionViewStyle"},
    {true, "ObjectDBX Classes", 0, "ACAD_PROXY_ENTITY_WRAPPER", "AcDbProxyEntityWrapper"},
    {false, "ObjectDBX Classes", 0, "ACAD_PROXY_OBJECT_WRAPPER", "AcDbProxyObjectWrapper"},
    {false, "AecArchBase", 0, "AEC_REFEDIT_STATUS_TRACKER", "AecDbRefEditStatusTracker"},
    {false, "EXAC_ESW", 0, "EXACXREFPANELOBJECT", "ExAcXREFPanelObject"},
    {false, "EXAC_ESW", 0, "XREFPANELOBJECT", "ExAcXREFPanelObject"},
    {false, "ObjectDBX Classes", 0, "NPOCOLLECTION", "AcDbImpNonPersistentObjectsCollection"},
    {false, "DgnLS", 0, "LSDEFINITION", "AcDbLSDefinition"},
    {false, "DgnLS", 0, "LSSYMBOLCOMPONENT", "AcDbLSSymbolComponent"},
    {false, "DgnLS", 0, "LSCOMPOUNDCOMPONENT", "AcDbLSCompoundComponent"},
    {false, "DgnLS", 0, "LSSTROKEPATTERNCOMPONENT", "AcDbLSStrokePatternComponent"},
    {false, "DgnLS", 0, "LSPOINTCOMPONENT", "AcDbLSPointComponent"},
    {false, "DgnLS", 0, "LSINTERNALCOMPONENT", "AcDbLSInternalComponent"},
    {false, "NanoSPDS", 0, "McDbContainer2", "McDbContainer2"},
    {true, "NanoSPDS", 0, "Wall", "PtDbWall"},
    {true, "NanoSPDS", 0, "mcsDbObject", "mcsDbObject"},
    {true, "NanoSPDS", 0, "NOTEPOSITION", "mcsDbObjectNotePosition"},
    {true, "NanoSPDS", 0, "spdsLevelMark", "mcsDbObjectLevelMark"},
    {true, "NanoSPDS", 0, "spdsRelationMark", "mcsDbObjectRelationMark"},
    {true, "ObjectDBX Classes", 0, "SECTIONLINE", "AcDbSectionSymbol"},
    {true, "ObjectDBX Classes", 0, "DRAWINGVIEW", "AcDbViewBorder"},
    {false, "ObjectDBX Classes", 0, "ACDB_ANNOTSCALEOBJECTCONTEXTDATA_CLASS", "AcDbAnnotScaleObjectContextData"},
    {false, "ObjectDBX Classes", 0, "ACDB_BLKREFOBJECTCONTEXTDATA_CLASS", "AcDbBlkrefObjectContextData"},
    {false, "ObjectDBX Classes", 0, "ACDB_TEXTOBJECTCONTEXTDATA_CLASS", "AcDbTextObjectContextData"},
    {false, "ObjectDBX Classes", 0, "ACDB_MTEXTOBJECTCONTEXTDATA_CLASS", "AcDbMTextObjectContextData"},
    {false, "ObjectDBX Classes", 0, "ACDB_ALDIMOBJECTCONTEXTDATA_CLASS", "AcDbAlignedDimensionObjectContextData"},
    {false, "ObjectDBX Classes", 0, "ACDB_ANGDIMOBJECTCONTEXTDATA_CLASS", "AcDbAngularDimensionObjectContextData"},
    {false, "ObjectDBX Classes", 0, "ACDB_DMDIMOBJECTCONTEXTDATA_CLASS", "AcDbDiametricDimensionObjectContextData"},
    {false, "ObjectDBX Classes", 0, "ACDB_RADIMOBJECTCONTEXTDATA_CLASS", "AcDbRadialDimensionObjectContextData"},
    {false, "ObjectDBX Classes", 0, "ACDB_RADIMLGOBJECTCONTEXTDATA_CLASS", "AcDbRadialDimensionLargeObjectContextData"},
    {false, "ObjectDBX Classes", 0, "ACDB_ORDDIMOBJECTCONTEXTDATA_CLASS", "AcDbOrdinateDimensionObjectContextData"},
    {false, "ObjectDBX Classes", 0, "ACDB_MLEADEROBJECTCONTEXTDATA_CLASS", "AcDbMLeaderObjectContextData"},
    {false, "ObjectDBX Classes", 0, "ACDB_MTEXTATTRIBUTEOBJECTCONTEXTDATA_CLASS", "AcDbMTextAttributeObjectContextData"},
    {false, "ObjectDBX Classes", 0, "ACDB_LEADEROBJECTCONTEXTDATA_CLASS", "AcDbLeaderObjectContextData"},
    {false, "ObjectDBX Classes", 0, "ACDB_FCFOBJECTCONTEXTDATA_CLASS", "AcDbFcfObjectContextData"},
    {false, "ObjectDBX Classes", 0, "ACDB_HATCHSCALECONTEXTDATA_CLASS", "AcDbHatchScaleContextData"},
    {false, "ObjectDBX Classes", 0, "ACDB_HATCHVIEWCONTEXTDATA_CLASS", "AcDbHatchViewContextData"},
    {false, "ObjectDBX Classes", 0, "ACDBDICTIONARYWDFLT", "AcDbDictionaryWithDefault"},
    {false, "ObjectDBX Classes", 0, "ACDBPLACEHOLDER", "AcDbPlaceHolder"},
    {false, "ObjectDBX Classes", 0, "LAYOUT", "AcDbLayout"},
    {false, "ObjectDBX Classes", 0, "DICTIONARYVAR", "AcDbDictionaryVar"},
    {false, "ObjectDBX Classes", 1025, "TABLESTYLE", "AcDbTableStyle"},
    {false, "ObjectDBX Classes", 1025, "MATERIAL", "AcDbMaterial"},
    {false, "ObjectDBX Classes", 4095, "VISUALSTYLE", "AcDbVisualStyle"},
    {false, "ObjectDBX Classes", 1153, "SCALE", "AcDbScale"},
    {false, "ACDB_MLEADERSTYLE_CLASS", 4095, "MLEADERSTYLE", "AcDbMLeaderStyle"},
    {false, "ObjectDBX Classes", 1025, "CELLSTYLEMAP", "AcDbCellStyleMap"},
    {false, "AcDsData", 0, "ACDSRECORD", "AcDsRecord"},
    {false, "AcDsData", 0, "ACDSSCHEMA", "AcDsSchema"},
    {false, "ObjectDBX Classes", 0, "XRECORD", "AcDbXrecord"},
    {false, "ObjectDBX Classes", 0, "SORTENTSTABLE", "AcDbSortentsTable"},
    {false, "ObjectDBX Classes", 0, "BREAKDATA", "AcDbBreakData"},
    {false, "ObjectDBX Classes", 0, "BREAKPOINTREF", "AcDbBreakPointRef"},
    {false, "ObjectDBX Classes", 0, "IDBUFFER", "AcDbIdBuffer"},
    {false, "ObjectDBX Classes", 0, "INDEX", "AcDbIndex"},
    {false, "ObjectDBX Classes", 0, "LAYER_INDEX", "AcDbLayerIndex"},
    {false, kPartialViewingApp, 0, "PARTIAL_VIEWING_FILTER", "OdDbPartialViewingFilter"},
    {false, kWipeoutApp, 0, "WIPEOUTVARIABLES", "AcDbWipeoutVariables"},
    {false, kDimAssocApp, 0, "DIMASSOC", "AcDbDimAssoc"},
    {false, "ObjectDBX Classes", 1025, "TABLECONTENT", "AcDbTableContent"},
    {false, "ObjectDBX Classes", 1025, "TABLEGEOMETRY", "AcDbTableGeometry"},
    {true, "NanoSPDS", 0, "Format", "mcsDbObjectFormat"},
    {false, "ISM", 0, "RASTERVARIABLES", "AcDbRasterVariables"},
    {false, "ISM", 0, "IMAGEDEF", "AcDbRasterImageDef"},
    {false, "ISM", 1, "IMAGEDEF_REACTOR", "AcDbRasterImageDefReactor"},
    {false, "ObjectDBX Classes", 1025, "DBCOLOR", "AcDbColor"},
    {false, "ObjectDBX Classes", 1025, "GEODATA", "AcDbGeoData"},
    {false, "ObjectDBX Classes", 1, "PDFDEFINITION", "AcDbPdfDefinition"},
    {false, "ObjectDBX Classes", 1, "DWFDEFINITION", "AcDbDwfDefinition"},
    {false, "ObjectDBX Classes", 1, "DGNDEFINITION", "AcDbDgnDefinition"},
    {false, "ObjectDBX Classes", 1, "SPATIAL_FILTER", "AcDbSpatialFilter"},
    {false, "ObjectDBX Classes", 0, "PLOTSETTINGS", "AcDbPlotSettings"},
    {false, "ObjectDBX Classes", 0, "GROUP", "AcDbGroup"},
    {false, "ObjectDBX Classes", 0, "MLINESTYLE", "AcDbMlineStyle"},
};

}  // namespace

// Builds a new vector on each call, with strings copied out of the constant rows. The caller owns
// the result and may change it or move from it, as both loops over it further down do. The cost is
// a full rebuild, so repeated lookups should go through catalogued_class, which builds its table
// once.
std::vector<ClassDefinition> standard_classes() {
  std::vector<ClassDefinition> out;
  // Only saves reallocations. The number is not a limit, and the vector still grows if the
  // catalogue gets longer, so correctness does not depend on keeping it in step with the rows.
  out.reserve(260);
  for (const Entry& e : kCatalogue) {
    // Starting from make gives every field a value before the catalogue overrides some of them.
    // Fields not assigned below keep what make chose. The string conversions are needed because
    // the rows hold views and not owned strings.
    ClassDefinition c = ClassDefinition::make(std::string(e.dxf_name), std::string(e.cpp_class_name));
    // There is no else branch: for a non-entity row the class id from make stands, so a change to
    // that default would reach all those rows.
    if (e.entity) c.item_class_id = kEntityClassId;
    c.proxy_flags = e.proxy_flags;
    c.application_name = std::string(e.application);
    // A linear scan is enough for five entries. ACDBASSOCNETWORK, for example, matches the third
    // one and gets 27 and 45, while ACDBASSOCACTION matches none and is left alone. The scan does
    // not stop at a match, so if a name were listed twice the later entry would win.
    for (const Versions& v : kVersions) {
      if (v.dxf_name == e.dxf_name) {
        c.dwg_version = v.dwg_version;
        c.maintenance_version = v.maintenance_version;
      }
    }
    // The definition is finished at this point and not used again in this pass, so its strings can
    // be moved into the vector instead of copied.
    out.push_back(std::move(c));
  }
  return out;
}

// Returns a pointer into a table owned by this function, not a copy. The table is const and lives
// until the program's static objects are destroyed, so callers need not free the result or keep
// anything alive for it. They must be ready for null, which standard_class takes to mean that the
// name is not catalogued.
const ClassDefinition* catalogued_class(std::string_view dxf_name) {
  // The lambda runs once, on the first call; the language makes other threads that arrive
  // meanwhile wait for it to finish. Filling a local table inside the lambda lets the static
  // itself be const, so later calls can only read it.
  static const ClassTable catalogue = [] {
    ClassTable t;
    // The range-based for keeps the temporary vector alive until the loop ends. That makes it
    // valid to bind each element by non-const reference and move it into the table.
    for (ClassDefinition& c : standard_classes()) t.add(std::move(c));
    return t;
  }();
  return catalogue.get_by_name(dxf_name);
}

// Gives a definition by value for any name, catalogued or not. The second argument counts only
// when the catalogue has no such name: asking for MLINE with some other class name still yields
// AcDbMline. Callers that need their own class name kept have to compare it with the result.
ClassDefinition standard_class(std::string_view dxf_name, std::string_view cpp_class_name) {
  if (const ClassDefinition* c = catalogued_class(dxf_name)) {
    // Copies before changing anything, because the pointer leads to the shared const catalogue
    // that later lookups also use.
    ClassDefinition found = *c;
    // A number held by the catalogue's entry would belong to that private table and mean nothing
    // in the caller's, so the copy goes out with zero.
    found.class_number = 0;
    return found;
  }
  // An unknown name gets a bare definition made of the two names. Application name, proxy flags,
  // versions and class id are then whatever make sets, with nothing from the catalogue mixed in.
  return ClassDefinition::make(std::string(dxf_name), std::string(cpp_class_name));
}

// Works in two passes whose order matters. The first adds a short list of classes built from their
// names alone, and the second adds the catalogue rows whose names the table does not have yet.
// With the passes swapped, the catalogue versions of the short list would already be in the table
// when the first pass ran. Classes that the caller put in earlier also hold back catalogue rows of
// the same name.
void add_new_document_classes(ClassTable& table) {
  struct Names {
    std::string_view dxf_name;
    std::string_view cpp_class_name;
  };
  // All six names also occur in the catalogue, but the definitions made here do not take over its
  // values. SCALE, for example, has proxy flags of 1153 in its row, while the one added here keeps
  // the flags from make. Removing a name from this list does not remove the class from new
  // documents; it lets the catalogue row supply it instead.
  static constexpr Names kOwn[] = {{"ACDBDICTIONARYWDFLT", "AcDbDictionaryWithDefault"},
                                   {"DICTIONARYVAR", "AcDbDictionaryVar"},
                                   {"LAYOUT", "AcDbLayout"},
                                   {"ACDBPLACEHOLDER", "AcDbPlaceHolder"},
                                   {"PLOTSETTINGS", "AcDbPlotSettings"},
                                   {"SCALE", "AcDbScale"}};
  // Adds without asking first whether the name is there, unlike the loop below. The array order
  // decides the order of these calls.
  for (const Names& n : kOwn) table.add(ClassDefinition::make(std::string(n.dxf_name), std::string(n.cpp_class_name)));
  // Takes a fresh list instead of the shared lookup table, because the elements are moved from and
  // the shared one must stay intact.
  for (ClassDefinition& c : standard_classes()) {
    // The name is read by the check before the definition is moved, so the moved-from object is
    // never consulted. Rows that are skipped are simply destroyed with the temporary list. The
    // check runs against the table as it grows, so a name repeated within the catalogue would also
    // be held back after its first row went in.
    if (!table.contains(c.dxf_name)) table.add(std::move(c));
  }
}

}  // namespace dwgforge::classes
