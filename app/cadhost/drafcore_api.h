#pragma once
// The CAD engine's exports bound at run time: the program never links the
// engine, it loads the library and resolves each export by name into one
// function table, DrafcoreApi.
//
// Seventeen entries are required (the table is not bound without them); five
// groups are all-or-none (A: merge a drawing file and save under a name; B: the
// numbered layer sources; C: saving to and opening from memory; D: the four
// sides of the extent; E: the host's eye projection and eye view); every other
// entry is optional and null when the library lacks it, so every caller tests
// the entry it calls. A table is a plain record: copies share the handle and
// own nothing, and only the holder that bound it calls Release.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "drafcore.h"
#include "drafcore_views.h"

// X(name, kind) for every entry in table order; kind is R (required), O
// (optional), the group letter A to E, or P for the optional entries of the
// engine's Linux platform layer (its virtual windows, paint surfaces and GL
// contexts, typed characters and focus), which follow the others.
#define DRAFCORE_API_ENTRIES(X) \
  X(CadCreate, R) \
  X(CadDelete, R) \
  X(CadFileOpen, R) \
  X(CadRegen, R) \
  X(CadRegenPlanPick, O) \
  X(CadWndCreate, R) \
  X(CadWndResize, R) \
  X(CadWinPaint, R) \
  X(CadWinDraw, R) \
  X(CadWinDrawEye, O) \
  X(CadSetStereoGeometry, O) \
  X(CadSetStereoOverlayEyeSign, O) \
  X(CadGetStereoGeometry, O) \
  X(CadSetDisplayZExaggeration, O) \
  X(CadSetHostEyeProjection, E) \
  X(CadSetHostEyeView, E) \
  X(CadStereoProjectionVtkEyeMatrix, O) \
  X(CadStereoProjectionPlanTopVtkEyeMatrix, O) \
  X(CadSetDrawTarget, O) \
  X(CadWinSize, R) \
  X(CadViewRect, R) \
  X(CadViewSetProjection, O) \
  X(CadViewGetProjection, O) \
  X(CadGetDrawTarget, O) \
  X(CadViewPoint, O) \
  X(CadGetWinRect, R) \
  X(CadGetExtentRect, R) \
  X(CadGetExtentXmin, D) \
  X(CadGetExtentYmin, D) \
  X(CadGetExtentXmax, D) \
  X(CadGetExtentYmax, D) \
  X(CadExecute, R) \
  X(CadGetWindow, R) \
  X(CadPutWindow, R) \
  X(CadStereoEnable, R) \
  X(CadStereoIsEnabled, R) \
  X(CadSetStereoWnd, O) \
  X(CadGetStereoWnd, O) \
  X(CadGetStereoDC, O) \
  X(CadGetStereoRC, O) \
  X(CadMergeDrawingFile, A) \
  X(CadMergeDrawingAsSource, B) \
  X(CadLayerGetSource, B) \
  X(CadFileSaveSource, B) \
  X(CadAddDrawing, O) \
  X(CadFileSaveAs, A) \
  X(CadFileSaveMem, C) \
  X(CadFileOpenMem, C) \
  X(CadGetDirty, O) \
  X(CadPutDirty, O) \
  X(CadGetNumEntities, O) \
  X(CadCountValidEntities, O) \
  X(CadPurge, O) \
  X(CadGetFirstLayer, O) \
  X(CadGetNextLayer, O) \
  X(CadGetCurLayer, O) \
  X(CadSetCurLayer, O) \
  X(CadAddLayer, O) \
  X(CadDeleteLayer, O) \
  X(CadGetLayerByName, O) \
  X(CadLayerGetName, O) \
  X(CadLayerPutName, O) \
  X(CadLayerGetColor, O) \
  X(CadLayerPutColor, O) \
  X(CadLayerGetLock, O) \
  X(CadLayerPutLock, O) \
  X(CadLayerGetVisible, O) \
  X(CadLayerPutVisible, O) \
  X(CadGetCurPage, O) \
  X(CadPageGetID, O) \
  X(CadGetPageByID, O) \
  X(CadAddPage, O) \
  X(CadCountPages, O) \
  X(CadSetCurPage, O) \
  X(CadGetFirstPage, O) \
  X(CadGetNextPage, O) \
  X(CadGetPageByName, O) \
  X(CadPageGetSize, O) \
  X(CadPagePutSize, O) \
  X(CadPageGetOrient, O) \
  X(CadPagePutOrient, O) \
  X(CadPageGetWidth, O) \
  X(CadPagePutWidth, O) \
  X(CadPageGetHeight, O) \
  X(CadPagePutHeight, O) \
  X(CadPrintPutScale, O) \
  X(CadPrintGetScale, O) \
  X(CadPrintPutOrient, O) \
  X(CadPrintGetOrient, O) \
  X(CadEntityGetPageID, O) \
  X(CadEntityPutPageID, O) \
  X(CadLayerGetPrintable, O) \
  X(CadLayerPutPrintable, O) \
  X(CadLayerCountEntities, O) \
  X(CadLayerCountValidEntities, O) \
  X(CadLayerGetDeleted, O) \
  X(CadLayerPurge, O) \
  X(CadLayerGetLevel, O) \
  X(CadLayerPutLevel, O) \
  X(CadSortLayers, O) \
  X(CadSetMinEntSize, O) \
  X(CadSetMinCharSize, O) \
  X(CadSetParam, O) \
  X(CadGetParam, O) \
  X(CadSetColor, O) \
  X(CadSeekColor, O) \
  X(CadSetAngleUnit, O) \
  X(CadGetAngleUnit, O) \
  X(CadLayerGetFirstEntity, O) \
  X(CadLayerGetNextEntity, O) \
  X(CadEntityGetType, O) \
  X(CadEntityGetColor, O) \
  X(CadEntityGetDeleted, O) \
  X(CadEntityGetID, O) \
  X(CadEntityGetLayerID, O) \
  X(CadEntityGetLineweight, O) \
  X(CadEntityPutColor, O) \
  X(CadEntityPutLayerID, O) \
  X(CadEntityPutLineweight, O) \
  X(CadLayerGetID, O) \
  X(CadGetLayerByID, O) \
  X(CadEntityErase, O) \
  X(CadPlineGetLength, O) \
  X(CadLineGetPoint1, O) \
  X(CadLineGetPoint2, O) \
  X(CadLinePutPoint1, O) \
  X(CadLinePutPoint2, O) \
  X(CadPlineGetNumVers, O) \
  X(CadPlineGetVer, O) \
  X(CadPlinePutVer, O) \
  X(CadPlineInsertVer, O) \
  X(CadPlineDeleteVer, O) \
  X(CadPlineGetClosed, O) \
  X(CadPutPointMode, O) \
  X(CadPutPointSize, O) \
  X(CadPlinePutClosed, O) \
  X(CadArcGetType, O) \
  X(CadArcGetCenter, O) \
  X(CadEntityGetNormal, O) \
  X(CadArcGetRadius, O) \
  X(CadArcGetRadHor, O) \
  X(CadArcGetRadVer, O) \
  X(CadArcGetStartAngle, O) \
  X(CadArcGetAngle, O) \
  X(CadPointGetCoord, O) \
  X(CadInsBlockGetPoint, O) \
  X(CadTextGetX, O) \
  X(CadTextGetY, O) \
  X(CadTextGetZ, O) \
  X(CadTextGetHeight, O) \
  X(CadTextGetAngle, O) \
  X(CadTextGetLen, O) \
  X(CadTextGetText, O) \
  X(CadGetColor, O) \
  X(CadGetCurColor, O) \
  X(CadSetCurColor, O) \
  X(CadGetCurLweight, O) \
  X(CadSetCurLweight, O) \
  X(CadPutLwScale, O) \
  X(CadGetLwScale, O) \
  X(CadPutLwDisplay, O) \
  X(CadGetLwDisplay, O) \
  X(CadGetCurLinetype, O) \
  X(CadSetCurLinetype, O) \
  X(CadGetFirstLinetype, O) \
  X(CadGetNextLinetype, O) \
  X(CadLinetypeGetName, O) \
  X(CadLinetypeGetData, O) \
  X(CadLayerGetLineweight, O) \
  X(CadLayerPutLineweight, O) \
  X(CadLayerGetLinetypeID, O) \
  X(CadLayerPutLinetypeID, O) \
  X(CadGetCurDimStyle, O) \
  X(CadSetCurDimStyle, O) \
  X(CadGetFirstDimStyle, O) \
  X(CadGetNextDimStyle, O) \
  X(CadDimStyleGetName, O) \
  X(CadSetTextHeight, O) \
  X(CadWinDestroy, O) \
  X(CadAddLinetypeF, O) \
  X(CadGetLinetypeByName, O) \
  X(CadGetLinetypeByID, O) \
  X(CadLinetypeGetID, O) \
  X(CadEntityPutLinetypeID, O) \
  X(CadEntityPutLtScale, O) \
  X(CadDimStylePutTextHeight, O) \
  X(CadDimStylePutArrowSize, O) \
  X(CadDimStylePutExtBeyond, O) \
  X(CadDimStylePutExtOffset, O) \
  X(CadDimStylePutTextGap, O) \
  X(CadDimStylePutCenMark, O) \
  X(CadClearVertices, O) \
  X(CadAddVertex, O) \
  X(CadAddPolyline, O) \
  X(CadPlineGetNumFaces, O) \
  X(CadPlineGetFace, O) \
  X(CadClearFaces, O) \
  X(CadAddFace, O) \
  X(CadSetFacesTransparent, O) \
  X(CadGetFacesTransparent, O) \
  X(CadEntityPutFilled, O) \
  X(CadAddPolyface, O) \
  X(CadAddPoint, O) \
  X(CadPointPutStyleID, O) \
  X(CadPointPutText, O) \
  X(CadPointPutTextOffset, O) \
  X(CadAddLine, O) \
  X(CadAddCircleA, O) \
  X(CadAddEllipseA, O) \
  X(CadAddBlock, O) \
  X(CadBlockAddEntity, O) \
  X(CadBlockGetID, O) \
  X(CadGetBlockByName, O) \
  X(CadGetFirstBlock, O) \
  X(CadGetNextBlock, O) \
  X(CadBlockGetFirstPtr, O) \
  X(CadBlockGetNextPtr, O) \
  X(CadBlockGetName, O) \
  X(CadInsBlockGetBlockID, O) \
  X(CadBlockPutDeleted, O) \
  X(CadAddPntStyle, O) \
  X(CadGetPntStyleByName, O) \
  X(CadPntStyleGetID, O) \
  X(CadPntStylePutBlockScale, O) \
  X(CadPntStylePutTextHeight, O) \
  X(CadPntStylePutTextWidth, O) \
  X(CadPntStylePutFixed, O) \
  X(CadPntStyleGetFixed, O) \
  X(CadAddInsBlock, O) \
  X(CadAddXref, O) \
  X(CadAddImagePlaceA, O) \
  X(CadOnEventDrawImage, O) \
  X(CadSetReturnInt, O) \
  X(CadImagePutPoint, O) \
  X(CadImageGetPoint, O) \
  X(CadWinMouseMove, O) \
  X(CadWinLButtonDown, O) \
  X(CadWinLButtonUp, O) \
  X(CadWinRButtonDown, O) \
  X(CadWinRButtonUp, O) \
  X(CadWinMButtonDown, O) \
  X(CadWinMButtonUp, O) \
  X(CadWinMouseWheel, O) \
  X(CadSetAutoSel, O) \
  X(CadSetAutoSelRect, O) \
  X(CadSetUseGrips, O) \
  X(CadCountSelGrips, O) \
  X(CadHasActiveTool, O) \
  X(CadToolPutValue, O) \
  X(CadFilletSetRad, O) \
  X(CadFilletGetRad, O) \
  X(CadEditVerticesDeltaZ, O) \
  X(CadEditPolylineSetVertices, O) \
  X(CadEditVerticesDelta, O) \
  X(CadEditReplaceWithPolylines, O) \
  X(CadHasWaitTool, O) \
  X(CadOnEventPrompt, O) \
  X(CadSetString, O) \
  X(CadSetMsgTitle, O) \
  X(CadOnEventSnapPlanimetricZ, O) \
  X(CadUndoCanRedo, O) \
  X(CadUndoCanUndo, O) \
  X(CadSetSuppressPaintCursor, O) \
  X(CadSetShowPolarTooltip, O) \
  X(CadSetShowCross, O) \
  X(CadSetCrossSize, O) \
  X(CadGetCrossSize, O) \
  X(CadSetPickboxSize, O) \
  X(CadSetCursorShape, O) \
  X(CadSetCursorThickness, O) \
  X(CadSetDrawCursorPickBox, O) \
  X(CadSnapPutOn, O) \
  X(CadSnapGetOn, O) \
  X(CadSnapPutMode, O) \
  X(CadSnapGetMode, O) \
  X(CadSnapGetFoundMode, O) \
  X(CadSnapSetOnlyPlanimetric, O) \
  X(CadSnapGetOnlyPlanimetric, O) \
  X(CadSnapSetEdgeVertex, O) \
  X(CadSnapGetEdgeVertex, O) \
  X(CadSnapGetEdgeVertexCount, O) \
  X(CadSetDispZ, O) \
  X(CadGetDispZ, O) \
  X(CadAddUCS_AxesA, O) \
  X(CadSetCurUCSByName, O) \
  X(CadGetUCSByName, O) \
  X(CadDeleteUCS, O) \
  X(CadUCSSetOrigin, O) \
  X(CadUCSSetRotMatAxes, O) \
  X(CadGetCurUCS, O) \
  X(CadSetCurUCS, O) \
  X(CadGetFirstUCS, O) \
  X(CadGetNextUCS, O) \
  X(CadUCSIsWCS, O) \
  X(CadUCSGetName, O) \
  X(CadPolarPutOn, O) \
  X(CadPolarGetOn, O) \
  X(CadPolarPutAbs, O) \
  X(CadPolarPutInc, O) \
  X(CadSetAutoPanFramePerc, O) \
  X(CadSetAutoPanActive, O) \
  X(CadGetPickEntity, O) \
  X(CadGetEntityByPoint, O) \
  X(CadEntityGetSelected, O) \
  X(CadGetEntityByID, O) \
  X(CadEntityGetUserData, O) \
  X(CadEntityPutUserData, O) \
  X(CadGetEntityByUserData, O) \
  X(CadGetEntityByPtr, O) \
  X(CadGetFirstEntity, O) \
  X(CadGetNextEntity, O) \
  X(CadEntityGetVisible, O) \
  X(CadEntityPutVisible, O) \
  X(CadSelClear, O) \
  X(CadSelectEntity, O) \
  X(CadSelCount, O) \
  X(CadSelectByLayer, O) \
  X(CadSelectByText, O) \
  X(CadSelGetFirstPtr, O) \
  X(CadSelGetNextPtr, O) \
  X(CadSelMakeGrips, O) \
  X(CadDrawGrips, O) \
  X(CadSnapExcludeGrip, O) \
  X(CadCoordModelToWin, O) \
  X(CadCoordModelToDisp, O) \
  X(CadCoordDispToWin, O) \
  X(CadCoordWinToModel, O) \
  X(CadCoordModelToScreen, O) \
  X(CadCoordModelToLeftEyeDisp, O) \
  X(CadCoordModelToRightEyeDisp, O) \
  X(CadCoordLeftEyeDispToWin, O) \
  X(CadCoordRightEyeDispToWin, O) \
  X(CadEntityGetGrip, O) \
  X(CadEntityMove, O) \
  X(CadEntityScale, O) \
  X(CadEntityMoveGrip, O) \
  X(CadGetGripSize, O) \
  X(CadOnEventGripDrag, O) \
  X(CadOnEventFontReplace, O) \
  X(CadSetReturnStr, O) \
  X(CadUpdate, O) \
  X(CadWinDrawCursor, O) \
  X(CadSetCursorPwin, O) \
  X(CadSetCursorPmod, O) \
  X(CadGetCursorPmod, O) \
  X(CadSetNextInputCursorPmod, O) \
  X(CadWinKeyDown, O) \
  X(CadWinKeyUp, O) \
  X(CadAccelSetDefault, O) \
  X(CadFontsList, O) \
  X(CadSHX2VCF, O) \
  X(CadTTF2VCF, O) \
  X(CadPropWndSetHostDrawn, O) \
  X(CadPropWndGetForm, O) \
  X(CadPropWndApply, O) \
  X(CadPropWndIsOpen, O) \
  X(CadPropWndClose, O) \
  X(CadArcGetRotAngle, O) \
  X(CadAttGetAngle, O) \
  X(CadAttGetHeight, O) \
  X(CadAttGetMode, O) \
  X(CadAttGetPoint, O) \
  X(CadAttGetTag, O) \
  X(CadAttGetValue, O) \
  X(CadBlockGetBase, O) \
  X(CadBlockGetDeleted, O) \
  X(CadEntityGetLinetypeID, O) \
  X(CadInsBlockGetAngle, O) \
  X(CadInsBlockGetColDist, O) \
  X(CadInsBlockGetFirstAtt, O) \
  X(CadInsBlockGetNextAtt, O) \
  X(CadInsBlockGetNumCols, O) \
  X(CadInsBlockGetNumRows, O) \
  X(CadInsBlockGetRowDist, O) \
  X(CadInsBlockGetScaleX, O) \
  X(CadInsBlockGetScaleY, O) \
  X(CadInsBlockGetScaleZ, O) \
  X(CadLayerGetNameSized, O) \
  X(CadBlockGetNameSized, O) \
  X(CadLeaderGetNumVers, O) \
  X(CadLeaderGetText, O) \
  X(CadLeaderGetTextLen, O) \
  X(CadLeaderGetVer, O) \
  X(CadLinetypeGetDataSized, O) \
  X(CadLinetypeGetNameSized, O) \
  X(CadPlineGetFit, O) \
  X(CadPlineGetPrm, O) \
  X(CadTextGetAlign, O) \
  X(CadTextGetXAxis, O) \
  X(CadArcGen, O) \
  X(CadGetPointMode, O) \
  X(CadGetPointSize, O) \
  X(CadGetPntStyleByID, O) \
  X(CadPntStylePutBlockID, O) \
  X(CadGetCurPntStyle, O) \
  X(CadSetCurPntStyleByID, O) \
  X(CadSetCurPntStyleByName, O) \
  X(CadPointGetStyleID, O) \
  X(CadPointGetTextSized, O) \
  X(CadPointGetTextOffset, O) \
  X(CadPointGetTextAngle, O) \
  X(CadPntStyleGetTextHeight, O) \
  X(CadSetHostEyeCull, O) \
  X(CadPlatSetProvider, P) \
  X(CadPlatSetDialogProvider, P) \
  X(CadPlatWindowCreate, P) \
  X(CadPlatWindowDestroy, P) \
  X(CadPlatWindowPixels, P) \
  X(CadPlatWindowCursor, P) \
  X(CadPlatPumpTimers, P) \
  X(CadPlatCreateSurfaceDC, P) \
  X(CadPlatSurfacePixels, P) \
  X(CadPlatDeleteDC, P) \
  X(CadPlatGLCreateSoftware, P) \
  X(CadPlatGLCreateCaller, P) \
  X(CadPlatGLDestroy, P) \
  X(CadPlatGLMakeCurrent, P) \
  X(CadPlatGLPixels, P) \
  X(CadWinChar, P) \
  X(CadWinSetFocus, P) \
  X(CadWinKillFocus, P) \
  X(CadWndCreateView, P) \
  X(CadWndUseView, P)

