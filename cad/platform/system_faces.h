// The TrueType faces installed on the system, through fontconfig: what the
// TrueType converter offers to choose from, and the face that stands for a
// family name (fontconfig's match, which takes a metric-compatible face where
// the family itself is missing, as "Liberation Sans" for "Arial").
#pragma once
#include <string>
#include <vector>

struct vdTrueTypeFace {
  std::string family;  // the face name shown and given to the converted font
  std::string style;   // "Regular", "Bold Italic", ...
  std::string path;    // the font file
  int index = 0;       // the face's index in its file (collections)
  std::string Title() const { return style.empty() ? family : family + " " + style; }
};

// Every scalable TrueType or OpenType face, sorted by family and style
// (regular first); empty when fontconfig finds none.
std::vector<vdTrueTypeFace> vdInstalledTrueTypeFaces();
// The installed face fontconfig picks for a family name at regular weight;
// false when it picks none or a face that is no TrueType/OpenType outline.
bool vdMatchTrueTypeFace(const std::string& family, vdTrueTypeFace* face);
