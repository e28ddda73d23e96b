#pragma once
// Command buttons with small vector drawings: the icons are painted every
// frame from lines, arcs, circles and curves, at any size, in a colour that
// follows the button's state. User-interface thread only.
#include <cstdint>

struct ImDrawList;

// Where an icon is painted: pixel coordinates, widths in pixels, angles in
// screen degrees (from +x towards +y, clockwise on screen).
class IconCanvas {
 public:
  virtual ~IconCanvas() = default;
  virtual void Line(float x0, float y0, float x1, float y1, float width) = 0;
  // Open or closed chain of n points (xy pairs).
  virtual void Chain(const float* xy, int n, bool closed, float width) = 0;
  virtual void Ring(float x, float y, float r, float width) = 0;  // 24 segments
  virtual void Dot(float x, float y, float r) = 0;
  virtual void Arc(float x, float y, float r, float fromDeg, float toDeg, float width) = 0;  // 16 segments
  // Cubic when cubic, else quadratic (p3 unused).
  virtual void Curve(const float* p, bool cubic, float width) = 0;
  virtual void FilledQuad(const float* xy) = 0;
  virtual void RoundRect(float x0, float y0, float x1, float y1, float rounding, float width) = 0;
  virtual void Letter(float x, float y, float scale, const char* text) = 0;
};

// Paints the icon around (cx, cy) with size s; 0 and unknown numbers paint nothing.
void PaintToolbarIcon(IconCanvas& canvas, float cx, float cy, float s, int icon);
// The same into a draw list in the given colour (packed as ImGui packs it).
void DrawToolbarIcon(ImDrawList* drawList, float cx, float cy, float size, uint32_t color, int icon);

// The icon of an engine command; 0 for a command drawn without one.
int IconForCommand(int commandId);

// The icon scale stack: scales multiply, each clamped to 0.25..2.5; 1 when empty.
void PushIconScale(float scale);
void PopIconScale();
float CurrentIconScale();

// The font scale of a button label whose width at font scale 1 is labelWidth:
// the icon scale, shrunk (down to 65 % of it) so that the label fits width - 6 px.
float IconLabelScale(float labelWidth, float buttonWidth, float iconScale);

// A square command button with its icon and a short label under it (label may
// be empty or null); true on the frame it is clicked. A size of 0 is 48 x 56
// times the icon scale.
bool ToolbarIconButton(const char* id, const char* label, int icon, bool active, float width = 0, float height = 0);

// Secondary texts: the hint colour, a muted one, and a colour of the caller's.
void HintTextColored(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void MutedTextColored(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void TextInColor(float r, float g, float b, float a, const char* fmt, ...) __attribute__((format(printf, 5, 6)));
