// CView3D: the projection of one drawing context. Model points map to display
// coordinates (rotated about the target, optional vertical exaggeration) and to
// the two eyes, either through the host's eye projection callbacks or by a
// parallax shift of x proportional to depth.
#pragma once

#include "db/vd_base.h"

// Host eye projection: model point -> eye display point; nonzero on success.
using vdEyeProjectFn = int (*)(void* user, int eye, double x, double y, double z, double* ox, double* oy);
// Host eye unprojection: eye display point at height z -> model point.
using vdEyeUnprojectFn = int (*)(void* user, int eye, double x, double y, double z, double* ox, double* oy,
                                 double* oz);

class CView3D {
 public:
  CView3D();
  virtual ~CView3D() = default;

  // Types 0..25 standard views, 30 three angles (radians); others refused with 0.
  int SetView(int type, double a, double b, double c, double x0, double y0, double z0);
  static void SetRotation(double R[9], double a, double b, double c);

  MPOINT ModelToDisplay(double x, double y, double z) const;
  MPOINT DisplayToModel(double X, double Y, double Z, bool planeStep) const;
  MPOINT ModelToCurrentEye(const MPOINT& p) const;
  MPOINT ModelToLeftEye(const MPOINT& p) const;
  MPOINT ModelToRightEye(const MPOINT& p) const;
  MPOINT HostEyeProject(int eye, const MPOINT& p) const;  // (1e6, 1e6, z) on failure
  MPOINT HostEyeUnproject(int eye, double x, double y, double z) const;
  // Parallax shift of display x for a sign (+1 left, -1 right) at display depth w.
  double EyeShift(double w, int sign) const { return (w - zeroParallaxZ) * sign * stereoBase / 2; }

  void SetUCS(const MPOINT& origin, const double matrix[9]);
  MPOINT UcsToWorld(const MPOINT& p) const;
  MPOINT WorldToUcs(const MPOINT& p) const;
  double UnexaggerateZ(double z) const;
  bool Exaggerated() const;
  bool HasHostProjection() const { return project != nullptr; }
  void SetHostProjection(vdEyeProjectFn p, vdEyeUnprojectFn u, void* user);

  int viewType = 0;
  MPOINT direction{0, 0, 1};
  double target[3] = {0, 0, 0};
  double currentZ = 0;
  double stereoBase = 0, zeroParallaxZ = 0;
  int eyeSign = 0;
  vdEyeProjectFn project = nullptr;
  vdEyeUnprojectFn unproject = nullptr;
  void* hostUser = nullptr;
  double zScale = 1, baseZ = 0;
  double angles[3] = {0, 0, 0};
  double M[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // model to display
  double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // display to model
  MPOINT ucsOrigin{};
  double ucsInv[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double ucs[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  int drawTarget = 0;
  int noPlane = 0;
  int ucsIdentity = 1;
  long long leftDelta = 0, rightDelta = 0;
  long long stereoView[2] = {0, 0};  // the two values the editor hands in when it leaves the stereo display
};

// 3x3 helpers (row-major).
void vdMat3Mul(const double a[9], const double b[9], double out[9]);
bool vdMat3Inverse(const double a[9], double out[9]);  // false (zero matrix) when singular
// The X-Y-Z angle decomposition of a rotation (the angles of CView3D::SetRotation).
void vdDecomposeRotation(const double M[9], double a[3]);
