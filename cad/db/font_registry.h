// The font names that drawing records refer to. Records keep a font id in memory
// and the font's file name in the file; this registry gives every file name met a
// stable id, so a drawing read and written again keeps its font names. The font
// list of the text engine resolves the same ids to loaded fonts.
#pragma once
#include <cstdint>
#include <string>

// The id of a font file name (registered on first sight; never 0 for a non-empty name).
uint32_t vdFontIdOfFile(const char* file_name);
// The file name of a font id; the default font's name for an unknown id.
std::string vdFontFileOfId(uint32_t id);
// Whether an id names a registered font.
bool vdFontKnown(uint32_t id);
// The default font (file name "txt.vcf").
uint32_t vdDefaultFontId();
