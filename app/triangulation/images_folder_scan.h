#pragma once
// What an images folder holds before a triangulation: images at its top and in
// subfolders (one row per subfolder with its camera and GPS), and what a sample
// of the images says about the camera, the positions and a georeference.
#include <array>
#include <string>
#include <vector>

namespace lumetra::triangulation {

struct SubfolderRow {
  std::string name;  // relative to the images folder
  int imageCount = 0;
  std::string camera;  // of the folder's first image; empty when unreadable
  bool gnss = false;
};

struct KnownAerialCamera {
  const char* name;
  int widthPx;
  int heightPx;
  double focalMm;
  double pixelUm;
};

// Metric aerial cameras recognised by their image size alone.
inline constexpr std::array<KnownAerialCamera, 3> KnownAerialCameras = {{
    {"Leica DMC III", 25728, 14592, 92.0, 3.9},
    {"Leica DMC II 230", 15552, 14144, 92.0, 5.6},
    {"Leica DMC II 250", 16768, 14016, 112.0, 5.6},
}};

struct ImagesFolderScan {
  std::string scannedFolder;  // the images folder of the last scan
  int topImageCount = 0;
  int subImageCount = 0;
  int subfolderCount = 0;
  std::vector<SubfolderRow> subfolderRows;
  // What the sample images say; reset at every scan.
  bool scanDone = false;
  int refWidthPx = 0;
  int refHeightPx = 0;
  std::string exifCamera;
  bool exifFocal = false;
  bool exifGnss = false;
  bool imagesGeoreferenced = false;
  int imagesEpsg = 0;
  double imagesGsdM = 0;
  int knownCameraIndex = -1;
  int sampleRead = 0;
  int sampleWithFocal = 0;
  int sampleWithGnss = 0;
};

// "Make Model", or the model alone when the make is empty or the model starts
// with it.
std::string CameraText(const std::string& make, const std::string& model);

// Image files: .jpg .jpeg .tif .tiff .ecw in any case.
bool IsScannedImageFile(const std::string& fileName);

// Scans `images` (UTF-8) into `scan` unless it is the folder of the last scan;
// true when it scanned. The folder "immagini_ecw" (the converted ECW cache) is
// never entered. Only metadata, size and geotransform of at most 64 sample
// images and the first image of each subfolder are read.
bool ScanImagesFolder(const std::string& images, ImagesFolderScan& scan);

}  // namespace lumetra::triangulation
