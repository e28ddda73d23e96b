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

#include <type_traits>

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

// The function type of each entry: the engine header's where it declares the
// export, else the signature the program relies on.
namespace drafcore_fn {
using CadCreate = decltype(&::CadCreate);
using CadDelete = decltype(&::CadDelete);
using CadFileOpen = decltype(&::CadFileOpen);
using CadRegen = decltype(&::CadRegen);
using CadRegenPlanPick = decltype(&::CadRegenPlanPick);
using CadWndCreate = decltype(&::CadWndCreate);
using CadWndResize = decltype(&::CadWndResize);
using CadWinPaint = decltype(&::CadWinPaint);
using CadWinDraw = decltype(&::CadWinDraw);
using CadWinDrawEye = decltype(&::CadWinDrawEye);
using CadSetStereoGeometry = decltype(&::CadSetStereoGeometry);
using CadSetStereoOverlayEyeSign = decltype(&::CadSetStereoOverlayEyeSign);
using CadGetStereoGeometry = decltype(&::CadGetStereoGeometry);
using CadSetDisplayZExaggeration = decltype(&::CadSetDisplayZExaggeration);
using CadSetHostEyeProjection = decltype(&::CadSetHostEyeProjection);
using CadSetHostEyeView = decltype(&::CadSetHostEyeView);
using CadStereoProjectionVtkEyeMatrix = decltype(&::CadStereoProjectionVtkEyeMatrix);
using CadStereoProjectionPlanTopVtkEyeMatrix = decltype(&::CadStereoProjectionPlanTopVtkEyeMatrix);
using CadSetDrawTarget = decltype(&::CadSetDrawTarget);
using CadWinSize = decltype(&::CadWinSize);
using CadViewRect = decltype(&::CadViewRect);
using CadViewSetProjection = decltype(&::CadViewSetProjection);
using CadViewGetProjection = decltype(&::CadViewGetProjection);
using CadGetDrawTarget = decltype(&::CadGetDrawTarget);
using CadViewPoint = decltype(&::CadViewPoint);
using CadGetWinRect = void (*)(void*, double*, double*, double*, double*);
using CadGetExtentRect = void (*)(void*, double*, double*, double*, double*);
using CadGetExtentXmin = double (*)(void*);
using CadGetExtentYmin = double (*)(void*);
using CadGetExtentXmax = double (*)(void*);
using CadGetExtentYmax = double (*)(void*);
using CadExecute = decltype(&::CadExecute);
using CadGetWindow = decltype(&::CadGetWindow);
using CadPutWindow = decltype(&::CadPutWindow);
using CadStereoEnable = decltype(&::CadStereoEnable);
using CadStereoIsEnabled = decltype(&::CadStereoIsEnabled);
using CadSetStereoWnd = decltype(&::CadSetStereoWnd);
using CadGetStereoWnd = decltype(&::CadGetStereoWnd);
using CadGetStereoDC = decltype(&::CadGetStereoDC);
using CadGetStereoRC = decltype(&::CadGetStereoRC);
using CadMergeDrawingFile = decltype(&::CadMergeDrawingFile);
using CadMergeDrawingAsSource = decltype(&::CadMergeDrawingAsSource);
using CadLayerGetSource = decltype(&::CadLayerGetSource);
using CadFileSaveSource = decltype(&::CadFileSaveSource);
using CadAddDrawing = decltype(&::CadAddDrawing);
using CadFileSaveAs = decltype(&::CadFileSaveAs);
using CadFileSaveMem = decltype(&::CadFileSaveMem);
using CadFileOpenMem = decltype(&::CadFileOpenMem);
using CadGetDirty = decltype(&::CadGetDirty);
using CadPutDirty = decltype(&::CadPutDirty);
using CadGetNumEntities = int (*)(void*);
using CadCountValidEntities = decltype(&::CadCountValidEntities);
using CadPurge = decltype(&::CadPurge);
using CadGetFirstLayer = void* (*)(void*);
using CadGetNextLayer = void* (*)(void*, void*);
using CadGetCurLayer = void* (*)(void*);
using CadSetCurLayer = void* (*)(void*, void*);
using CadAddLayer = void* (*)(void*, const char*, int, uint32_t, int);
using CadDeleteLayer = int (*)(void*, void*);
using CadGetLayerByName = void* (*)(void*, const char*);
using CadLayerGetName = char* (*)(void*, char*);
using CadLayerPutName = void (*)(void*, const char*);
using CadLayerGetColor = int (*)(void*);
using CadLayerPutColor = void (*)(void*, int);
using CadLayerGetLock = int (*)(void*);
using CadLayerPutLock = void (*)(void*, int);
using CadLayerGetVisible = int (*)(void*);
using CadLayerPutVisible = int (*)(void*, int);
using CadGetCurPage = void* (*)(void*);
using CadPageGetID = uint32_t (*)(void*);
using CadGetPageByID = void* (*)(void*, uint32_t);
using CadAddPage = decltype(&::CadAddPage);
using CadCountPages = int (*)(void*);
using CadSetCurPage = void* (*)(void*, void*);
using CadGetFirstPage = void* (*)(void*);
using CadGetNextPage = void* (*)(void*, void*);
using CadGetPageByName = void* (*)(void*, const char*);
using CadPageGetSize = int (*)(void*);
using CadPagePutSize = decltype(&::CadPagePutSize);
using CadPageGetOrient = int (*)(void*);
using CadPagePutOrient = void (*)(void*, int);
using CadPageGetWidth = int (*)(void*);
using CadPagePutWidth = void (*)(void*, int);
using CadPageGetHeight = int (*)(void*);
using CadPagePutHeight = void (*)(void*, int);
using CadPrintPutScale = decltype(&::CadPrintPutScale);
using CadPrintGetScale = decltype(&::CadPrintGetScale);
using CadPrintPutOrient = decltype(&::CadPrintPutOrient);
using CadPrintGetOrient = decltype(&::CadPrintGetOrient);
using CadEntityGetPageID = decltype(&::CadEntityGetPageID);
using CadEntityPutPageID = decltype(&::CadEntityPutPageID);
using CadLayerGetPrintable = int (*)(void*);
using CadLayerPutPrintable = void (*)(void*, int);
using CadLayerCountEntities = decltype(&::CadLayerCountEntities);
using CadLayerCountValidEntities = decltype(&::CadLayerCountValidEntities);
using CadLayerGetDeleted = int (*)(void*);
using CadLayerPurge = decltype(&::CadLayerPurge);
using CadLayerGetLevel = decltype(&::CadLayerGetLevel);
using CadLayerPutLevel = decltype(&::CadLayerPutLevel);
using CadSortLayers = void (*)(void*);
using CadSetMinEntSize = decltype(&::CadSetMinEntSize);
using CadSetMinCharSize = decltype(&::CadSetMinCharSize);
using CadSetParam = int (*)(int, int);
using CadGetParam = int (*)(int);
using CadSetColor = uint32_t (*)(int, uint32_t);
using CadSeekColor = int (*)(uint32_t);
using CadSetAngleUnit = decltype(&::CadSetAngleUnit);
using CadGetAngleUnit = int (*)();
using CadLayerGetFirstEntity = void* (*)(void*);
using CadLayerGetNextEntity = void* (*)(void*, void*);
using CadEntityGetType = decltype(&::CadEntityGetType);
using CadEntityGetColor = decltype(&::CadEntityGetColor);
using CadEntityGetDeleted = decltype(&::CadEntityGetDeleted);
using CadEntityGetID = decltype(&::CadEntityGetID);
using CadEntityGetLayerID = decltype(&::CadEntityGetLayerID);
using CadEntityGetLineweight = decltype(&::CadEntityGetLineweight);
using CadEntityPutColor = decltype(&::CadEntityPutColor);
using CadEntityPutLayerID = decltype(&::CadEntityPutLayerID);
using CadEntityPutLineweight = decltype(&::CadEntityPutLineweight);
using CadLayerGetID = uint32_t (*)(void*);
using CadGetLayerByID = void* (*)(void*, uint32_t);
using CadEntityErase = decltype(&::CadEntityErase);
using CadPlineGetLength = double (*)(void*);
using CadLineGetPoint1 = void (*)(void*, double*, double*, double*);
using CadLineGetPoint2 = void (*)(void*, double*, double*, double*);
using CadLinePutPoint1 = void (*)(void*, double, double, double);
using CadLinePutPoint2 = void (*)(void*, double, double, double);
using CadPlineGetNumVers = int (*)(void*);
using CadPlineGetVer = void (*)(void*, int, double*, double*, double*, int*);
using CadPlinePutVer = decltype(&::CadPlinePutVer);
using CadPlineInsertVer = decltype(&::CadPlineInsertVer);
using CadPlineDeleteVer = int (*)(void*, int);
using CadPlineGetClosed = int (*)(void*);
using CadPutPointMode = decltype(&::CadPutPointMode);
using CadPutPointSize = decltype(&::CadPutPointSize);
using CadPlinePutClosed = void (*)(void*, int);
using CadArcGetType = int (*)(void*);
using CadArcGetCenter = void (*)(void*, double*, double*, double*);
using CadEntityGetNormal = decltype(&::CadEntityGetNormal);
using CadArcGetRadius = double (*)(void*);
using CadArcGetRadHor = double (*)(void*);
using CadArcGetRadVer = double (*)(void*);
using CadArcGetStartAngle = double (*)(void*);
using CadArcGetAngle = double (*)(void*);
using CadPointGetCoord = void (*)(void*, double*, double*, double*);
using CadInsBlockGetPoint = void (*)(void*, double*, double*, double*);
using CadTextGetX = double (*)(void*);
using CadTextGetY = double (*)(void*);
using CadTextGetZ = double (*)(void*);
using CadTextGetHeight = double (*)(void*);
using CadTextGetAngle = double (*)(void*);
using CadTextGetLen = int (*)(void*);
using CadTextGetText = int (*)(void*, char*, int);
using CadGetColor = uint32_t (*)(int);
using CadGetCurColor = int (*)(void*);
using CadSetCurColor = decltype(&::CadSetCurColor);
using CadGetCurLweight = int (*)(void*);
using CadSetCurLweight = decltype(&::CadSetCurLweight);
using CadPutLwScale = int (*)(void*, int);
using CadGetLwScale = int (*)(void*);
using CadPutLwDisplay = void (*)(void*, int);
using CadGetLwDisplay = int (*)(void*);
using CadGetCurLinetype = void* (*)(void*);
using CadSetCurLinetype = void* (*)(void*, void*);
using CadGetFirstLinetype = void* (*)(void*);
using CadGetNextLinetype = void* (*)(void*, void*);
using CadLinetypeGetName = char* (*)(void*, char*);
using CadLayerGetLineweight = int (*)(void*);
using CadLayerPutLineweight = void (*)(void*, int);
using CadLayerGetLinetypeID = uint32_t (*)(void*);
using CadLayerPutLinetypeID = void (*)(void*, uint32_t);
using CadGetCurDimStyle = void* (*)(void*);
using CadSetCurDimStyle = void* (*)(void*, void*);
using CadGetFirstDimStyle = void* (*)(void*);
using CadGetNextDimStyle = void* (*)(void*, void*);
using CadDimStyleGetName = char* (*)(void*, char*);
using CadSetTextHeight = decltype(&::CadSetTextHeight);
using CadWinDestroy = decltype(&::CadWinDestroy);
using CadAddLinetypeF = void* (*)(void*, const char*, const char*);
using CadGetLinetypeByName = void* (*)(void*, const char*);
using CadLinetypeGetID = uint32_t (*)(void*);
using CadEntityPutLinetypeID = decltype(&::CadEntityPutLinetypeID);
using CadEntityPutLtScale = decltype(&::CadEntityPutLtScale);
using CadDimStylePutTextHeight = void (*)(void*, double);
using CadDimStylePutArrowSize = void (*)(void*, double);
using CadDimStylePutExtBeyond = void (*)(void*, double);
using CadDimStylePutExtOffset = void (*)(void*, double);
using CadDimStylePutTextGap = void (*)(void*, double);
using CadDimStylePutCenMark = void (*)(void*, double);
using CadClearVertices = decltype(&::CadClearVertices);
using CadAddVertex = decltype(&::CadAddVertex);
using CadAddPolyline = decltype(&::CadAddPolyline);
using CadPlineGetNumFaces = int (*)(void*);
using CadPlineGetFace = decltype(&::CadPlineGetFace);
using CadClearFaces = decltype(&::CadClearFaces);
using CadAddFace = decltype(&::CadAddFace);
using CadSetFacesTransparent = decltype(&::CadSetFacesTransparent);
using CadGetFacesTransparent = int (*)();
using CadEntityPutFilled = decltype(&::CadEntityPutFilled);
using CadAddPolyface = decltype(&::CadAddPolyface);
using CadAddPoint = decltype(&::CadAddPoint);
using CadPointPutStyleID = decltype(&::CadPointPutStyleID);
using CadPointPutText = decltype(&::CadPointPutText);
using CadPointPutTextOffset = void (*)(void*, double, double, double);
using CadAddLine = decltype(&::CadAddLine);
using CadAddCircleA = void* (*)(void*, double, double, double, double, const double*);
using CadAddEllipseA = void* (*)(void*, double, double, double, double, double, double, const double*);
using CadAddBlock = void* (*)(void*, const char*, double, double, double);
using CadBlockAddEntity = decltype(&::CadBlockAddEntity);
using CadBlockGetID = uint32_t (*)(void*);
using CadGetBlockByName = void* (*)(void*, const char*);
using CadGetFirstBlock = void* (*)(void*);
using CadGetNextBlock = void* (*)(void*, void*);
using CadBlockGetFirstPtr = void* (*)(void*);
using CadBlockGetNextPtr = void* (*)(void*, void*);
using CadBlockGetName = char* (*)(void*, char*);
using CadInsBlockGetBlockID = uint32_t (*)(void*);
using CadBlockPutDeleted = decltype(&::CadBlockPutDeleted);
using CadAddPntStyle = void* (*)(void*, const char*, uint32_t, double, const char*, double, double);
using CadGetPntStyleByName = void* (*)(void*, const char*);
using CadPntStyleGetID = uint32_t (*)(void*);
using CadPntStylePutBlockScale = void (*)(void*, double);
using CadPntStylePutTextHeight = void (*)(void*, double);
using CadPntStylePutTextWidth = void (*)(void*, double);
using CadPntStylePutFixed = void (*)(void*, int);
using CadPntStyleGetFixed = int (*)(void*);
using CadAddInsBlock = decltype(&::CadAddInsBlock);
using CadAddXref = decltype(&::CadAddXref);
using CadAddImagePlaceA = decltype(&::CadAddImagePlaceA);
using CadOnEventDrawImage = decltype(&::CadOnEventDrawImage);
using CadSetReturnInt = decltype(&::CadSetReturnInt);
using CadImagePutPoint = decltype(&::CadImagePutPoint);
using CadImageGetPoint = decltype(&::CadImageGetPoint);
using CadWinMouseMove = decltype(&::CadWinMouseMove);
using CadWinLButtonDown = decltype(&::CadWinLButtonDown);
using CadWinLButtonUp = decltype(&::CadWinLButtonUp);
using CadWinRButtonDown = decltype(&::CadWinRButtonDown);
using CadWinRButtonUp = decltype(&::CadWinRButtonUp);
using CadWinMButtonDown = decltype(&::CadWinMButtonDown);
using CadWinMButtonUp = decltype(&::CadWinMButtonUp);
using CadWinMouseWheel = decltype(&::CadWinMouseWheel);
using CadSetAutoSel = void (*)(int);
using CadSetAutoSelRect = void (*)(int);
using CadSetUseGrips = void (*)(int);
using CadCountSelGrips = int (*)(void*);
using CadHasActiveTool = int (*)(void*);
using CadToolPutValue = int (*)(void*, const char*, int);
using CadFilletSetRad = void (*)(void*, double);
using CadFilletGetRad = double (*)(void*);
using CadEditVerticesDeltaZ = decltype(&::CadEditVerticesDeltaZ);
using CadEditPolylineSetVertices = int (*)(void*, int, void* const*, const int*, const double*, int*);
using CadEditVerticesDelta = int (*)(void*, int, void* const*, const int*, const double*, int*);
using CadEditReplaceWithPolylines = int (*)(void*, int, void* const*, const unsigned char*, int, const int*, const int*, const unsigned char*, const double*, uint32_t*, int*);
using CadHasWaitTool = int (*)(void*);
using CadOnEventPrompt = decltype(&::CadOnEventPrompt);
using CadSetString = decltype(&::CadSetString);
using CadSetMsgTitle = decltype(&::CadSetMsgTitle);
using CadOnEventSnapPlanimetricZ = decltype(&::CadOnEventSnapPlanimetricZ);
using CadUndoCanRedo = int (*)(void*);
using CadUndoCanUndo = int (*)(void*);
using CadSetSuppressPaintCursor = void (*)(int);
using CadSetShowPolarTooltip = void (*)(int);
using CadSetShowCross = void (*)(int);
using CadSetCrossSize = decltype(&::CadSetCrossSize);
using CadGetCrossSize = int (*)();
using CadSetPickboxSize = int (*)(int);
using CadSetCursorShape = decltype(&::CadSetCursorShape);
using CadSetCursorThickness = decltype(&::CadSetCursorThickness);
using CadSetDrawCursorPickBox = decltype(&::CadSetDrawCursorPickBox);
using CadSnapPutOn = decltype(&::CadSnapPutOn);
using CadSnapGetOn = int (*)(void*);
using CadSnapPutMode = decltype(&::CadSnapPutMode);
using CadSnapGetMode = decltype(&::CadSnapGetMode);
using CadSnapGetFoundMode = decltype(&::CadSnapGetFoundMode);
using CadSnapSetOnlyPlanimetric = void (*)(void*, int);
using CadSnapGetOnlyPlanimetric = int (*)(void*);
using CadSnapSetEdgeVertex = void (*)(void*, int);
using CadSnapGetEdgeVertex = int (*)(void*);
using CadSnapGetEdgeVertexCount = int (*)(void*);
using CadSetDispZ = decltype(&::CadSetDispZ);
using CadGetDispZ = decltype(&::CadGetDispZ);
using CadAddUCS_AxesA = void* (*)(void*, const double*, const double*, const double*, const double*, const char*);
using CadSetCurUCSByName = void* (*)(void*, const char*);
using CadGetUCSByName = void* (*)(void*, const char*);
using CadDeleteUCS = int (*)(void*, void*);
using CadUCSSetOrigin = void (*)(void*, double, double, double);
using CadUCSSetRotMatAxes = void (*)(void*, const double*, const double*, const double*);
using CadGetCurUCS = void* (*)(void*);
using CadSetCurUCS = void* (*)(void*, void*);
using CadGetFirstUCS = void* (*)(void*);
using CadGetNextUCS = void* (*)(void*, void*);
using CadUCSIsWCS = int (*)(void*);
using CadUCSGetName = decltype(&::CadUCSGetName);
using CadPolarPutOn = void (*)(void*, int);
using CadPolarGetOn = int (*)(void*);
using CadPolarPutAbs = void (*)(void*, int);
using CadPolarPutInc = decltype(&::CadPolarPutInc);
using CadSetAutoPanFramePerc = decltype(&::CadSetAutoPanFramePerc);
using CadSetAutoPanActive = decltype(&::CadSetAutoPanActive);
using CadGetPickEntity = void* (*)(void*);
using CadGetEntityByPoint = void* (*)(void*, int, int);
using CadEntityGetSelected = int (*)(void*, void*);
using CadGetEntityByID = decltype(&::CadGetEntityByID);
using CadEntityGetUserData = decltype(&::CadEntityGetUserData);
using CadEntityPutUserData = decltype(&::CadEntityPutUserData);
using CadGetEntityByUserData = decltype(&::CadGetEntityByUserData);
using CadGetEntityByPtr = void* (*)(void*);
using CadGetFirstEntity = decltype(&::CadGetFirstEntity);
using CadGetNextEntity = decltype(&::CadGetNextEntity);
using CadEntityGetVisible = decltype(&::CadEntityGetVisible);
using CadEntityPutVisible = decltype(&::CadEntityPutVisible);
using CadSelClear = void (*)(void*);
using CadSelectEntity = int (*)(void*, void*, int);
using CadSelCount = int (*)(void*);
using CadSelectByLayer = decltype(&::CadSelectByLayer);
using CadSelectByText = int (*)(void*, const char*, int);
using CadSelGetFirstPtr = void* (*)(void*);
using CadSelGetNextPtr = void* (*)(void*, void*);
using CadSelMakeGrips = void (*)(void*);
using CadDrawGrips = decltype(&::CadDrawGrips);
using CadSnapExcludeGrip = void (*)(void*, void*, int);
using CadCoordModelToWin = decltype(&::CadCoordModelToWin);
using CadCoordModelToDisp = decltype(&::CadCoordModelToDisp);
using CadCoordDispToWin = decltype(&::CadCoordDispToWin);
using CadCoordWinToModel = decltype(&::CadCoordWinToModel);
using CadCoordModelToScreen = decltype(&::CadCoordModelToScreen);
using CadCoordModelToLeftEyeDisp = decltype(&::CadCoordModelToLeftEyeDisp);
using CadCoordModelToRightEyeDisp = decltype(&::CadCoordModelToRightEyeDisp);
using CadCoordLeftEyeDispToWin = int (*)(void*, double, double, int*, int*);
using CadCoordRightEyeDispToWin = int (*)(void*, double, double, int*, int*);
using CadEntityGetGrip = decltype(&::CadEntityGetGrip);
using CadEntityMove = decltype(&::CadEntityMove);
using CadEntityScale = decltype(&::CadEntityScale);
using CadEntityMoveGrip = decltype(&::CadEntityMoveGrip);
using CadGetGripSize = int (*)();
using CadOnEventGripDrag = decltype(&::CadOnEventGripDrag);
using CadUpdate = decltype(&::CadUpdate);
using CadWinDrawCursor = decltype(&::CadWinDrawCursor);
using CadPlatWindowCursor = decltype(&::CadPlatWindowCursor);
using CadSetCursorPwin = decltype(&::CadSetCursorPwin);
using CadSetCursorPmod = decltype(&::CadSetCursorPmod);
using CadGetCursorPmod = decltype(&::CadGetCursorPmod);
using CadSetNextInputCursorPmod = decltype(&::CadSetNextInputCursorPmod);
using CadWinKeyDown = decltype(&::CadWinKeyDown);
using CadWinKeyUp = decltype(&::CadWinKeyUp);
using CadAccelSetDefault = void (*)();
using CadFontsList = decltype(&::CadFontsList);
using CadSHX2VCF = decltype(&::CadSHX2VCF);
using CadTTF2VCF = decltype(&::CadTTF2VCF);
using CadPropWndSetHostDrawn = decltype(&::CadPropWndSetHostDrawn);
using CadPropWndGetForm = decltype(&::CadPropWndGetForm);
using CadPropWndApply = decltype(&::CadPropWndApply);
using CadPropWndIsOpen = decltype(&::CadPropWndIsOpen);
using CadPropWndClose = decltype(&::CadPropWndClose);
using CadArcGetRotAngle = decltype(&::CadArcGetRotAngle);
using CadAttGetAngle = decltype(&::CadAttGetAngle);
using CadAttGetHeight = decltype(&::CadAttGetHeight);
using CadAttGetMode = decltype(&::CadAttGetMode);
using CadAttGetPoint = decltype(&::CadAttGetPoint);
using CadAttGetTag = decltype(&::CadAttGetTag);
using CadAttGetValue = decltype(&::CadAttGetValue);
using CadBlockGetBase = decltype(&::CadBlockGetBase);
using CadBlockGetDeleted = decltype(&::CadBlockGetDeleted);
using CadEntityGetLinetypeID = decltype(&::CadEntityGetLinetypeID);
using CadInsBlockGetAngle = decltype(&::CadInsBlockGetAngle);
using CadInsBlockGetColDist = decltype(&::CadInsBlockGetColDist);
using CadInsBlockGetFirstAtt = decltype(&::CadInsBlockGetFirstAtt);
using CadInsBlockGetNextAtt = decltype(&::CadInsBlockGetNextAtt);
using CadInsBlockGetNumCols = decltype(&::CadInsBlockGetNumCols);
using CadInsBlockGetNumRows = decltype(&::CadInsBlockGetNumRows);
using CadInsBlockGetRowDist = decltype(&::CadInsBlockGetRowDist);
using CadInsBlockGetScaleX = decltype(&::CadInsBlockGetScaleX);
using CadInsBlockGetScaleY = decltype(&::CadInsBlockGetScaleY);
using CadInsBlockGetScaleZ = decltype(&::CadInsBlockGetScaleZ);
using CadLayerGetNameSized = decltype(&::CadLayerGetNameSized);
using CadLeaderGetNumVers = decltype(&::CadLeaderGetNumVers);
using CadLeaderGetText = decltype(&::CadLeaderGetText);
using CadLeaderGetTextLen = decltype(&::CadLeaderGetTextLen);
using CadLeaderGetVer = decltype(&::CadLeaderGetVer);
using CadLinetypeGetDataSized = decltype(&::CadLinetypeGetDataSized);
using CadLinetypeGetNameSized = decltype(&::CadLinetypeGetNameSized);
using CadPlineGetFit = decltype(&::CadPlineGetFit);
using CadPlineGetPrm = decltype(&::CadPlineGetPrm);
using CadTextGetAlign = decltype(&::CadTextGetAlign);
using CadTextGetXAxis = decltype(&::CadTextGetXAxis);
using CadArcGen = decltype(&::CadArcGen);
using CadGetPointMode = decltype(&::CadGetPointMode);
using CadGetPointSize = decltype(&::CadGetPointSize);
using CadGetPntStyleByID = decltype(&::CadGetPntStyleByID);
using CadPntStylePutBlockID = decltype(&::CadPntStylePutBlockID);
using CadGetCurPntStyle = decltype(&::CadGetCurPntStyle);
using CadSetCurPntStyleByID = decltype(&::CadSetCurPntStyleByID);
using CadSetCurPntStyleByName = decltype(&::CadSetCurPntStyleByName);
using CadSetHostEyeCull = decltype(&::CadSetHostEyeCull);
using CadPlatSetProvider = decltype(&::CadPlatSetProvider);
using CadPlatSetDialogProvider = decltype(&::CadPlatSetDialogProvider);
using CadPlatWindowCreate = decltype(&::CadPlatWindowCreate);
using CadPlatWindowDestroy = decltype(&::CadPlatWindowDestroy);
using CadPlatWindowPixels = decltype(&::CadPlatWindowPixels);
using CadPlatPumpTimers = decltype(&::CadPlatPumpTimers);
using CadPlatCreateSurfaceDC = decltype(&::CadPlatCreateSurfaceDC);
using CadPlatSurfacePixels = decltype(&::CadPlatSurfacePixels);
using CadPlatDeleteDC = decltype(&::CadPlatDeleteDC);
using CadPlatGLCreateSoftware = decltype(&::CadPlatGLCreateSoftware);
using CadPlatGLCreateCaller = decltype(&::CadPlatGLCreateCaller);
using CadPlatGLDestroy = decltype(&::CadPlatGLDestroy);
using CadPlatGLMakeCurrent = decltype(&::CadPlatGLMakeCurrent);
using CadPlatGLPixels = decltype(&::CadPlatGLPixels);
using CadWinChar = decltype(&::CadWinChar);
using CadWinSetFocus = decltype(&::CadWinSetFocus);
using CadWinKillFocus = decltype(&::CadWinKillFocus);
using CadWndCreateView = decltype(&::CadWndCreateView);
using CadWndUseView = decltype(&::CadWndUseView);
}  // namespace drafcore_fn

