// Vector fonts (.vcf) and the process-wide font list.
//
// A .vcf file holds, per character code, contours of points in font units;
// CVecFont decodes one glyph at a time into points in units of the font
// height (a capital reaches about 1.0). CFontList owns every font of the run:
// the .vcf files of the engine's font folder, plus fonts made in memory from
// shape (.shx/.shp) and TrueType files that drawings name and that are found
// by name in the font folders and the system's font folders.
//
// A font that cannot be found at all is resolved in this order: the
// replacement table ("replace.txt" of the font folder), the host's font
// replacement event (an answer naming no font of the list gives the default
// font, and nobody is asked), the person at the program (only where the program asks
// through dialogs, and never while a drawing file is read: a read must not wait
// on anyone); when none of them names a font, a font made from a shape or
// TrueType file of that name in the font folders or the system's font folders,
// then the fallback: DejaVu Sans made into an outline font (logged once per name). The font that stands in keeps the name the drawing
// asked for, so a drawing saved again still names its own font.
//
// Everything read from font files is outside input: counts, offsets and sizes
// are checked before use, and a glyph that does not fit its file is treated
// as missing. Single-threaded, like the rest of the engine's drawing.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/vd_base.h"
#include "render/render_context.h"
#include "render/vcf_file.h"

// One decoded glyph: contours of points (z = 0) in font-height units, the
// number of points of each contour, and the advance width in the same unit.
struct vdGlyph {
  std::vector<MPOINT> pts;
  std::vector<int> counts;
  double advance = 0;
  int Contours() const { return int(counts.size()); }
  void Clear() { pts.clear(); counts.clear(); advance = 0; }
};

// The id of the empty font, which stands in wherever a lookup finds nothing.
constexpr uint32_t kVdEmptyFontId = 11000;

class CVecFont : public CVdObj {
 public:
  CVecFont();  // the empty font
  // A font backed by a file (read when first opened) or by a .vcf image in memory.
  CVecFont(uint32_t id, const std::string& header_name, const std::string& path);
  CVecFont(uint32_t id, std::shared_ptr<const std::vector<uint8_t>> image, const std::string& file_name);
  ~CVecFont() override;

  // 1 when the header is a valid .vcf header of version 0..2 (the empty font always opens).
  int Open();
  void Close();
  // 1 when the glyph came from the font, 0 when a built-in glyph stands in.
  int GetGlyph(uint32_t code, vdGlyph* out);
  // Advance / units / height ratio; 1.0 when the code is missing or the font cannot be opened.
  double GetCharWidth(uint32_t code);
  // The codes in directory order; returns their number.
  int GetCharCodes(std::vector<uint16_t>* codes);
  // The glyph count of the header as last read; kept when the file can no longer be read.
  int GlyphCount() const { return m_glyphCount; }
  int IsFilled() const { return m_outline ? 1 : 0; }
  bool IsEmptyFont() const { return GetID() == kVdEmptyFontId; }
  // Copies names, height ratio and flags (the copy stays closed); null resets.
  void CopyFrom(const CVecFont* src);
  void Reset();
  // Makes this font draw with another font's glyphs, keeping its own names.
  void BorrowGlyphs(const CVecFont* src);

  std::string name;  // font name (at most 47 characters, cut at its last ".")
  std::string path;  // full path, empty for fonts made in memory
  std::string file;  // file name with extension (at most 31 characters)
  double height_ratio = 1.0;
  int version = 1;

 private:
  bool ReadOutline(uint32_t code, vdGlyph* out, double* advance_only);
  std::shared_ptr<const std::vector<uint8_t>> m_data;  // the open font's bytes
  bool m_inMemory = false;
  bool m_outline = false;
  int m_glyphCount = 0;
};

// Replacement of a missing font name: key kind 0 the name asked for, 1 the alternate name.
struct vdFontReplace {
  std::string missing;
  int kind = 0;
  std::string file;
};

