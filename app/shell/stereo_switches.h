#pragma once
// The pointer rules of the stereo work that need no window: when an edge pan
// may roll, when the mark goes back after a jerk out of the view, how wide the
// plan is when it is centred on the cursor, and which keys reach the engine.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace lumetra {

// Whether the edge pan may roll: the mouse must rest in a pan band first.
class EdgePanTracker {
 public:
  // dt: the frame time (1/60 s when not positive); mouseDelta: pixels moved
  // this frame. True while rolling; the start of a roll is logged.
  bool Update(bool inBand, bool freeZoneBand, double dt, double mouseDelta);
  void Reset() {
    stillTime_ = 0;
    rolling_ = false;
  }
  double speed() const { return speed_; }
  double stillTime() const { return stillTime_; }
  bool rolling() const { return rolling_; }

 private:
  double speed_ = 0;
  double stillTime_ = 0;
  bool rolling_ = false;
};

// The stereo trip: the mark goes back to where the mouse last moved slowly
// when the hand jerks the mouse out of the view.
class StereoTrip {
 public:
  struct Point {
    double x = 0, y = 0, z = 0;
  };
  // A frame with the mouse over the view and a cursor point.
  void Over(double mouseX, double mouseY, double dt, double now, const Point& cursor);
  // A frame without: the slow point to return to, when the rule fires.
  // pixelSize: metres per stereo pixel. The tracking is cleared either way.
  std::optional<Point> Left(bool justLeft, const std::optional<Point>& cursor, bool held, double now,
                            double pixelSize);
  bool tracking() const { return tracking_; }
  double speed() const { return speed_; }
  // Seconds between the slow point and the last return.
  double lastAge() const { return lastAge_; }

 private:
  bool tracking_ = false;
  bool hasPrevious_ = false;
  double previousX_ = 0, previousY_ = 0;
  double speed_ = 0;
  bool hasSlow_ = false;
  Point slow_;
  double slowTime_ = 0;
  double lastAge_ = 0;
};

// The stereo's own switches: the stereo view on or off, and the mark held
// still or following the hand. What else changes with them (the roaming, the
// fine pointing, the plan's coupling) is the host's part.
class StereoSwitches {
 public:
  struct Host {
    // The stereo has just been switched on or off.
    std::function<void(bool on)> switched;
    // The mark has just been held (true) or given back (false).
    std::function<void(bool held)> holdChanged;
    std::function<bool()> hasPair;
    // A CAD command runs or a selection is held: Esc is theirs.
    std::function<bool()> commandBusy;
    std::function<bool()> roaming;
    std::function<void()> endRoaming;
    // When the last Esc that ended a command came (steady seconds).
    std::function<double()> lastCommandEsc;
    std::function<void(const std::string&)> status;
  };
  explicit StereoSwitches(Host host) : host_(std::move(host)) {}

  bool On() const { return on_; }
  bool Held() const { return held_; }
  // The stereo view on or off; the menu and the toolbar offer it only with a
  // drawing, a pair and a stereo output. Switching off gives the mark back.
  bool SetOn(bool on, const char* reason);
  void ToggleHold();
  // The stereo's share of Esc: ends the roaming, or holds or resumes the mark
  // when nothing else takes the key; false when the Esc belongs to others.
  bool Esc();
  // The flags alone, without what follows a switch: a project's reset, the
  // navigator's own hold and a self-test's set-up.
  void Put(bool on) { on_ = on; }
  void PutHeld(bool held) { held_ = held; }

 private:
  Host host_;
  bool on_ = false;
  bool held_ = false;
};

// The width of the plan centred on the cursor: the current width f, unless it
// is not positive or more than 20 or less than 0.01 times the footprint's
// wanted width e = max(footprint height * aspect, footprint width); then 1.2 e.
double PlanWidthOnCursor(double footprintWidth, double footprintHeight, double aspect, double currentWidth);

// The dense cloud under the stereo view, worked out once a frame: whether its
// points are drawn there (their spacing on screen, with some hysteresis) and
// whether the stereo draws its surface model when it navigates on the cloud.
struct DenseUnderStereo {
  bool cloud = false;    // the points are far enough apart on screen to draw
  bool surface = false;  // the stereo draws the surface model
};
// was: last frame's flags; cloudPoints: the shown cloud has points; ratio: the
// cloud's point spacing over the stereo's metres per screen pixel (0 when
// unknown); otherCloud: a cloud other than the navigation cloud is shown;
// surfaceNodes: the navigation surface has nodes. The points are drawn from 3
// pixels apart and no longer below 2.5; the surface model is left out for a
// cloud of the project's own whose points lie close together on screen.
DenseUnderStereo NextDenseUnderStereo(DenseUnderStereo was, bool cloudPoints, double ratio, bool otherCloud,
                                      bool surfaceNodes);

// The engine key code of an interface key that the drawing passes on: Enter
// 13, Esc 27, Backspace 8, Delete 46, Insert 45, Tab 9, arrows 37..40, Page
// Up 33, Page Down 34; 0 for any other key.
int EngineKeyCode(int imguiKey);

// Esc pressed on the drawing, after a running program tool or a waiting
// one-line input of the command line had the chance to take it (cancelled)
// and with busy when an engine tool runs or something is selected. Either
// stores the time of a command-ending Esc (commandEscaped); a cancel ends
// the Esc there. Else, when the engine is idle, the stereo's rule (stereoEsc,
// true when it took the key) runs. True when the Esc ends here; false when
// it goes on to the engine.
bool DrawingEscEnds(bool cancelled, bool busy, const std::function<void()>& commandEscaped,
                    const std::function<bool()>& stereoEsc);

// A typed character that goes to the command line: 33..126.
inline bool CommandLineCharacter(unsigned c) { return c >= 33 && c <= 126; }

}  // namespace lumetra
