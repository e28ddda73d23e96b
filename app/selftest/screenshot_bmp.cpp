/*
 * Captures the current GL context's back buffer and stores it as an uncompressed 24-bit BMP.
 * WriteScreenshotBmp reads the pixels, WriteBmpFile puts them on disk, and EncodeBmp builds the
 * bytes in between. GL hands over rows in the order, colour layout and padding that the file uses,
 * so the pixels are copied without any rearranging.
 */
#include "app/selftest/screenshot_bmp.h"

#include <GL/glcorearb.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/foundation/log.h"
#include "app/platform/gl_entries.h"

namespace lumetra::selftest {

namespace {

// Stores the low 16 bits, low byte first as BMP requires; out must already reach past at + 1.
void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// Rounds up in integer arithmetic: width 5 needs 15 bytes, and (15 + 3) / 4 * 4 gives 16.
int BmpRowBytes(int width) { return (3 * width + 3) / 4 * 4; }

std::vector<uint8_t> EncodeBmp(int width, int height, const std::vector<uint8_t>& rows) {
  const uint32_t pixelBytes = static_cast<uint32_t>(BmpRowBytes(width)) * static_cast<uint32_t>(height);
  std::vector<uint8_t> out(54, 0);
  out[0] = 'B';
  out[1] = 'M';
  Put32(out, 2, 54 + pixelBytes);
  Put32(out, 10, 54);
  Put32(out, 14, 40);
  Put32(out, 18, static_cast<uint32_t>(width));
  // A positive height tells BMP readers that the bottom row comes first, which is how glReadPixels
  // delivers it.
  Put32(out, 22, static_cast<uint32_t>(height));
  Put16(out, 26, 1);
  Put16(out, 28, 24);
  Put32(out, 34, pixelBytes);
  // Surplus input is cut off here and missing input is filled with zeros below, so the file length
  // agrees with the header.
  out.insert(out.end(), rows.begin(), rows.begin() + std::min<size_t>(rows.size(), pixelBytes));
  out.resize(54 + pixelBytes, 0);
  return out;
}

bool WriteBmpFile(const std::string& path, int width, int height, const std::vector<uint8_t>& rows) {
  const std::vector<uint8_t> bytes = EncodeBmp(width, height, rows);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    LogError("screenshot", "cannot open %s", path.c_str());
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing flushes buffered data, so a full disk may show up only here; the file is closed even
  // after a short write.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    LogError("screenshot", "write failed %s", path.c_str());
    return false;
  }
  return true;
}

bool WriteScreenshotBmp(const std::string& path, int width, int height) {
  // Tested before the casts to size_t, where a negative size would turn into a huge one.
  if (width <= 0 || height <= 0) {
    LogError("screenshot", "write failed %s", path.c_str());
    return false;
  }
  const auto& gl = lumetra::platform::CurrentGl();
  const auto readPixels = gl.readPixels;
  const auto readBuffer = gl.readBuffer;
  const auto pixelStore = gl.pixelStorei;
  if (!readPixels || !readBuffer || !pixelStore) {
    LogError("screenshot", "write failed %s", path.c_str());
    return false;
  }
  std::vector<uint8_t> rows(static_cast<size_t>(BmpRowBytes(width)) * static_cast<size_t>(height));
  readBuffer(GL_BACK);
  // Makes GL pad each row to 4 bytes exactly as BmpRowBytes does; a different alignment could
  // shift rows or overrun the buffer.
  pixelStore(GL_PACK_ALIGNMENT, 4);
  readPixels(0, 0, width, height, GL_BGR, GL_UNSIGNED_BYTE, rows.data());
  return WriteBmpFile(path, width, height, rows);
}

}  // namespace lumetra::selftest
