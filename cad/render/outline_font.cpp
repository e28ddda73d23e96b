/*
 * Turns a label into GL points: the rasterizer calls back with the pixels of the text, and each
 * call adds one vertex between Begin and End.
 */
#include "render/outline_font.h"

#include <cmath>
#include <string>

#include "db/codepage.h"
#include "platform/font_raster.h"
#include "platform/glshim.h"

COutlineFont::COutlineFont(HDC, const char*, int height, int weight)
    : m_height(height > 0 ? height : 1), m_bold(weight >= 600) {}

void COutlineFont::DrawText(double x, double y, double, const char* text) const {
  if (!text || !*text) return;
  const std::string utf8 = text;  // narrow texts are UTF-8
  // Put back after End, so the caller's own points keep their size.
  const float size = gls::GetPointSize();
  gls::PointSize(1);
  gls::Begin(gls::kPoints);
  vdRenderText(utf8.c_str(), int(utf8.size()), m_height, int(std::lround(x)), int(std::lround(y)),
               [](int px, int py) { gls::Vertex2i(px, py); }, m_bold);
  gls::End();
  gls::PointSize(size);
}
