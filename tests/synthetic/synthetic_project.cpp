/*
 * Computes ground heights and grey values from formulas of position and seed, so the same terrain
 * feeds both the rendered images and the truth written beside them. The frame path draws poses
 * from one random generator, casts a ray per image sample, averages the texture where the rays
 * meet the ground, then projects ground points back into the images as exact tie points. The
 * satellite path finds its ground through RPC sensors instead. Pixels pass through a render cache
 * keyed on their inputs before they become GeoTIFFs. WriteSyntheticSatelliteDelivery edits
 * finished scene files, so MakeSyntheticSatelliteProject has to run first.
 */
#include "synthetic_project.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <fstream>
#include "base/json.h"
#include <random>

#include "pg/frame_camera.h"
#include "pg/image_pyramid.h"
#include "pg/rotation.h"
#include "pg/rpc_sensor.h"
#include "pg/satellite_geo.h"
#include "pg/satellite_synthetic.h"
#include "base/parallel_for.h"
#include "base/atomic_file.h"
#include "render_cache.h"

namespace lumetra::synthetic {

namespace fs = std::filesystem;
using pg::Vec2;
using pg::Vec3;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The lattice position's part of Hash, shared by every salt.
std::uint64_t LatticeBits(std::int64_t x, std::int64_t y) {
  // Negative coordinates wrap modulo 2^64 in the cast, which is well defined, so cells west or
  // south of the origin hash as well as the others. The two odd multipliers differ, so that (1, 2)
  // and (2, 1) do not give the same bits.
  return static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full;
}

// splitmix64 of the packed lattice position
std::uint32_t HashLattice(std::uint64_t lattice, std::uint32_t salt) {
  // The salt is widened to 64 bits before the shift, so its top bits are not lost. The upper half
  // of the mixed word is returned at the end.
  std::uint64_t h = lattice ^ (static_cast<std::uint64_t>(salt) << 17);
  h += 0x9E3779B97F4A7C15ull;
  h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
  h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
  h ^= h >> 31;
  return static_cast<std::uint32_t>(h >> 32);
}

std::uint32_t Hash(std::int64_t x, std::int64_t y, std::uint32_t salt) { return HashLattice(LatticeBits(x, y), salt); }

// A point's place in a noise lattice of `cell` metres: the four corners' bits
// and the smoothed fractions, the same for every salt.
struct NoiseCell {
  std::uint64_t corner[4];  // (ix, iy), (ix + 1, iy), (ix, iy + 1), (ix + 1, iy + 1)
  double fx, fy;
};

// Floor, not truncation, picks the cell, which keeps the fractions in 0..1 on both sides of zero:
// x = -0.65 with cell 1.3 gives gx = -0.5, ix = -1 and a fraction of 0.5. Truncation would give
// cell 0 and a negative fraction.
NoiseCell CellOf(double x, double y, double cell) {
  const double gx = x / cell, gy = y / cell;
  const double fx0 = std::floor(gx), fy0 = std::floor(gy);
  const auto ix = static_cast<std::int64_t>(fx0), iy = static_cast<std::int64_t>(fy0);
  NoiseCell c;
  c.fx = gx - fx0;
  c.fy = gy - fy0;
  // The curve 3f^2 - 2f^3 has zero slope at 0 and 1, so the noise has no creases at cell borders.
  // A fraction of 0.25 becomes 0.0625 * 2.5 = 0.15625, and 0.5 stays 0.5.
  c.fx = c.fx * c.fx * (3 - 2 * c.fx);
  c.fy = c.fy * c.fy * (3 - 2 * c.fy);
  c.corner[0] = LatticeBits(ix, iy);
  c.corner[1] = LatticeBits(ix + 1, iy);
  c.corner[2] = LatticeBits(ix, iy + 1);
  c.corner[3] = LatticeBits(ix + 1, iy + 1);
  return c;
}

// Smooth value noise in 0..1 at a lattice place.
double NoiseAt(const NoiseCell& c, std::uint32_t salt) {
  // Dividing by 2^32 maps the 32-bit hash into 0 up to but not including 1. The blend below is
  // bilinear, so the result cannot leave the range of its four corners. Corner order has to match
  // the one CellOf fills.
  auto at = [&](int k) { return HashLattice(c.corner[k], salt) / 4294967296.0; };
  const double top = at(0) * (1 - c.fx) + at(1) * c.fx;
  const double bottom = at(2) * (1 - c.fx) + at(3) * c.fx;
  return top * (1 - c.fy) + bottom * c.fy;
}

// The terrain's height with its phases worked out once (SyntheticTerrain::Height).
struct HeightField {
  // The phases come from the seed modulo three different primes, so seed 1 gives 0.1, 0.13 and
  // 0.07. The seed moves the waves sideways but leaves their lengths and heights alone.
  explicit HeightField(const SyntheticTerrain& t)
      : baseZ(t.baseZ),
        amplitude(t.amplitude),
        p1((t.seed % 97) * 0.1),
        p2((t.seed % 89) * 0.13),
        p3((t.seed % 83) * 0.07) {}
  double operator()(double x, double y) const {
    // The weights 0.6 and 0.4 add up to 1 and each wave product stays within -1..1, so a height
    // never leaves baseZ plus or minus amplitude. Coordinates are used as they are, with no origin
    // taken off, so callers must pass full block coordinates.
    return baseZ + amplitude * (0.6 * std::sin(2 * kPi * x / 173 + p1) * std::cos(2 * kPi * y / 211 + p2) +
                                0.4 * std::sin(2 * kPi * (0.7 * x + 0.3 * y) / 97 + p3));
  }
  double baseZ, amplitude, p1, p2, p3;
};

// Grey values of bands first .. first + count - 1 at a ground point
// (SyntheticTerrain::Texture): the lattice places and the fields' rows are
// worked out once for all bands.
void TextureBands(const SyntheticTerrain& terrain, double x, double y, int first, int count, double* out) {
  // Each of the four cell sizes in metres gives one layer of detail, from fine to coarse. The
  // places depend on x and y alone, so they are found once and reused with a different salt per
  // band and layer.
  const NoiseCell c0 = CellOf(x, y, 1.3), c1 = CellOf(x, y, 3.1), c2 = CellOf(x, y, 8.3), c3 = CellOf(x, y, 21);
  double rows = 0;
  if (terrain.fields) {
    // Patches of 40 m, each tilled in its own direction and row spacing; the
    // rows carry most of the contrast.
    const auto px = static_cast<std::int64_t>(std::floor(x / 40)), py = static_cast<std::int64_t>(std::floor(y / 40));
    // The patch hash settles both direction and spacing from separate bits: a multiple of 45
    // degrees plus up to 0.0875 rad, and a row period of 1.6, 2.0, 2.4 or 2.8 m. Since it is taken
    // before the band loop, the rows line up in all bands.
    const std::uint32_t h = Hash(px, py, terrain.seed * 31u + 5u);
    const double angle = (h % 4) * kPi / 4 + 0.1 * ((h >> 8) % 8) / 8;
    const double period = 1.6 + 0.4 * ((h >> 16) % 4);
    rows = 0.5 + 0.5 * std::sin(2 * kPi * (x * std::cos(angle) + y * std::sin(angle)) / period);
  }
  for (int k = 0; k < count; ++k) {
    const int band = first + k;
    const std::uint32_t salt = terrain.seed * 7919u + static_cast<std::uint32_t>(band) * 104729u;
    // The layer weights sum to 1, so v stays in 0..1. It is then stretched by 2.4 about the middle
    // and clamped: v = 0.6 gives t = 0.74 and a grey value of 16 + 224 * 0.74 = 181.76. With
    // fields and rows = 1 the same t becomes 0.909, about 219.6.
    const double v = 0.2 * NoiseAt(c0, salt) + 0.3 * NoiseAt(c1, salt + 1) + 0.3 * NoiseAt(c2, salt + 2) +
                     0.2 * NoiseAt(c3, salt + 3);
    double t = std::clamp(0.5 + (v - 0.5) * 2.4, 0.0, 1.0);
    if (terrain.fields) t = std::clamp(0.65 * rows + 0.35 * t, 0.0, 1.0);
    out[k] = 16 + 224 * t;
  }
}

// Rotation by |w| about w / |w| (Rodrigues), applied to v.
Vec3 Rotate(Vec3 w, Vec3 v) {
  const double theta = std::sqrt(pg::Dot(w, w));
  // A vector this short has no usable direction, and a zero one would divide by zero below. Images
  // without rotation, and the middle row where the angle is zero, take this way out.
  if (theta <= 1e-15) return v;
  const Vec3 k = (1 / theta) * w;
  const double c = std::cos(theta), s = std::sin(theta);
  return c * v + s * pg::Cross(k, v) + (pg::Dot(k, v) * (1 - c)) * k;
}

// Camera frame of the readout model (x right, y down, z forward) <-> the block's
// camera frame (x right, y up, looking along -z).
Vec3 Flip(Vec3 v) { return {v.x, -v.y, -v.z}; }

// Finds the ground by fixed-point steps: start on the plane at baseZ, read the terrain height
// there, and move along the ray to that height. From z = 220 with dir.z = -1 and baseZ = 100, t
// starts at 120; a height of 103 there makes it 117. The steps converge while terrain slope times
// the ray's horizontal to vertical ratio stays below 1; with an amplitude of 6 the slope is under
// 0.25.
std::optional<Vec3> IntersectTerrain(const HeightField& height, Vec3 origin, Vec3 dir) {
  // A ray has to point downwards to meet the ground this way, and this also keeps the divisions by
  // dir.z away from zero. Written as a negated comparison, it rejects NaN as well.
  if (!(dir.z < -1e-9)) return std::nullopt;
  double t = (origin.z - height.baseZ) / -dir.z;
  for (int i = 0; i < 40; ++i) {
    const Vec3 p = origin + t * dir;
    const double next = (origin.z - height(p.x, p.y)) / -dir.z;
    if (std::abs(next - t) < 1e-9) {
      t = next;
      break;
    }
    t = next;
  }
  return origin + t * dir;
}

std::optional<Vec3> IntersectTerrain(const SyntheticTerrain& terrain, Vec3 origin, Vec3 dir) {
  return IntersectTerrain(HeightField(terrain), origin, dir);
}

// The ray of a source pixel whose undistorted normalised position is n, with
// the readout motion of its row.
std::pair<Vec3, Vec3> SourceRayOf(const pg::FrameCamera& camera, const pg::BlockImage& image, Vec2 pixel,
                                  Vec2 n) {
  Vec3 origin{0, 0, 0};
  Vec3 dir{n.x, n.y, 1};
  if (image.hasRollingShutter) {
    // b runs from -0.5 at the top edge to 0.5 at the bottom, so the stored pose is that of the
    // middle row. In an image 240 pixels high, y = 60 gives b = -0.25. The row is taken from the
    // distorted pixel, because that is where the sensor is read out.
    const double b = pixel.y / camera.heightPx - 0.5;
    origin = b * image.rsTranslation;
    // The negative angle undoes the rotation ProjectToSource applies for the same b. The two
    // functions must stay exact inverses, or tie point observations no longer match the rendered
    // pixels; change the motion model in both together.
    dir = Rotate(-b * image.rsRotation, dir);
  }
  const pg::Mat3& r = image.pose.rotation;
  return std::make_pair(image.pose.center + r * Flip(origin), r * Flip(dir));
}

// The ray of a source pixel, with the readout motion of its row.
std::optional<std::pair<Vec3, Vec3>> SourceRay(const pg::FrameCamera& camera,
                                               const pg::BlockImage& image, Vec2 pixel) {
  const std::optional<Vec2> n = camera.PixelToNormalized(pixel, true);
  if (!n) return std::nullopt;
  return SourceRayOf(camera, image, pixel, *n);
}

// The undistorted normalised positions of every sample of an image (ss x ss
// per pixel, row by row), shared by the images of one camera; x is NaN where
// the lens model gives none. Filled when the first image is rendered.
class SampleRays {
 public:
  // The camera is kept by reference, so it must outlive this object and not change once the table
  // is filled. All images that share the table must also use the same size and sampling.
  SampleRays(const pg::FrameCamera& camera, int ss) : camera_(camera), ss_(ss) {
    columns_ = static_cast<std::size_t>(camera.widthPx) * ss;
    rows_ = static_cast<std::size_t>(camera.heightPx) * ss;
    // A table beyond 256 MB is not worth its memory: each image undistorts its own.
    enabled_ = columns_ * rows_ <= (std::size_t(256) << 20) / sizeof(Vec2);
  }
  // The sample position of pixel (c, r), sample (sx, sy).
  Vec2 Pixel(int c, int r, int sx, int sy) const { return {c + (sx + 0.5) / ss_, r + (sy + 0.5) / ss_}; }
  // Must be called before a parallel loop starts to read, not from within it, since it resizes the
  // shared table. Later calls return at once because a filled table is no longer empty. Each row
  // of pixels writes its own ss_ table rows, so the workers need no lock.
  void Prepare() {
    if (!enabled_ || !normals_.empty()) return;
    normals_.resize(columns_ * rows_);
    base::ParallelFor(static_cast<std::size_t>(camera_.heightPx), 4, [&](std::size_t row) {
      const int r = static_cast<int>(row);
      for (int sy = 0; sy < ss_; ++sy) {
        Vec2* out = normals_.data() + (row * ss_ + sy) * columns_;
        for (int c = 0; c < camera_.widthPx; ++c) {
          for (int sx = 0; sx < ss_; ++sx) {
            const std::optional<Vec2> n = camera_.PixelToNormalized(Pixel(c, r, sx, sy), true);
            out[static_cast<std::size_t>(c) * ss_ + sx] = n ? *n : Vec2{std::nan(""), 0};
          }
        }
      }
    });
  }
  std::optional<Vec2> Normalized(int c, int r, int sx, int sy) const {
    // An empty table means Prepare has not run or the table is over the limit. The answer is then
    // worked out on the spot from the same sample position, so both ways give the same result and
    // differ only in time.
    if (normals_.empty()) return camera_.PixelToNormalized(Pixel(c, r, sx, sy), true);
    const Vec2 n = normals_[(static_cast<std::size_t>(r) * ss_ + sy) * columns_ + static_cast<std::size_t>(c) * ss_ + sx];
    if (std::isnan(n.x)) return std::nullopt;
    return n;
  }

