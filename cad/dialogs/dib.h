// A device-independent bitmap: an uncompressed 1, 4, 8 or 24-bit picture with
// its BMP info header and palette, written as a BMP file after the host was
// offered it through its save-bitmap event.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class CDwgEdit;

class CDib {
 public:
  CDib() { Clear(); }
  void Clear();
  // 1 when made; 0 (and empty) for a side of 1 or less or another bit count.
  // palette: 2, 16 or 256 BGRX entries for 1, 4 and 8 bits; pixels: bottom row
  // first, rows padded to 32 bits (RowSize); either may be null.
  int Create(int width, int height, int bits, const uint32_t* palette, const void* pixels);
  // 0 without pixels; 1 when the host took the picture (nothing written; only
  // a drawing as context offers it to the host) or the file was written.
  int WriteBmp(CDwgEdit* host_context, const std::string& path) const;
  // Both resolution fields of the info header, pixels per metre.
  void SetResolution(int pixelsPerMetre);

  int RowSize() const { return m_rowSize; }
  int PaletteEntries() const;
  const uint8_t* Info() const { return m_info; }
  uint8_t* Pixels() { return m_pixels.empty() ? nullptr : m_pixels.data(); }
  // The 14-byte file header.
  std::string FileHeader() const;

 private:
  uint8_t m_info[40];
  uint32_t m_palette[256];
  std::vector<uint8_t> m_pixels;
  int m_rowSize = 0;
  int m_bits = 0;
};

// Reads a BMP file image (file header, info header, palette, pixels at the
// offset the file header names): uncompressed 1, 4, 8, 24 or 32 bits, rows
// bottom up or top down. The pixels come out 0xFFRRGGBB, rows top down. False,
// with nothing written, for anything else, a side above 16384 or an image that
// runs past the end of the data.
bool vdDibDecode(const void* data, size_t size, std::vector<uint32_t>* pixels, int* width, int* height);
