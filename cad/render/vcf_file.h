// The .vcf font files below the font list: their little-endian fields, the
// glyph records that the shape and TrueType conversions fill and the image
// written from them, and the whole-file reads and writes of the font code.
// Written in vector_font.cpp and truetype_font.cpp; the list (vector_font.h)
// and the conversions include this without including each other.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/byte_reader.h"

// Little-endian numbers of font files at byte o; the caller checks the bounds.
inline uint16_t vdFontU16(const std::vector<uint8_t>& b, size_t o) { return lumetra::base::LoadLE<uint16_t>(b.data() + o); }
inline uint32_t vdFontU32(const std::vector<uint8_t>& b, size_t o) { return lumetra::base::LoadLE<uint32_t>(b.data() + o); }

// .vcf writing, shared by the shape and TrueType conversions. Points are in font
// units; on = false marks an off-curve control point (outline fonts only).
struct vdVcfPoint {
  int16_t x = 0, y = 0;
  bool on = true;
};
struct vdVcfGlyph {
  uint16_t code = 0;
  uint16_t advance = 0, height = 0;
  std::vector<std::vector<vdVcfPoint>> contours;
};
// Told of each record laid into a file image: done of total.
using vdVcfProgress = std::function<void(int done, int total)>;
// A version "01" file image; contours beyond 255 or of more than 255 points are left out.
std::vector<uint8_t> vdWriteVcf(const std::string& font_name, uint16_t units, bool outline, int point_kind,
                                const std::vector<vdVcfGlyph>& glyphs, const vdVcfProgress& saving = {});
// Writes bytes to path under a temporary name, then renames; false on failure.
bool vdWriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes);
// Reads a whole file of at most max_bytes; false when missing, unreadable or larger.
bool vdReadFileBytes(const std::string& path, size_t max_bytes, std::vector<uint8_t>* out);

// A TrueType or OpenType file turned into an outline .vcf image (units 10000,
// codes 32..255 of the ANSI code page and a few symbols); empty on failure.
std::vector<uint8_t> vdVcfFromTrueType(const std::string& path, const std::string& font_name);
// The system's face standing in for missing fonts (DejaVu Sans); empty when absent.
std::string vdFallbackFontPath();
