#include "db/font_registry.h"

#include "render/vector_font.h"

// The ids are those of the font list: a name that no font answers to gets a
// stand-in font that keeps the name (see render/vector_font.h).
uint32_t vdFontIdOfFile(const char* file_name) {
  if (!file_name || !*file_name) return vdDefaultFontId();
  return vdFontList().FindFont(file_name, nullptr, 1)->GetID();
}

std::string vdFontFileOfId(uint32_t id) { return vdFontList().GetFont(id)->file; }

uint32_t vdDefaultFontId() { return vdFontList().GetFont(0)->GetID(); }

bool vdFontKnown(uint32_t id) {
  CFontList& list = vdFontList();
  for (int i = 0; i < list.Count(); ++i)
    if (list.At(i)->GetID() == id) return true;
  return false;
}
