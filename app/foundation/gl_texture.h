#pragma once
// A picture of the program's own (RGBA, 8 bits a channel, rows in the order
// given) as a new OpenGL texture, the texture bound before left bound.
#include <cstdint>

// The new texture's name, 0 when the size is not positive or no pixels are given.
// Smooth: linear filtering, else nearest; edges clamped.
uint32_t UploadRgbaTexture(const uint8_t* rgba, int32_t width, int32_t height, bool smooth);
// The same into the given texture (a new one when 0), whose name is returned;
// 0 and nothing changed when the size is not positive or no pixels are given.
uint32_t UploadRgbaTextureInto(uint32_t texture, const uint8_t* rgba, int32_t width, int32_t height, bool smooth);