 private:
  const pg::FrameCamera& camera_;
  int ss_;
  std::size_t columns_ = 0, rows_ = 0;
  bool enabled_ = false;
  std::vector<Vec2> normals_;
};

// Lets a function that returns bool report and leave in one statement. A null error pointer is
// allowed and the text is then dropped.
bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// camera: the frame camera whose focal length and pixel pitch the image's
// EXIF gives, as a camera writes them; none for a satellite scene.
bool WriteImage(const fs::path& path, int w, int h, int bands, const SyntheticOptions& o,
                const std::vector<std::uint8_t>& pixels, const pg::FrameCamera* camera = nullptr) {
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  const char* tiled[] = {"TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=256", nullptr};
  const GDALDataType type = o.sixteenBit ? GDT_UInt16 : GDT_Byte;
  pg::GdalDatasetPtr ds(driver->Create(path.c_str(), w, h, bands, type,
                                       o.tiledPyramid ? const_cast<char**>(tiled) : nullptr));
  if (!ds) return false;
  if (camera && camera->pixelSizeMm > 0) {
    char focal[64], resolution[64];
    // Focal length in pixels times pitch gives millimetres: 300 * 0.004 = 1.2. The resolution is
    // pixels per inch, 25.4 / 0.004 = 6350. A reader can get the focal length in pixels back from
    // the two together, so they must come from the same pitch.
    std::snprintf(focal, sizeof focal, "(%.4f)", camera->fxPx * camera->pixelSizeMm);
    std::snprintf(resolution, sizeof resolution, "(%.4f)", 25.4 / camera->pixelSizeMm);
    ds->SetMetadataItem("EXIF_FocalLength", focal);
    ds->SetMetadataItem("EXIF_FocalPlaneXResolution", resolution);
    ds->SetMetadataItem("EXIF_FocalPlaneYResolution", resolution);
    ds->SetMetadataItem("EXIF_FocalPlaneResolutionUnit", "2");  // inches
  }
  std::vector<double> values(pixels.begin(), pixels.end());
  if (o.sixteenBit) {
    // The deeper samples are made here, after rendering, so a frame image's cached 8-bit pixels
    // serve both depths. Grey 16 becomes 1140 and 240 becomes 10100; a pixel without ground, 0,
    // becomes 500.
    for (double& v : values) v = v * 40 + 500;
  }
  // The buffer holds the bands of a pixel side by side, so the spacings are given explicitly: for
  // 320 pixels and 3 bands, 24 bytes to the next pixel, 7680 to the next line and 8 to the next
  // band. GDAL converts the doubles to the file's type.
  if (ds->RasterIO(GF_Write, 0, 0, w, h, values.data(), w, h, GDT_Float64, bands, nullptr,
                   static_cast<GSpacing>(sizeof(double)) * bands,
                   static_cast<GSpacing>(sizeof(double)) * bands * w, sizeof(double),
                   nullptr) != CE_None) {
    return false;
  }
  if (!o.tiledPyramid) return true;
  std::string message;
  // Overviews are reduced from the full image, so this has to come after the pixels are written.
  return pg::BuildInternalOverviews(*ds, message);
}

// The terrain's heights at 1 m spacing over the box grown by 2 m, as a Float32
// GeoTIFF; epsg 0 leaves the system unset (block coordinates).
bool WriteTerrainRaster(const SyntheticTerrain& terrain, const fs::path& file, double minX, double minY,
                        double maxX, double maxY, int epsg, std::string* error) {
  // The edges are snapped to whole metres so that cells sit on a whole-metre grid. With x from
  // 10.4 to 20.2, minX becomes 8 and the width ceil(12.2) + 3 = 16, so the raster ends at 24.
  minX = std::floor(minX) - 2;
  minY = std::floor(minY) - 2;
  const int demW = static_cast<int>(std::ceil(maxX - minX)) + 3;
  const int demH = static_cast<int>(std::ceil(maxY - minY)) + 3;
  std::vector<float> heights(static_cast<std::size_t>(demW) * demH);
  const double top = minY + demH;
  for (int j = 0; j < demH; ++j) {
    for (int i = 0; i < demW; ++i) {
      // Each value is taken at its cell's centre, hence the halves, and rows run from north to
      // south to agree with the -1 in the transform. Without the half metre the raster would be
      // shifted against the terrain formula.
      heights[static_cast<std::size_t>(j) * demW + i] = static_cast<float>(terrain.Height(minX + i + 0.5, top - j - 0.5));
    }
  }
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  pg::GdalDatasetPtr dem(driver->Create(file.c_str(), demW, demH, 1, GDT_Float32, nullptr));
  double transform[6] = {minX, 1, 0, top, 0, -1};
  OGRSpatialReference srs;
  if (!dem || dem->SetGeoTransform(transform) != CE_None ||
      (epsg > 0 && (srs.importFromEPSG(epsg) != OGRERR_NONE || dem->SetSpatialRef(&srs) != CE_None)) ||
      dem->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, demW, demH, heights.data(), demW, demH, GDT_Float32, 0, 0,
                                      nullptr) != CE_None) {
    Fail(error, "cannot write " + file.string());
    return false;
  }
  return true;
}

