// Exports that keep the interface complete for clients written against the
// full kit (point clouds, image rasters, stereo image pairs, stealth mouse and
// trackball devices, DWG and DXF writing). No client of this system calls them;
// each accepts whatever it is given and does nothing.
#include "api/api_common.h"

// The argument X is itself a macro: the list applies it to each name in turn, so the names are
// kept apart from the code generated for them. An export belongs here when its client expects a
// result, because the body made for it returns 0, which reads as a null handle, a zero count or a
// plain no. Each line but the last ends in a backslash, so a name added at the end needs one on
// the line before it, and a line comment inside the list would swallow the names after it.
#define CAD_ZERO_EXPORTS(X) \
  X(CadAddCloud) X(CadAddCloudByPolyData) X(CadAddCylinder) X(CadAddEllipsoid) X(CadAddExtrudedModel) \
  X(CadAddImage) X(CadAddImageA) X(CadAddImageGDAL) X(CadAddImageGDALHandler) X(CadAddImageGDALHandlerPos) \
  X(CadAddImageMem) X(CadAddImageOpenCV) X(CadAddQLAS) X(CadAddSphere) X(CadAddStereoImage) \
  X(CadAddStereoImageWithOrientationINTEST) X(CadAddStereoImageWithTervoOrientation) X(CadCloudDelaunay2D) \
  X(CadCloudGetVtkHandler) X(CadConvertAcadFile) X(CadCountStereoImage) X(CadDeleteStereoImage) \
  X(CadGetADS40PreferredStereoPair) X(CadGetBestStereoPair) X(CadGetClassificationColor) \
  X(CadGetClassificationFilter) X(CadGetClassificationName) X(CadGetCollimationsDwg) \
  X(CadGetDrawEntitiesVerts) X(CadGetEpipolarEnabled) X(CadGetFirstStereoImage) X(CadGetFlightPlanDwg) \
  X(CadGetLeftStereoImage) X(CadGetMasterDwg) X(CadGetNearestImageToImage) X(CadGetNearestImageToPoint) \
  X(CadGetNextStereoImage) X(CadGetPen) X(CadGetRightStereoImage) X(CadGetStereoEpipolar) \
  X(CadGetStereoImageByID) X(CadGetStereoImageByName) X(CadGetTrackballMoving) X(CadGetVisibleRasters) \
  X(CadImageGetGDALHandler) X(CadImageGetOpenCVHandler) X(CadImageGetProjection) X(CadImageGetProjectionA) \
  X(CadImageGetProjectionMat) X(CadImageGetProjectionMatA) X(CadImagePutProjection) X(CadImagePutProjectionA) \
  X(CadImagePutProjectionMat) X(CadImagePutProjectionMatA) X(CadLeaderGetSpline) X(CadPluginImageRead) \
  X(CadQLASGetQLASHandler) X(CadSetADS40PreferredStereoPair) X(CadSetStereoPair) X(CadStealthMouseGetParent) \
  X(CadStealthMouseGetType) X(CadStealthMouseIsActive) X(CadStealthMouseSetParent) X(CadStereoChangePair) \
  X(CadStereoExcludePair) X(CadStereoGetCurrentSensorType) X(CadStereoGetDrawCorrCoeffOnCursor) \
  X(CadStereoGetDrawZValueOnCursor) X(CadStereoGetLineTypesVisible) X(CadStereoGetMonoBlendWindowSize) \
  X(CadStereoGetNavigationType) X(CadStereoGetPair) X(CadStereoGetPairOverlapCentralAreaVisible) \
  X(CadStereoGetPresetZoomToCall) X(CadStereoGetSelectPairsFromSameStrip) X(CadStereoGetShowImages) \
  X(CadStereoGetShowOverlay) X(CadStereoGetUseShiftToElev) X(CadStereoIsPairLocked) \
  X(CadStereoIsPseudoscopic) X(CadStereoLockPair) X(CadStereoPairVisitPoint) X(CadStereoSetNavigationType) \
  X(CadStereoSetPair) X(CadStereoVisitPoint) X(CadTrackBallGetParent) X(CadTrackBallIsActive) \
  X(CadTrackBallSetParent)

