// Shape fonts: compiled .shx files (shapes, unifont and bigfont kinds) and
// their .shp source text, read into glyph records (points in thousandths of
// the font height) that the font list turns into vector fonts.
// Shape files are outside input: every count, offset and length is checked;
// a malformed file fails the whole load.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class CShapeFont {
 public:
  struct Glyph {
    uint16_t code = 0;
    std::vector<int16_t> xy;  // pairs, thousandths of the font height
    std::vector<int16_t> counts;
    int16_t advance = 0;
    std::string name;
  };
  // One shape as read: its number, name and definition bytes (0..255, or
  // negative values from a .shp file).
  struct Shape {
    int number = 0;
    std::string name;
    std::vector<int> bytes;
  };

  // 1 on success; 0 when the extension is neither shx nor shp or no shape was read.
  int Load(const char* path);
  int ReadShx(const char* path);
  int ReadShp(const char* path);
  // Contours of one shape (its number) at font height 1; false when it is not in the font.
  bool RunShape(int number, std::vector<double>* xy, std::vector<int>* counts, double* advance);

  std::string path;
  std::vector<Glyph> glyphs;  // record 0 is the box glyph of code 0
  int kind = 0;               // 0 none, 1 shapes, 2 unifont, 3 bigfont
  bool loaded = false;
  std::vector<Shape> shapes;

 private:
  struct State;
  void Run(const Shape& s, State* st, int depth);
  // One definition from a fresh state (pen down at the origin, the font scale).
  void RunDefinition(const Shape& s, std::vector<double>* xy, std::vector<int>* counts, double* advance,
                     long step_limit, size_t point_limit);
  const Shape* Find(int number) const;
  double m_scale = 1.0;
  long m_last_steps = 0;  // commands the last shape ran
  mutable std::unordered_map<int, size_t> m_index;
  mutable size_t m_indexed = 0;
  mutable const Shape* m_index_data = nullptr;
};

// The glyphs of a main font (and, for codes it lacks, of a big font) as a .vcf
// image: units 1000, polyline points, not an outline font. Each font's codes
// go through its code page: -1 Windows-1252 for 128..255 (the fonts drawings
// name), 0 none, else that code page (a code of two bytes above 255); a code
// the page cannot give becomes 0.
// building: told of each glyph taken, font 0 the main font and 1 the big font,
// each counted from its start; saving: of each record laid into the image.
std::vector<uint8_t> vdVcfFromShapeFont(const CShapeFont& main, const CShapeFont* big, const std::string& name,
                                        int main_code_page = -1, int big_code_page = -1,
                                        const std::function<void(int font, int done, int total)>& building = {},
                                        const std::function<void(int done, int total)>& saving = {});
uint16_t vdShapeCodeToUnicode(uint16_t code, int code_page);
