/*
 * Keeps the drawing's georeferenced images as GDAL datasets in a registry keyed by image id, and
 * paints them into an ImGui panel. The ids and files come from images.json when a project is
 * opened, and the file is rewritten when a new image is placed. Painting works out which pixels
 * lie under the view, reads them at screen resolution and keeps one texture per id until that
 * window changes. The navigation orthophoto shares this painting path and the texture cache, but
 * stays outside the registry and the file. The engine's image callback finds its object through a
 * global pointer, held by the instance that last registered itself. Painting and texture release
 * make OpenGL calls, so they need the context current.
 */
#include "app/cadio/drawing_orthophotos.h"

#include <GL/gl.h>
#include <gdal.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

#include "base/json.h"

#include "app/cadhost/drafcore_api.h"
#include "app/foundation/gl_texture.h"
#include "app/foundation/log.h"
#include "base/atomic_file.h"
#include "project/layout.h"

namespace lumetra::cadio {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLayer = "Ortofoto";
constexpr int kImageType = 10;
// The wait between attempts to open a closed image, so that a missing file is not tried again on
// every painted frame.
constexpr uint64_t kRetryMs = 2000;
// Registry ids start at 1, so -1 cannot collide with one.
constexpr int32_t kNavigationId = -1;  // the navigation orthophoto in the texture cache

// The instance whose registry answers the engine's image callback.
DrawingOrthophotos* g_callbackOwner = nullptr;

// A steady clock, so that changing the system time neither stretches nor skips a retry wait.
uint64_t TickMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// The disk comparison sees through links but needs existing files; the comparison of the
// normalized text decides when it does not match or fails.
bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  return a.lexically_normal() == b.lexically_normal();
}

// Compares text only, without touching the disk, so two links to one file count as different.
bool SamePath(const fs::path& a, const fs::path& b) { return a.lexically_normal() == b.lexically_normal(); }

// The end of the path may be missing on disk. On an error ok is false and the result is an empty
// path.
fs::path WeakCanonical(const fs::path& p, bool* ok) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(p, ec);
  *ok = !ec;
  return r.lexically_normal();
}

// An id from JSON: a number or a boolean within 1 .. INT32_MAX; 0 otherwise.
int32_t JsonId(const nlohmann::json& v) {
  double d = 0;
  if (v.is_boolean()) {
    d = v.get<bool>() ? 1 : 0;
  } else if (v.is_number()) {
    d = v.get<double>();
  } else {
    return 0;
  }
  // The range is checked before the cast, because converting a double that does not fit an int32_t
  // is undefined. Fractions are cut: 2.7 gives 2, and 0.9 is refused.
  if (!std::isfinite(d) || d < 1 || d > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<int32_t>(d);
}

// Each entity of the drawing of the image type that is not deleted.
template <typename Fn>
void ForEachImage(const DrafcoreApi& api, CadDwg drawing, Fn fn) {
  // The caller must have checked the two walking functions and CadEntityGetType for null; only the
  // deleted test is optional here. The walk ends early when fn returns false.
  for (CadEnt e = api.CadGetFirstEntity(drawing); e; e = api.CadGetNextEntity(drawing, e)) {
    if (api.CadEntityGetType(e) != kImageType) continue;
    if (api.CadEntityGetDeleted && api.CadEntityGetDeleted(e)) continue;
    if (!fn(e)) return;
  }
}

}  // namespace

// Replacing or erasing a registry entry therefore closes its dataset as well.
OrthoImage::~OrthoImage() { Close(); }

void OrthoImage::Close() {
  if (dataset) GDALClose(static_cast<GDALDatasetH>(dataset));
  // Cleared so that a second Close, or the destructor after it, does not close the handle twice.
  dataset = nullptr;
}

