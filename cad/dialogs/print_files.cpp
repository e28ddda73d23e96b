/*
 * Turns a top-down 32-bit raster into a picture on disk, as a 24-bit bitmap or a single-page PDF.
 * Both paths drop the top byte of each pixel and order the rest as their format wants: blue,
 * green, red for the bitmap, and red, green, blue for the PDF. The bitmap path fills a CDib and
 * leaves the writing to it. The PDF path builds the whole document in one string, because its
 * closing table lists the byte offset of each object, and writes that string in one go.
 */
#include "dialogs/print_files.h"

#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/text.h"
#include "dialogs/dib.h"

bool vdWriteBmp(const std::string& path, const uint32_t* bgra, int width, int height, CDwgEdit* dwg,
                int pixelsPerMetre) {
  CDib dib;
  if (!bgra || !dib.Create(width, height, 24, nullptr, nullptr)) return false;
  if (pixelsPerMetre >= 0) dib.SetResolution(pixelsPerMetre);
  uint8_t* out = dib.Pixels();
  for (int y = height - 1; y >= 0; --y, out += dib.RowSize()) {  // bottom-up rows
    const uint32_t* r = bgra + size_t(y) * size_t(width);
    for (int x = 0; x < width; ++x) {
      out[3 * x] = uint8_t(r[x] & 0xFF);
      out[3 * x + 1] = uint8_t((r[x] >> 8) & 0xFF);
      out[3 * x + 2] = uint8_t((r[x] >> 16) & 0xFF);
    }
  }
  // The host may save the picture itself: file header, bitmap header, pixels.
  return dib.WriteBmp(dwg, path) != 0;
}

bool vdWritePdfPage(const std::string& path, const uint32_t* bgra, int width, int height, double page_w_mm,
                    double page_h_mm, const std::string& title) {
  std::string rgb;
  rgb.reserve(size_t(width) * size_t(height) * 3);
  for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
    rgb.push_back(char((bgra[i] >> 16) & 0xFF));
    rgb.push_back(char((bgra[i] >> 8) & 0xFF));
    rgb.push_back(char(bgra[i] & 0xFF));
  }
  uLongf packed_size = compressBound(uLong(rgb.size()));
  // compressBound gives the worst case. compress2 then sets packed_size to the bytes used, and the
  // string is cut to that so /Length matches the stream.
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(rgb.data()),
                uLong(rgb.size()), 6) != Z_OK)
    return false;
  packed.resize(packed_size);
  // PDF units are 1/72 inch: 210 mm becomes 210 * 72 / 25.4 = 595.28.
  const double pw = page_w_mm * 72 / 25.4, ph = page_h_mm * 72 / 25.4;
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  // Objects are numbered in call order, so references such as "4 0 R" in the bodies hold only
  // while the first five calls keep their order.
  auto object = [&](const std::string& body) {
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  char buf[256];
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  std::snprintf(buf, sizeof buf,
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.2f %.2f] /Resources << /XObject << /Im0 4 0 R >> >> "
                "/Contents 5 0 R >>",
                pw, ph);
  object(buf);
  std::snprintf(buf, sizeof buf,
                "<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                "/Filter /FlateDecode /Length %zu >>\nstream\n",
                width, height, packed.size());
  object(std::string(buf) + packed + "\nendstream");
  std::snprintf(buf, sizeof buf, "q %.2f 0 0 %.2f 0 0 cm /Im0 Do Q", pw, ph);
  const std::string content = buf;
  object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  std::string info;
  if (!title.empty()) {
    // A text string in UTF-16BE with its byte order mark, written in hex: any
    // character of a file name, and nothing in it read as PDF syntax.
    std::string hex = "<FEFF";
    for (char16_t u : lumetra::base::Utf8ToUtf16(title)) {
      std::snprintf(buf, sizeof buf, "%04X", unsigned(u));
      hex += buf;
    }
    object("<< /Title " + hex + "> >>");
    info = " /Info " + std::to_string(offsets.size()) + " 0 R";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    // An xref entry is exactly 20 bytes, so the zero padding and the space before the newline both
    // matter.
    std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", o);
    out += buf;
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R" + info + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return lumetra::base::WriteFileAtomic(path, out).ok();
}
