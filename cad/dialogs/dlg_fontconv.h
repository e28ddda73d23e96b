// The font converters: a shape font (.shx, with an optional big font) or a
// TrueType/OpenType face written as a vector font (.vcf) of the font folder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"

class CDwgEdit;
class vdDlgForm;
class CShapeFont;
class vdTtfFace;
struct vdTrueTypeFace;

// Where a converted font goes: the engine's font folder ($DRAFCORE_FONT_DIR
// when set, else the FONTS folder beside the engine library); empty for a file name that is no plain
// name (empty, ".", "..", or with a slash).
std::string vdVcfOutputPath(const std::string& file_name);

// The output path of a file name, asking first when the file exists (message
// 138); false when the name is no plain name or the answer was not Yes.
bool ConfirmTarget(const std::string& file_name, std::string* path);
// Writes the image at the path (its folder made when missing) and says so; 1 when written.
int WriteConverted(const std::string& path, const std::vector<uint8_t>& image);
// Writes the image as <file_name>.vcf of the font folder (made when missing),
// asking first when the file exists, and says so when written. 1 when written.
int vdSaveConvertedFont(const std::string& file_name, const std::vector<uint8_t>& image);

// The progress line (label 1011) of a converter dialog, shown in its form as
// the font is converted: "Converting... N%" while the glyphs are built, each
// time the rounded percentage changes, and "Saving... N%" while the records
// are laid into the file, from 0 and each time the percentage grows.
class vdConvertProgress {
 public:
  vdConvertProgress(HWND wnd, vdDlgForm& form) : m_wnd(wnd), m_form(form) {}
  // Glyph done of total built; after FreshFont the count starts again.
  void Building(int done, int total);
  void FreshFont() { m_building = -1; }
  // "Saving... 0%" once, before the first record (also of a font of none).
  void StartSaving();
  void Saving(int done, int total);

 private:
  void Show(const char* what, int percent);
  HWND m_wnd;
  vdDlgForm& m_form;
  int m_building = -1, m_saving = -1;
};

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
int vdTtfToVcf(const vdTrueTypeFace& face, const std::string& font_name, const std::string& file_name,
               const std::vector<uint16_t>& codes, vdConvertProgress* progress = nullptr);
