#pragma once
// Test helpers of trianor: small tagged rasters (EXIF items, an XMP packet, a
// georeference) written with GDAL, and text files.

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gdal.h>
#include <ogr_srs_api.h>

#include "pg/test_rasters.h"

namespace lumetra::at::testing {

using pg::testing::TempFolder;

struct TaggedImage {
  int width = 64;
  int height = 48;
  std::map<std::string, std::string> items;  // default metadata domain
  std::string xmp;                           // "xml:XMP" packet, empty for none
  bool georeferenced = false;
  double geoTransform[6] = {0, 1, 0, 0, 0, -1};
  int epsg = 0;  // 0: no coordinate system
};

// A TIFF, or a JPEG (its EXIF segment from the "EXIF_" items) when the name
// ends in ".jpg".
inline bool WriteTaggedImage(const std::filesystem::path& path, const TaggedImage& image) {
  GDALAllRegister();
  const bool jpeg = path.extension() == ".jpg";
  GDALDriverH driver = GDALGetDriverByName(jpeg ? "MEM" : "GTiff");
  GDALDatasetH ds = GDALCreate(driver, jpeg ? "" : path.c_str(), image.width, image.height, 1, GDT_Byte, nullptr);
  if (!ds) return false;
  for (const auto& [key, value] : image.items) GDALSetMetadataItem(ds, key.c_str(), value.c_str(), nullptr);
  if (!image.xmp.empty()) {
    char* packet[] = {const_cast<char*>(image.xmp.c_str()), nullptr};
    GDALSetMetadata(ds, packet, "xml:XMP");
  }
  if (image.georeferenced) {
    double gt[6];
    for (int i = 0; i < 6; ++i) gt[i] = image.geoTransform[i];
    GDALSetGeoTransform(ds, gt);
  }
  if (image.epsg) {
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, image.epsg);
    GDALSetSpatialRef(ds, srs);
    OSRDestroySpatialReference(srs);
  }
  bool ok = true;
  if (jpeg) {
    GDALDatasetH out =
        GDALCreateCopy(GDALGetDriverByName("JPEG"), path.c_str(), ds, FALSE, nullptr, nullptr, nullptr);
    ok = out != nullptr;
    if (out) GDALClose(out);
  }
  GDALClose(ds);
  return ok;
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace lumetra::at::testing