// What a frame image's pixels are made of: the lens, the terrain, the bands,
// the sampling and the image's pose and readout motion, exactly what the
// render reads. Blocks that share an image (the first images of a longer
// strip, the same strip at another bit depth or tiling) share its pixels.
RenderKey FrameImageKey(const pg::FrameCamera& camera, const SyntheticTerrain& terrain, int bands, int ss,
                        const pg::BlockImage& image) {
  // The leading text keeps these keys apart from those of the satellite scenes. The bit depth and
  // tiling options are absent because only WriteImage uses them. What is added are inputs;
  // constants within the formulas, such as the texture's contrast factor, are not among them.
  RenderKey key("frame image pixels");
  key.Add(camera.widthPx).Add(camera.heightPx).Add(camera.fxPx).Add(camera.fyPx).Add(camera.skewPx);
  key.Add(camera.cxPx).Add(camera.cyPx).Add(camera.k1).Add(camera.k2).Add(camera.k3).Add(camera.k4);
  key.Add(camera.p1).Add(camera.p2).Add(camera.radialStep);
  for (const double v : camera.radialNodes) key.Add(v);
  key.Add(terrain.seed).Add(terrain.baseZ).Add(terrain.amplitude).Add(terrain.fields);
  key.Add(bands).Add(ss);
  key.Add(image.pose.center.x).Add(image.pose.center.y).Add(image.pose.center.z);
  for (const auto& row : image.pose.rotation.m)
    for (const double v : row) key.Add(v);
  key.Add(image.hasRollingShutter);
  for (const Vec3 v : {image.rsTranslation, image.rsRotation}) key.Add(v.x).Add(v.y).Add(v.z);
  return key;
}

