// TrueType and OpenType faces read the way the vector font converters read
// them: the face at a cell height (ascent plus descent) of a given number of
// device pixels, no transform, outlines as contours of on-curve points and the
// control points of quadratic B-splines, coordinates the integer part of the
// scaled value. Faces are outside input: FreeType checks the file, and a glyph
// that does not fit the vector font format is refused, never cut.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/vcf_file.h"

class vdTtfFace {
 public:
  vdTtfFace();
  ~vdTtfFace();
  vdTtfFace(const vdTtfFace&) = delete;
  vdTtfFace& operator=(const vdTtfFace&) = delete;
  // False when the file holds no scalable face at that index.
  bool Open(const std::string& path, int index = 0, int cell_height = 10000);
  bool IsOpen() const;
  std::string Family() const;
  // The supported characters of the Basic Multilingual Plane, ascending (the
  // vector font's codes are 16-bit); the face's .notdef glyph is no character.
  std::vector<uint16_t> Codes() const;
  // The glyph of a character (the face's .notdef glyph for one it does not
  // map): advance, height from the baseline to the top of the black box,
  // contours. False when the face cannot give its outline, or the outline
  // exceeds 255 contours or 255 points in a contour.
  bool Glyph(uint32_t code, vdVcfGlyph* out) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m;
};

// The face's glyph of a code into the converter's glyph (code set); 1 when
// the face gave it, 0 when it cannot.
int vdGetTtfGlyph(const vdTtfFace& face, uint32_t code, vdVcfGlyph* out);

// Writes a vector font made from an installed face (fontconfig's match for the
// face name) with the characters 32..255 as <folder>/<file_name>.vcf, the
// folder made when missing and an existing file replaced; the header's font
// name is the file name. A glyph the face cannot give gets an empty record.
// 1 when the file was written, else 0.
int vdMakeDefaultVcfIn(const std::string& folder, const std::string& face_name, const std::string& file_name);
// The same into the engine's font folder ($DRAFCORE_FONT_DIR, else FONTS
// beside the engine library).
int vdMakeDefaultVcf(const std::string& face_name, const std::string& file_name);
// The engine's font folder as above.
std::string vdEngineFontFolder();
