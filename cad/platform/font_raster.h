// Label text through FreeType: the one face (DejaVu Sans) that stands in for
// the system's GUI font. Glyphs are rendered monochrome so that label pixels
// have exact colours. Without the font file text is measured as empty and
// nothing is drawn (logged once).
#pragma once

#include <functional>

struct vdTextMetrics {
  int width = 0;
  int ascent = 0;
  int descent = 0;
};

// UTF-8 text at a pixel height (cell height, as a GDI font height). A family
// names a face of the system (fontconfig's match for it, at regular weight);
// without one, or when nothing matches it, the label face draws.
vdTextMetrics vdMeasureText(const char* text, int len, int pixelHeight, const char* family = nullptr);
// Calls plot for every set pixel of the text with its pen at (x, baseline);
// bold thickens the strokes, as a bold weight of the face would.
void vdRenderText(const char* text, int len, int pixelHeight, int x, int baseline,
                  const std::function<void(int, int)>& plot, bool bold = false, const char* family = nullptr);
