// The small label font of the OpenGL views: text drawn at a raster position
// of the current GL context (window pixels, y down) as the pixels of the
// engine's label face (DejaVu Sans through FreeType). Without the face it
// draws nothing.
#pragma once
#include "platform/win_types.h"

class COutlineFont {
 public:
  // height: character cell height in pixels; a weight of 600 or more (700
  // bold) draws the strokes bold.
  COutlineFont(HDC dc, const char* face, int height, int weight);
  // Draws ANSI text with its baseline starting at (x, y); z is not used by
  // the window-pixel projection of the eye passes.
  void DrawText(double x, double y, double z, const char* text) const;
  int Height() const { return m_height; }

 private:
  int m_height;
  bool m_bold;
};
