/*
 * Turns terrain into text DXF drawings, either as a sampled grid of cell centres or as a
 * ready-made triangle network. Both writers stream into a ".part" file beside the target and
 * rename it once the text is closed without error, so the target name never stands for half a
 * drawing. The grid writer passes each sampled cell through one usability test before it becomes a
 * point or a face corner. Failures come back as false with a text in error.
 */
#include "pg/terrain/dtm_dxf.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "base/text.h"

namespace lumetra::terrain {

namespace fs = std::filesystem;

namespace {

// Heights are stored row by row, so cell (c, row) sits at row * width + c; nothing checks the
// range, which the caller's loops must keep. Without provenance the height alone decides.
bool CellUsable(const GroundDtmRaster& r, int c, int row) {
  const size_t i = static_cast<size_t>(row) * r.width + c;
  if (!HasHeight(r.heights[i])) return false;
  return !r.HasProvenance() || r.provenance[i] != static_cast<uint8_t>(DtmProvenance::Extrapolated);
}

}  // namespace

bool WriteDtmGridDxf(const GroundDtmRaster& raster, int step, bool faces, const fs::path& target,
                     const std::function<void(float)>& progress, const std::atomic<bool>* cancel, int64_t& entities,
                     std::string& error) {
  entities = 0;
  // A step of zero or less would keep the loops below from ever advancing.
  step = std::max(1, step);
  const fs::path part = target.string() + ".part";
  std::ofstream out;
  std::unique_ptr<char[]> buffer(new char[1 << 20]);
  // The buffer is set before open because the standard library may ignore it afterwards. It is
  // declared after the stream and so destroyed first, which is why each return after a successful
  // open closes the stream beforehand.
  out.rdbuf()->pubsetbuf(buffer.get(), 1 << 20);
  out.open(part, std::ios::binary | std::ios::trunc);
  if (!out) {
    error = "cannot write " + target.string() + ": " + std::strerror(errno);
    return false;
  }
  const std::string layer = faces ? "DTM_FACE" : "DTM_POINT";
  out << base::FormatString(
      "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n70\n1\n0\n"
      "LAYER\n2\n%s\n70\n0\n62\n3\n6\nCONTINUOUS\n0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n",
      layer.c_str());
  const auto remove = [&part] {
    std::error_code ec;
    fs::remove(part, ec);
  };
  // An unusable raster counts as 0 x 0: the loops are skipped and the result is a valid drawing
  // with no entities.
  const int w = raster.Usable() ? raster.width : 0, h = raster.Usable() ? raster.height : 0;
  const auto node = [&](int c, int r) {
    return std::array<double, 3>{raster.CellCentreX(c), raster.CellCentreY(r),
                                 static_cast<double>(raster.heights[static_cast<size_t>(r) * raster.width + c])};
  };
  // A 3DFACE has four corners; giving the third one twice makes it a triangle.
  const auto face = [&](const std::array<double, 3>& a, const std::array<double, 3>& b,
                        const std::array<double, 3>& c) {
    out << base::FormatString(
        "0\n3DFACE\n8\n%s\n10\n%.3f\n20\n%.3f\n30\n%.3f\n11\n%.3f\n21\n%.3f\n31\n%.3f\n12\n%.3f\n22\n%.3f\n32\n%.3f\n13\n"
        "%.3f\n23\n%.3f\n33\n%.3f\n",
        layer.c_str(), a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2], c[0], c[1], c[2]);
    ++entities;
  };
  // Faces need the far row to exist, so a remainder narrower than step is dropped. With h = 4 and
  // step = 2, faces start at row 0 only, while points take rows 0 and 2.
  for (int r = 0; faces ? r + step < h : r < h; r += step) {
    if (cancel && cancel->load()) {
      out.close();
      remove();
      error = "cancelled";
      return false;
    }
    if (progress) progress(static_cast<float>(r) / static_cast<float>(h));
    for (int c = 0; faces ? c + step < w : c < w; c += step) {
      if (!faces) {
        if (!CellUsable(raster, c, r)) continue;
        const auto a = node(c, r);
        out << base::FormatString("0\nPOINT\n8\n%s\n10\n%.3f\n20\n%.3f\n30\n%.3f\n", layer.c_str(), a[0], a[1], a[2]);
        ++entities;
        continue;
      }
      // Counter-clockwise seen from above: rows grow northward.
      if (!CellUsable(raster, c, r) || !CellUsable(raster, c + step, r + step)) continue;
      const auto A = node(c, r), C = node(c + step, r + step);
      if (CellUsable(raster, c + step, r)) face(A, node(c + step, r), C);
      if (CellUsable(raster, c, r + step)) face(A, C, node(c, r + step));
    }
  }
  out << "0\nENDSEC\n0\nEOF\n";
  out.close();
  std::error_code ec;
  // The errno value is kept here, before the rename or the removal can change it.
  const int code = out ? 0 : errno;
  // A failed write leaves the stream in a failed state, so this one check covers all the output
  // above. The rename runs only if the stream is good.
  if (!out || (fs::rename(part, target, ec), ec)) {
    remove();
    error = "cannot write " + target.string() + ": " + (ec ? ec.message() : std::string(std::strerror(code ? code : EIO)));
    return false;
  }
  return true;
}

bool WriteTinDxf(const fs::path& target, const TinMesh& mesh, std::string& error) {
  error.clear();
  if (mesh.points.size() < 3 || mesh.triangles.empty()) {
    error = "empty_tin";
    return false;
  }
  std::error_code ec;
  // A failure here is not reported by itself; it shows when the part file cannot be opened.
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  const fs::path part = target.string() + ".part";
  std::ofstream out(part, std::ios::binary | std::ios::trunc);
  if (!out) {
    error = "cannot_write " + part.string();
    return false;
  }
  if (!mesh.comment.empty()) out << "999\n" << mesh.comment << "\n";
  out << "0\nSECTION\n2\nENTITIES\n";
  for (const auto& t : mesh.triangles) {
    // A triangle pointing past the last point is skipped and the rest are still written.
    if (t[0] >= mesh.points.size() || t[1] >= mesh.points.size() || t[2] >= mesh.points.size()) continue;
    out << "0\n3DFACE\n8\n" << mesh.layer << "\n";
    const uint32_t corners[4] = {t[0], t[1], t[2], t[2]};
    for (int k = 0; k < 4; ++k) {
      const auto& p = mesh.points[corners[k]];
      // Corner k uses group codes 10 + k, 20 + k and 30 + k for x, y and z, so the third corner
      // has 12, 22 and 32.
      out << base::FormatString("%d\n%.4f\n%d\n%.4f\n%d\n%.4f\n", 10 + k, p[0], 20 + k, p[1], 30 + k, p[2]);
    }
  }
  out << "0\nENDSEC\n0\nEOF\n";
  out.close();
  if (!out) {
    error = "write_failed";
    fs::remove(part, ec);
    return false;
  }
  // The rename overwrites ec, so a failed removal matters only if the rename fails too.
  fs::remove(target, ec);
  fs::rename(part, target, ec);
  if (ec) {
    error = "rename_failed: " + ec.message();
    fs::remove(part, ec);
    return false;
  }
  return true;
}

}  // namespace lumetra::terrain