// These names are for calls from which the client takes no result. Whatever such a call would hand
// back through pointer arguments is left alone: the variables of the caller keep the values they
// had before, so nothing is zeroed on its behalf. A name may stand in one of the two lists but not
// in both, since the second expansion would define the same function again.
#define CAD_VOID_EXPORTS(X) \
  X(CadCloudCoordCloudToModel) X(CadCloudCoordModelToCloud) X(CadCloudGetFile) X(CadCloudGetPoint) \
  X(CadCloudRender) X(CadImageCoordImageToModel) X(CadImageCoordImageToPixel) X(CadImageCoordImageToPixelA) \
  X(CadImageCoordModelToImage) X(CadImageCoordModelToPixel) X(CadImageCoordModelToPixelA) \
  X(CadImageCoordPixelToImage) X(CadImageCoordPixelToImageA) X(CadImageCoordPixelToModel) \
  X(CadImageCoordPixelToModelA) X(CadImagePutFile) X(CadImagePutGDALHandler) X(CadImagePutOpenCVHandler) \
  X(CadImageSetXAxis) X(CadImageSetYAxis) X(CadLeaderPutSpline) X(CadPlineGetEndTan) X(CadPlineGetStartTan) \
  X(CadQLASCoordModelToQLAS) X(CadQLASCoordQLASToModel) X(CadQLASGetFile) X(CadQLASGetPoint) X(CadQLASRender) \
  X(CadRenderAllClouds) X(CadRenderAllQLAS) X(CadSetCollimationsDwg) X(CadSetDrawEntitiesVerts) \
  X(CadSetDwgVersion) X(CadSetDxfVersion) X(CadSetEpipolarEnabled) X(CadSetFlightPlanDwg) \
  X(CadSetLeftEyeDeltaPt) X(CadSetLeftEyeScale) X(CadSetMasterDwg) X(CadSetRightEyeDeltaPt) \
  X(CadSetRightEyeScale) X(CadStereoGetAvailablePairs) X(CadStereoGetBackgroundCloud) \
  X(CadStereoGetExcludedPairs) X(CadStereoGetPairOverlapCentralArea) X(CadStereoInvertEyes) \
  X(CadStereoSetAutoZDeltaZ) X(CadStereoSetAvailablePairs) X(CadStereoSetBackgroundCloud) \
  X(CadStereoSetCurrentSensorType) X(CadStereoSetDrawCorrCoeffOnCursor) X(CadStereoSetDrawZValueOnCursor) \
  X(CadStereoSetLineTypesVisible) X(CadStereoSetMonoBlendWindowSize) \
  X(CadStereoSetPairOverlapCentralAreaVisible) X(CadStereoSetPresetZoom1) X(CadStereoSetPresetZoom2) \
  X(CadStereoSetPresetZoom3) X(CadStereoSetPresetZoom4) X(CadStereoSetPresetZoom5) \
  X(CadStereoSetPresetZoomToCall) X(CadStereoSetPseudoscopic) X(CadStereoSetSelectPairsFromSameStrip) \
  X(CadStereoSetShowImages) X(CadStereoSetShowOverlay) X(CadStereoSetUseShiftToElev) \
  X(CadWinStealthVMouseButton1Down) X(CadWinStealthVMouseButton1Up) X(CadWinStealthVMouseButton2Down) \
  X(CadWinStealthVMouseButton2Up) X(CadWinStealthVMouseButton3Down) X(CadWinStealthVMouseButton3Up) \
  X(CadWinStealthVMouseButton4Down) X(CadWinStealthVMouseButton4Up) X(CadWinStealthVMouseButtonEDown) \
  X(CadWinStealthVMouseButtonEUp) X(CadWinStealthVMouseButtonNDown) X(CadWinStealthVMouseButtonNUp) \
  X(CadWinStealthVMouseButtonSDown) X(CadWinStealthVMouseButtonSUp) X(CadWinStealthVMouseButtonWDown) \
  X(CadWinStealthVMouseButtonWUp) X(CadWinStealthVMouseMove) X(CadWinTrackBallButton1Down) \
  X(CadWinTrackBallButton1Up) X(CadWinTrackBallButton2Down) X(CadWinTrackBallButton2Up) \
  X(CadWinTrackBallMove)

extern "C" {

// With C linkage the exported symbol carries no parameter types, so one variadic shape can stand
// for exports with different argument lists. The arguments are never fetched. The result is
// intptr_t rather than int so that the zero fills a whole pointer when the client takes it as a
// handle.
#define CAD_ZERO(name) \
  CAD_API intptr_t name(void*, ...) { return 0; }
// The same variadic shape with an empty body. No semicolon follows the brace, here or in the
// lists, because each expansion is a complete function definition.
#define CAD_VOID(name) \
  CAD_API void name(void*, ...) {}
// Here the lists become functions: the entry X(CadAddCloud) turns into CadAddCloud(void*, ...)
// with the body return 0. The expansion has to stay inside the extern "C" block, or the symbols
// would be exported under C++ names.
CAD_ZERO_EXPORTS(CAD_ZERO)
CAD_VOID_EXPORTS(CAD_VOID)

}  // extern "C"
