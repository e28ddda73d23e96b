#pragma once
// A picture file as an OpenGL texture the user interface can draw (project
// previews on the welcome cards, the maker's logo, the solid-surface preview).
// Needs a current OpenGL context.
#include <cstdint>
#include <filesystem>

struct ImageTexture {
  uint32_t id = 0;  // 0 without a texture
  int32_t width = 0;
  int32_t height = 0;

  // Deletes the texture when there is one; all fields back to 0.
  void Release();
};

// Releases the texture first, then loads the picture (PNG, JPEG, BMP, GIF,
// TGA; at most 8192 pixels a side) into a new RGBA texture with linear
// filtering; false when the texture does not hold the picture.
bool LoadImageTexture(const std::filesystem::path& path, ImageTexture& texture);
