#pragma once
// Text drawn into RGBA pixels of the program's own, with a TrueType face of
// the system: the start-up picture's lines and the stereo hint's label.
#include <stb_truetype.h>

#include <filesystem>
#include <string>
#include <vector>

// RGBA pixels, 4 bytes each, rows top first; the text is blended into them.
struct PixelCanvas {
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
};

// Blends a colour into one pixel with the given coverage (0..1); outside the canvas nothing.
void BlendCanvasPixel(PixelCanvas& canvas, int x, int y, const unsigned char rgb[3], double alpha);

class RasterFont {
 public:
  // The first file of the list that reads as a font with Latin letters.
  bool Load(const std::vector<std::filesystem::path>& files);
  bool Loaded() const { return !bytes_.empty(); }

  // The scale of glyph units for lines pixelHeight high (ascent to descent),
  // and for an em of pixelHeight (the character height).
  float ScaleForLineHeight(double pixelHeight) const;
  float ScaleForEm(double pixelHeight) const;
  double Ascent(float scale) const;
  double LineHeight(float scale) const;  // ascent to descent
  double Width(const std::u32string& text, float scale) const;
  // The text from x with its baseline at the given row.
  void Draw(PixelCanvas& canvas, const std::u32string& text, float scale, double x, int baseline,
            const unsigned char rgb[3], double alpha) const;
  // The text broken at blanks (and at line feeds) into lines at most width
  // pixels wide; a word wider than that stands on a line of its own.
  std::vector<std::u32string> Wrap(const std::u32string& text, float scale, double width) const;

 private:
  std::string bytes_;
  stbtt_fontinfo info_{};
};
