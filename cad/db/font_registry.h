// The font names that drawing records refer to. Records keep a font id in memory
// and the font's file name in the file; the ids are those of the process-wide
// font list, which gives every file name met a font that keeps that name, so a
// drawing read and written again keeps its font names. The rendering side owns
// the fonts and installs the list's face below (vdEngine().fonts).
#pragma once
#include <cstdint>
#include <string>

class vdFontNames {
 public:
  virtual ~vdFontNames() = default;
  // The id of a font file name, registered on first sight. style and kind (1 text,
  // 2 point) name the record asking, for the question about a missing font; with
  // ask false nobody is asked about it.
  virtual uint32_t IdOfFile(const char* file_name, const char* style, int kind, bool ask) = 0;
  virtual std::string FileOfId(uint32_t id) = 0;
  virtual bool Known(uint32_t id) = 0;
  virtual uint32_t DefaultId() = 0;
  // The advance of a character in units of the font's height.
  virtual double CharAdvance(uint32_t id, char16_t c) = 0;
};

// The id of a font file name (registered on first sight; never 0 for a non-empty
// name); style and kind as above, when a style's record asks. A style's empty name
// is asked for as a missing font; without a style it gives the default font.
uint32_t vdFontIdOfFile(const char* file_name, const char* style = nullptr, int kind = 0);
// The same without asking the host or the person about a missing font.
uint32_t vdFontIdOfFileUnasked(const char* file_name);
// The file name of a font id; the default font's name for an unknown id.
std::string vdFontFileOfId(uint32_t id);
// Whether an id names a registered font.
bool vdFontKnown(uint32_t id);
// The default font of the font list ("romans").
uint32_t vdDefaultFontId();
// The advance of a character of a font (an unknown id: the default font's).
double vdFontCharAdvance(uint32_t id, char16_t c);
