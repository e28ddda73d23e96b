/*
 * Decodes the little-endian binary summary of a block into a BundleView and grades how far each
 * image is from good. Reading runs strictly in file order: header, then images, tie points and
 * ground points, with a count in front of each list. The stream carries the error state: a failed
 * read yields zero and leaves the stream failed, so later reads fail too and the error surfaces at
 * the next check. Grading works on the filled view, with the block's MedianCenterSigma as the
 * reference that GradeBundleImage takes.
 */
#include "pg/bundle_view.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <fstream>
#include <istream>

#include "base/atomic_folder.h"

namespace lumetra::pg {

namespace {

constexpr std::uint32_t kMaxText = kBundleViewMaxText;
constexpr std::uint32_t kMaxImages = kBundleViewMaxImages;
constexpr std::uint32_t kMaxTiePoints = kBundleViewMaxTiePoints;
constexpr std::uint32_t kMaxGroundPoints = kBundleViewMaxGroundPoints;
// Smallest size of a record in the file (texts empty).
constexpr std::uint64_t kImageRecordBytes = 4 + 1 + 24 + 72 + 8 + 40 + 1 + 48 + 1 + 24 + 4 + 8;
// Three doubles, a float and a 16-bit ray count: 3 * 8 + 4 + 2. The fields are read one by one, so
// struct padding plays no part.
constexpr std::uint64_t kTiePointBytes = 30;
constexpr std::uint64_t kGroundPointBytes = 4 + 1 + 24 + 24 + 1 + 24 + 8 + 4;

template <typename T>
T ReadLittleEndian(std::istream& in) {
  std::array<unsigned char, sizeof(T)> bytes{};
  if (!in.read(reinterpret_cast<char*>(bytes.data()), sizeof(T))) return T{};
  std::uint64_t v = 0;
  // Goes from the last, most significant byte to the first, so the host's byte order does not
  // matter: bytes 02 01 give 1, then 1 * 256 + 2 = 258.
  for (size_t i = sizeof(T); i-- > 0;) v = (v << 8) | bytes[i];
  if constexpr (sizeof(T) == 8) return std::bit_cast<T>(v);
  if constexpr (sizeof(T) == 4) return std::bit_cast<T>(static_cast<std::uint32_t>(v));
  if constexpr (sizeof(T) == 2) return std::bit_cast<T>(static_cast<std::uint16_t>(v));
  return static_cast<T>(v);
}

double F64(std::istream& in) { return ReadLittleEndian<double>(in); }
std::uint32_t U32(std::istream& in) { return ReadLittleEndian<std::uint32_t>(in); }
std::int32_t I32(std::istream& in) { return ReadLittleEndian<std::int32_t>(in); }
bool Flag(std::istream& in) { return ReadLittleEndian<std::uint8_t>(in) != 0; }
Vec3 Triple(std::istream& in) {
  // Declarators are initialized left to right, which ties x, y, z to their order in the file.
  const double x = F64(in), y = F64(in), z = F64(in);
  return {x, y, z};
}
bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Bytes left between the read position and the end of the file.
std::uint64_t Remaining(std::istream& in, std::uint64_t fileSize) {
  const auto pos = in.tellg();
  // tellg gives -1 on a failed stream; that counts as nothing left, so only a count of zero still
  // passes SizeFor.
  if (pos < 0) return 0;
  const auto p = static_cast<std::uint64_t>(pos);
  return p < fileSize ? fileSize - p : 0;
}

// Sizes `items` for `count` records unless the rest of the file cannot hold
// them; then the stream is failed instead, as reading them would have, and
// nothing is allocated.
template <typename T>
bool SizeFor(std::istream& in, std::uint64_t fileSize, std::uint32_t count, std::uint64_t recordBytes,
             std::vector<T>& items) {
  // The product is formed in 64 bits, so a 32-bit count cannot wrap it. The record sizes are lower
  // bounds: 10 images need at least 10 * 235 = 2350 bytes, and longer names can still run out of
  // file later.
  if (count * recordBytes > Remaining(in, fileSize)) {
    in.setstate(std::ios::failbit);
    return false;
  }
  items.resize(count);
  return true;
}

void ReadImage(std::istream& in, BundleViewImage& m) {
  m.name = ReadSizedString(in);
  m.oriented = Flag(in);
  m.centre = Triple(in);
  for (auto& row : m.rotation.m)
    for (double& v : row) v = F64(in);
  m.widthPx = I32(in);
  m.heightPx = I32(in);
  m.fxPx = F64(in);
  m.fyPx = F64(in);
  m.cxPx = F64(in);
  m.cyPx = F64(in);
  m.gsd = F64(in);
  m.hasSigma = Flag(in);
  m.sigmaCentre = Triple(in);
  m.sigmaOpk = Triple(in);
  m.hasGnss = Flag(in);
  m.gnssResidual = Triple(in);
  m.observations = I32(in);
  m.rmsPx = F64(in);
}

void ReadGroundPoint(std::istream& in, BundleViewGroundPoint& g) {
  g.name = ReadSizedString(in);
  g.checkPoint = Flag(in);
  g.position = Triple(in);
  g.sigmaPrior = Triple(in);
  g.estimated = Flag(in);
  g.residual = Triple(in);
  g.rmsPx = F64(in);
  g.imageCount = I32(in);
}

bool Fail(std::string* message, std::string text) {
  if (message) *message = std::move(text);
  return false;
}

}  // namespace

std::string ReadSizedString(std::istream& in) {
  const std::uint32_t n = U32(in);
  // The limit is tested before the string is sized, so a damaged count cannot cause a huge
  // allocation.
  if (!in || n > kMaxText) {
    in.setstate(std::ios::failbit);
    return {};
  }
  std::string text(n, '\0');
  if (n > 0 && !in.read(text.data(), n)) return {};
  return text;
}

bool ReadBundleView(const std::filesystem::path& path, BundleView& view, std::string* message) {
  view = BundleView{};
  // The file is one of the triangulation's published set: a set that a
  // stopped run left half published is completed first, or not read.
  if (lumetra::base::Status readable = lumetra::base::OpenOutputSetForReading(path.parent_path()); !readable) {
    return Fail(message, readable.message());
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(message, "missing");
  in.seekg(0, std::ios::end);
  const auto end = in.tellg();
  in.seekg(0, std::ios::beg);
  const std::uint64_t fileSize = end > 0 ? static_cast<std::uint64_t>(end) : 0;

  char magic[4] = {};
  if (!in.read(magic, 4) || std::string_view(magic, 4) != "LMBV") return Fail(message, "not a bundle view file");
  // A file that ends after the magic yields version 0 here and is refused by the same test.
  const std::uint32_t version = U32(in);
  if (version != 1) return Fail(message, "unsupported version " + std::to_string(version));

  view.crs = ReadSizedString(in);
  view.gsd = F64(in);
  view.sigma0 = F64(in);
  view.rmsPx = F64(in);
  view.verdict = I32(in);

  // Header fields are not checked one by one; a header cut short or an overlong CRS text shows up
  // here as a failed stream.
  const std::uint32_t images = U32(in);
  if (!in || images > kMaxImages) return Fail(message, "damaged (images)");
  if (SizeFor(in, fileSize, images, kImageRecordBytes, view.images))
    for (BundleViewImage& m : view.images) {
      ReadImage(in, m);
      // A record cut short only ends the loop. The stream stays failed, so the check of the next
      // count reports it, under the next section's name.
      if (!in) break;
      if (m.oriented && !Finite(m.centre)) return Fail(message, "damaged (images)");
    }

  const std::uint32_t ties = U32(in);
  if (!in || ties > kMaxTiePoints) return Fail(message, "damaged (tie points)");
  if (SizeFor(in, fileSize, ties, kTiePointBytes, view.tiePoints))
    for (BundleViewTiePoint& t : view.tiePoints) {
      t.x = F64(in);
      t.y = F64(in);
      t.z = F64(in);
      t.rmsPx = ReadLittleEndian<float>(in);
      t.rays = ReadLittleEndian<std::uint16_t>(in);
      if (!in) break;
      if (!Finite({t.x, t.y, t.z})) return Fail(message, "damaged (tie points)");
    }

  const std::uint32_t grounds = U32(in);
  if (!in || grounds > kMaxGroundPoints) return Fail(message, "damaged (ground points)");
  if (SizeFor(in, fileSize, grounds, kGroundPointBytes, view.groundPoints))
    for (BundleViewGroundPoint& g : view.groundPoints) {
      ReadGroundPoint(in, g);
      if (!in) break;
      if (!Finite(g.position)) return Fail(message, "damaged (ground points)");
    }
  if (!in) return Fail(message, "truncated");
  return true;
}

double ConfidenceRamp(double value, double good, double bad) {
  // Also holds for good > bad, where smaller values are worse: 65 observations with good 100 and
  // bad 30 give -35 / -70 = 0.5. The two bounds must differ.
  if (!std::isfinite(value)) return 1;
  return std::clamp((value - good) / (bad - good), 0.0, 1.0);
}

double CenterSigma(const BundleViewImage& image) {
  return std::max(std::abs(image.sigmaCentre.z), std::hypot(image.sigmaCentre.x, image.sigmaCentre.y));
}

double MedianCenterSigma(const BundleView& view) {
  std::vector<double> sigmas;
  for (const BundleViewImage& image : view.images)
    if (image.oriented && image.hasSigma) sigmas.push_back(CenterSigma(image));
  if (sigmas.empty()) return 0;
  std::sort(sigmas.begin(), sigmas.end());
  return sigmas[sigmas.size() / 2];
}

ImageGrade GradeBundleImage(const BundleViewImage& image, double blockMedian) {
  if (!image.oriented) return {1, ImageGrade::kNotOriented};
  ImageGrade grade;
  const double a = ConfidenceRamp(image.rmsPx, 1, 2);
  if (a > 0) grade = {a, ImageGrade::kRms};
  const double b = ConfidenceRamp(image.observations, 100, 30);
  // The strict comparison keeps the earlier reason on equal scores, so the order of these tests
  // matters.
  if (b > grade.score) grade = {b, ImageGrade::kObservations};
  // A median of 0 means no reference, and the ratio below would divide by it.
  if (image.hasSigma && blockMedian > 0) {
    const double c = ConfidenceRamp(CenterSigma(image) / blockMedian, 1.5, 3);
    if (c > grade.score) grade = {c, ImageGrade::kCenterSigma};
  }
  return grade;
}

}  // namespace lumetra::pg
