#pragma once
// The orthophotos under the plan's drawing: the navigation orthophoto of the
// open project's dense products, shown by itself whenever its file exists, and
// the orthophotos that the operator put into the project drawing. Each one is
// a georeferenced GeoTIFF registered under a small id in the drawing's
// "images.json" and an image entity of the engine's drawing on the layer
// "Ortofoto", which stays switched off in the engine: the engine keeps the
// placement, while the plan view draws the picture under the drawing, read
// from the file only for the visible part and at the screen's resolution.
//
// One instance for the run, used on the user-interface thread only, with the
// main window's GL context current for the drawing functions.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drafcore.h"

struct DrafcoreApi;
struct ImDrawList;

namespace lumetra::cadio {

// One open orthophoto; destroying it closes its file.
struct OrthoImage {
  explicit OrthoImage(std::filesystem::path p) : path(std::move(p)) {}
  ~OrthoImage();
  OrthoImage(const OrthoImage&) = delete;
  OrthoImage& operator=(const OrthoImage&) = delete;
  bool IsOpen() const { return dataset != nullptr; }
  void Close();

  std::filesystem::path path;
  void* dataset = nullptr;  // the GDAL raster, read-only; null while closed
  int32_t width = 0, height = 0;
  // Origin x, pixel width, row rotation, origin y, column rotation, pixel
  // height (negative for a north-up image).
  double geoTransform[6] = {0, 1, 0, 0, 0, -1};
  uint64_t retryAt = 0;  // steady milliseconds; no reopening before it
  bool blocked = false;  // no reopening until unblocked
};

// The pixel window of a file last uploaded and the size of its texture.
struct OrthoTexture {
  int32_t firstColumn = 0, firstRow = 0, columns = 0, rows = 0;
  int32_t textureWidth = 0, textureHeight = 0;
  uint32_t texture = 0;  // GL name, 0 while none was made
};

// A registered orthophoto as the export and the scenarios see it.
struct DrawingOrthophoto {
  std::filesystem::path path;
  int32_t width = 0, height = 0;
  double geoTransform[6] = {0, 1, 0, 0, 0, -1};
};

// The engine's drawing that the orthophotos go into, its file (the registry
// lies beside it; empty: where the project's layout puts the drawing) and how
// to ask its view for a repaint (may be empty).
struct OrthoDrawing {
  const DrafcoreApi* api = nullptr;
  CadDwg drawing = nullptr;
  std::filesystem::path file;
  std::function<void()> repaint;
};

// The orthophotos' own coordinates to the drawing's and back, for a plan whose
// drawing lies in a corrected frame (a plane transform close to the identity).
struct OrthoPlanFrame {
  std::function<std::array<double, 2>(double, double)> toDrawing, toWorld;
};

// The part of an image that a plan view shows and the texture size for it,
// false when nothing of it is drawn (rotated, outside the view, empty view).
// The screen width in pixels gives the scale for both directions.
bool OrthoPlanWindow(const double geoTransform[6], int32_t width, int32_t height, double screenWidth,
                     double xmin, double ymin, double xmax, double ymax, OrthoTexture* window);

class DrawingOrthophotos {
 public:
  DrawingOrthophotos() = default;
  ~DrawingOrthophotos();
  DrawingOrthophotos(const DrawingOrthophotos&) = delete;
  DrawingOrthophotos& operator=(const DrawingOrthophotos&) = delete;