// What a satellite scene's pixels depend on: every option and the scene's place.
RenderKey SatelliteSceneKey(const SyntheticSatelliteOptions& o, std::size_t index) {
  // The bit depth is part of this key although the render does not read it, so 8-bit and 16-bit
  // scenes are stored separately, unlike frame images. The index tells the scenes of one block
  // apart, as each has its own viewing angle.
  RenderKey key("satellite scene");
  key.Add(o.seed).Add(o.scenes).Add(o.widthPx).Add(o.heightPx).Add(o.groundPixelM).Add(o.baseZ);
  key.Add(o.amplitude).Add(o.sixteenBit).Add(index);
  return key;
}

}  // namespace

// Works the phases out again at each call. Loops over many points are better served by one
// HeightField, as the renders do.
double SyntheticTerrain::Height(double x, double y) const { return HeightField(*this)(x, y); }

double SyntheticTerrain::Texture(double x, double y, int band) const {
  double value = 0;
  TextureBands(*this, x, y, band, 1, &value);
  return value;
}

// The row's motion depends on the pixel, and the pixel on the motion, so b is refined from the
// middle row's pose until it settles, at most 8 rounds. With a height of 240, y = 180 gives b =
// 0.25 for the next round. The result may lie outside the image; callers check the bounds.
std::optional<Vec2> ProjectToSource(const pg::FrameCamera& camera, const pg::BlockImage& image,
                                    Vec3 point) {
  const Vec3 p = Flip(image.pose.rotation.TransposeTimes(point - image.pose.center));
  double b = 0;
  Vec2 pixel;
  for (int i = 0; i < 8; ++i) {
    const Vec3 q = image.hasRollingShutter
                       ? Rotate(b * image.rsRotation, p - b * image.rsTranslation)
                       : p;
    if (!(q.z > 0)) return std::nullopt;
    pixel = camera.NormalizedToPixel({q.x / q.z, q.y / q.z}, true);
    if (!image.hasRollingShutter) break;
    const double next = pixel.y / camera.heightPx - 0.5;
    if (std::abs(next - b) < 1e-12) break;
    b = next;
  }
  return pixel;
}

