#include "db/font_registry.h"

#include "db/engine_context.h"

// The font list is installed when the engine is loaded; before that (and only
// then) a name has no font.
uint32_t vdFontIdOfFile(const char* file_name, const char* style, int kind) {
  // A style's record that names no font is resolved as a missing font is (the list
  // asks for it under "*empty*"); any other caller without a name takes the default.
  if (!file_name || (!*file_name && !style)) return vdDefaultFontId();
  return vdEngine().fonts ? vdEngine().fonts->IdOfFile(file_name, style, kind, true) : 0;
}

uint32_t vdFontIdOfFileUnasked(const char* file_name) {
  if (!file_name || !*file_name) return vdDefaultFontId();
  return vdEngine().fonts ? vdEngine().fonts->IdOfFile(file_name, nullptr, 0, false) : 0;
}

std::string vdFontFileOfId(uint32_t id) { return vdEngine().fonts ? vdEngine().fonts->FileOfId(id) : std::string(); }

uint32_t vdDefaultFontId() { return vdEngine().fonts ? vdEngine().fonts->DefaultId() : 0; }

bool vdFontKnown(uint32_t id) { return vdEngine().fonts && vdEngine().fonts->Known(id); }

double vdFontCharAdvance(uint32_t id, char16_t c) { return vdEngine().fonts ? vdEngine().fonts->CharAdvance(id, c) : 1.0; }