bool OrthoPlanWindow(const double gt[6], int32_t W, int32_t H, double screenWidth, double xmin, double ymin,
                     double xmax, double ymax, OrthoTexture* out) {
  if (!(gt[2] == 0) || !(gt[4] == 0)) return false;  // also not a number
  if (!(xmin < xmax) || !(ymin < ymax) || W <= 0 || H <= 0) return false;
  const double ox = gt[0], px = gt[1], oy = gt[3], py = gt[5];
  // Written as negated comparisons, as above, so that a NaN fails the test too. A zero pixel size
  // would divide by zero below.
  if (!(px != 0) || !(py != 0) || !std::isfinite(px) || !std::isfinite(py)) return false;
  const double left = std::max(std::min(ox, ox + W * px), xmin);
  const double right = std::min(std::max(ox, ox + W * px), xmax);
  const double bottom = std::max(std::min(oy, oy + H * py), ymin);
  const double top = std::min(std::max(oy, oy + H * py), ymax);
  if (!(left < right) || !(bottom < top)) return false;
  // The window's first column and row lie on the origin's side of the image.
  const double c0 = px > 0 ? left : right, c1 = px > 0 ? right : left;
  // With a negative pixel height row 0 is the northern edge, so the first row comes from the top
  // of the window.
  const double r0 = py < 0 ? top : bottom, r1 = py < 0 ? bottom : top;
  OrthoTexture w;
  // Rounds outward so that partly visible pixels are included: edges at columns 10.3 and 12.1 give
  // columns 10 to 12. The limits keep at least one column inside the image, even where rounding
  // lands on its border.
  w.firstColumn = static_cast<int32_t>(std::clamp(std::floor((c0 - ox) / px), 0.0, W - 1.0));
  const int32_t endColumn = static_cast<int32_t>(
      std::min<double>(W, std::max<double>(w.firstColumn + 1, std::ceil((c1 - ox) / px))));
  w.firstRow = static_cast<int32_t>(std::clamp(std::floor((r0 - oy) / py), 0.0, H - 1.0));
  const int32_t endRow =
      static_cast<int32_t>(std::min<double>(H, std::max<double>(w.firstRow + 1, std::ceil((r1 - oy) / py))));
  w.columns = endColumn - w.firstColumn;
  w.rows = endRow - w.firstRow;
  // One scale from the width serves both directions, so the texture keeps the proportions of the
  // window.
  const double s = screenWidth / (xmax - xmin);
  const double tw = std::ceil(w.columns * std::fabs(px) * s), th = std::ceil(w.rows * std::fabs(py) * s);
  // Never more texels than source pixels: zooming in enlarges the texture on screen instead of
  // reading invented detail. A size that is not finite becomes 1, since a NaN would pass through
  // clamp and into the cast.
  w.textureWidth = static_cast<int32_t>(std::clamp(std::isfinite(tw) ? tw : 1.0, 1.0, double(w.columns)));
  w.textureHeight = static_cast<int32_t>(std::clamp(std::isfinite(th) ? th : 1.0, 1.0, double(w.rows)));
  *out = w;
  return true;
}

DrawingOrthophotos::~DrawingOrthophotos() {
  // The engine may still hold the callback; with the pointer cleared it returns at once instead of
  // reaching a destroyed object. Another instance that has taken over is left alone.
  if (g_callbackOwner == this) g_callbackOwner = nullptr;
}

fs::path DrawingOrthophotos::DrawingImagesJsonPath(const fs::path& project, const fs::path& drawingFile) {
  // The list lies beside the drawing file when one is given, then beside the active orientation's
  // drawing, and otherwise in the project's cad folder.
  if (!drawingFile.empty()) return drawingFile.parent_path() / "images.json";
  const fs::path orientation = project::ProjectLayout::ActiveOrientationFolder(project);
  if (!orientation.empty()) return project::ProjectLayout::DrawingPath(orientation).parent_path() / "images.json";
  return project / "cad" / "images.json";
}