// The function type of each entry: the engine header's declaration of the
// export, so a call through the table passes what the engine expects.
namespace drafcore_fn {
#define DRAFCORE_API_FN_TYPE(name, kind) using name = decltype(&::name);
DRAFCORE_API_ENTRIES(DRAFCORE_API_FN_TYPE)
#undef DRAFCORE_API_FN_TYPE
}  // namespace drafcore_fn

struct DrafcoreApi {
  void* module = nullptr;  // the library handle; null when nothing is bound
#define DRAFCORE_API_FIELD(name, kind) drafcore_fn::name name = nullptr;
  DRAFCORE_API_ENTRIES(DRAFCORE_API_FIELD)
#undef DRAFCORE_API_FIELD

  // Drops this table's reference to the library and clears every entry.
  void Release();
  // Loads the colour of an AutoCAD colour index (0..255) into the engine's
  // colour table; nothing without CadSetColor or for another index.
  void SetAciColour(int index) const;
};

// The engine's colour (red | green << 8 | blue << 16) of an AutoCAD colour
// index; white outside 0..255.
uint32_t AciToRgb(int index);

// True when the table binds every function the exports read a drawing with:
// the layer walk and name, each layer's entity list, the entity type and the
// line, polyline, arc, point and text geometry. A layer's name is read through
// its sized getter when the engine has one.
bool HasEntityReadApi(const DrafcoreApi& api);

