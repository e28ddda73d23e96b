// The font converters: a shape font (.shx, with an optional big font) or a
// TrueType/OpenType face written as a vector font (.vcf) of the font folder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"

class CDwgEdit;
class CShapeFont;

// Where a converted font goes: $DRAFCORE_FONT_DIR when set, else the FONTS
// folder beside the engine library; empty for a file name that is no plain
// name (empty, ".", "..", or with a slash).
std::string vdVcfOutputPath(const std::string& file_name);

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
int vdDlgTtfToVcf(HWND parent);
