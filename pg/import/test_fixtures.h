// Small delivery files shared by the reader tests.
#pragma once

#include <gdal.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace lumetra::importers {

// An affine ".int": 1024 x 768 pixels, focal 150 mm, 0.01 mm pixels, camera "RC30".
inline const char* kInt =
    "Larghezza in pixel = 1024.9\n"
    "Altezza in pixel = 768\n"
    "Focale = 150\n"
    "Nome file camera - RC30 \n"
    "Matrice Fiduciale->Pixel\n"
    "Trasformazione = AFFINE\n"
    "1_1 = 100\n1_2 = 0\n1_3 = 512\n2_1 = 0\n2_2 = -100\n2_3 = 384\n";

// An ".est" at (1000, 2000, 1500) with omega 0.1, phi -0.05, kappa 1 radians.
inline const char* kEst =
    "FOCALE = 150\nNX = 1000\nNY = 2000\nNZ = 1500x\nOmega = 0.1\nPhi = -0.05\nKappa = 1\n"
    "R11 = 1\nR12 = 0\nR13 = 0\nR21 = 0\nR22 = 1\nR23 = 0\nR31 = 0\nR32 = 0\nR33 = 1\n";

// An empty single-band GeoTIFF of the given size; false when GDAL cannot write it.
inline bool WriteTestTiff(const std::filesystem::path& path, int width, int height) {
  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  GDALDatasetH ds = driver ? GDALCreate(driver, path.c_str(), width, height, 1, GDT_Byte, nullptr)
                           : nullptr;
  if (!ds) return false;
  GDALClose(ds);
  return true;
}

// A COLMAP text model in `model` of two overlapping images of 100 x 80 pixels,
// a.tif and b.tif, seen by one pinhole camera.
inline void WriteTestColmapPair(const std::filesystem::path& model) {
  std::filesystem::create_directories(model);
  std::ofstream(model / "cameras.txt", std::ios::binary) << "1 PINHOLE 100 80 90 90 50 40\n";
  std::ofstream(model / "images.txt", std::ios::binary) << "1 1 0 0 0 0 0 -10 1 a.tif\n\n2 1 0 0 0 -1 0 -10 1 b.tif\n\n";
}

// An ImageStation "csf/project.csf": the zone's name as UTF-16 text, then its
// false easting as a little-endian double.
inline std::string TestCsf(const std::string& zoneName, double falseEasting) {
  std::string csf;
  for (char c : zoneName) csf += std::string{c, '\0'};
  csf.append(reinterpret_cast<const char*>(&falseEasting), 8);
  return csf;
}

// Little-endian archive bytes written field by field.
struct Archive {
  std::string bytes;
  Archive& I32(std::int32_t v) {
    for (int i = 0; i < 4; ++i)
      bytes += static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
    return *this;
  }
  Archive& I64(std::int64_t v) {
    for (int i = 0; i < 8; ++i)
      bytes += static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF);
    return *this;
  }
  Archive& F64(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, 8);
    return I64(static_cast<std::int64_t>(u));
  }
  Archive& Str(const std::string& s) {
    bytes += static_cast<char>(s.size());
    bytes += s;
    return *this;
  }
  Archive& Raw(const std::string& s) {
    bytes += s;
    return *this;
  }
};

}  // namespace lumetra::importers