// Looked up when present: the engine does not count the vertices that
// edge-vertex snapping inserts yet.
extern "C" int CadSnapGetEdgeVertexCount(CadDwg h);

// Every entry has the exact type the engine exports: a call through a
// mistyped pointer passes its arguments where the engine does not look.
#define DRAFCORE_API_SAME_TYPE(name, kind) \
  static_assert(std::is_same_v<drafcore_fn::name, decltype(&::name)>, #name " differs from drafcore.h");
DRAFCORE_API_ENTRIES(DRAFCORE_API_SAME_TYPE)
#undef DRAFCORE_API_SAME_TYPE

struct DrafcoreApi {
  void* module = nullptr;  // the library handle; null when nothing is bound
#define DRAFCORE_API_FIELD(name, kind) drafcore_fn::name name = nullptr;
  DRAFCORE_API_ENTRIES(DRAFCORE_API_FIELD)
#undef DRAFCORE_API_FIELD

  // Drops this table's reference to the library and clears every entry.
  void Release();
};

// Number of entries of the table, and of those that are not the platform layer's.
inline constexpr int kDrafcoreApiEntryCount = 393 + 20;
inline constexpr int kDrafcoreApiCoreEntryCount = 393;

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
// later; false when the table is not bound or the library cannot be pinned.
bool PinCadEngine(const DrafcoreApi& api);

// The exports a library lacks among the required ones, in binding order.
std::string MissingRequiredCadExports(const std::filesystem::path& path);
