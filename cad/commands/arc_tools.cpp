// The arc, circle and ellipse tools. Measurements are taken in the plane of the
// current UCS (in the object coordinates of its Z axis, where the created arcs
// keep their angles); three points that span a plane tilted 20 degrees or more
// from it make the arc or circle in that plane.
#include <cmath>
#include <cstring>
#include <strings.h>

#include "editor/cmd_line.h"
#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "commands/drawing_tools.h"
#include "commands/tool_create.h"
#include "commands/tool_figure.h"
#include "db/ent_arc.h"
#include "db/geom.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "render/display.h"

namespace {

// Angles are typed and echoed in degrees while the constructions work in radians, so typed values
// are multiplied by this factor and echoed ones divided by it: 90 typed becomes about 1.5708.
constexpr double kDeg = 0.0174532925199433;

// The whole text must match, in either letter case: "c" chooses the option "C", while "centre"
// does not.
bool Key(const char* text, const char* key) { return strcasecmp(text, key) == 0; }

// Within the tolerance in every coordinate, or (distance form) in 3D.
bool Near3D(const MPOINT& a, const MPOINT& b, double tol) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)) <= tol;
}

// Height counts here. With the plane normal along Z, (0,0,0) and (3,4,12) are 13 apart by this
// measure and 5 apart by PlaneDist, so the two cannot be swapped once points differ in elevation.
double Dist3D(const MPOINT& a, const MPOINT& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Base of the three tools: UCS-plane measures and the point bookkeeping.
class CArcFamilyTool : public CCmdTool {
 public:
  using CCmdTool::CCmdTool;

 protected:
  MPOINT Normal() const { return vdUcsNormal(dwg); }
  double PlaneDist(const MPOINT& a, const MPOINT& b) const {
    // Both points go into the object coordinates of one normal and the z difference is dropped,
    // which leaves the distance as seen along that normal.
    MPOINT n = Normal(), p = vdToOcs(a, n), q = vdToOcs(b, n);
    return std::hypot(q.x - p.x, q.y - p.y);
  }
  double PlaneDir(const MPOINT& a, const MPOINT& b) const {
    // The angle counts from the x axis of the plane's object coordinates, the same axis from which
    // vdAddArc is given its start angle.
    MPOINT n = Normal(), p = vdToOcs(a, n), q = vdToOcs(b, n);
    return vdGetAngle(p.x, p.y, q.x, q.y);
  }
  // b moved to a's elevation in the UCS plane.
  MPOINT AtElevationOf(const MPOINT& a, const MPOINT& b) const {
    // The point slides along the normal and keeps its place in the plane: with the normal along Z,
    // (5,6,9) taken to the elevation of (0,0,2) becomes (5,6,2).
    MPOINT n = Normal(), p = vdToOcs(a, n), q = vdToOcs(b, n);
    q.z = p.z;
    return vdFromOcs(q, n);
  }
  // An accepted point: echoed when clicked, and the reference of relative input.
  void Accept(const MPOINT& p, bool echo) {
    if (echo) vdCmdOf(dwg)->line.EchoPoint(p);
    dwg->last_point = p;
  }
  // A null entity leaves step and band as they are, so the command keeps waiting at the same
  // prompt for another last point. With an entity the band is dropped first and step 0 closes the
  // command.
  bool Done(CEntity* e) {
    if (!e) return false;
    band.Forget();
    vdToolCreated(this, e);
    step = 0;
    return true;
  }
  double MoveTol() const { return IsStereoView() ? 1e-6 : vdViewOf(dwg)->disp->DistWinToModel(2); }
  // The plain view and the 2D CAD window of a stereo editor take the XOR band on
  // each move (2-pixel tolerance); the other projected views draw it on each
  // repaint (EyeFigure).
  template <typename Build>
  void MoveBand(Build build) {
    // In a stereo editor MoveTol gives 1e-6, which suits the projected views, so the 2D CAD window
    // asks for its own 2 pixels. The build must leave its lines in the band, because Show comes
    // after it.
    const bool cad2d = vdToolCad2dView(this);
    if (IsStereoView() && !cad2d) return;
    build(cad2d ? vdViewOf(dwg)->disp->DistWinToModel(2) : MoveTol());
    band.Show(this);
  }
  // The projected views: the figure built again for the editor's cursor point
  // (tolerance 1e-6), drawn in the current colour.
  template <typename Build>
  void EyeFigure(Build build) {
    if (PaintingDc() || vdToolCad2dView(this) || !vdToolEyeView(this)) return;
    // The flag holds during the build alone. Left set, it would make the XOR band use tilted
    // planes too. Clearing the band before and after keeps the lines of one kind of view out of
    // the other.
    eye = true;
    band.Clear();
    build(vdToolCursor(this));
    vdEyeRuns(this, band.Runs(), vdToolBandColor(dwg));
    band.Clear();
    eye = false;
  }
  // A plus-shaped marker of pixels half size, when the point is in sight: in
  // the plain view a horizontal and a vertical line of the display, in the
  // eyes the same lines along the model's x and y.
  void Cross(const MPOINT& p, int pixels) {
    const POINT w = vdToolPixel(this, p);
    const RECT& c = vdViewOf(dwg)->client;
    if (!(w.x >= c.left && w.x < c.right && w.y >= c.top && w.y < c.bottom)) return;
    if (eye) {
      band.Cross(this, p, pixels);
      return;
    }
    const MPOINT d = DispOf(p);
    // The arm length is converted from pixels, so the marker keeps its size on the screen whatever
    // the zoom. Computed centres are marked with 7 pixels, picked points with 3.
    const double h = vdViewOf(dwg)->disp->DistWinToDisp(pixels);
    band.Line(FromDisp(d.x - h, d.y), FromDisp(d.x + h, d.y));
    band.Line(FromDisp(d.x, d.y - h), FromDisp(d.x, d.y + h));
  }
  // The model point under a display point (the plain view's band is drawn on the display).
  MPOINT FromDisp(double x, double y) const { return vdViewOf(dwg)->disp->CoordDispToModel(x, y, 0); }
  // A circle of the display (centre and radius in display units); nothing for a radius that is not positive.
  void DispCircle(double x, double y, double r) {
    // The circle is worked out in a separate figure whose points are display coordinates. They are
    // then carried to the model one by one, because the band holds model points. The run is a
    // copy, so it can be rewritten and moved on.
    vdXorFigure disp;
    disp.Arc(MPOINT{x, y, 0}, r, 0, 0, MPOINT{0, 0, 1});
    for (std::vector<MPOINT> run : disp.Runs()) {
      for (MPOINT& p : run) p = FromDisp(p.x, p.y);
      band.Run(std::move(run));
    }
  }
  // Shared by the mouse-move preview and the repaint figure. The builders of the derived tools
  // clear it first, so nothing from an earlier cursor position stays in it.
  vdXorFigure band;
  bool preview = false;  // the constructions draw instead of creating
  bool eye = false;      // the figure is built for an eye (the tilted planes apply)
};

// ------------------------------------------------------------------ arc

class CToolArc : public CArcFamilyTool {
 public:
  explicit CToolArc(CDwgEdit* d) : CArcFamilyTool(d, 228, 29117, true, false) {}

  // The step names the input awaited next, and Point, PutValue and Preview all switch on it. Steps
  // 3, 2, 1 take three points on the arc; 11 to 14 begin at the centre; 21 takes the centre after
  // the start; 31 to 35 take the end, then a centre, angle, direction or radius; 41 takes the end
  // of a continuing arc.
  void Start() override {
    preview = false;
    band.Forget();
    if (option >= 236 && option <= 238) {
      Go(11, 29271);
    } else if (option == 239) {
      // A continuing arc asks for no start point: it begins at the drawing's cont_point, and
      // last_dir supplies its starting direction when the end is given.
      m_p1 = dwg->cont_point;
      Go(41, 29233);
    } else {
      Go(3, 29231);
    }
  }

  void OnLBDown() override { Point(model_pt, true); }

  int PutValue(const char* text, int code) override {
    // A nonzero code counts as empty input, whatever the text holds.
    const bool empty = code != 0 || !*text;
    switch (step) {
      case 3:
        // Empty input at the first prompt takes the same path as option 239, the continuing arc.
        if (empty) {
          m_p1 = dwg->cont_point;
          Go(41, 29233);
          return 1;
        }
        // Keywords are tried before the text is read as a point; text that matches none falls
        // through to the point parser below the switch.
        if (Key(text, "C")) return Go(11, 29271);
        break;
      case 2:
        if (Key(text, "C")) return Go(21, 29271);
        if (Key(text, "E")) return Go(31, 29233);
        break;
      case 13:
        if (Key(text, "A")) return Go(14, 29275);
        break;
      case 14:
      case 33: {
        double a;
        // The sweep may turn either way but must lie strictly between 0.01 and 360 degrees in
        // size: -90 is taken, 0 and 360 are refused. Returning 0 leaves the step as it was.
        if (empty || !vdParseNumber(text, &a) || !((a > -360 && a < -0.01) || (a > 0.01 && a < 360))) return 0;
        // The comma yields 1 whatever the construction returns: the text was a valid answer even
        // if no arc came of it.
        if (step == 14) return ArcCenterStartSweep(m_pc, m_p1, a * kDeg), 1;
        return ArcStartEndAngle(m_p1, m_p2, a * kDeg), 1;
      }
      case 34: {
        double a;
        // Unlike a sweep, a direction may be 0, which is the heading along the x axis.
        if (empty || !vdParseNumber(text, &a) || !(a > -360 && a < 360)) return 0;
        return ArcStartEndDirection(m_p1, m_p2, a * kDeg), 1;
      }
      case 35: {
        double r;
        if (empty || !vdParseNumber(text, &r) || !(r > 0)) return 0;
        return ArcStartEndRadius(m_p1, m_p2, r), 1;
      }
      case 31: {
        MPOINT p;
        if (empty || !vdParsePoint(dwg, text, &p)) return 0;
        m_p2 = p;
        Accept(p, false);
        return Go(32, 29272);
      }
      case 32:
        if (Key(text, "A")) return Go(33, 29275);
        if (Key(text, "D")) return Go(34, 29276);
        if (Key(text, "R")) return Go(35, 29277);
        break;
      default:
        break;
    }
    MPOINT p;
    if (empty || !vdParsePoint(dwg, text, &p)) return 0;
    Point(p, false);
    return 1;
  }

  void OnMouseMove(POINT, const MPOINT&, const MPOINT& model) override {
    MoveBand([&](double tol) { Preview(model, tol); });
  }
  void Redraw() override {
    EyeFigure([&](const MPOINT& cur) { Preview(cur, 1e-6); });
  }

  // Constructions; each draws into the band while previewing.
  CEntity* ArcThreePoints(const MPOINT& a, const MPOINT& b, const MPOINT& c) {
    const MPOINT p[3] = {a, b, c};
    MPOINT n = Normal(), tilt;
    // The plane test picks the normal for both the drawn and the created arc, and its outcome is
    // also the last argument of vdAddArc3P, so normal and flag must stay in step.
    const bool tilted = vdPlaneNormal3P(a, b, c, &n, &tilt) != 0;
    if (preview) {
      double cx, cy, r, s, sw;
      // The XOR band of the plain view draws the arc in the UCS plane.
      MPOINT m = tilted && eye ? tilt : n, q[3] = {vdToOcs(a, m), vdToOcs(b, m), vdToOcs(c, m)};
      if (vdArc3PSweep(q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y, &cx, &cy, &r, &s, &sw))
        band.Arc(vdFromOcs(MPOINT{cx, cy, q[0].z}, m), r, s, sw, m);
      return nullptr;
    }
    return Finish3(vdAddArc3P(dwg, p, tilted ? tilt : n, false, tilted));
  }
  CEntity* ArcCenterStartSweep(const MPOINT& c, const MPOINT& s, double sweep) {
    // The start point fixes the radius and the start angle; the end follows from the sweep, whose
    // sign gives the sense of turning.
    const double r = PlaneDist(c, s), a = PlaneDir(c, s);
    if (preview) {
      band.Arc(c, r, a, sweep, Normal());
      return nullptr;
    }
    return Finish3(vdAddArc(dwg, c, r, a, sweep, Normal()));
  }
  CEntity* ArcCenterStartEnd(const MPOINT& c, const MPOINT& s, const MPOINT& e, bool ccw) {
    // The moving band of a plain editor skips the tilt test and shows the arc in the UCS plane. On
    // creation, in an eye and in a stereo editor, a sufficiently tilted plane takes over.
    if (!preview || eye || IsStereoView()) {
      MPOINT n = Normal(), tilt;
      if (vdPlaneNormal3P(c, s, e, &n, &tilt)) return ArcCenterStartEndTilted(c, s, e, ccw, tilt);
    }
    const double a1 = PlaneDir(c, s), a2 = PlaneDir(c, e);
    // A clockwise arc is the counter-clockwise sweep from the end back to the start, negated. With
    // the start at 0 and the end at 90 degrees, ccw gives 90 and clockwise gives -270.
    const double sweep = ccw ? vdSweepCCW(a1, a2) : -vdSweepCCW(a2, a1);
    if (sweep == 0) return nullptr;
    return ArcCenterStartSweep(c, s, sweep);
  }
  CEntity* ArcCenterStartEndTilted(const MPOINT& c, const MPOINT& s, const MPOINT& e, bool ccw, const MPOINT& n) {
    MPOINT q[3] = {vdToOcs(c, n), vdToOcs(s, n), vdToOcs(e, n)};
    // The start sets the radius and the end lends its direction alone, so the end need not lie on
    // the arc. An end on the centre has no direction, hence the test of re.
    const double r = std::hypot(q[1].x - q[0].x, q[1].y - q[0].y), re = std::hypot(q[2].x - q[0].x, q[2].y - q[0].y);
    if (!(r > 0) || !(re > 0)) return nullptr;
    const double a1 = vdGetAngle(q[0].x, q[0].y, q[1].x, q[1].y), a2 = vdGetAngle(q[0].x, q[0].y, q[2].x, q[2].y);
    // g is the size of the turn and sg its sense. For a1 = 0 and a2 = 90 degrees clockwise, a1 -
    // a2 = -90 wraps to 270, so the sweep is -270. Equal directions count as a full turn.
    double g = vdWrapAngle(ccw ? a2 - a1 : a1 - a2, 0, kVdTwoPi);
    if (g <= 0) g = kVdTwoPi;
    const double z = (q[0].z + q[1].z + q[2].z) / 3, sg = ccw ? 1 : -1;
    MPOINT p[3];
    for (int i = 0; i < 3; ++i) {
      // Start, middle and end of the arc: a sweep of -270 from 0 gives the angles 0, -135 and
      // -270. The middle point tells which way round the arc runs between the other two.
      const double a = a1 + sg * g * i / 2;
      p[i] = vdFromOcs(MPOINT{q[0].x + r * std::cos(a), q[0].y + r * std::sin(a), z}, n);
    }
    if (preview) {
      band.Arc(vdFromOcs(MPOINT{q[0].x, q[0].y, z}, n), r, a1, sg * g, n);
      return nullptr;
    }
    return Finish3(vdAddArc3P(dwg, p, n, false, true));
  }
  CEntity* ArcStartEndAngle(const MPOINT& s, const MPOINT& e, double theta) {
    MPOINT n = Normal(), so = vdToOcs(s, n), eo = vdToOcs(AtElevationOf(s, e), n);
    MPOINT m{(so.x + eo.x) / 2, (so.y + eo.y) / 2, so.z};
    // The centre lies on the chord's perpendicular bisector, h / tan(theta / 2) from its midpoint.
    // For (0,0) to (2,0) and 90 degrees, h and t are 1 and the centre is (1,1). For 270 degrees t
    // is -1, which puts it at (1,-1) on the other side.
    const double h = std::hypot(m.x - so.x, m.y - so.y), t = std::tan(theta / 2);
    // A zero sweep would put the centre at infinity, and the division below needs t nonzero.
    if (t == 0) return nullptr;
    MPOINT c;
    vdPlanePolarPointTo(m, &c, vdGetAngle(so.x, so.y, eo.x, eo.y) + kVdPi / 2, h / t, 0);
    c = vdFromOcs(c, n);
    if (preview) Cross(c, 7);
    return ArcCenterStartSweep(c, s, theta);
  }
  CEntity* ArcStartEndCenter(const MPOINT& s, const MPOINT& e, MPOINT* q) {
    MPOINT n = Normal(), tilt, c;
    // The given point rarely lies at equal distance from both ends, so it is moved to the nearest
    // point of the chord's perpendicular bisector. This is done in the tilted plane when the three
    // points span one. The moved centre goes back through q for the echo.
    if (vdPlaneNormal3P(s, e, *q, &n, &tilt)) {
      MPOINT so = vdToOcs(s, tilt), eo = vdToOcs(e, tilt), qo = vdToOcs(*q, tilt);
      c = BisectorFoot(so, eo, qo);
      c.z = (so.z + eo.z + qo.z) / 3;
      c = vdFromOcs(c, tilt);
    } else {
      c = BisectorFoot(s, e, *q);
      c.z = (s.z + e.z) / 2;
    }
    *q = c;
    if (preview) Cross(c, 7);
    return ArcCenterStartEnd(c, s, e, true);
  }
  CEntity* ArcStartEndDirection(const MPOINT& s, const MPOINT& e, double phi) {
    const double a = vdGetAngle(s.x, s.y, e.x, e.y);
    // The direction relative to the chord; its range decides at the end which way the arc turns.
    double ex = vdNormalizeAngle(phi - a);
    MPOINT c;
    // l1 and l2 point along the normals of the arc at its start and end; by symmetry the end
    // tangent mirrors the start tangent about the chord. For (0,0) to (2,0) heading 45 degrees,
    // they are -45 and 225 degrees and cross at the centre (1,-1).
    const double l1 = a + ex - kVdPi / 2, l2 = vdGetAngle(e.x, e.y, s.x, s.y) - ex + kVdPi / 2;
    const double cross = std::cos(l1) * std::sin(l2) - std::sin(l1) * std::cos(l2);
    // Here cross equals -sin(2 * ex), so it vanishes for a direction along the chord and for one
    // square to it. The cosine of ex tells the two apart: near 1 in size along the chord, near 0
    // across it.
    if (std::fabs(cross) < 1e-10) {
      // The direction runs across the chord: the half circle on it; along the chord: no arc.
      if (std::fabs(std::cos(ex)) > 1e-6) return nullptr;
      c = MPOINT{(s.x + e.x) / 2, (s.y + e.y) / 2, (s.z + e.z) / 2};
    } else {
      // Crossing of the normals at the two ends, each reaching 1000 chords to
      // both sides: a direction a hair off the chord meets nothing there.
      const double dx = e.x - s.x, dy = e.y - s.y;
      const double t = (dx * std::sin(l2) - dy * std::cos(l2)) / cross;
      c = MPOINT{s.x + t * std::cos(l1), s.y + t * std::sin(l1), s.z};
      const double u = (c.x - e.x) * std::cos(l2) + (c.y - e.y) * std::sin(l2);
      // The centre is chord / (2 * sin(ex)) away from each end when both have the same height, so
      // the limit of 1000 chords cuts off directions within about 0.03 degrees of the chord. The
      // tiny factor leaves room for rounding.
      const double reach = 1000 * Dist3D(s, e) * (1 + 2e-8);
      if (!(std::fabs(t) <= reach) || !(std::fabs(u) <= reach)) return nullptr;
    }
    if (preview) Cross(c, 7);
    // A start direction left of the chord (ex below pi) has to bend back to the right, which is a
    // clockwise arc; from pi on it is counter-clockwise.
    return ArcCenterStartEnd(c, s, e, ex >= kVdPi);
  }
  CEntity* ArcStartEndRadius(const MPOINT& s, const MPOINT& e, double r) {
    const double a = vdGetAngle(s.x, s.y, e.x, e.y), c = PlaneDist(s, e);
    if (!(c > 0)) return nullptr;
    // No circle through both ends is smaller than half the chord, so a shorter radius is raised to
    // just above it and gives nearly a half circle instead of a refusal.
    if (r < c / 2) r = c / 2 + 1e-8;
    MPOINT ctr;
    // The centre, the start and the chord's midpoint form a right triangle, which gives the angle
    // between chord and radius. For a chord of 2 and a radius of 2 it is acos(0.5) = 60 degrees.
    // The min keeps rounding from pushing acos out of its domain.
    vdPlanePolarPointTo(s, &ctr, a + std::acos(std::min(1.0, c / (2 * r))), r, 0);
    const double a1 = PlaneDir(ctr, s), sweep = vdSweepCCW(a1, PlaneDir(ctr, e));
    if (preview) {
      Cross(ctr, 7);
      band.Arc(ctr, r, a1, sweep, Normal());
      return nullptr;
    }
    return Finish3(vdAddArc(dwg, ctr, r, a1, sweep, Normal()));
  }

 private:
  int Go(int s, int msg) {
    step = s;
    PromptMsg(msg);
    return 1;
  }
  // Hands the entity through, null included, so that a caller can tell whether an arc was made.
  CEntity* Finish3(CEntity* e) {
    Done(e);
    return e;
  }
  static MPOINT BisectorFoot(const MPOINT& s, const MPOINT& e, const MPOINT& q) {
    MPOINT m{(s.x + e.x) / 2, (s.y + e.y) / 2, (s.z + e.z) / 2};
    const double d = vdGetAngle(s.x, s.y, e.x, e.y) + kVdPi / 2, ux = std::cos(d), uy = std::sin(d);
    // Projects q onto the perpendicular through the chord's midpoint. For (0,0), (4,0) and q =
    // (1,3), the midpoint is (2,0), t is 3 and the foot is (2,3). The z is the chord's mean; the
    // callers set their own.
    const double t = (q.x - m.x) * ux + (q.y - m.y) * uy;
    return MPOINT{m.x + t * ux, m.y + t * uy, m.z};
  }

  void Point(MPOINT p, bool clicked) {
    const double tol = PickTolerance();
    // Closeness is tested for clicks alone; a typed point passes both tests even when it repeats
    // an earlier one.
    auto near = [&](const MPOINT& a) { return clicked && vdPointsNear(a, p, tol); };
    auto dnear = [&](const MPOINT& a) { return clicked && Near3D(a, p, tol); };
    switch (step) {
      case 3:
        m_p1 = p;
        Accept(p, clicked);
        // The option chosen at the start decides what follows the start point: the centre, the
        // end, or the second point of a three-point arc.
        if (option >= 230 && option <= 232) Go(21, 29271);
        else if (option >= 233 && option <= 235) Go(31, 29233);
        else Go(2, 29232);
        break;
      case 2:
        if (near(m_p1)) return;
        m_p2 = p;
        Accept(p, clicked);
        Go(1, 29233);
        break;
      case 1:
        if (near(m_p2)) return;
        Accept(p, false);
        ArcThreePoints(m_p1, m_p2, p);
        break;
      case 11:
        m_pc = p;
        Accept(p, clicked);
        Go(12, 29273);
        break;
      case 12:
        if (dnear(m_pc)) return;
        m_p1 = p;
        Accept(p, clicked);
        if (option == 237) Go(14, 29275);
        else if (option == 238) step = 0;
        else Go(13, 29274);
        break;
      case 13:
        if (dnear(m_pc) || dnear(m_p1)) return;
        Accept(p, clicked);
        ArcCenterStartEnd(m_pc, m_p1, p, true);
        break;
      case 14: {
        // PutValue answers typed text itself at steps 14, 33, 34 and 35, so what arrives there is
        // a click, turned into an angle or a radius.
        if (!clicked || near(m_pc)) return;
        // The sweep is the direction from the centre to the click, counted from the x axis and not
        // from the start point: with the centre at (0,0), a click at (0,5) means 90 degrees
        // wherever the arc starts.
        const double s = vdGetAngle(m_pc.x, m_pc.y, p.x, p.y);
        vdCmdOf(dwg)->line.EchoValue(s / kDeg);
        ArcCenterStartSweep(m_pc, m_p1, s);
        break;
      }
      case 21:
        if (dnear(m_p1)) return;
        m_pc = p;
        Accept(p, clicked);
        if (option == 231) Go(14, 29275);
        else if (option == 232) step = 0;
        else Go(13, 29274);
        break;
      case 31:
        if (near(m_p1)) return;
        m_p2 = p;
        Accept(p, clicked);
        if (option == 233) Go(33, 29275);
        else if (option == 234) Go(34, 29276);
        else if (option == 235) Go(35, 29277);
        else Go(32, 29272);
        break;
      case 32: {
        if (near(m_p1) || near(m_p2)) return;
        MPOINT q = p;
        // A clicked point shows the centre it gave; a typed one is not echoed.
        if (ArcStartEndCenter(m_p1, m_p2, &q) && clicked) vdCmdOf(dwg)->line.EchoPoint(q);
        break;
      }
      case 33: {
        if (!clicked || near(m_p2)) return;
        const double t = vdGetAngle(m_p2.x, m_p2.y, p.x, p.y);
        vdCmdOf(dwg)->line.EchoValue(t / kDeg);
        ArcStartEndAngle(m_p1, m_p2, t);
        break;
      }
      case 34: {
        if (!clicked || near(m_p1)) return;
        const double f = vdGetAngle(m_p1.x, m_p1.y, p.x, p.y);
        vdCmdOf(dwg)->line.EchoValue(f / kDeg);
        ArcStartEndDirection(m_p1, m_p2, f);
        break;
      }
      case 35: {
        if (!clicked || near(m_p2)) return;
        const double r = PlaneDist(m_p2, p);
        vdCmdOf(dwg)->line.EchoValue(r);
        ArcStartEndRadius(m_p1, m_p2, r);
        break;
      }
      case 41:
        if (near(m_p1)) return;
        Accept(p, clicked);
        ArcStartEndDirection(m_p1, p, dwg->last_dir);
        break;
      default:
        break;
    }
  }

  void Preview(const MPOINT& cur, double tol) {
    // While this is set the constructions draw into the band and return null, so moving the cursor
    // creates nothing. The cases leave by break, not return, so that the reset at the end is
    // reached; otherwise the next click would draw instead of create.
    preview = true;
    band.Clear();
    auto near = [&](const MPOINT& a) { return vdPointsNear(a, cur, tol); };
    switch (step) {
      case 1:
        if (!near(m_p2)) ArcThreePoints(m_p1, m_p2, cur);
        Cross(m_p1, 3);
        Cross(m_p2, 3);
        break;
      case 2:
      case 21:
      case 31: band.Line(m_p1, cur); break;
      case 12: band.Line(m_pc, cur); break;
      case 13:
        if (near(m_pc) || near(m_p1)) break;
        ArcCenterStartEnd(m_pc, m_p1, cur, true);
        band.Line(m_pc, cur);
        break;
      case 14:
        if (near(m_pc)) break;
        band.Line(m_pc, cur);
        ArcCenterStartSweep(m_pc, m_p1, vdGetAngle(m_pc.x, m_pc.y, cur.x, cur.y));
        break;
      case 32: {
        if (near(m_p1) || near(m_p2)) break;
        MPOINT q = cur;
        ArcStartEndCenter(m_p1, m_p2, &q);
        band.Line(m_p1, m_p2);
        break;
      }
      case 33:
        if (near(m_p2)) break;
        ArcStartEndAngle(m_p1, m_p2, vdGetAngle(m_p2.x, m_p2.y, cur.x, cur.y));
        band.Line(m_p1, m_p2);
        break;
      case 34:
        if (near(m_p1)) break;
        ArcStartEndDirection(m_p1, m_p2, vdGetAngle(m_p1.x, m_p1.y, cur.x, cur.y));
        band.Line(m_p1, cur);
        band.Line(m_p1, m_p2);
        break;
      case 35:
        if (near(m_p2)) break;
        ArcStartEndRadius(m_p1, m_p2, PlaneDist(m_p2, cur));
        band.Line(m_p2, cur);
        band.Line(m_p1, m_p2);
        break;
      case 41:
        if (near(m_p1)) break;
        // The cursor stands in for the end point here, whereas at step 34 it gives the direction.
        ArcStartEndDirection(m_p1, cur, dwg->last_dir);
        band.Line(m_p1, cur);
        break;
      default:
        break;
    }
    preview = false;
  }

  MPOINT m_p1{}, m_p2{}, m_pc{};
};

// ------------------------------------------------------------------ circle

class CToolCircle : public CArcFamilyTool {
 public:
  explicit CToolCircle(CDwgEdit* d) : CArcFamilyTool(d, 220, 29112, true, false) {}

  // Two points on a diameter run through steps 22 and 21, three points through 33, 32 and 31.
  // Otherwise the centre is step 2, followed by 1 for a radius or 5 for a diameter. m_radius is
  // left alone, since it is the default offered next.
  void Start() override {
    band.Forget();
    if (option == 223) Go(22, 29224);
    else if (option == 224) Go(33, 29226);
    else Go(2, 29221);
  }

  void OnLBDown() override { Point(model_pt, true); }

  int PutValue(const char* text, int code) override {
    const bool empty = code != 0 || !*text;
    if (step == 2 && !empty) {
      if (Key(text, "2P")) return Go(22, 29224);
      if (Key(text, "3P")) return Go(33, 29226);
    }
    if (step == 1 || step == 5) {
      // Empty input accepts the offered default, the radius kept from the previous circle or 1 at
      // first.
      if (empty) return CircleCenterRadius(m_p1), 1;
      if (step == 1 && Key(text, "D")) return Go(5, 29223, 2 * m_radius);
      double v;
      if (!vdParseNumber(text, &v) || !(v > 0)) return 0;
      // At step 5 the number is a diameter: 10 gives a radius of 5. The new value stays as the
      // next default.
      m_radius = step == 5 ? v / 2 : v;
      CircleCenterRadius(m_p1);
      return 1;
    }
    MPOINT p;
    if (empty || !vdParsePoint(dwg, text, &p)) return 0;
    Point(p, false);
    return 1;
  }

  void OnMouseMove(POINT, const MPOINT&, const MPOINT& cur) override {
    MoveBand([&](double tol) { Build(cur, tol); });
  }
  void Redraw() override {
    EyeFigure([&](const MPOINT& cur) { Build(cur, 1e-6); });
  }

  double Radius() const { return m_radius; }

 private:
  // The circle (and lines) that the cursor would give; nothing while a radius is
  // not positive. In an eye three points in a tilted plane make the circle there.
  void Build(const MPOINT& cur, double tol) {
    band.Clear();
    // The display version is tried first outside an eye; steps it does not handle return false and
    // fall to the drawing below.
    if (!eye && PlainBuild(cur, tol)) return;
    const MPOINT n = Normal();
    switch (step) {
      case 1:
      case 5: {
        // At step 5 the cursor's distance is the whole diameter, so the circle runs halfway to the
        // cursor while the line reaches it.
        const double r = PlaneDist(m_p1, cur) / (step == 5 ? 2 : 1);
        if (r > 0) band.Arc(m_p1, r, 0, 0, n);
        band.Line(m_p1, cur);
        break;
      }
      case 21: {
        // The circle is built on the cursor brought to P1's elevation, so both ends of its
        // diameter lie in one UCS plane.
        MPOINT q = AtElevationOf(m_p1, cur), c{(m_p1.x + q.x) / 2, (m_p1.y + q.y) / 2, (m_p1.z + q.z) / 2};
        const double r = PlaneDist(m_p1, q) / 2;
        if (r > 0) band.Arc(c, r, 0, 0, n);
        band.Line(m_p1, cur);
        break;
      }
      case 32: {
        // An eye takes the cursor to P1's UCS elevation, as for the circle itself.
        const MPOINT c = eye ? AtElevationOf(m_p1, cur) : cur;
        if (!vdPointsNear(m_p1, c, tol)) band.Line(m_p1, c);
        break;
      }
      case 31: {
        MPOINT m = n, tilt;
        MPOINT c = cur;
        if (vdPlaneNormal3P(m_p1, m_p2, cur, &m, &tilt)) m = tilt;
        else c = AtElevationOf(m_p1, cur);
        if (vdPointsNear(m_p1, c, tol) || vdPointsNear(m_p2, c, tol)) break;
        MPOINT q[3] = {vdToOcs(m_p1, m), vdToOcs(m_p2, m), vdToOcs(c, m)};
        double cx, cy, r;
        // Points almost on one line give an enormous radius; from 1e12 on the circle is left out
        // and the triangle alone is drawn.
        if (vdCircle3P(q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y, &cx, &cy, &r) && r > 0 && r < 1e12)
          band.Arc(vdFromOcs(MPOINT{cx, cy, q[0].z}, m), r, 0, 0, m);
        band.Line(m_p1, m_p2);
        band.Line(m_p2, c);
        band.Line(c, m_p1);
        break;
      }
      default:
        break;
    }
  }
  // The plain view's circles are circles of the display, measured between the
  // display positions of the points and the cursor; false for the steps that
  // draw as in the eyes.
  bool PlainBuild(const MPOINT& cur, double tol) {
    const MPOINT a = DispOf(m_p1), c = DispOf(cur);
    switch (step) {
      case 1:
      case 5:
        DispCircle(a.x, a.y, std::hypot(c.x - a.x, c.y - a.y) / (step == 5 ? 2 : 1));
        band.Line(m_p1, cur);
        return true;
      case 21:
        DispCircle((a.x + c.x) / 2, (a.y + c.y) / 2, std::hypot(c.x - a.x, c.y - a.y) / 2);
        band.Line(m_p1, cur);
        return true;
      case 31: {
        // True with nothing drawn: the step is handled, and the general drawing must not run for
        // it.
        if (vdPointsNear(m_p1, cur, tol) || vdPointsNear(m_p2, cur, tol)) return true;
        const MPOINT b = DispOf(m_p2);
        double cx, cy, r;
        if (vdCircle3P(a.x, a.y, b.x, b.y, c.x, c.y, &cx, &cy, &r) && r > 0 && r < 1e12) DispCircle(cx, cy, r);
        band.Line(m_p1, m_p2);
        band.Line(m_p2, cur);
        band.Line(cur, m_p1);
        return true;
      }
      default:
        return false;
    }
  }
  int Go(int s, int msg, double value = -1) {
    step = s;
    // The default of -1 means that the prompt carries no value; 0 or more is formatted into it.
    if (value >= 0) PromptMsg(msg, vdFormatValue(value).c_str());
    else PromptMsg(msg);
    return 1;
  }
  void CircleCenterRadius(const MPOINT& c) {
    Done(vdAddCircle(dwg, c, m_radius, Normal()));
  }
  void Point(const MPOINT& p, bool clicked) {
    const double tol = PickTolerance();
    switch (step) {
      case 2:
        m_p1 = p;
        Accept(p, clicked);
        if (option == 222) Go(5, 29223, 2 * m_radius);
        else Go(1, 29222, m_radius);
        break;
      case 1:
      case 5: {
        if (clicked && vdPointsNear(m_p1, p, tol)) return;
        const double d = PlaneDist(m_p1, p);
        if (!(d > 0)) return;
        // The echo is the measured distance, so a click 10 away at step 5 shows 10 and makes a
        // radius of 5.
        vdCmdOf(dwg)->line.EchoValue(d);
        m_radius = step == 5 ? d / 2 : d;
        CircleCenterRadius(m_p1);
        break;
      }
      case 22:
        m_p1 = p;
        Accept(p, clicked);
        Go(21, 29225);
        break;
      case 21: {
        if (clicked && vdPointsNear(m_p1, p, tol)) return;
        Accept(p, clicked);
        const double d = PlaneDist(m_p1, p);
        if (!(d > 0)) return;
        MPOINT q = AtElevationOf(m_p1, p);
        // The radius is put back if no circle is made, so a failed attempt does not change the
        // default offered next time.
        const double keep = m_radius;
        m_radius = d / 2;
        if (!Done(vdAddCircle(dwg, MPOINT{(m_p1.x + q.x) / 2, (m_p1.y + q.y) / 2, (m_p1.z + q.z) / 2}, m_radius,
                              Normal())))
          m_radius = keep;
        break;
      }
      case 33:
        m_p1 = p;
        Accept(p, clicked);
        Go(32, 29227);
        break;
      case 32:
        if (clicked && Near3D(m_p1, p, tol)) return;
        m_p2 = p;
        Accept(p, clicked);
        Go(31, 29228);
        break;
      case 31: {
        if (clicked && (Near3D(m_p1, p, tol) || Near3D(m_p2, p, tol))) return;
        Accept(p, clicked);
        const MPOINT pts[3] = {m_p1, m_p2, p};
        MPOINT n = Normal(), tilt;
        const bool tilted = vdPlaneNormal3P(m_p1, m_p2, p, &n, &tilt) != 0;
        // The call matches the three-point arc except for the fourth argument, which is true here
        // for a full circle.
        Done(vdAddArc3P(dwg, pts, tilted ? tilt : n, true, tilted));
        break;
      }
      default:
        break;
    }
  }

  MPOINT m_p1{}, m_p2{};
  double m_radius = 1.0;
};

// ------------------------------------------------------------------ ellipse

class CToolEllipse : public CArcFamilyTool {
 public:
  explicit CToolEllipse(CDwgEdit* d) : CArcFamilyTool(d, 211, 29123, true, false) {}
  // Step 3 takes the centre, step 2 the end of the first axis and step 1 the second radius.
  void Start() override {
    band.Forget();
    step = 3;
    PromptMsg(29234);
  }
  void OnLBDown() override {
    switch (step) {
      case 3:
        m_c = model_pt;
        step = 2;
        PromptMsg(29235);
        break;
      case 2:
        if (vdPointsNear(m_c, model_pt, PickTolerance())) return;
        m_axis = model_pt;
        // Angle and first radius are measured in the UCS plane and kept, while m_axis remembers
        // the point for the line drawn at step 1.
        m_rot = PlaneDir(m_c, model_pt);
        m_r1 = m_r2 = PlaneDist(m_c, model_pt);
        step = 1;
        PromptMsg(29236);
        break;
      case 1:
        // The point gives a length, not a direction: with the centre at (0,0,0), a click at
        // (1,2,2) sets the second radius to 3. A click on the centre makes nothing and the step
        // stays.
        m_r2 = Dist3D(m_c, model_pt);
        if (m_r2 > 0) Done(vdAddEllipse(dwg, m_c, m_r1, m_r2, m_rot, Normal()));
        break;
      default:
        break;
    }
  }
  void OnMouseMove(POINT, const MPOINT&, const MPOINT& cur) override {
    MoveBand([&](double) { Build(cur); });
  }
  void Redraw() override {
    EyeFigure([&](const MPOINT& cur) { Build(cur); });
  }

 private:
  void Build(const MPOINT& cur) {
    band.Clear();
    if (step == 2 || step == 1) band.Line(m_c, cur);
    if (step == 1) {
      band.Line(m_c, m_axis);
      // The second radius uses the same measure as the click, so the band shows the ellipse that a
      // click would make.
      band.Ellipse(m_c, m_r1, Dist3D(m_c, cur), m_rot, Normal());
    }
  }
  MPOINT m_c{}, m_axis{};
  double m_r1 = 0, m_r2 = 0, m_rot = 0;
};

}  // namespace

// The vector takes ownership of the tools.
void vdAddArcTools(CDwgEdit* d, std::vector<std::unique_ptr<CCmdTool>>& out) {
  out.push_back(std::make_unique<CToolArc>(d));
  out.push_back(std::make_unique<CToolCircle>(d));
  out.push_back(std::make_unique<CToolEllipse>(d));
}
