#pragma once
// The "Visit point" window: typed or pasted coordinates, the point where the
// mark is now, or a ground control or check point picked from a searchable
// list. The window only collects and checks the request; its caller visits the
// point and writes the outcome back into the message line.
#include <optional>
#include <string>
#include <vector>

#include "base/vec3.h"

namespace lumetra {

// What a draw hands back when the operator asks to go somewhere.
struct VisitRequest {
  double x = 0, y = 0;
  std::optional<double> z;  // none: the height of the navigation surface there
  bool oneToOne = false;
  std::string pointName;  // empty for typed coordinates
};

// One ground point of the list (those drawn on the plan).
struct PlanGroundPoint {
  std::string name;
  double x = 0, y = 0, z = 0;
  bool checkPoint = false;  // false: a ground control point
  bool estimated = false;   // its place comes from the other measured points
};

// The numbers of a typed or pasted text: "681234,56 4912345,12\t123,4" and
// "681234.56,4912345.12;123.4" alike. With a dot anywhere every comma
// separates; without one, a comma is the decimal mark. Empty when the text
// holds no number or any part of it is not one.
std::vector<double> ParseCoordinateList(const char* text);

// True when part occurs in text, letter case aside.
bool ContainsNoCase(const std::string& text, const std::string& part);

// The list positions whose point names hold the search text (all of them for
// an empty search), in list order.
std::vector<int> ShownPoints(const std::vector<PlanGroundPoint>& points, const char* search);
// The point that Previous (forward false) or Next goes to from the selected
// one among the shown ones; -1 when none is shown. Previous from the first, or
// from a point not shown, wraps to the last; Next from a point not shown goes to the first.
int StepThroughShown(const std::vector<int>& shown, int selected, bool forward);

struct VisitPointWindow {
  char xText[96] = "";
  char yText[96] = "";
  char zText[96] = "";
  char searchText[64] = "";
  bool oneToOne = true;
  int selectedPoint = -1;  // index into the current point list
  std::string message;
  bool messageOk = false;
  // One-shot requests, taken by the next draw.
  bool submitRequest = false;  // as if Go were pressed
  bool focusRequest = false;   // the keyboard goes to the X field
  int requestedPoint = -1;     // the list point to go to

  // Draws the window while *open is set (its close box clears it); current is
  // where the mark is, or the middle of the plan view. At most one request a draw.
  std::optional<VisitRequest> Draw(bool* open, const std::vector<PlanGroundPoint>& points,
                                   const std::optional<base::Vec3>& current);
  // Readies the window for an opening: focus on X, no message, and the point's
  // coordinates in the fields when there is one. The caller sets the open flag.
  void OpenAt(const std::optional<base::Vec3>& point);
  // Writes the three fields as the operator would type them (each cut to 95 characters).
  void TypeCoordinates(const char* x, const char* y, const char* z);

 private:
  void Fill(double x, double y, double z);
};

}  // namespace lumetra