// The engine's angle unit set to degrees for the life of the scope, every
// angle read meanwhile in degrees; the caller's unit comes back at its end.
// An engine without both unit entries is left in its own unit.
class EngineDegreesScope {
 public:
  explicit EngineDegreesScope(const DrafcoreApi& api);
  ~EngineDegreesScope();
  EngineDegreesScope(const EngineDegreesScope&) = delete;
  EngineDegreesScope& operator=(const EngineDegreesScope&) = delete;

 private:
  const DrafcoreApi& api_;
  bool switched_ = false;
  int saved_ = 0;
};

// Number of entries of the table, and of those that are not the platform layer's.
inline constexpr int kDrafcoreApiEntryCount = 403 + 20;
inline constexpr int kDrafcoreApiCoreEntryCount = 403;

// Loads the library at the path and binds the table; empty when no path is
// given, the path is not a regular file, the library cannot be loaded, a
// required export is missing or the engine reports no version or another major
// version than drafcore.h's (the reference is then dropped again). The first
// binding of each loaded library also gives the engine the display names of
// ByLayer, ByBlock and the continuous linetype, once per process. Writes no
// log; when error is given, it receives why nothing was bound.
std::optional<DrafcoreApi> BindCadEngine(const std::optional<std::filesystem::path>& path,
                                         std::string* error = nullptr);

// Why an engine of the reported version cannot serve this program; empty when it can.
std::string CadEngineVersionProblem(int reported);

// Keeps the table's library loaded until the process ends, whatever is released
// later; false, with the reason in `why`, when the table is not bound or the
// library cannot be pinned.
bool PinCadEngine(const DrafcoreApi& api, std::string* why = nullptr);

// The exports a library lacks among the required ones, in binding order.
std::string MissingRequiredCadExports(const std::filesystem::path& path);
