// The font names that drawing records refer to. Records keep a font id in memory
// and the font's file name in the file; the ids are those of the process-wide
// font list (render/vector_font.h), which gives every file name met a font that
// keeps that name, so a drawing read and written again keeps its font names.
#pragma once
#include <cstdint>
#include <string>

// The id of a font file name (registered on first sight; never 0 for a non-empty name).
uint32_t vdFontIdOfFile(const char* file_name);
// The file name of a font id; the default font's name for an unknown id.
std::string vdFontFileOfId(uint32_t id);
// Whether an id names a registered font.
bool vdFontKnown(uint32_t id);
// The default font of the font list ("romans").
uint32_t vdDefaultFontId();