class CFontList {
 public:
  CFontList() = default;
  // Writes the replacement table back when it changed: it grew, or records
  // naming no loaded font were dropped when it was read.
  ~CFontList();
  CFontList(const CFontList&) = delete;
  CFontList& operator=(const CFontList&) = delete;
  // The folders searched for .vcf files, in order; the first that holds any is
  // the font folder. Defaults: $DRAFCORE_FONT_DIR, <library>/FONTS, <library>/fonts, <library>.
  void SetFolders(std::vector<std::string> folders) { m_folders = std::move(folders); }
  // Folders searched by name for shape and TrueType files a drawing names (after
  // the font folders); defaults to the system's font folders.
  void SetSystemFolders(std::vector<std::string> folders);
  // Destroys every font, loads the font folder's .vcf files, reads "replace.txt";
  // returns the number of fonts loaded.
  int LoadFonts();
  // Without any loaded font: "romans" made from the system's Arial or its stand-in.
  void EnsureDefaultFont();
  // The font of an id; else the default font; else the first font; else the empty font. Never null.
  CVecFont* GetFont(uint32_t id);
  // The font named by a file name ("txt.shx" and "arial.ttf" find txt.vcf and
  // arial.vcf) or a font name. Null only for a null name. may_ask 1: resolve a
  // missing font (see the header comment); 2: resolve it without asking the host or
  // the person (recorded replacements, font sources, the fallback face); 0: the
  // default font.
  CVecFont* FindFont(const char* name, const char* alt = nullptr, int may_ask = 1);
  // 1 when a loaded font matches (file name when name has an extension, else font name).
  int SetDefaultFont(const char* name);
  const std::string& GetDefaultFontName() const { return m_default; }
  void SetStyleName(const char* name, int kind);
  // Who asks for the font being looked up: a style's name and kind (0 none).
  const std::string& StyleName() const { return m_styleName; }
  int StyleKind() const { return m_styleKind; }
  // A font made in memory from a .vcf image, appended with the next id.
  CVecFont* AddImage(std::shared_ptr<const std::vector<uint8_t>> image, const std::string& file_name);
  int ReadReplaceFile(const std::string& path);
  // Writes the replacement table to the path read at loading (temporary name, then renamed).
  int SaveReplaceFile();
  void AddReplacement(const std::string& missing, int kind, const std::string& file);
  const std::vector<vdFontReplace>& Replacements() const { return m_replace; }
  const std::string& FontFolder() const { return m_fontFolder; }
  int Count() const { return int(m_fonts.size()); }
  CVecFont* At(int i) { return m_fonts[size_t(i)].get(); }

 private:
  CVecFont* ByFileName(const std::string& file);
  // The next font id, in handing-out order, never the empty font's.
  uint32_t NextId();
  // fallback: a system font of the key's name, else the fallback face, when nothing
  // else answers; without it null.
  CVecFont* Resolve(const std::string& key, int kind, const std::string& asked, const std::string& alt,
                    bool fallback = true, bool ask = true);
  CVecFont* FromSource(const std::string& stem);
  CVecFont* Fallback();
  std::string LocateSource(const std::string& stem);
  std::vector<std::unique_ptr<CVecFont>> m_fonts;
  std::vector<vdFontReplace> m_replace;
  std::vector<std::string> m_folders, m_system;
  bool m_systemSet = false;
  std::string m_fontFolder, m_replacePath, m_default = "romans", m_styleName;
  int m_styleKind = 0;
  uint32_t m_nextId = 1;
  bool m_loadingAllowed = true;
  bool m_replaceChanged = false;
  std::unique_ptr<CVecFont> m_fallback;
};

void vdSetFontAsk(vdFontAskFn fn);  // render/render_context.h

// The process-wide font list (fonts loaded on first use).
CFontList& vdFontList();
// Makes the font list the one drawing records name their fonts by (vdEngine().fonts).
void vdInstallFontNames();
// The glyph outline quality: sample steps per quadratic span (default 3;
// CadSetCharQuality takes 1..7).
void vdSetCharQuality(int q);
int vdGetCharQuality();

// Samples a chain of quadratic spans through n control points with q steps each.
int vdGenQuadSplinePoints(const MPOINT* ctrl, int n, int q, MPOINT* out, int max);
