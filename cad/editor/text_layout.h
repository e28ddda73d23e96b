// Text layout and glyph output: single-line, paragraph and arc texts, strings
// of dimension texts and the texts and shapes of linetype patterns become glyph
// outlines in drawing units. A layout hands each character to a sink: the
// display sink of regeneration makes one glyph record per character (filled
// contours for outline fonts, strokes for vector fonts, with the character's
// box); the direct sink draws at once without records.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "db/vd_base.h"
#include "render/disp_list.h"

class CDwgEdit;
class CDisplay;
class CEntity;
class CEntText;
class CLinetype;
class CVecFont;

// Receives the glyphs of a layout: placed points per contour, the character's
// box (bottom-left, top-left, top-right, bottom-right, the first again),
// whether the contours are filled, and the colour of a paragraph colour code (0 none).
struct vdGlyphSink {
  virtual ~vdGlyphSink() = default;
  virtual void Glyph(const MPOINT* pts, const int* counts, int contours, const MPOINT* box, bool filled,
                     int color) = 0;
  // A single-line text that converts to nothing: its base point.
  virtual void Empty(const MPOINT& base) { (void)base; }
};

// Control codes of single-line and arc text (%%d, %%p, %%c, %%nnn, \U+XXXX,
// \M+NXXXX) turned into characters; trailing blanks and line ends removed.
std::u16string vdConvertTextCodes(const std::u16string& text);

// One character (or line break, ch 10) of a paragraph.
struct vdParaEntry {
  char16_t ch = 0;
  double x = 0, y = 0;
  CVecFont* font = nullptr;
  float height = 0, advance = 0;
  int line = 0;
  int color = 0;
};
// Splits a paragraph string with its format codes into entries (x from the
// running advances); false when no entry was made.
bool vdParseParagraphText(const std::u16string& text, std::vector<vdParaEntry>* out, CVecFont* def_font,
                          double height, double width);
// Breaks the entries into lines at wrap (<= 0: none), places the lines
// (spacing factor, attachment 1..9) at the insertion point and rotates them.
void vdLayoutParagraph(std::vector<vdParaEntry>* entries, double wrap, double spacing, int attach,
                       const MPOINT& insert, double rotation);

// The layout of a text entity of any kind; the entity's base point is
// recomputed first, and a missing style of a single-line text becomes the standard one.
void vdLayoutText(CDwgEdit* d, CEntText* e, vdGlyphSink* sink);
// Display generation of a text entity (record mode, registered for type 5).
void vdRegenText(CDwgEdit* d, CDisplay* disp, CEntity* e);
// Draws a text entity at once in rubber-band drawing, without records.
void vdDrawTextDirect(CDwgEdit* d, CDisplay* disp, CEntText* e);

// The box of a string in a font (width factor and angle, no slant): four
// corners from the first character's bottom-left round to the last's bottom-right.
void vdGetTextBox(const MPOINT& p, const std::u16string& s, uint32_t font_id, double height, double width,
                  double angle, MPOINT box[4]);
// Draws a string in a font: glyph records with the given dynamic-Z flag, or at
// once when direct. ucs: a row-major 3x3 orientation or null.
void vdDrawString(CDisplay* disp, int dynZ, const MPOINT& p, const std::u16string& s, uint32_t font_id,
                  double height, double width, double angle, const double* ucs, bool direct);

// The display pattern of a linetype: element lengths and the outlines of its
// texts and shapes (at most 1000 points and 200 contours per element), scaled
// by the linetype's own scale and the drawing's linetype scale.
std::vector<CDispLtype::Element> vdBuildLinetypePattern(const CLinetype* lt, double drawing_scale);