  // Every frame with the open project's folder while its drawing is open, else
  // an empty path; acts only when the folder or the drawing's file changes:
  // the registry is read again from "images.json" and the image entities go
  // onto "Ortofoto".
  void OpenDrawingOrthophotos(const std::filesystem::path& folder, const OrthoDrawing& view);
  // Every frame with the navigation orthophoto's path while a project with its
  // drawing is open, else an empty path; a new path closes the old file.
  void SetNavigationOrthophoto(const std::filesystem::path& path);
  // Draws the navigation orthophoto as DrawDrawingOrthophotos draws the
  // registered ones, opening its file when it appears (tried every two
  // seconds); true when it is open and drawn. frame: the file's coordinates
  // are the world's, the plan shows the drawing's; null: the same.
  bool DrawNavigationOrthophoto(ImDrawList* draw, float left, float top, float width, float height, double xmin,
                                double ymin, double xmax, double ymax, const OrthoPlanFrame* frame = nullptr);
  bool HasNavigationOrthophoto() const { return navigation_ != nullptr; }
  // Puts the GeoTIFF into the drawing (registering it when new); true when it
  // is there. alreadyPresent: an image was already placed at its corner.
  bool PlaceOrthophotoInDrawing(const OrthoDrawing& view, const std::filesystem::path& path,
                                bool* alreadyPresent = nullptr, std::string* reason = nullptr);
  // Draws the registered orthophotos into the panel's rectangle (screen
  // pixels) showing the world rectangle; before the engine's drawing. True
  // when at least one was drawn.
  bool DrawDrawingOrthophotos(ImDrawList* draw, float left, float top, float width, float height, double xmin,
                              double ymin, double xmax, double ymax);
  // Closes the files under a folder about to be rewritten (block: not reopened
  // until UnblockOrthophotos) or deleted.
  void ReleaseOrthophotosUnder(const std::filesystem::path& folder, bool block);
  void UnblockOrthophotos();
  bool HasDrawingOrthophotos() const { return !registry_.empty(); }
  std::vector<DrawingOrthophoto> ListDrawingOrthophotos() const;
  // Keeps the table for the engine's image callback and installs it; before
  // each paint of the drawing while the registry is not empty.
  void KeepEngineForCallback(const DrafcoreApi* api);
  // Deletes every GL texture (with the context still current).
  void ReleaseTextures();

  const std::filesystem::path& ProjectFolder() const { return projectFolder_; }
  // The texture last uploaded for a registered id (-1: the navigation
  // orthophoto), or null.
  const OrthoTexture* CachedTexture(int32_t id) const {
    auto it = textures_.find(id);
    return it == textures_.end() ? nullptr : &it->second;
  }

  // Where "images.json" of a project lies: beside the drawing's file when it
  // is given, else in the active orientation's "cad" folder, else in the
  // project's.
  static std::filesystem::path DrawingImagesJsonPath(const std::filesystem::path& project,
                                                     const std::filesystem::path& drawingFile = {});
  // Opens a raster with at least 3 bands and a geotransform.
  static bool OpenOrthoGeoTiff(OrthoImage& image, std::string* reason);
  // The layer "Ortofoto" of the drawing, added when missing and switched off
  // in the engine; null when there is none.
  static CadLayer EnsureOrthophotoLayer(const DrafcoreApi* api, CadDwg drawing);

 private:
  bool RegisterDrawingOrthophoto(int32_t id, const std::filesystem::path& path, std::string* reason);
  void WriteImagesJson() const;
  void ForgetOrthoTexture(int32_t id);
  bool DrawOrthophotoInPlan(ImDrawList* draw, int32_t cacheId, OrthoImage& image, float left, float top,
                            float width, float height, double xmin, double ymin, double xmax, double ymax,
                            const OrthoPlanFrame* frame);
  // Closes an image under a folder about to be rewritten or deleted.
  void ReleaseImage(int32_t cacheId, OrthoImage& image, bool block);
  static void OnEngineDrawImage(CadDwg drawing, CadHdc dc, int left, int top, int right, int bottom, int key, int x,
                                int y, int w, int h);

  std::filesystem::path projectFolder_;
  std::filesystem::path imagesJson_;
  std::map<int32_t, std::unique_ptr<OrthoImage>> registry_;
  std::unique_ptr<OrthoImage> navigation_;
  const DrafcoreApi* api_ = nullptr;
  std::map<int32_t, OrthoTexture> textures_;
};

}  // namespace lumetra::cadio
