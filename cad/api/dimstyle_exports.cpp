// Dimension style settings chosen by a type or an angular flag, and the prefix and
// suffix of the text template. Setters ignore values outside their ranges.
#include <cstdio>
#include <cstring>
#include <string>

#include "api/api_common.h"
#include "db/dimstyle.h"

namespace {

// The static_cast checks nothing at run time, so r must really be a dimension style. The exports
// test r for null before they come here.
CDimStyle* S(void* r) { return static_cast<CDimStyle*>(vdRecord(r)); }

char* Copy(const std::string& text, char* buffer) {
  // The plain getters receive no capacity from the caller, so a fixed 16 is passed where the sized
  // forms pass theirs.
  vdCopyOut(text, buffer, 16);
  return buffer;
}

}  // namespace

extern "C" {

CAD_API int CadDimStyleGetArrow(CadDimStyle r, int type) { return r ? int(S(r)->Arrow(type)) : 0; }
CAD_API void CadDimStylePutArrow(CadDimStyle r, int type, int kind) {
  // The range test comes before the cast: a negative kind would turn into a huge unsigned number.
  if (r && type >= 4 && type <= 6 && kind >= 0 && kind <= 19) S(r)->PutArrow(type, uint32_t(kind));
}

CAD_API int CadDimStyleGetLweight(CadDimStyle r, int type) {
  // 0 is also a weight the setter accepts, so this answer alone does not tell a null record or
  // another type from a stored 0.
  return r && (type == 1 || type == 2) ? S(r)->Lweight(type) : 0;
}
CAD_API void CadDimStylePutLweight(CadDimStyle r, int type, int w) {
  if (r && (type == 1 || type == 2) && w >= -3 && w <= 211) S(r)->PutLweight(type, int16_t(w));
}

CAD_API int CadDimStyleGetPrecision(CadDimStyle r, int angular) {
  return r ? (angular ? S(r)->PrecisionAngular() : S(r)->PrecisionLinear()) : 0;
}
CAD_API void CadDimStylePutPrecision(CadDimStyle r, int angular, int v) {
  if (!r || v < 0 || v > 8) return;
  if (angular) S(r)->PutPrecisionAngular(int16_t(v));
  else S(r)->PutPrecisionLinear(int16_t(v));
}

// Angular formats are given as 10..13 and kept (and answered) as 0..3.
CAD_API int CadDimStyleGetUnits(CadDimStyle r, int angular) {
  return r ? (angular ? S(r)->UnitsAngular() : S(r)->UnitsLinear()) : 0;
}
CAD_API void CadDimStylePutUnits(CadDimStyle r, int angular, int v) {
  if (!r) return;
  // The linear and angular ranges do not overlap, so a code sent with the wrong flag changes
  // nothing. Angular 12 is stored as 2.
  if (angular && v >= 10 && v <= 13) S(r)->PutUnitsAngular(int16_t(v - 10));
  if (!angular && v >= 1 && v <= 3) S(r)->PutUnitsLinear(int16_t(v));
}

CAD_API int CadDimStyleGetZeroSup(CadDimStyle r, int angular) {
  // && binds tighter than ?:, so a null record gives 0 before either branch calls S(r).
  return r && (angular ? S(r)->ZeroSupAngular() : S(r)->ZeroSupLinear()) ? 1 : 0;
}
CAD_API void CadDimStylePutZeroSup(CadDimStyle r, int angular, int on) {
  if (!r) return;
  if (angular) S(r)->PutZeroSupAngular(on != 0);
  else S(r)->PutZeroSupLinear(on != 0);
}

// 0 ".", 1 ",", 2 blank.
CAD_API void CadDimStylePutSeparator(CadDimStyle r, int v) {
  static const char kSep[3] = {'.', ',', ' '};
  // The range test also keeps the index inside kSep.
  if (r && v >= 0 && v <= 2) S(r)->PutSeparator(kSep[v]);
}

// 1 on the line or 2 above it, plus 4 aligned or 8 horizontal.
CAD_API int CadDimStyleGetTextPlace(CadDimStyle r) {
  if (!r) return 0;
  return (S(r)->TextAbove() ? 2 : 1) + (S(r)->TextHorizontal() ? 8 : 4);
}
CAD_API void CadDimStylePutTextPlace(CadDimStyle r, int bits) {
  if (!r) return;
  // Only bits 1 and 4 are read; 2 and 8 merely stand for their absence. 6 gives above and aligned,
  // 9 on the line and horizontal, and 0 acts like 10.
  S(r)->PutTextAbove((bits & 1) == 0);
  S(r)->PutTextHorizontal((bits & 4) == 0);
}

CAD_API char* CadDimStyleGetPrefix(CadDimStyle r, char* buffer) {
  // A null record leaves the buffer untouched, whereas the sized form still copies out an empty
  // text.
  if (!r) return buffer;
  std::string p, s;
  S(r)->TemplateParts(&p, &s);
  return Copy(p, buffer);
}
CAD_API char* CadDimStyleGetSuffix(CadDimStyle r, char* buffer) {
  if (!r) return buffer;
  std::string p, s;
  S(r)->TemplateParts(&p, &s);
  return Copy(s, buffer);
}
// The sized forms: the buffer's capacity given, the bytes needed returned.
CAD_API int CadDimStyleGetPrefixSized(CadDimStyle r, char* buffer, int capacity) {
  std::string p, s;
  if (r) S(r)->TemplateParts(&p, &s);
  return vdCopyOut(p, buffer, capacity);
}
CAD_API int CadDimStyleGetSuffixSized(CadDimStyle r, char* buffer, int capacity) {
  std::string p, s;
  if (r) S(r)->TemplateParts(&p, &s);
  return vdCopyOut(s, buffer, capacity);
}
CAD_API void CadDimStylePutPrefix(CadDimStyle r, const char* text) {
  if (!r) return;
  std::string p, s;
  S(r)->TemplateParts(&p, &s);
  // The template is stored whole, so the current suffix is read first and joined on again. Prefix
  // "R" with suffix " mm" gives "R<> mm"; null text clears just the prefix.
  S(r)->PutTextTemplate((std::string(text ? text : "") + "<>" + s).c_str());
}
CAD_API void CadDimStylePutSuffix(CadDimStyle r, const char* text) {
  if (!r) return;
  std::string p, s;
  S(r)->TemplateParts(&p, &s);
  S(r)->PutTextTemplate((p + "<>" + (text ? text : "")).c_str());
}

// This setter and the four after it hand the value on as given, testing only the record.
CAD_API void CadDimStylePutExtBeyond(CadDimStyle r, double v) {
  if (r) S(r)->PutExtBeyond(v);
}
CAD_API void CadDimStylePutExtOffset(CadDimStyle r, double v) {
  if (r) S(r)->PutExtOffset(v);
}
CAD_API void CadDimStylePutTextGap(CadDimStyle r, double v) {
  if (r) S(r)->PutTextGap(v);
}
CAD_API void CadDimStylePutScale(CadDimStyle r, double v) {
  if (r) S(r)->PutScale(v);
}
CAD_API void CadDimStylePutRound(CadDimStyle r, double v) {
  if (r) S(r)->PutRound(v);
}

}  // extern "C"
