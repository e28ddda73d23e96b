#pragma once
// Pictures of the main window for the self-test runs: the back buffer as an
// uncompressed 24-bit BMP file.
#include <cstdint>
#include <string>
#include <vector>

namespace lumetra::selftest {

// Bytes per BMP row of a 24-bit picture: 3 x width padded to a multiple of 4.
int BmpRowBytes(int width);

// The whole file: the 54-byte header and the rows as given (bottom row first,
// blue-green-red, each row BmpRowBytes long).
std::vector<uint8_t> EncodeBmp(int width, int height, const std::vector<uint8_t>& rows);

// Writes the pixel rows to the file; logs "cannot open %s" or "write failed %s"
// under "screenshot" and returns false on failure.
bool WriteBmpFile(const std::string& path, int width, int height, const std::vector<uint8_t>& rows);

// Reads width x height pixels of the current context's back buffer (origin at
// the bottom left) and writes them as a BMP file.
bool WriteScreenshotBmp(const std::string& path, int width, int height);

}  // namespace lumetra::selftest
