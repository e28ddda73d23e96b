// The font converters: a shape font (.shx, with an optional big font) or a
// TrueType/OpenType face written as a vector font (.vcf) of the font folder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"

class CDwgEdit;
class CShapeFont;
class vdTtfFace;
struct vdTrueTypeFace;

// Where a converted font goes: the engine's font folder ($DRAFCORE_FONT_DIR
// when set, else the FONTS folder beside the engine library); empty for a file name that is no plain
// name (empty, ".", "..", or with a slash).
std::string vdVcfOutputPath(const std::string& file_name);

// The output path of a file name, asking first when the file exists (message
// 138); false when the name is no plain name or the answer was not Yes.
bool ConfirmTarget(HWND wnd, const std::string& file_name, std::string* path);
// Writes the image at the path (its folder made when missing) and says so; 1 when written.
int WriteConverted(HWND wnd, const std::string& path, const std::vector<uint8_t>& image);
// Writes the image as <file_name>.vcf of the font folder (made when missing),
// asking first when the file exists, and says so when written. 1 when written.
int vdSaveConvertedFont(HWND wnd, const std::string& file_name, const std::vector<uint8_t>& image);

// The converter dialogs (templates 1993 and 1992). Return 1 when a font was
// written, else 0.
int vdDlgShxToVcf(HWND parent);
// The characters of a loaded shape font (template 1994), one row each with its
// code, the first one picked at the opening. 1 when closed with its button, 0
// when the window was closed or the font is not loaded.
int vdDlgShxGlyphViewer(HWND parent, const CShapeFont& font);
// The TrueType converter (template 1992): an installed face chosen, its
// characters by Unicode block in the glyph cells, the font written from all of
// them. 1 when closed with its button, 0 when the window was closed.
int vdDlgTtfToVcf(HWND parent);
// The characters of a face the converter writes: every code of the Basic
// Multilingual Plane the face supports, ascending.
std::vector<uint16_t> vdListTtfCodes(const vdTtfFace& face);
// Writes the face's glyphs of the codes as <file_name>.vcf of the font folder
// (units 10000, closed outlines, the header's name the font name), asking
// before replacing a file. A glyph the face cannot give ends the conversion
// with nothing written. 1 when the file was written.
int vdTtfToVcf(HWND wnd, const vdTrueTypeFace& face, const std::string& font_name, const std::string& file_name,
               const std::vector<uint16_t>& codes);