// The index is checked by at, which throws when it is out of range. An empty result means that the
// lens model has no answer for the pixel or that its ray does not go down to the ground.
std::optional<Vec3> GroundOfSourcePixel(const SyntheticProject& project, int index,
                                        Vec2 pixel) {
  const pg::BlockImage& image = project.block.images.at(index);
  const auto ray = SourceRay(project.block.cameras.at(image.camera), image, pixel);
  if (!ray) return std::nullopt;
  return IntersectTerrain(project.terrain, ray->first, ray->second);
}

std::optional<SyntheticProject> MakeSyntheticProject(const fs::path& folder,
                                                     const SyntheticOptions& o,
                                                     std::string* error) {
  pg::EnsureRasterDrivers();
  SyntheticProject project;
  project.folder = folder;
  project.blockFile = folder / "block.json";
  project.terrainFile = folder / "truth" / "terrain.tif";
  project.tiePointsFile = folder / "truth" / "tie_points.json";
  project.terrain.seed = o.seed;
  project.terrain.amplitude = o.reliefM;
  project.terrain.fields = o.fields;
  std::error_code ec;
  fs::create_directories(folder / "images", ec);
  fs::create_directories(folder / "truth", ec);
  if (ec) {
    Fail(error, "cannot create " + folder.string() + ": " + ec.message());
    return std::nullopt;
  }

  // Poses and tie points all draw from this one generator in sequence, so an added, removed or
  // moved draw changes everything after it. The rolling shutter draws extra numbers per image: the
  // first image keeps its pose when the option is switched on, but later ones do not.
  std::mt19937 rng(o.seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);

  pg::FrameCamera camera;
  camera.name = "synthetic";
  camera.widthPx = o.widthPx;
  camera.heightPx = o.heightPx;
  camera.pixelSizeMm = 0.004;
  camera.fxPx = camera.fyPx = o.focalPx;
  // The principal point is deliberately off the centre, at (163.2, 117.9) for 320 x 240, so code
  // that assumes the image centre shows an error.
  camera.cxPx = o.widthPx / 2.0 + 3.2;
  camera.cyPx = o.heightPx / 2.0 - 2.1;
  if (o.distortion) {
    camera.k1 = -0.12;
    camera.k2 = 0.03;
    camera.p1 = 0.0007;
    camera.p2 = -0.0005;
  }
  pg::PhotoBlock& block = project.block;
  block.sourceFormat = "synthetic";
  block.epsg = 32632;
  // The block gets a copy. The local camera goes on to serve the renders and the projections, so
  // its values must be final by now or the block would describe another lens.
  block.cameras.push_back(camera);

  // With the default options a pixel covers 120 / 300 = 0.4 m. Images then follow each other at
  // 0.4 * 320 * 0.4 = 51.2 m, and strips lie 0.75 * 240 * 0.4 = 72 m apart.
  project.groundPixel = o.flyingHeight / o.focalPx;
  const double base = (1 - o.overlap) * o.widthPx * project.groundPixel;
  const double jitter = o.attitudeJitterDeg * kPi / 180;
  const double sideStep = (1 - o.sideOverlap) * o.heightPx * project.groundPixel;
  const int strips = std::max(1, o.strips);
  for (int n = 0; n < strips * o.imageCount; ++n) {
    const int strip = n / o.imageCount;
    const bool back = o.alternateStrips && strip % 2 == 1;
    // Images are listed in flight order while i is the place along the strip. With 4 images per
    // strip, n = 4 to 7 is strip 1 flown back, so i runs 3, 2, 1, 0. Labels with several strips
    // use n, since i repeats from strip to strip and file names would collide.
    const int i = back ? o.imageCount - 1 - n % o.imageCount : n % o.imageCount;
    pg::BlockImage image;
    char label[32];
    if (strips == 1)
      std::snprintf(label, sizeof(label), "IMG_%03d", i);
    else
      std::snprintf(label, sizeof(label), "IMG_%03d", n);
    image.label = label;
    image.camera = 0;
    image.sourcePath = (folder / "images" / (image.label + ".tif")).string();
    // The strip along x, then the whole acquisition turned to its heading
    // about the vertical through the first centre. A strip flown back is
    // turned half round: its images see the ground upside down.
    const double along = i * base, across = strip * sideStep + 2 * unit(rng);
    const double height = project.terrain.baseZ + o.flyingHeight + unit(rng);
    const double h = o.headingDeg * kPi / 180, ch = std::cos(h), sh = std::sin(h);
    image.pose.center = {500000.0 + along * ch - across * sh, 5000000.0 + along * sh + across * ch, height};
    image.pose.rotation = pg::RotationFromAngles(jitter * unit(rng), jitter * unit(rng),
                                                 0.02 * unit(rng), 0);
    const double turn = h + (back ? kPi : 0);
    // Multiplying from the left turns the already tilted camera about the block's vertical, so the
    // small random angles stay relative to the flight direction.
    if (turn != 0) image.pose.rotation = pg::Mat3::Multiply(pg::RotationZ(turn), image.pose.rotation);
    if (o.rollingShutter) {
      image.hasRollingShutter = true;
      image.rsTranslation = {0.8 + 0.2 * unit(rng), 0.1 * unit(rng), 0.05 * unit(rng)};
      image.rsRotation = {0.004 * unit(rng), 0.004 * unit(rng), 0.003 * unit(rng)};
    }
    block.images.push_back(image);
  }

  // True inverse depths of the ideal images, for the readout mapping.
  if (o.rollingShutter) {
    const pg::FrameCamera ideal = pg::IdealCamera(camera);
    for (pg::BlockImage& image : block.images) {
      image.gridW = 24;
      image.gridH = 16;
      image.inverseDepth.assign(24 * 16, 0.0f);
      for (int j = 0; j < 16; ++j) {
        for (int i = 0; i < 24; ++i) {
          const Vec2 px{(i + 0.5) * o.widthPx / 24.0, (j + 0.5) * o.heightPx / 16.0};
          // The grid belongs to an image without readout motion, so each cell's ray is cast from a
          // copy with the motion switched off. The camera looks along -z, hence the minus in the
          // depth: ground 120 m below stores 1 / 120, about 0.0083. Cells whose ray finds no
          // ground keep 0.
          pg::BlockImage still = image;
          still.hasRollingShutter = false;
          const auto ray = SourceRay(ideal, still, px);
          const auto ground = ray ? IntersectTerrain(project.terrain, ray->first, ray->second)
                                  : std::nullopt;
          if (!ground) continue;
          const double depth = -image.pose.rotation.TransposeTimes(*ground - image.pose.center).z;
          image.inverseDepth[j * 24 + i] = static_cast<float>(1 / depth);
        }
      }
    }
  }

  // Render every image with supersampling. Every image sees through the same
  // lens, so the samples' undistorted positions are worked out once.
  const int ss = std::max(1, o.supersampling);
  // Only 1 or 3 bands are produced, so a request for 2 gives 1. This reduced count, not the
  // option, has to go to the key, the buffer size and the file.
  const int bands = o.bands >= 3 ? 3 : 1;
  const HeightField height(project.terrain);
  SampleRays samples(camera, ss);
  for (std::size_t k = 0; k < block.images.size(); ++k) {
    const pg::BlockImage& image = block.images[k];
    // Writes by index and does not resize, so the buffer must arrive with width * height * bands
    // entries. The sample table is prepared in here so that it costs nothing unless an image is
    // actually rendered. Rows touch separate parts of the buffer and can run in parallel.
    const auto renderImage = [&](std::vector<std::uint8_t>& pixels) {
      samples.Prepare();
      base::ParallelFor(static_cast<size_t>(o.heightPx), 4, [&](size_t row) {
        const int r = static_cast<int>(row);
        for (int c = 0; c < o.widthPx; ++c) {
          double sum[3] = {0, 0, 0};
          int hits = 0;
          for (int sy = 0; sy < ss; ++sy) {
            for (int sx = 0; sx < ss; ++sx) {
              const std::optional<Vec2> n = samples.Normalized(c, r, sx, sy);
              if (!n) continue;
              const auto ray = SourceRayOf(camera, image, samples.Pixel(c, r, sx, sy), *n);
              const auto ground = IntersectTerrain(height, ray.first, ray.second);
              if (!ground) continue;
              double texture[3];
              TextureBands(project.terrain, ground->x, ground->y, 0, bands, texture);
              for (int b = 0; b < bands; ++b) sum[b] += texture[b];
              ++hits;
            }
          }
          // The mean is over the samples that found ground, not over ss * ss, so a pixel with a
          // few misses is not darkened. With no hit at all it is 0, below the texture's lowest
          // value of 16.
          for (int b = 0; b < bands; ++b) {
            pixels[(static_cast<std::size_t>(r) * o.widthPx + c) * bands + b] =
                static_cast<std::uint8_t>(hits ? std::lround(sum[b] / hits) : 0);
          }
        }
      });
    };
    const std::vector<std::uint8_t> pixels =
        CachedRender(FrameImageKey(camera, project.terrain, bands, ss, image),
                     static_cast<std::size_t>(o.widthPx) * o.heightPx * bands, renderImage);
    if (!WriteImage(image.sourcePath, o.widthPx, o.heightPx, bands, o, pixels, &camera)) {
      Fail(error, "cannot write " + image.sourcePath);
      return std::nullopt;
    }
  }

  // Ground truth: the terrain over the block and tie points on a jittered grid.
  double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
  for (std::size_t k = 0; k < block.images.size(); ++k) {
    for (Vec2 corner : {Vec2{0, 0}, Vec2{1.0 * o.widthPx, 0}, Vec2{0, 1.0 * o.heightPx},
                        Vec2{1.0 * o.widthPx, 1.0 * o.heightPx}}) {
      const auto g = GroundOfSourcePixel(project, static_cast<int>(k), corner);
      if (!g) continue;
      minX = std::min(minX, g->x);
      maxX = std::max(maxX, g->x);
      minY = std::min(minY, g->y);
      maxY = std::max(maxY, g->y);
    }
  }
  // Takes the extent before it is grown, because the function grows its own copies. The two lines
  // after it repeat that step so the tie point grid starts at the raster's lower left corner; keep
  // both in step.
  if (!WriteTerrainRaster(project.terrain, project.terrainFile, minX, minY, maxX, maxY, 0, error)) return std::nullopt;
  minX = std::floor(minX) - 2;
  minY = std::floor(minY) - 2;

  nlohmann::json points = nlohmann::json::array();
  // Grid points lie 32 ground pixels apart, 12.8 m at 0.4 m per pixel. The random shift is at most
  // 0.3 of a step, so neighbours stay at least 0.4 of a step apart and cannot swap places.
  const double step = 4 * project.groundPixel * 8;
  for (double y = minY + step / 2; y < maxY; y += step) {
    for (double x = minX + step / 2; x < maxX; x += step) {
      const double px = x + 0.3 * step * unit(rng), py = y + 0.3 * step * unit(rng);
      pg::TiePoint tie;
      tie.position = {px, py, project.terrain.Height(px, py)};
      tie.triangulated = true;
      tie.error = 0;
      for (std::size_t k = 0; k < block.images.size(); ++k) {
        const auto pixel = ProjectToSource(camera, block.images[k], tie.position);
        if (!pixel || pixel->x < 0 || pixel->y < 0 || pixel->x >= o.widthPx ||
            pixel->y >= o.heightPx) {
          continue;
        }
        tie.observations.push_back({static_cast<int>(k), *pixel});
      }
      // A point seen in a single image ties nothing together, so it goes neither into the file nor
      // into the block.
      if (tie.observations.size() < 2) continue;
      nlohmann::json obs = nlohmann::json::array();
      for (const pg::TieObservation& ob : tie.observations) {
        obs.push_back({{"image", ob.image},
                       {"label", block.images[ob.image].label},
                       {"x", ob.pixel.x},
                       {"y", ob.pixel.y}});
      }
      points.push_back({{"x", tie.position.x},
                        {"y", tie.position.y},
                        {"z", tie.position.z},
                        {"observations", obs}});
      // The move comes last because the JSON entry above still reads the position and observations
      // from the tie.
      block.tiePoints.push_back(std::move(tie));
    }
  }
  if (!base::WriteFileAtomic(project.tiePointsFile, nlohmann::json{{"points", points}}.dump(1) + "\n")) {
    Fail(error, "cannot write " + project.tiePointsFile.string());
    return std::nullopt;
  }
  if (!WriteSyntheticBlockFile(project, error)) return std::nullopt;
  return project;
}