// Closes what the image had open, then fills dataset, transform and size together, only if all
// checks pass. Three bands are required because painting reads bands 1 to 3 as red, green and
// blue.
bool DrawingOrthophotos::OpenOrthoGeoTiff(OrthoImage& image, std::string* reason) {
  image.Close();
  // Repeated registration is harmless in GDAL, so no separate start-up step is needed.
  GDALAllRegister();
  GDALDatasetH ds = GDALOpenEx(image.path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  double gt[6];
  if (ds && GDALGetRasterCount(ds) >= 3 && GDALGetGeoTransform(ds, gt) == CE_None) {
    image.dataset = ds;
    std::copy(gt, gt + 6, image.geoTransform);
    image.width = GDALGetRasterXSize(ds);
    image.height = GDALGetRasterYSize(ds);
    return true;
  }
  if (ds) GDALClose(ds);
  if (reason) *reason = "GeoTIFF non leggibile o senza georiferimento: " + image.path.string();
  return false;
}

// Finds or creates the layer and switches it off in the engine on each call, even if it was there
// already. The images are painted by DrawDrawingOrthophotos instead. Null means no layer could be
// had.
CadLayer DrawingOrthophotos::EnsureOrthophotoLayer(const DrafcoreApi* api, CadDwg drawing) {
  if (!api || !drawing || !api->CadGetLayerByName) return nullptr;
  CadLayer layer = api->CadGetLayerByName(drawing, kLayer);
  if (!layer && api->CadAddLayer) layer = api->CadAddLayer(drawing, kLayer, 7, 0, 0);
  if (layer && api->CadLayerPutVisible) api->CadLayerPutVisible(layer, 0);
  return layer;
}

// The new image is opened before the registry is touched, so a failure keeps the earlier entry.
// Success destroys that entry: references to the old OrthoImage dangle, and its blocked flag and
// retry time are gone. The cached texture is not dropped here.
bool DrawingOrthophotos::RegisterDrawingOrthophoto(int32_t id, const fs::path& path, std::string* reason) {
  auto image = std::make_unique<OrthoImage>(path);
  if (!OpenOrthoGeoTiff(*image, reason)) return false;
  registry_[id] = std::move(image);
  return true;
}

void DrawingOrthophotos::WriteImagesJson() const {
  nlohmann::json list = nlohmann::json::array();
  bool folderOk = false;
  const fs::path folder = WeakCanonical(projectFolder_, &folderOk);
  for (const auto& [id, image] : registry_) {
    std::string file = image->path.string();
    bool imageOk = false;
    const fs::path canonical = WeakCanonical(image->path, &imageOk);
    if (folderOk && imageOk) {
      // Stored relative to the project folder, so the project can be moved together with its
      // images: /p/orto/a.tif in project /p becomes orto/a.tif. An image outside it gets a path
      // with leading "..". Where no relative path exists, the full one stays.
      const fs::path relative = canonical.lexically_relative(folder);
      if (!relative.empty()) file = relative.generic_string();
    }
    list.push_back({{"file", file}, {"id", id}});
  }
  // A file name that is not UTF-8 is written with replacement characters:
  // it does not open again, and is logged and skipped when the project opens.
  std::string text = list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string crlf;
  crlf.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  // A failure to write leaves the registry as it is; the next new orthophoto
  // writes the file again.
  (void)base::WriteFileAtomic(imagesJson_, crlf);
}

// Needs the OpenGL context current; an id without a texture is ignored.
void DrawingOrthophotos::ForgetOrthoTexture(int32_t id) {
  auto it = textures_.find(id);
  if (it == textures_.end()) return;
  if (it->second.texture != 0) {
    const GLuint name = it->second.texture;
    glDeleteTextures(1, &name);
  }
  textures_.erase(it);
}

// The destructor does not do this, so it has to be called while the context still exists.
void DrawingOrthophotos::ReleaseTextures() {
  while (!textures_.empty()) ForgetOrthoTexture(textures_.begin()->first);
}

// Takes the callback over from whichever instance had it. Only the pointer is kept, so the
// function table must outlive its use here.
void DrawingOrthophotos::KeepEngineForCallback(const DrafcoreApi* api) {
  api_ = api;
  g_callbackOwner = this;
  if (api && api->CadOnEventDrawImage) api->CadOnEventDrawImage(&OnEngineDrawImage);
}

// The callback carries no object of ours, hence the global pointer. For a registered key it
// answers 1; for any other it leaves the engine's return value alone.
void DrawingOrthophotos::OnEngineDrawImage(CadDwg, CadHdc, int, int, int, int, int key, int, int, int, int) {
  DrawingOrthophotos* self = g_callbackOwner;
  if (!self || !self->api_ || !self->api_->CadSetReturnInt) return;
  if (self->registry_.count(key)) self->api_->CadSetReturnInt(1);
}

void DrawingOrthophotos::OpenDrawingOrthophotos(const fs::path& folder, const OrthoDrawing& view) {
  const fs::path json = folder.empty() ? fs::path() : DrawingImagesJsonPath(folder, view.file);
  // Repeated calls for the same project and list cost only path comparisons and keep datasets and
  // textures as they are.
  if (SamePath(folder, projectFolder_) && SamePath(json, imagesJson_)) return;
  ReleaseTextures();
  registry_.clear();
  navigation_.reset();
  projectFolder_ = folder;
  imagesJson_ = json;
  api_ = folder.empty() ? nullptr : view.api;
  // An empty folder just closes the project: everything has been released above and nothing is
  // loaded.
  if (folder.empty()) return;
  if (api_) KeepEngineForCallback(api_);

  std::ifstream in(imagesJson_, std::ios::binary);
  if (!in) return;
  // Parsing without exceptions: a damaged file yields a discarded value, and the registry stays
  // empty.
  const nlohmann::json list = nlohmann::json::parse(in, nullptr, false);
  if (list.is_discarded() || !list.is_array()) return;
  for (const nlohmann::json& e : list) {
    if (!e.is_object() || !e.contains("id") || !e.contains("file") || !e["file"].is_string()) continue;
    const int32_t id = JsonId(e["id"]);
    if (id < 1) continue;
    fs::path file = fs::path(e["file"].get<std::string>());
    // The counterpart of the relative names written by WriteImagesJson.
    if (file.is_relative()) file = folder / file;
    std::string reason;
    // A file that does not open is logged and the rest still load. When an id is repeated, the
    // last entry that opens wins.
    if (!RegisterDrawingOrthophoto(id, file, &reason)) LogError("ortho", "%s", reason.c_str());
  }
  LogInfo("[ortho] %zu immagini del disegno registrate", registry_.size());
  if (registry_.empty()) return;

  const DrafcoreApi* api = view.api;
  CadLayer layer = EnsureOrthophotoLayer(api, view.drawing);
  if (layer && api->CadLayerGetID && api->CadEntityPutLayerID && api->CadGetFirstEntity && api->CadGetNextEntity &&
      api->CadEntityGetType) {
    const uint32_t layerId = api->CadLayerGetID(layer);
    int moved = 0;
    ForEachImage(*api, view.drawing, [&](CadEnt e) {
      // Images already on the layer are skipped, so moved counts real changes and a drawing in
      // order is not regenerated.
      if (api->CadEntityGetLayerID && api->CadEntityGetLayerID(e) == layerId) return true;
      if (api->CadEntityPutLayerID(e, view.drawing, layerId)) ++moved;
      return true;
    });
    if (moved > 0) {
      if (api->CadRegen) api->CadRegen(view.drawing);
      LogInfo("[ortho] %d immagini sul layer Ortofoto (spento nel motore)", moved);
    }
  }
  if (view.repaint) view.repaint();
}

// Registers the file, then creates an image entity unless one already sits at the same corner.
// Both cases return true; alreadyPresent tells them apart.
bool DrawingOrthophotos::PlaceOrthophotoInDrawing(const OrthoDrawing& view, const fs::path& path,
                                                  bool* alreadyPresent, std::string* reason) {
  std::string ignored;
  // Gives the code below a string to write to even when the caller passes no reason.
  std::string& why = reason ? *reason : ignored;
  if (alreadyPresent) *alreadyPresent = false;
  const DrafcoreApi* api = view.api;
  if (!api || !view.drawing || !api->CadAddImagePlaceA || !api->CadOnEventDrawImage) {
    why = "disegno non aperto";
    return false;
  }
  if (projectFolder_.empty()) {
    why = "progetto non impostato per le ortofoto del disegno";
    return false;
  }
  KeepEngineForCallback(api);

  int32_t id = 0;
  for (const auto& [key, image] : registry_)
    if (SameFile(image->path, path)) id = key;
  // A known file keeps its id. Its texture is dropped as well, because the cache compares windows
  // and not file contents, and would go on showing the old picture.
  if (id != 0) {
    // Read afresh: the file may have been rewritten since it was registered.
    ForgetOrthoTexture(id);
    if (!RegisterDrawingOrthophoto(id, path, &why)) return false;
  } else {
    // The lowest free id is taken: with 1, 2 and 4 in use the new image gets 3.
    id = 1;
    while (registry_.count(id)) ++id;
    if (!RegisterDrawingOrthophoto(id, path, &why)) return false;
    WriteImagesJson();
  }
  const OrthoImage& image = *registry_.at(id);
  const double* gt = image.geoTransform;
  const double cornerX = gt[0];
  // The row step is normally negative, which makes this the lower left corner: top 2000, 1000 rows
  // and -0.5 give 1500.
  const double cornerY = gt[3] + image.height * gt[5];

  if (api->CadGetFirstEntity && api->CadGetNextEntity && api->CadEntityGetType && api->CadImageGetPoint) {
    bool found = false;
    ForEachImage(*api, view.drawing, [&](CadEnt e) {
      double x = 0, y = 0, z = 0;
      api->CadImageGetPoint(e, &x, &y, &z);
      // Only the insertion point is compared, within 0.01 units on each axis, so a different image
      // at the same corner also counts as present.
      found = std::fabs(x - cornerX) < 0.01 && std::fabs(y - cornerY) < 0.01;
      return !found;
    });
    if (found) {
      if (alreadyPresent) *alreadyPresent = true;
      return true;
    }
  }

  // The orthophoto layer is current only while the entity is created. The previous one is set back
  // before the result is tested, so a failure does not leave the user on the wrong layer.
  CadLayer previous = api->CadGetCurLayer ? api->CadGetCurLayer(view.drawing) : nullptr;
  CadLayer layer = EnsureOrthophotoLayer(api, view.drawing);
  if (layer && api->CadSetCurLayer) api->CadSetCurLayer(view.drawing, layer);
  const double at[3] = {cornerX, cornerY, 0}, normal[3] = {0, 0, 1}, rows[3] = {1, 0, 0};
  // The two reciprocals are pixels per drawing unit: a pixel size of 0.05 gives 20.
  CadEnt made = api->CadAddImagePlaceA(view.drawing, static_cast<uint32_t>(id), image.width, image.height, at,
                                       1 / std::fabs(gt[1]), 1 / std::fabs(gt[5]), 0, normal, rows, 1, 0);
  if (previous && api->CadSetCurLayer) api->CadSetCurLayer(view.drawing, previous);
  if (!made) {
    why = "il motore CAD non ha creato l'immagine";
    return false;
  }
  if (api->CadRegen) api->CadRegen(view.drawing);
  if (view.repaint) view.repaint();
  LogInfo("[ortho] %s nel disegno: id %d, %d x %d px, angolo %.3f %.3f, pixel %.4f m", path.string().c_str(), id,
          image.width, image.height, cornerX, cornerY, gt[1]);
  return true;
}

// Returns copies, so the list stays valid when the registry changes, and it includes images that
// are closed at the moment.
std::vector<DrawingOrthophoto> DrawingOrthophotos::ListDrawingOrthophotos() const {
  std::vector<DrawingOrthophoto> list;
  for (const auto& [id, image] : registry_) {
    DrawingOrthophoto o;
    o.path = image->path;
    o.width = image->width;
    o.height = image->height;
    std::copy(image->geoTransform, image->geoTransform + 6, o.geoTransform);
    list.push_back(std::move(o));
  }
  return list;
}

void DrawingOrthophotos::ReleaseImage(int32_t cacheId, OrthoImage& image, bool block) {
  // Set even for an image that is already closed, since painting would otherwise open it again
  // while its folder is being deleted.
  if (block) image.blocked = true;
  if (!image.IsOpen()) return;
  image.Close();
  // No wait is left over, so the next paint after unblocking may open the file at once.
  image.retryAt = 0;
  ForgetOrthoTexture(cacheId);
  LogInfo("[ortho] %s chiusa (cartella da cancellare)", image.path.string().c_str());
}

void DrawingOrthophotos::ReleaseOrthophotosUnder(const fs::path& folder, bool block) {
  bool ok = false;
  const fs::path base = WeakCanonical(folder, &ok);
  const auto inside = [&](const OrthoImage& image) {
    // Both sides are canonical, so a folder reached through a link still matches.
    const fs::path relative = WeakCanonical(image.path, &ok).lexically_relative(base);
    // Compares whole path parts: from /p/orto, the file /p/orto2/a.tif starts with ".." and is
    // outside, although its text begins alike.
    return !relative.empty() && *relative.begin() != "..";
  };
  for (auto& [id, image] : registry_)
    if (inside(*image)) ReleaseImage(id, *image, block);
  if (navigation_ && inside(*navigation_)) ReleaseImage(kNavigationId, *navigation_, block);
}

// Opens nothing itself; the next paint reopens the images, if their files still exist.
void DrawingOrthophotos::UnblockOrthophotos() {
  for (auto& entry : registry_) entry.second->blocked = false;
  if (navigation_) navigation_->blocked = false;
}

void DrawingOrthophotos::SetNavigationOrthophoto(const fs::path& path) {
  // Setting the same path again keeps the open dataset and its texture.
  if (!path.empty() && navigation_ && SamePath(path, navigation_->path)) return;
  // All navigation images share one cache id, so the old texture must go before another image
  // takes its place.
  ForgetOrthoTexture(kNavigationId);
  navigation_ = path.empty() ? nullptr : std::make_unique<OrthoImage>(path);
}

// Opens the image on first use. True means that it is open, even when no part of it lies in the
// view.
bool DrawingOrthophotos::DrawNavigationOrthophoto(ImDrawList* draw, float left, float top, float width, float height,
                                                  double xmin, double ymin, double xmax, double ymax,
                                                  const OrthoPlanFrame* frame) {
  if (!draw || !navigation_) return false;
  OrthoImage& image = *navigation_;
  if (!image.IsOpen()) {
    const uint64_t now = TickMs();
    if (image.blocked || now < image.retryAt) return false;
    // Set before the attempt, so that a failed one also waits the full 2000 ms.
    image.retryAt = now + kRetryMs;
    std::error_code ec;
    if (!fs::exists(image.path, ec) || !OpenOrthoGeoTiff(image, nullptr)) return false;
    LogInfo("[ortho] ortofoto di navigazione %s aperta (%d x %d)", image.path.string().c_str(), image.width,
            image.height);
  }
  DrawOrthophotoInPlan(draw, kNavigationId, image, left, top, width, height, xmin, ymin, xmax, ymax, frame);
  return true;
}

bool DrawingOrthophotos::DrawDrawingOrthophotos(ImDrawList* draw, float left, float top, float width, float height,
                                                double xmin, double ymin, double xmax, double ymax) {
  if (!draw) return false;
  bool drawn = false;
  for (auto& entry : registry_) {
    const int32_t id = entry.first;
    if (!entry.second->IsOpen()) {
      OrthoImage& closed = *entry.second;
      const uint64_t now = TickMs();
      if (closed.blocked || now < closed.retryAt) continue;
      closed.retryAt = now + kRetryMs;
      std::error_code ec;
      // Copied, as is the retry time below, because a successful registration destroys the image
      // that closed refers to. The map entry itself stays, so entry and the loop remain valid.
      const fs::path path = closed.path;
      if (!fs::exists(path, ec)) continue;
      const uint64_t retryAt = closed.retryAt;
      if (!RegisterDrawingOrthophoto(id, path, nullptr)) continue;  // replaces the entry on success
      entry.second->retryAt = retryAt;
      LogInfo("[ortho] %s aperta di nuovo", path.string().c_str());
    }
    // The call stands before the || so that the remaining images are still painted once one has
    // been drawn.
    drawn = DrawOrthophotoInPlan(draw, id, *entry.second, left, top, width, height, xmin, ymin, xmax, ymax, nullptr) ||
            drawn;
  }
  return drawn;
}

// Paints one image, reading it again only when its window has changed. False means that nothing
// was drawn: the image is closed, outside the view or unreadable.
bool DrawingOrthophotos::DrawOrthophotoInPlan(ImDrawList* draw, int32_t cacheId, OrthoImage& image, float left,
                                              float top, float width, float height, double xmin, double ymin,
                                              double xmax, double ymax, const OrthoPlanFrame* frame) {
  if (!(xmin < xmax) || !(ymin < ymax)) return false;
  // The world rectangle under the panel: in a corrected drawing the one that
  // holds the panel's four corners, at the panel's scale.
  double wxmin = xmin, wymin = ymin, wxmax = xmax, wymax = ymax, screenWidth = width;
  if (frame) {
    const double corners[4][2] = {{xmin, ymin}, {xmax, ymin}, {xmax, ymax}, {xmin, ymax}};
    for (int i = 0; i < 4; ++i) {
      const std::array<double, 2> p = frame->toWorld(corners[i][0], corners[i][1]);
      wxmin = i == 0 ? p[0] : std::min(wxmin, p[0]);
      wxmax = i == 0 ? p[0] : std::max(wxmax, p[0]);
      wymin = i == 0 ? p[1] : std::min(wymin, p[1]);
      wymax = i == 0 ? p[1] : std::max(wymax, p[1]);
    }
    // Keeps the number of screen pixels per unit. A panel 800 wide showing 100 units, turned by 45
    // degrees, needs a world box about 141 units wide and hence a width of about 1131.
    screenWidth = width * (wxmax - wxmin) / (xmax - xmin);
  }
  OrthoTexture w;
  if (!image.IsOpen() ||
      !OrthoPlanWindow(image.geoTransform, image.width, image.height, screenWidth, wxmin, wymin, wxmax, wymax, &w))
    return false;
  auto cached = textures_.find(cacheId);
  // The texture is reused only if position, extent and texture size all agree; zooming can change
  // the size alone. A shift that stays within the same source pixels costs no read.
  const bool same = cached != textures_.end() && cached->second.firstColumn == w.firstColumn &&
                    cached->second.firstRow == w.firstRow && cached->second.columns == w.columns &&
                    cached->second.rows == w.rows && cached->second.textureWidth == w.textureWidth &&
                    cached->second.textureHeight == w.textureHeight;
  if (!same) {
    const size_t pixels = static_cast<size_t>(w.textureWidth) * static_cast<size_t>(w.textureHeight);
    // The mask starts opaque and the output fully transparent, so pixels skipped below stay
    // invisible.
    std::vector<uint8_t> rgb(pixels * 3), mask(pixels, 255), rgba(pixels * 4, 0);
    GDALDatasetH ds = static_cast<GDALDatasetH>(image.dataset);
    int bands[3] = {1, 2, 3};
    GDALRasterIOExtraArg bilinear;
    INIT_RASTERIO_EXTRA_ARG(bilinear);
    bilinear.eResampleAlg = GRIORA_Bilinear;
    // Reads the three bands interleaved: 3 bytes from pixel to pixel and 1 from band to band. On
    // failure the cached texture and its window stay as they were.
    if (GDALDatasetRasterIOEx(ds, GF_Read, w.firstColumn, w.firstRow, w.columns, w.rows, rgb.data(),
                              w.textureWidth, w.textureHeight, GDT_Byte, 3, bands, 3, 3 * w.textureWidth, 1,
                              &bilinear) != CE_None)
      return false;
    GDALRasterBandH maskBand = GDALGetMaskBand(GDALGetRasterBand(ds, 1));
    GDALRasterIOExtraArg nearest;
    INIT_RASTERIO_EXTRA_ARG(nearest);
    // The mask keeps the default nearest sampling, since blending 0 with 255 would invent values
    // at the edges. If it cannot be read, the whole window counts as opaque.
    if (maskBand && GDALRasterIOEx(maskBand, GF_Read, w.firstColumn, w.firstRow, w.columns, w.rows, mask.data(),
                                   w.textureWidth, w.textureHeight, GDT_Byte, 0, 0, &nearest) != CE_None)
      std::fill(mask.begin(), mask.end(), 255);
    for (size_t i = 0; i < pixels; ++i) {
      // Partial transparency is not kept: values below 128 vanish and the others become fully
      // opaque.
      if (mask[i] < 128) continue;
      rgba[4 * i] = rgb[3 * i];
      rgba[4 * i + 1] = rgb[3 * i + 1];
      rgba[4 * i + 2] = rgb[3 * i + 2];
      rgba[4 * i + 3] = 255;
    }
    // The texture name already in use is handed on to the upload, so an id keeps a single cache
    // entry while the view moves.
    w.texture = cached != textures_.end() ? cached->second.texture : 0;
    w.texture = UploadRgbaTextureInto(w.texture, rgba.data(), w.textureWidth, w.textureHeight, true);
    textures_[cacheId] = w;
    cached = textures_.find(cacheId);
  }
  const OrthoTexture& t = cached->second;
  const double* gt = image.geoTransform;
  // Turns world coordinates into screen positions, through the drawing's frame if there is one.
  // Screen y grows downward, so ymax lands on top.
  auto screen = [&](double x, double y) {
    if (frame) {
      const std::array<double, 2> d = frame->toDrawing(x, y);
      x = d[0];
      y = d[1];
    }
    return ImVec2(static_cast<float>(left + (x - xmin) / (xmax - xmin) * width),
                  static_cast<float>(top + (ymax - y) / (ymax - ymin) * height));
  };
  // Uses the edges of the cached window, which are whole pixels and may reach past the view; the
  // clip rectangle cuts off the excess.
  const double x0 = gt[0] + gt[1] * t.firstColumn, x1 = gt[0] + gt[1] * (t.firstColumn + t.columns);
  const double y0 = gt[3] + gt[5] * t.firstRow, y1 = gt[3] + gt[5] * (t.firstRow + t.rows);
  draw->PushClipRect(ImVec2(left, top), ImVec2(left + width, top + height), true);
  // Each corner is converted on its own, so a turned frame gives a turned quad. ImGui only records
  // the texture name here, and the texture must live until the frame has been rendered.
  draw->AddImageQuad(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.texture)), screen(x0, y0), screen(x1, y0),
                     screen(x1, y1), screen(x0, y1), ImVec2(0, 0), ImVec2(1, 0), ImVec2(1, 1), ImVec2(0, 1),
                     IM_COL32_WHITE);
  draw->PopClipRect();
  return true;
}

}  // namespace lumetra::cadio