std::optional<SyntheticSatelliteProject> MakeSyntheticSatelliteProject(const fs::path& folder,
                                                                       const SyntheticSatelliteOptions& o,
                                                                       std::string* error) {
  pg::EnsureRasterDrivers();
  SyntheticSatelliteProject project;
  project.folder = folder;
  project.blockFile = folder / "block.json";
  project.terrain.seed = o.seed;
  project.terrain.baseZ = o.baseZ;
  project.terrain.amplitude = o.amplitude;
  std::error_code ec;
  fs::create_directories(folder / "images", ec);
  if (ec) {
    Fail(error, "cannot create " + folder.string() + ": " + ec.message());
    return std::nullopt;
  }
  // The count is held to 2 or 3, so the first two entries can be set without a check and only the
  // third needs one. The opposite tilts of 20 degrees give the first two scenes their stereo
  // angle.
  std::vector<pg::SyntheticSceneSpec> specs(static_cast<size_t>(std::clamp(o.scenes, 2, 3)));
  for (pg::SyntheticSceneSpec& spec : specs) {
    spec.widthPx = o.widthPx;
    spec.heightPx = o.heightPx;
    spec.groundPixelM = o.groundPixelM;
    // The RPC's height offset and scale as a provider gives them: about the
    // scene's terrain, not about an arbitrary range.
    spec.fitMinHeight = o.baseZ - 200;
    spec.fitMaxHeight = o.baseZ + 200;
  }
  specs[0].alongTrackTiltDeg = 20;
  specs[1].alongTrackTiltDeg = -20;
  specs[1].acrossTrackTiltDeg = 3;
  if (specs.size() == 3) specs[2].acrossTrackTiltDeg = -8;
  std::optional<pg::PhotoBlock> block = pg::MakeSyntheticSatelliteBlock(specs, error);
  // The geoid callback answers 0 everywhere rather than nothing, so no geoid offset enters the
  // heights.
  auto noGeoid = [](double, double, std::string*) { return std::optional<double>(0); };
  if (!block || !pg::AttachSatelliteGeo(*block, noGeoid, error)) return std::nullopt;

  // Only the bit depth is passed on. The other options keep their defaults, so scenes are written
  // without tiles or overviews.
  SyntheticOptions imageOptions;
  imageOptions.sixteenBit = o.sixteenBit;
  for (size_t i = 0; i < block->images.size(); ++i) {
    const std::shared_ptr<const pg::RpcSensor> sensor = pg::MakeRpcSensor(*block, static_cast<int>(i));
    if (!sensor) {
      Fail(error, "no sensor for scene " + std::to_string(i + 1));
      return std::nullopt;
    }
    const int w = o.widthPx, h = o.heightPx;
    const HeightField height(project.terrain);
    const auto renderScene = [&](std::vector<std::uint8_t>& pixels) {
      base::ParallelFor(static_cast<size_t>(h), 0, [&](size_t row) {
        for (int col = 0; col < w; ++col) {
          // The ground the pixel centre sees: the ray's point at the terrain's
          // height, found by a few fixed-point steps along the ray.
          const Vec2 pixel{col + 0.5, row + 0.5};
          // The sensor gives the ground at a chosen height, so the height is guessed as baseZ,
          // looked up in the terrain and tried again. It stops when the change is under 0.1 mm or
          // after 12 rounds. If the sensor gives no ground, the pixel is left as it came in the
          // buffer.
          double z = project.terrain.baseZ;
          std::optional<Vec3> g;
          for (int k = 0; k < 12; ++k) {
            g = sensor->ImageToGround(pixel, z);
            if (!g) break;
            const double next = height(g->x, g->y);
            const bool settled = std::abs(next - z) < 1e-4;
            z = next;
            if (settled) break;
          }
          if (!g) continue;
          // The pixel's footprint: four samples a quarter pixel around its centre.
          const double q = 0.25 * o.groundPixelM;
          double sum = 0;
          for (const Vec2 d : {Vec2{-q, -q}, Vec2{q, -q}, Vec2{-q, q}, Vec2{q, q}}) {
            sum += project.terrain.Texture(g->x + d.x, g->y + d.y, 0);
          }
          pixels[row * static_cast<size_t>(w) + col] = static_cast<std::uint8_t>(std::lround(sum / 4));
        }
      });
    };
    const std::vector<std::uint8_t> pixels =
        CachedRender(SatelliteSceneKey(o, i), static_cast<size_t>(w) * h, renderScene);
    const fs::path path = folder / "images" / ("scene_" + std::to_string(i + 1) + ".tif");
    if (!WriteImage(path, w, h, 1, imageOptions, pixels)) {
      Fail(error, "cannot write " + path.string());
      return std::nullopt;
    }
    block->images[i].sourcePath = fs::absolute(path).string();
  }
  // The block is moved only after the loop, which still reads it to build each sensor and stores
  // the image paths in it. Writing it earlier would leave those paths out of the block file.
  project.block = std::move(*block);
  if (!project.block.Write(project.blockFile, error)) return std::nullopt;
  return project;
}

bool WriteSyntheticSatelliteDelivery(const SyntheticSatelliteProject& project, std::string* error) {
  pg::EnsureRasterDrivers();
  const auto coefficients = [](const std::array<double, 20>& c) {
    std::string text;
    char number[40];
    for (double v : c) {
      // 17 significant digits bring a double back exactly when read, so the tagged RPC equals the
      // block's.
      std::snprintf(number, sizeof number, "%.17g ", v);
      text += number;
    }
    return text;
  };
  double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
  for (size_t i = 0; i < project.block.images.size(); ++i) {
    const pg::BlockImage& image = project.block.images[i];
    if (!image.rpc) return Fail(error, "scene " + std::to_string(i + 1) + " has no RPC");
    const pg::RpcModel& m = *image.rpc;
    // The tags count lines and samples from the first pixel's centre.
    char value[64];
    char** list = nullptr;
    const std::pair<const char*, double> singles[] = {
        {"LINE_OFF", m.lineOff - 0.5}, {"SAMP_OFF", m.sampOff - 0.5},   {"LAT_OFF", m.latOff},
        {"LONG_OFF", m.longOff},       {"HEIGHT_OFF", m.heightOff},     {"LINE_SCALE", m.lineScale},
        {"SAMP_SCALE", m.sampScale},   {"LAT_SCALE", m.latScale},       {"LONG_SCALE", m.longScale},
        {"HEIGHT_SCALE", m.heightScale}};
    for (const auto& [key, v] : singles) {
      std::snprintf(value, sizeof value, "%.17g", v);
      // The call may move the list, so its result must replace the pointer each time. The list
      // belongs to this function and is freed once SetMetadata has taken its values, whether or
      // not that worked.
      list = CSLSetNameValue(list, key, value);
    }
    list = CSLSetNameValue(list, "LINE_NUM_COEFF", coefficients(m.lineNum).c_str());
    list = CSLSetNameValue(list, "LINE_DEN_COEFF", coefficients(m.lineDen).c_str());
    list = CSLSetNameValue(list, "SAMP_NUM_COEFF", coefficients(m.sampNum).c_str());
    list = CSLSetNameValue(list, "SAMP_DEN_COEFF", coefficients(m.sampDen).c_str());
    pg::GdalDatasetPtr ds(static_cast<GDALDataset*>(GDALOpen(image.sourcePath.c_str(), GA_Update)));
    const bool tagged = ds && ds->SetMetadata(list, "RPC") == CE_None;
    CSLDestroy(list);
    // Closing the dataset writes the tags to disk. The scene files are changed in place one after
    // another, so a failure leaves the earlier ones already tagged.
    ds.reset();
    if (!tagged) return Fail(error, "cannot put the RPC into " + image.sourcePath);

    const std::shared_ptr<const pg::RpcSensor> sensor = pg::MakeRpcSensor(project.block, static_cast<int>(i));
    if (!sensor) return Fail(error, "no sensor for scene " + std::to_string(i + 1));
    const pg::FrameCamera& camera = project.block.cameras.at(static_cast<size_t>(image.camera));
    const double w = camera.widthPx, h = camera.heightPx;
    for (const Vec2 corner : {Vec2{0, 0}, Vec2{w, 0}, Vec2{0, h}, Vec2{w, h}}) {
      const std::optional<Vec3> g = sensor->ImageToGround(corner, project.terrain.baseZ);
      if (!g) continue;
      minX = std::min(minX, g->x);
      maxX = std::max(maxX, g->x);
      minY = std::min(minY, g->y);
      maxY = std::max(maxY, g->y);
    }
  }
  // When no corner yields ground, the starting values 1e300 and -1e300 remain and fail this test,
  // before a raster size is computed from them.
  if (!(minX < maxX && minY < maxY)) return Fail(error, "the scenes have no ground extent");
  std::error_code ec;
  fs::create_directories(project.folder / "truth", ec);
  if (ec) return Fail(error, "cannot create " + (project.folder / "truth").string() + ": " + ec.message());
  return WriteTerrainRaster(project.terrain, project.folder / "truth" / "terrain.tif", minX, minY, maxX, maxY,
                            project.block.epsg.value_or(32633), error);
}

}  // namespace lumetra::synthetic
